// Per-tick input: the tick's events dispatched to bindings, menus, pause,
// step, view keys and a running binding capture, then the key bindings summed
// into nine control channels that become the local rider's bike_command.
#pragma once
#include <cstdint>

struct bike_command;
struct key_binding;
struct ravn_window;

enum control_channel {
  CHANNEL_STEER,
  CHANNEL_THROTTLE,
  CHANNEL_FRONT_BRAKE,
  CHANNEL_REAR_BRAKE,
  CHANNEL_SHIFT,
  CHANNEL_CLUTCH,
  CHANNEL_DAB,
  CHANNEL_BACK_UP,
  CHANNEL_LEAN,
  CHANNELS
};

struct control_mapping_entry {
  key_binding *binding; // null ends the table
  int channel;
  float sign;
  float value;          // 0..1
};
enum { CONTROL_MAPPINGS = 12 };
extern control_mapping_entry control_mapping[CONTROL_MAPPINGS + 1];
extern float control_channels[CHANNELS];

// Event codes of the key bindings, the axes of axis bindings and the menu keys.
void controls_resolve_bindings(ravn_window *window);
// Closes the axes of every binding.
void controls_close_bindings();

// What the tick's events ask of the frame loop.
struct input_requests {
  int steps;      // presses of Step while paused: world ticks to run now
  int screenshot; // Screenshot was pressed
};

// Takes the events up to limit_us (microseconds on the program's clock; the
// frame's time stamp or later takes every queued one) and fills the channels.
input_requests controls_tick_input(ravn_window *window, int64_t limit_us, int64_t frame_us);
// The channels as the command of the viewed slot when that is the local
// rider with a bike (commands holds one per rider slot); 0 when they drove
// the orbit and free cameras instead.
int controls_apply(bike_command *commands);

// The bike's sit/dab input from its channel: with sticky on, each press
// toggles it (once per press, not per tick).
float dab_input(float channel, int sticky);
// The clutch after one tick with the lever at that travel: let out gradually,
// pulled in at once (1 = engaged).
float clutch_step(float lever, float present);

// Watches every axis of the window for the binding until a key or a moved
// axis ends the capture.
void start_binding_capture(ravn_window *window, key_binding *binding);
int binding_capture_running();
// The binding being captured, null when none.
const key_binding *binding_capture_current();

// Sticky sit/dab and capture back to the start (tests).
void controls_reset();
