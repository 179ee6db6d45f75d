// Input devices beside the window's own keyboard and mouse: the cursor and
// the game controllers. Each is a record with a table of operations, so that
// bindings and axes treat all of them alike.
#pragma once

struct ravn_window;
struct ravn_input_device;

struct ravn_device_ops {
  int (*enable_buttons)(ravn_input_device *device); // -> buttons-enabled flag
  int (*open_axes)(ravn_input_device *device);      // 1 or 0
  void (*close_axes)(ravn_input_device *device);
  int (*read_axis)(ravn_input_device *device, int axis);
  void (*poll)(ravn_input_device *device); // queues button events
  void (*destroy)(ravn_input_device *device);
};

// Button numbers are the low 8 bits of an event code: a device offers at
// most this many buttons.
enum { RAVN_MAX_DEVICE_BUTTONS = 256 };

// The common head; a device type puts this first in its own record.
struct ravn_input_device {
  ravn_input_device *next;
  ravn_window *window;
  const char *name; // unique within the window
  int id;           // bits 16 to 30
  int open_axes;    // number of open axis handles
  int buttons_enabled;
  int button_count;
  int axis_count;
  const ravn_device_ops *ops;
};

// A fresh id in bits 16 to 30 derived from the name, unused in the window;
// 0 when none is left.
int ravn_make_device_id(ravn_window *window, const char *name);
// Adds the device to the window; 0, with a log line, when its table of
// operations lacks one (every slot is called), and the caller still owns it.
int ravn_add_device(ravn_window *window, ravn_input_device *device);
ravn_input_device *ravn_device_list(ravn_window *window);
ravn_input_device *ravn_find_device(ravn_window *window, const char *name);
// Polls every device whose buttons are bound.
void ravn_poll_devices(ravn_window *window);
// Closes open axes and destroys every device of the window.
void ravn_close_devices(ravn_window *window);

// The device name for a system name: blanks and "." removed, and "#2", "#3",
// ... appended while a device of the window has it. Writes into out.
void ravn_unique_device_name(ravn_window *window, const char *system_name, char *out, int size);

// The device "cursor": two axes, the pointer in window client coordinates.
int ravn_add_cursor_device(ravn_window *window);
