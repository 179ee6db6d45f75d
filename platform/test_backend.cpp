/*
 * Stands in for a display by keeping all of its state in one static record, fake. The ravn_test_
 * setters change that record and the callbacks in fake_backend read it, so the window code above
 * runs its normal paths. Install comes first in a test, because it replaces the record and would
 * wipe earlier settings. Size changes wait in the record until the next pump, and a fake device's
 * button changes wait in the device until its next poll.
 */
#include "platform/test_backend.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/bindings.h"
#include "platform/clock.h"
#include "platform/display_modes.h"
#include "platform/input_devices.h"
#include "platform/key_names.h"
#include "platform/log.h"
#include "platform/window.h"

struct fake_state {
  std::vector<ravn_mode_info> modes;
  bool has_desktop = true;
  ravn_mode_info desktop = {1024, 768, 32, 60};
  // Only the pointers are kept, so a name given to ravn_test_set_key_name must stay alive while it
  // can be looked up.
  const char *key_names[512] = {};
  int cursor_x = 0, cursor_y = 0;
  bool visible = true;
  bool fail_swap = false, fail_create = false, fail_mode_switch = false;
  ravn_test_display display = {};
  // There is room for one size message: two ravn_test_resize calls before a pump deliver only the
  // second size.
  bool resize_pending = false;
  int resize_width = 0, resize_height = 0;
};
static fake_state fake;
// Only its address matters, as a non-null window handle; the callbacks ignore the handle, so all
// windows share one fake display.
static int fake_window_object;

static int fake_desktop_mode(ravn_mode_info *mode) {
  if (!fake.has_desktop)
    return 0;
  *mode = fake.desktop;
  return 1;
}

static int fake_mode_count() { return (int)fake.modes.size(); }

static int fake_mode_at(int index, ravn_mode_info *mode) {
  if (index < 0 || index >= (int)fake.modes.size())
    return 0;
  *mode = fake.modes[(size_t)index];
  return 1;
}

static void *fake_create_window(ravn_window *, const char *, int width, int height,
                                int fullscreen, const ravn_gl_request *) {
  if (fake.fail_create) {
    // Cleared as it fires, so one request fails one creation. Failing swaps and mode switches last
    // until the test turns them off.
    fake.fail_create = false;
    return nullptr;
  }
  // Opening in full screen counts as the first switch and a windowed open as none, so full screen
  // followed by one return to a window reads 2. A new window also restarts the count.
  fake.display = {fullscreen, width, height, fullscreen ? 1 : 0};
  return &fake_window_object;
}

// Size and switch count are left alone, so a test can still read them after closing the window.
static void fake_destroy_window(void *) { fake.display.fullscreen = 0; }

static int fake_enter_fullscreen(void *, int width, int height) {
  // Refused before anything is changed, so the display state still shows the last accepted mode.
  if (fake.fail_mode_switch)
    return 0;
  fake.display.fullscreen = 1;
  fake.display.width = width;
  fake.display.height = height;
  fake.display.switches++;
  return 1;
}

static int fake_leave_fullscreen(void *, int width, int height) {
  if (fake.fail_mode_switch)
    return 0;
  fake.display.fullscreen = 0;
  fake.display.width = width;
  fake.display.height = height;
  fake.display.switches++;
  // Leaving full screen also queues a size message. ravn_dispatch_messages switches before it
  // pumps, so the window learns its new client size in the same dispatch.
  fake.resize_pending = true;
  fake.resize_width = width;
  fake.resize_height = height;
  return 1;
}

static int fake_visible(void *) { return fake.visible; }
// 0 tells ravn_begin_frame to keep the client size; the outputs are not written.
static int fake_drawable_size(void *, int *, int *) { return 0; }
static int fake_swap(void *) { return !fake.fail_swap; }

static void fake_pump(ravn_window *window) {
  if (fake.resize_pending) {
    fake.resize_pending = false;
    ravn_window_set_client_size(window, fake.resize_width, fake.resize_height);
  }
}

static int fake_cursor_position(ravn_window *, int *x, int *y) {
  *x = fake.cursor_x;
  *y = fake.cursor_y;
  return 1;
}

static int fake_key_name(int scan, char *buffer, int size) {
  const char *name = scan >= 0 && scan < 512 ? fake.key_names[scan] : nullptr;
  // The name must fit with its terminator: a buffer of 8 takes at most 7 characters. An empty name
  // counts as none.
  if (!name || !name[0] || (int)strlen(name) >= size)
    return 0;
  strcpy(buffer, name);
  return 1;
}

static const ravn_backend fake_backend = {
    .name = "test",
    .desktop_mode = fake_desktop_mode,
    .mode_count = fake_mode_count,
    .mode_at = fake_mode_at,
    .create_window = fake_create_window,
    .destroy_window = fake_destroy_window,
    .enter_fullscreen = fake_enter_fullscreen,
    .leave_fullscreen = fake_leave_fullscreen,
    .visible = fake_visible,
    .drawable_size = fake_drawable_size,
    .swap = fake_swap,
    .pump = fake_pump,
    .cursor_position = fake_cursor_position,
    .key_name = fake_key_name,
};

void ravn_test_backend_install() {
  // Replacing the whole record also drops a pending resize or failure switch left by an earlier
  // test.
  fake = fake_state();
  ravn_set_backend(&fake_backend);
  ravn_display_modes_reset();
  ravn_key_names_reset();
  ravn_alias_reset();
  ravn_window_reset();
}

