// Bindings: texts (key names, device buttons, aliases) turned into event
// codes and back into display names; axes opened by name and read as numbers.
#pragma once

struct ravn_window;
struct ravn_input_device;

// 1 with the code when the text is a key name, an alias of one, or a device
// button ("Joystick1.key[3]", "Joystick1 button 3"; numbers 0..255 and below
// the device's button count). Binding a device button makes the device
// polled from then on.
int ravn_parse_binding(ravn_window *window, int *code, const char *text);

// The display name of an event code (interned), or null.
const char *ravn_binding_name(ravn_window *window, int code);

// "<device> button <n>" (interned), n taken modulo 256.
const char *ravn_device_button_name(ravn_input_device *device, int number);

struct ravn_axis {
  ravn_input_device *device;
  int number;
};

// "Joystick1.axis[0]", "Joystick1 axis 0" or an alias of one; null when no
// such axis exists or the device cannot open its axes.
ravn_axis *ravn_open_axis(ravn_window *window, const char *text);
int ravn_read_axis(ravn_axis *axis);
void ravn_close_axis(ravn_axis *axis);

// The first alias of a name stays; a second one is logged and refused (0).
int ravn_alias_add(const char *name, const char *target);
// The target, or the name itself when it has no alias.
const char *ravn_alias_lookup(const char *name);
// Forgets every alias (tests only).
void ravn_alias_reset();
