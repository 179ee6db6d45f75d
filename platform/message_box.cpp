#include "platform/message_box.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "platform/log.h"

static bool dialogs_possible() {
  if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
    return false;
  return isatty(STDIN_FILENO) && !getenv("CI");
}

void ravn_message_box(const char *caption, const char *text) {
  ravn_log("%s: %s\n", caption, text);
  fprintf(stderr, "%s: %s\n", caption, text);
  if (dialogs_possible())
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr);
}
