// The platform's back end: the table of functions through which the window,
// display-mode and input code reach the system. The SDL back end is the
// default; tests install a fake one (platform/test_backend.h) that needs no
// display.
#pragma once

struct ravn_window;

struct ravn_mode_info {
  int width, height, bits, refresh;
};

// What an OpenGL window asks for.
struct ravn_gl_request {
  int colour_bits, alpha_bits, depth_bits, stencil_bits, accum_bits;
};

struct ravn_backend {
  const char *name;
  // Display modes of the primary display; each returns 1 when the mode exists.
  int (*desktop_mode)(ravn_mode_info *mode);
  int (*mode_count)();
  int (*mode_at)(int index, ravn_mode_info *mode);
  // Creates the window with its OpenGL context current on this thread.
  // Full screen at width x height when fullscreen is set. Null on failure
  // (the reason is logged).
  void *(*create_window)(ravn_window *window, const char *title, int width, int height,
                         int fullscreen, const ravn_gl_request *gl);
  void (*destroy_window)(void *handle);
  // Switches the display to width x height and covers it with the window;
  // 1 when the system accepted the change.
  int (*enter_fullscreen)(void *handle, int width, int height);
  // Back to the desktop mode, the window sized to its client size.
  int (*leave_fullscreen)(void *handle, int width, int height);
  // 0 while the window is minimised or hidden.
  int (*visible)(void *handle);
  // Current drawable size in pixels; 1 when it could be read.
  int (*drawable_size)(void *handle, int *width, int *height);
  // Shows the back buffer; 0 when the frame could not be shown.
  int (*swap)(void *handle);
  // Turns pending system messages into events of the window.
  void (*pump)(ravn_window *window);
  // Pointer position in the window's client coordinates; 1 when known.
  int (*cursor_position)(ravn_window *window, int *x, int *y);
  // The keyboard layout's name of a 9-bit set-1 scan code, in Latin-1;
  // 0 when the layout has none.
  int (*key_name)(int scan, char *buffer, int size);
};

const ravn_backend *ravn_backend_current();
// Null restores the SDL back end. A table that lacks a slot is refused with
// a log line and the current back end stays: every slot is called.
int ravn_set_backend(const ravn_backend *backend);
extern const ravn_backend ravn_sdl_backend;
