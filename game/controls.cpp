/*
 * Turns window events and axis readings into one tick's rider command. controls_tick_input drains
 * the events through dispatch, which records key states in control_mapping and routes keys to a
 * running capture, a menu or a view function; it then reads the bound axes and sums the table into
 * control_channels. controls_apply uses those channels afterwards, for the viewed rider's command
 * or for the cameras. Key codes and axis handles come from controls_resolve_bindings or a capture,
 * so bindings must be resolved first.
 */
#include "game/controls.h"

#include <cmath>
#include <cstdlib>

#include "core/settings.h"
#include "core/memory.h"
#include "editor/editor.h"
#include "core/widgets.h"
#include "game/cameras.h"
#include "game/console.h"
#include "game/demo.h"
#include "game/race_start.h"
#include "game/loop_state.h"
#include "game/menus.h"
#include "game/startup.h"
#include "platform/bindings.h"
#include "platform/events.h"
#include "platform/log.h"
#include "platform/window.h"
#include "sim/bike_command.h"
#include "sim/bike_controls.h"
#include "sim/bike_setup.h"
#include "sim/race_state.h"
#include "track/loaded_track.h"

// Opposite rows share a channel, so left and right held together add up to 0.
control_mapping_entry control_mapping[CONTROL_MAPPINGS + 1] = {
    {&key_bindings[BIND_LEFT], CHANNEL_STEER, +1, 0},
    {&key_bindings[BIND_RIGHT], CHANNEL_STEER, -1, 0},
    {&key_bindings[BIND_THROTTLE], CHANNEL_THROTTLE, +1, 0},
    {&key_bindings[BIND_FRONT_BRAKE], CHANNEL_FRONT_BRAKE, +1, 0},
    {&key_bindings[BIND_REAR_BRAKE], CHANNEL_REAR_BRAKE, +1, 0},
    {&key_bindings[BIND_UPSHIFT], CHANNEL_SHIFT, +1, 0},
    {&key_bindings[BIND_DOWNSHIFT], CHANNEL_SHIFT, -1, 0},
    {&key_bindings[BIND_CLUTCH], CHANNEL_CLUTCH, +1, 0},
    {&key_bindings[BIND_DAB], CHANNEL_DAB, +1, 0},
    {&key_bindings[BIND_BACK_UP], CHANNEL_BACK_UP, +1, 0},
    {&key_bindings[BIND_LEAN_FORWARD], CHANNEL_LEAN, -1, 0},
    {&key_bindings[BIND_LEAN_BACKWARD], CHANNEL_LEAN, +1, 0},
    {nullptr, 0, 0, 0},
};
float control_channels[CHANNELS];

// Clutch travel while the lever is let out: 4/128 a tick, engaged in 32 ticks.
constexpr float CLUTCH_RISE_PER_TICK = 4.0f / 128;
// Past 7/8 of the lever's travel the clutch is fully out.
constexpr float CLUTCH_LEVER_FULL = 7.0f / 8;
constexpr float CAPTURE_AXIS_THRESHOLD = 0.5f;
constexpr float CAPTURED_AXIS_MIN = 0.0625f, CAPTURED_AXIS_MAX = 0.9375f;

// The order must follow the MENU_KEY_ indices, since one index picks both the name and the code.
static const char *const menu_key_names[MENU_KEY_COUNT] = {
    "up", "down", "left", "right", "enter", "keypad enter", "esc", "pause",
    "cursor-left", "cursor-right", "page up", "page down"};

static int sticky_on;
static float previous_dab;

struct watched_axis {
  ravn_axis *axis;
  const char *name;
};
static key_binding *capture;
static watched_axis *watched;
static int watched_count;

static void resolve(ravn_window *window, key_binding *b) {
  if (b->key_name) {
    if (!ravn_parse_binding(window, &b->key_code, b->key_name))
      b->key_code = 0;
  } else if (b->axis_name) {
    b->axis = ravn_open_axis(window, b->axis_name);
  }
}

