/*
 * Holds the status lines in one static ring. Formatted text goes through console_print, which
 * writes the log and the slot; readers count back from write_position.
 */
#include "core/message_ring.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/game_clock.h"
#include "platform/log.h"

static message_ring ring;

message_ring *message_ring_get() { return &ring; }

void message_ring_clear() { memset(&ring, 0, sizeof ring); }

const char *message_ring_line(int back) {
  // The remainder keeps the sign: with write_position 0 and back 0, -1 stays -1 and becomes slot
  // 999.
  int i = (ring.write_position - 1 - back) % MESSAGE_RING_LINES;
  if (i < 0)
    i += MESSAGE_RING_LINES;
  return ring.lines[i];
}

void console_print(const char *text) {
  size_t n = strlen(text);
  ravn_log(n > 0 && text[n - 1] == '\n' ? "%s" : "%s\n", text);

  char *slot = ring.lines[ring.write_position];
  // Clearing the slot first supplies the end of the string, since at most 127 characters are
  // copied.
  memset(slot, 0, MESSAGE_LINE_SIZE);
  memcpy(slot, text, n < MESSAGE_LINE_SIZE - 1 ? n : MESSAGE_LINE_SIZE - 1);
  ring.write_position = (ring.write_position + 1) % MESSAGE_RING_LINES;
  if (ring.on_screen_count < MESSAGE_ON_SCREEN_MAX)
    ring.on_screen_count++;
  ring.on_screen_expiry = game_clock + 2.0;
}

void console_printf(const char *format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  console_print(text);
}
