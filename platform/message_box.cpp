#include "platform/message_box.h"

#include <SDL.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/log.h"

// A dialog needs a display and someone to dismiss it: test and CI runs say
// they have no one (QV_NONINTERACTIVE, as the test command sets, or CI).
static bool dialogs_possible() {
  if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
    return false;
  return !getenv("QV_NONINTERACTIVE") && !getenv("CI");
}

void ravn_message_box(const char *caption, const char *format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  size_t n = strlen(text); // the caller's own final newline is not doubled
  if (n > 0 && text[n - 1] == '\n')
    text[n - 1] = 0;
  ravn_log("%s: %s\n", caption, text);
  fprintf(stderr, "%s: %s\n", caption, text);
  if (dialogs_possible())
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr);
  else
    ravn_log("No one to show the message box to\n");
}