// Opens axes without closing earlier ones, so controls_close_bindings has to run first when
// bindings already hold open axes.
void controls_resolve_bindings(ravn_window *window) {
  for (control_mapping_entry *e = control_mapping; e->binding; e++) {
    resolve(window, e->binding);
    e->value = 0;
  }
  for (int i = BIND_PAUSE; i < KEY_BINDINGS; i++)
    resolve(window, &key_bindings[i]);
  for (int i = 0; i < MENU_KEY_COUNT; i++)
    if (!ravn_parse_binding(window, &menu_keys[i], menu_key_names[i]))
      menu_keys[i] = 0;
}

void controls_close_bindings() {
  // Every binding, Chat and Screenshot too: an axis may be bound to any of them.
  for (key_binding &b : key_bindings) {
    if (b.axis)
      ravn_close_axis(b.axis);
    b.axis = nullptr;
  }
}

int binding_capture_running() { return capture != nullptr; }

const key_binding *binding_capture_current() { return capture; }

// A stick resting this far off centre would end the capture at once.
constexpr int CAPTURE_CENTRE_SLACK = 16384;

// Opens each axis and keeps those that rest near the centre. The names are stored as pointers, and
// the winning one ends up in the binding, so the strings must outlive the capture.
void start_binding_capture(ravn_window *window, key_binding *binding) {
  free(watched);
  watched = nullptr;
  watched_count = 0;
  const char **names = ravn_axis_names(window);
  int n = 0;
  while (names && names[n])
    n++;
  int debug = game.options.debug_level >= 1;
  if (debug)
    ravn_log("Watching pots\n");
  if (n)
    watched = (watched_axis *)xmalloc(n * sizeof *watched);
  for (int i = 0; i < n; i++) {
    ravn_axis *a = ravn_open_axis(window, names[i]);
    // 16384 is half of 32768, the same point past which capture_axes accepts an axis.
    if (a && abs(ravn_read_axis(a)) > CAPTURE_CENTRE_SLACK) {
      ravn_close_axis(a);
      if (debug)
        ravn_log("\t%s Ignored (not centered)\n", names[i]);
      continue;
    }
    if (debug)
      ravn_log("\t%s %s\n", names[i], a ? "Ok" : "Failed");
    if (a)
      watched[watched_count++] = {a, names[i]};
  }
  capture = binding;
}

// keep: an axis left open for the binding.
static void stop_capture(ravn_axis *keep) {
  // Closes each watched axis but the kept one, which from here on belongs to the binding.
  for (int i = 0; i < watched_count; i++)
    if (watched[i].axis != keep)
      ravn_close_axis(watched[i].axis);
  free(watched);
  watched = nullptr;
  watched_count = 0;
  capture = nullptr;
  if (game.options.debug_level >= 1)
    ravn_log("Done watching pots\n");
}

static void capture_key(ravn_window *window, int code) {
  if (code == menu_keys[MENU_KEY_ESC]) {
    stop_capture(nullptr);
    return;
  }
  const char *name = ravn_binding_name(window, code);
  if (!name)
    return; // a key without a name cannot be written to the configuration
  capture->key_name = name;
  capture->key_code = code;
  capture->axis_name = nullptr;
  if (capture->axis)
    ravn_close_axis(capture->axis);
  capture->axis = nullptr;
  stop_capture(nullptr);
}

static void capture_axes() {
  int best = -1;
  float best_v = 0;
  for (int i = 0; i < watched_count; i++) {
    float v = ravn_read_axis(watched[i].axis) / 32768.0f;
    if (best < 0 || fabsf(v) > fabsf(best_v)) {
      best = i;
      best_v = v;
    }
  }
  if (best < 0 || fabsf(best_v) <= CAPTURE_AXIS_THRESHOLD)
    return;
  key_binding *b = capture;
  if (b->axis)
    ravn_close_axis(b->axis);
  b->key_name = nullptr;
  b->key_code = 0;
  b->axis_name = watched[best].name;
  b->axis = watched[best].axis;
  // The sign of the movement picks the half of the axis: -0.7 gives the range -0.0625 to -0.9375,
  // so pushing further that way raises the value.
  b->axis_min = best_v > 0 ? CAPTURED_AXIS_MIN : -CAPTURED_AXIS_MIN;
  b->axis_max = best_v > 0 ? CAPTURED_AXIS_MAX : -CAPTURED_AXIS_MAX;
  stop_capture(b->axis);
}

static void after_menu_key() {
  if (!track_loaded())
    loop.camera = CAMERA_TITLE;
}

