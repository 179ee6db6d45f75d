// A back end without a display, for tests of input and everything above it:
//
//   ravn_test_backend_install();            // fresh state, fake back end on
//   ravn_window *w = ravn_open_gl_window("t", 640, 480, 32, 0, 16, 0, 0);
//   ravn_test_push_event(w, 0x1000 + 0x1c, 1, 2500);   // Enter at 2.5 s
//   ... ravn_next_event_before(w, &code, &pressed, 2, 600000) ...
//   ravn_close_gl_window(w);
//   ravn_test_backend_remove();
//
// Windows exist only as records; the mode list, desktop, key names, cursor
// and devices are whatever the test sets.
#pragma once
#include <cstdint>

#include "platform/backend.h"

struct ravn_window;
struct ravn_input_device;

// Installs the fake back end and clears its state and the platform's input
// state (mode list, key names, aliases, window options). The desktop is
// 1024x768x32, the mode list empty, no key has a layout name.
void ravn_test_backend_install();
// Back to the SDL back end.
void ravn_test_backend_remove();

void ravn_test_set_modes(const ravn_mode_info *modes, int count);
// Null: the desktop mode cannot be read.
void ravn_test_set_desktop(const ravn_mode_info *desktop);
// The layout's name of a scan code (null: none).
void ravn_test_set_key_name(int scan, const char *name);
void ravn_test_set_cursor(int x, int y);
// Hidden or minimised windows draw no frames.
void ravn_test_set_visible(int visible);
// Swaps fail from now on (the context is gone).
void ravn_test_fail_swap(int fail);
// The next window creation fails.
void ravn_test_fail_create(int fail);
// Display-mode switches are refused from now on.
void ravn_test_fail_mode_switch(int fail);

// Queues an event stamped ms milliseconds on the program's clock, as the
// window's own messages do. 0 when the ring was full.
int ravn_test_push_event(ravn_window *window, int code, int pressed, uint64_t ms);
// A size message, delivered at the next message dispatch.
void ravn_test_resize(ravn_window *window, int width, int height);

// What the fake display did last.
struct ravn_test_display {
  int fullscreen;    // 1 while a full-screen mode is set
  int width, height; // of the last full-screen switch or windowed size
  int switches;      // number of mode changes
};
const ravn_test_display *ravn_test_display_state();

// A device as the joystick roll call would add it: the name is made unique
// in the window (blanks and "." removed, "#2" ...), buttons capped at 256.
ravn_input_device *ravn_test_add_device(ravn_window *window, const char *system_name,
                                        int buttons, int axes);
void ravn_test_set_axis(ravn_input_device *device, int axis, int value);
// Reported as an event, stamped now, when the device is next polled.
void ravn_test_set_button(ravn_input_device *device, int button, int pressed);
