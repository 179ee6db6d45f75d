// The one table between SDL scancodes and PC set-1 scan codes (extended
// keys + 0x100).
#pragma once

// 0 when the key has no set-1 code.
int ravn_scan_from_sdl(int sdl_scancode);
// SDL_SCANCODE_UNKNOWN (0) when no SDL key has that code.
int ravn_sdl_from_scan(int scan);