static void change_camera_mode() {
  camera_state.mode = loop.camera;
  camera_tab();
  loop.camera = camera_state.mode;
}

static void switch_rider(int step) {
  int count = race_state.live_order_count;
  if (count == 0)
    return;
  // While the local rider is in view, switching needs an online race without a grid position, or
  // spy mode.
  int allowed = !viewed_is_local_human() || (race_client.online && race_client.grid_position == NO_RIDER_SLOT) ||
                setting_spy;
  if (!allowed)
    return;
  // A viewed rider missing from the order starts past the end, so a step either way lands on the
  // last one. The ends do not wrap.
  int at = count;
  for (int i = 0; i < count; i++)
    if (race_state.live_order[i].slot == rider_slots.viewed)
      at = i;
  at += step;
  if (at < 0)
    at = 0;
  if (at > count - 1)
    at = count - 1;
  rider_slots.viewed = race_state.live_order[at].slot;
}

// The key_name test keeps the key code of an axis binding from matching.
static int bound(int c, int which) { return key_bindings[which].key_name && key_bindings[which].key_code == c; }

static void dispatch(ravn_window *window, int c, int p, input_requests *requests) {
  // Runs before any early return, so a key released while a menu is open still clears its value
  // and does not stay held.
  for (control_mapping_entry *e = control_mapping; e->binding; e++)
    if (e->binding->key_name && e->binding->key_code == c)
      e->value = p ? 1.0f : 0.0f;
  if (c == menu_keys[MENU_KEY_CURSOR_LEFT])
    loop.left_button_held = p;
  if (capture && p) {
    capture_key(window, c);
    return;
  }
  if (c == RAVN_CLOSE_REQUEST) {
    quit_request = 1;
    return;
  }
  // There is no return here: the Esc that opens the main menu is also passed to menu_handle_key,
  // and one that closes a screen goes on to the bindings.
  if (c == menu_keys[MENU_KEY_ESC] && p) {
    menu_screen = menu_screen == MENU_NONE ? MENU_MAIN : MENU_NONE;
    menu_item = 0;
  }
  if (menu_screen != MENU_NONE) {
    if (p)
      menu_handle_key(c);
    after_menu_key();
    return;
  }
  if (loop.camera != CAMERA_EDITOR && bound(c, BIND_CHAT) && p) {
    console_open();
    return;
  }
  if (loop.camera == CAMERA_TITLE)
    return;
  if (loop.camera == CAMERA_EDITOR && editor_handle_event(c, p))
    return;
  if (bound(c, BIND_PAUSE)) {
    if (p && !loop.server_address_set)
      loop.paused = !loop.paused;
    return;
  }
  if (bound(c, BIND_STEP)) {
    if (p && loop.paused)
      requests->steps++;
    return;
  }
  if (c == '\t') {
    change_camera_mode();
    return;
  }
  if (bound(c, BIND_REWIND) || bound(c, BIND_SKIP)) {
    if (p)
      demo_seek(bound(c, BIND_REWIND) ? -1.0f : 1.0f);
    return;
  }
  if (bound(c, BIND_PREVIOUS_BIKE) || bound(c, BIND_NEXT_BIKE)) {
    if (p)
      switch_rider(bound(c, BIND_PREVIOUS_BIKE) ? -1 : 1);
    return;
  }
  if (bound(c, BIND_SCREENSHOT) && p && loop.camera != CAMERA_EDITOR)
    requests->screenshot = 1;
}

static float axis_value(const key_binding *b) {
  float span = b->axis_max - b->axis_min;
  if (span == 0)
    return 0; // a degenerate range has no position
  // Works for reversed ranges too: from -0.0625 to -0.9375, a reading of -0.5 gives -0.4375 /
  // -0.875 = 0.5.
  float v = (ravn_read_axis(b->axis) / 32768.0f - b->axis_min) / span;
  return v < 0 ? 0 : v > 1 ? 1 : v;
}