// Aliases and window options are not reset here, only on install.
void ravn_test_backend_remove() {
  ravn_set_backend(nullptr);
  ravn_display_modes_reset();
  ravn_key_names_reset();
}

void ravn_test_set_modes(const ravn_mode_info *modes, int count) {
  // The modes are copied, so the caller's array may go away afterwards.
  fake.modes.assign(modes, modes + count);
  ravn_display_modes_reset();
}

void ravn_test_set_desktop(const ravn_mode_info *desktop) {
  fake.has_desktop = desktop != nullptr;
  if (desktop)
    fake.desktop = *desktop;
  ravn_display_modes_reset();
}

void ravn_test_set_key_name(int scan, const char *name) {
  if (scan >= 0 && scan < 512)
    fake.key_names[scan] = name;
  ravn_key_names_reset();
}

void ravn_test_set_cursor(int x, int y) {
  fake.cursor_x = x;
  fake.cursor_y = y;
}

void ravn_test_set_visible(int visible) { fake.visible = visible != 0; }
void ravn_test_fail_swap(int fail) { fake.fail_swap = fail != 0; }
void ravn_test_fail_create(int fail) { fake.fail_create = fail != 0; }
void ravn_test_fail_mode_switch(int fail) { fake.fail_mode_switch = fail != 0; }

int ravn_test_push_event(ravn_window *window, int code, int pressed, uint64_t ms) {
  // Takes the same lock as ravn_window_push_event but pushes directly, to pass on the ring's
  // result. The stamp is split into seconds and microseconds: 2500 ms becomes 2 s and 500000 us.
  std::lock_guard<std::mutex> hold(window->event_lock);
  return ravn_event_ring_push(&window->events, code, pressed, (int)(ms / 1000),
                              (int)(ms % 1000) * 1000);
}

// The window is not recorded: whichever window is pumped next gets the size.
void ravn_test_resize(ravn_window *, int width, int height) {
  fake.resize_pending = true;
  fake.resize_width = width;
  fake.resize_height = height;
}

const ravn_test_display *ravn_test_display_state() { return &fake.display; }

// Fake devices.

struct fake_device {
  // Must stay the first member: the callbacks cast the head's pointer to fake_device, and destroy
  // frees the whole block through it.
  ravn_input_device head;
  char name[80];
  int axes[RAVN_MAX_DEVICE_BUTTONS];
  // buttons holds what the test set, reported what the last poll delivered.
  unsigned char buttons[RAVN_MAX_DEVICE_BUTTONS], reported[RAVN_MAX_DEVICE_BUTTONS];
};

static int fake_device_yes(ravn_input_device *) { return 1; }
static void fake_device_nothing(ravn_input_device *) {}
static int fake_device_read_axis(ravn_input_device *device, int axis) {
  return ((fake_device *)device)->axes[axis];
}
static void fake_device_poll(ravn_input_device *device) {
  fake_device *f = (fake_device *)device;
  // Only a difference since the last poll makes an event, so a press and release between two polls
  // goes unseen. The button number is or-ed into the id, which therefore needs its low bits clear.
  for (int b = 0; b < device->button_count; b++)
    if (f->buttons[b] != f->reported[b]) {
      f->reported[b] = f->buttons[b];
      ravn_window_push_event_now(device->window, device->id | b, f->buttons[b]);
    }
}
static void fake_device_destroy(ravn_input_device *device) { free(device); }

static const ravn_device_ops fake_device_ops = {
    .enable_buttons = fake_device_yes,
    .open_axes = fake_device_yes,
    .close_axes = fake_device_nothing,
    .read_axis = fake_device_read_axis,
    .poll = fake_device_poll,
    .destroy = fake_device_destroy,
};

ravn_input_device *ravn_test_add_device(ravn_window *window, const char *system_name,
                                        int buttons, int axes) {
  // Zeroed memory starts every axis at 0 and every button released and already reported, so the
  // first poll sends nothing by itself.
  fake_device *f = (fake_device *)calloc(1, sizeof *f);
  if (!f)
    return nullptr;
  // The unique name comes first because the id is made from it.
  ravn_unique_device_name(window, system_name, f->name, sizeof f->name);
  f->head.name = f->name;
  f->head.id = ravn_make_device_id(window, f->name);
  // Capping the counts keeps the poll loop and the setters' range checks inside the fixed arrays.
  f->head.button_count = buttons > RAVN_MAX_DEVICE_BUTTONS ? RAVN_MAX_DEVICE_BUTTONS : buttons;
  f->head.axis_count = axes > RAVN_MAX_DEVICE_BUTTONS ? RAVN_MAX_DEVICE_BUTTONS : axes;
  f->head.ops = &fake_device_ops;
  if (!ravn_add_device(window, &f->head)) {
    free(f);
    return nullptr;
  }
  return &f->head;
}

void ravn_test_set_axis(ravn_input_device *device, int axis, int value) {
  if (axis >= 0 && axis < device->axis_count)
    ((fake_device *)device)->axes[axis] = value;
}

void ravn_test_set_button(ravn_input_device *device, int button, int pressed) {
  // Stored as 0 or 1, so a change from 1 to another non-zero value is not taken for a new press.
  if (button >= 0 && button < device->button_count)
    ((fake_device *)device)->buttons[button] = pressed ? 1 : 0;
}
