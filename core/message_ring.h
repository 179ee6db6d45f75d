// The status-message ring: the last 1000 status lines, shown on the HUD and
// in the console.
#pragma once

enum { MESSAGE_RING_LINES = 1000, MESSAGE_LINE_SIZE = 128, MESSAGE_ON_SCREEN_MAX = 5 };

struct message_ring {
  char lines[MESSAGE_RING_LINES][MESSAGE_LINE_SIZE];
  int write_position;     // slot of the next message; the newest is just before it
  int on_screen_count;    // newest lines the HUD shows, 0..5
  double on_screen_expiry; // game-clock time after which the lines start to fade
};

message_ring *message_ring_get();
void message_ring_clear();

// The line `back` messages before the newest (0 = newest), wrapping round the ring.
const char *message_ring_line(int back);

// Writes text to the log (adding a newline when missing) and into the ring.
void console_print(const char *text);
// console_print of a formatted text (at most 1023 characters).
void console_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