input_requests controls_tick_input(ravn_window *window, int64_t limit_us, int64_t frame_us) {
  input_requests requests = {};
  int previous_menu = menu_screen;
  for (;;) {
    int code, pressed, got;
    // A limit before the frame's time takes events only up to it, passed as seconds and
    // microseconds: 2500000 becomes 2 and 500000.
    if (limit_us < frame_us)
      got = ravn_next_event_before(window, &code, &pressed, (int)(limit_us / 1000000),
                                   (int)(limit_us % 1000000));
    else
      got = ravn_next_event(window, &code, &pressed);
    if (!got)
      break;
    // Checked per event, so a menu opened and closed within one tick still counts as changed; the
    // test after the loop covers the last event.
    if (menu_screen != previous_menu)
      loop.menu_changed = 1;
    previous_menu = menu_screen;
    dispatch(window, code, pressed, &requests);
  }
  if (menu_screen != previous_menu)
    loop.menu_changed = 1;
  if (capture)
    capture_axes();
  for (control_mapping_entry *e = control_mapping; e->binding; e++)
    if (e->binding->axis)
      e->value = axis_value(e->binding);
  // Key values stay in the table between ticks, so a held key counts in each sum without new
  // events. Steer, shift and lean range from -1 to 1, the others from 0 to 1.
  for (float &c : control_channels)
    c = 0;
  for (control_mapping_entry *e = control_mapping; e->binding; e++)
    control_channels[e->channel] += e->sign * e->value;
  return requests;
}

float dab_input(float channel, int sticky) {
  // Toggles on the rise through 0.5: inputs 0, 1, 1, 0, 1 give off, on, on, on, off. previous_dab
  // is updated without sticky too, so turning sticky on in mid-press does not toggle.
  if (sticky && channel >= 0.5f && previous_dab < 0.5f)
    sticky_on = !sticky_on;
  previous_dab = channel;
  return sticky ? (sticky_on ? 1.0f : 0.0f) : channel;
}

float clutch_step(float lever, float present) {
  // Lever 0.4375 is half of 0.875, so the target is 0.5: a clutch at 1 drops there at once, while
  // one at 0 moves to 0.03125 this tick.
  float target = 1 - lever / CLUTCH_LEVER_FULL;
  target = target < 0 ? 0 : target > 1 ? 1 : target;
  return target > present ? present + CLUTCH_RISE_PER_TICK : target;
}

// Dereferences the lookup directly, so key must name an existing choice setting.
static choice_option *setup_choice(const char *key) { return setup_find(key)->choice; }

int controls_apply(bike_command *commands) {
  const float *ch = control_channels;
  if (!viewed_is_local_human()) {
    camera_steering c = {ch[CHANNEL_STEER], ch[CHANNEL_THROTTLE], ch[CHANNEL_FRONT_BRAKE],
                         ch[CHANNEL_SHIFT], ch[CHANNEL_DAB]};
    camera_steer(&c, loop.paused);
    return 0;
  }
  if (race_state.practice && ch[CHANNEL_BACK_UP] > 0.5f && setting_time_trial_abort.current == 1)
    practice_reset();
  const bike_record *b = rider_slots.slot[rider_slots.viewed].bike;
  if (!b)
    return 0;
  // Writes the viewed slot's entry alone. A shift needs more than half travel, and both shift keys
  // together cancel to 0.
  commands[rider_slots.viewed] = {
      .steer = setup_choice("reverse_steering")->current == 1 ? -ch[CHANNEL_STEER] : ch[CHANNEL_STEER],
      .throttle = ch[CHANNEL_THROTTLE],
      .front_brake = ch[CHANNEL_FRONT_BRAKE],
      .rear_brake = ch[CHANNEL_REAR_BRAKE],
      .clutch = clutch_step(ch[CHANNEL_CLUTCH], bike_get_clutch(b)),
      .lean = ch[CHANNEL_LEAN],
      .dab_input = dab_input(ch[CHANNEL_DAB], setup_choice("sticky_dab")->current == 1),
      .back_up = ch[CHANNEL_BACK_UP],
      .shift = ch[CHANNEL_SHIFT] > 0.5f ? 1 : ch[CHANNEL_SHIFT] < -0.5f ? -1 : 0,
  };
  return 1;
}

void controls_reset() {
  // Goes through stop_capture so that the watched axes are closed and their list freed.
  if (capture)
    stop_capture(nullptr);
  sticky_on = 0;
  previous_dab = 0;
  for (control_mapping_entry *e = control_mapping; e->binding; e++)
    e->value = 0;
  for (float &c : control_channels)
    c = 0;
}
