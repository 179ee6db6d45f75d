// The SDL back end's event translation, open to tests so that SDL events can
// be fed in without a display.
#pragma once
#include <SDL.h>
#include <cstdint>

struct ravn_window;

// Turns one SDL event into events of the window. SDL time stamps (SDL ticks)
// are moved onto the program's clock: now_ms and sdl_ticks_now are the same
// moment on both; no event is stamped later than now.
void ravn_sdl_translate_event(ravn_window *window, const SDL_Event *event, uint64_t now_ms,
                              uint32_t sdl_ticks_now);

// UTF-8 to Latin-1; 0 when the text has a character outside Latin-1 or is
// not valid UTF-8.
int ravn_utf8_to_latin1(const char *utf8, char *out, int size);
