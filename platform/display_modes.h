// The display modes of the primary display: each size once, the desktop
// mode first, and the choice of the mode nearest a requested size.
#pragma once

struct ravn_window;

struct ravn_display_mode {
  int width, height, bits;
};

// Built on the first call and kept; ends with an all-zero entry.
const ravn_display_mode *ravn_display_modes();

// The desktop mode's size, or 640 x 480 when it cannot be read.
void ravn_desktop_size(int *width, int *height);

// The listed mode with width >= w and height >= h and the smallest
// width + height (the first on a tie); the desktop size when none fits or
// when w or h is 0.
void ravn_choose_display_mode(int w, int h, int *chosen_width, int *chosen_height);

// Switches the display for full screen to the mode nearest w x h and records
// it as the window's full-screen size; 1 when the system accepted it.
int ravn_set_display_mode(ravn_window *window, int w, int h);

// Drops the list so that the next call builds it again (tests only).
void ravn_display_modes_reset();
