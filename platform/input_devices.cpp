/*
 * Keeps the linked list of devices that belongs to each window: it derives names and ids, adds,
 * finds and polls devices, and finally destroys them. Devices are driven through their operations
 * table, which is checked when a device is added so that later calls need no null tests. A
 * successful add passes ownership to the window until ravn_close_devices. The cursor is such a
 * device too, with a position asked of the back end at each read.
 */
#include "platform/input_devices.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/backend.h"
#include "platform/bindings.h"
#include "platform/function_table.h"
#include "platform/log.h"
#include "platform/window.h"

static bool id_used(ravn_window *window, int id) {
  for (ravn_input_device *d = window->devices; d; d = d->next)
    if (d->id == id)
      return true;
  return false;
}

int ravn_make_device_id(ravn_window *window, const char *name) {
  int even = 0, odd = 0;
  for (int i = 0; name[i]; i++) {
    if (i & 1)
      odd += (signed char)name[i];
    else
      even += (signed char)name[i];
  }
  // Builds a 15-bit start value from the characters at even and odd places. "ab" gives 98 * 256 +
  // 97 = 25185, or 0x6261, and so the id 0x62610000. Adding 32768 before the second remainder
  // lifts negative sums into range.
  int start = ((odd * 256 + even) % 32768 + 32768) % 32768;
  unsigned candidate = (unsigned)start << 16;
  for (int tries = 0; tries < 65535; tries++) {
    if (candidate != 0 && !id_used(window, (int)candidate))
      return (int)candidate;
    // On a clash the next id is tried. The mask wraps 0x7fff0000 round to 0, which is skipped
    // above because 0 means failure.
    candidate = (candidate + 0x10000u) & 0x7fff0000u;
  }
  return 0;
}

int ravn_add_device(ravn_window *window, ravn_input_device *device) {
  // ops may be null here: each test below checks it first, and the "operations" slot is then the
  // one reported.
  const ravn_device_ops *ops = device->ops;
  const ravn_slot slots[] = {
      {"operations", ops != nullptr},
      {"enable_buttons", ops && ops->enable_buttons},
      {"open_axes", ops && ops->open_axes},
      {"close_axes", ops && ops->close_axes},
      {"read_axis", ops && ops->read_axis},
      {"poll", ops && ops->poll},
      {"destroy", ops && ops->destroy},
  };
  if (!ravn_table_complete("Input device", device->name, slots, (int)(sizeof slots / sizeof slots[0])))
    return 0;
  device->window = window;
  // New devices go to the front, so walks over the list meet the newest first.
  device->next = window->devices;
  window->devices = device;
  return 1;
}

ravn_input_device *ravn_device_list(ravn_window *window) { return window->devices; }

ravn_input_device *ravn_find_device(ravn_window *window, const char *name) {
  for (ravn_input_device *d = window->devices; d; d = d->next)
    if (strcmp(d->name, name) == 0)
      return d;
  return nullptr;
}

void ravn_poll_devices(ravn_window *window) {
  for (ravn_input_device *d = window->devices; d; d = d->next)
    if (d->buttons_enabled)
      d->ops->poll(d);
}

void ravn_close_devices(ravn_window *window) {
  ravn_input_device *d = window->devices;
  // The list is detached first, so lookups through the window no longer find devices that are
  // being destroyed.
  window->devices = nullptr;
  while (d) {
    // Read before destroy, which may free the record.
    ravn_input_device *next = d->next;
    if (d->open_axes) {
      d->open_axes = 0;
      d->ops->close_axes(d);
    }
    d->ops->destroy(d);
    d = next;
  }
}

void ravn_unique_device_name(ravn_window *window, const char *system_name, char *out, int size) {
  int n = 0;
  for (const char *p = system_name; *p && n < size - 1; p++)
    if (*p != ' ' && *p != '.')
      out[n++] = *p;
  out[n] = 0;
  // Room for the longest suffix.
  if (n > size - 8)
    n = size - 8 > 0 ? size - 8 : 0;
  out[n] = 0;
  // Each try overwrites the last suffix: "Pad", "Pad#2", "Pad#3". With size 80 the base keeps at
  // most 72 characters, leaving 8 bytes for up to "#99999" and its terminator.
  for (int suffix = 2; ravn_find_device(window, out) && suffix < 100000; suffix++)
    snprintf(out + n, (size_t)(size - n), "#%d", suffix);
}

// The cursor device.

static int cursor_yes(ravn_input_device *) { return 1; }
static void cursor_nothing(ravn_input_device *) {}

static int cursor_read_axis(ravn_input_device *device, int axis) {
  int x = 0, y = 0;
  ravn_backend_current()->cursor_position(device->window, &x, &y);
  // Every number but 0 reads y; ravn_open_axis lets only 0 and 1 through.
  return axis == 0 ? x : y;
}

static void cursor_destroy(ravn_input_device *device) { free(device); }

static const ravn_device_ops cursor_ops = {
    .enable_buttons = cursor_yes,
    .open_axes = cursor_yes,
    .close_axes = cursor_nothing,
    .read_axis = cursor_read_axis,
    .poll = cursor_nothing,
    .destroy = cursor_destroy,
};

int ravn_add_cursor_device(ravn_window *window) {
  ravn_input_device *device = (ravn_input_device *)calloc(1, sizeof *device);
  if (!device) {
    ravn_log("Out of memory\n");
    return 0;
  }
  // A literal, so cursor_destroy has only the record itself to free.
  device->name = "cursor";
  device->id = ravn_make_device_id(window, device->name);
  device->axis_count = 2;
  device->ops = &cursor_ops;
  if (!ravn_add_device(window, device)) {
    free(device);
    return 0;
  }
  // Aliases hold text, not a device, so one global pair serves the cursor of whichever window
  // looks it up. For a further window the repeated add is refused without harm to the result.
  ravn_alias_add("cursor-x", "cursor.axis[0]");
  ravn_alias_add("cursor-y", "cursor.axis[1]");
  return 1;
}
