/*
 * Translates binding texts into event codes and back, and hands out counted handles on device
 * axes. A text first passes through the alias list, then is tried as a key name and last as a
 * device name with a number. A device button's code is the device id joined with the button number
 * in its low byte, which is how a code can be split again for display. The alias list is global,
 * so every window sees the same aliases.
 */
#include "platform/bindings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/events.h"
#include "platform/input_devices.h"
#include "platform/key_names.h"
#include "platform/log.h"

struct alias_entry {
  alias_entry *next;
  char *name;
  char *target;
};
static alias_entry *aliases; // newest first

static alias_entry *find_alias(const char *name) {
  for (alias_entry *a = aliases; a; a = a->next)
    if (strcmp(a->name, name) == 0)
      return a;
  return nullptr;
}

int ravn_alias_add(const char *name, const char *target) {
  // Refusing a name that is already listed keeps names unique, so the order of the list never
  // affects a lookup.
  if (find_alias(name)) {
    ravn_log("Second alias for '%s' ('%s') ignored\n", name, target);
    return 0;
  }
  alias_entry *a = (alias_entry *)malloc(sizeof *a);
  char *n = strdup(name), *t = strdup(target);
  // One failure path serves all three allocations, because free accepts null for those that
  // failed.
  if (!a || !n || !t) {
    ravn_log("Can't alias %s to %s -- out of memory\n", name, target);
    free(a);
    free(n);
    free(t);
    return 0;
  }
  *a = {aliases, n, t};
  aliases = a;
  return 1;
}

// One step only: the target is not looked up again. The result is either the caller's own pointer
// or text owned by the list, which is gone after ravn_alias_reset.
const char *ravn_alias_lookup(const char *name) {
  alias_entry *a = find_alias(name);
  return a ? a->target : name;
}

void ravn_alias_reset() {
  while (aliases) {
    alias_entry *next = aliases->next;
    free(aliases->name);
    free(aliases->target);
    free(aliases);
    aliases = next;
  }
}

// "<device>.<word>[<n>]" or "<device> <word> <n>": the device and number.
static ravn_input_device *device_and_number(ravn_window *window, const char *text,
                                            const char *word, int *number) {
  char name[64];
  char dotted[32], spaced[32];
  // For the word "key" the formats become "%63[^.].key[%d" and "%63s key %d". The width 63 leaves
  // room for the terminator in name. The second form ends the name at a blank, which fits device
  // names made by ravn_unique_device_name, since that drops blanks.
  snprintf(dotted, sizeof dotted, "%%63[^.].%s[%%d", word);
  snprintf(spaced, sizeof spaced, "%%63s %s %%d", word);
  if (sscanf(text, dotted, name, number) != 2 && sscanf(text, spaced, name, number) != 2)
    return nullptr;
  return ravn_find_device(window, name);
}

int ravn_parse_binding(ravn_window *window, int *code, const char *text) {
  text = ravn_alias_lookup(text);
  // Key names go first, so a text that names a key is never taken for a device button.
  if (ravn_parse_key_name(code, text))
    return 1;
  int number;
  ravn_input_device *device = device_and_number(window, text, "key", &number);
  if (!device)
    device = device_and_number(window, text, "button", &number);
  // Button numbers share the code with the device id: only 0..255 fit.
  if (!device || number < 0 || number >= RAVN_MAX_DEVICE_BUTTONS || number >= device->button_count)
    return 0;
  // ravn_poll_devices skips devices whose flag is 0, so button events depend on this step.
  device->buttons_enabled = device->ops->enable_buttons(device);
  *code = device->id | number;
  return 1;
}

const char *ravn_device_button_name(ravn_input_device *device, int number) {
  char text[1100];
  // The name is cut at 1000 characters; with " button ", three digits and the terminator that
  // makes at most 1012 bytes.
  snprintf(text, sizeof text, "%.1000s button %d", device->name, number & 0xff);
  return ravn_string_intern(text);
}

const char *ravn_binding_name(ravn_window *window, int code) {
  if (code >= RAVN_KEY_BASE && code < RAVN_KEY_BASE + 0x200)
    return ravn_key_display_name(code);
  const char *special = ravn_key_display_name(code);
  if (special)
    return special;
  // Removes the button number: 0x62610003 gives the id 0x62610000 and button 3. An id of 0 stands
  // for no device, so such codes end here.
  int id = code & 0x7fff0000;
  if (id == 0)
    return nullptr;
  for (ravn_input_device *d = ravn_device_list(window); d; d = d->next)
    if (d->id == id)
      return ravn_device_button_name(d, code & 0xff);
  return nullptr;
}

// The handle borrows its device, so it must be closed before ravn_close_devices destroys that
// device.
ravn_axis *ravn_open_axis(ravn_window *window, const char *text) {
  text = ravn_alias_lookup(text);
  int number;
  ravn_input_device *device = device_and_number(window, text, "axis", &number);
  if (!device || number < 0 || number >= device->axis_count)
    return nullptr;
  ravn_axis *axis = (ravn_axis *)malloc(sizeof *axis);
  if (!axis) {
    ravn_log("Out of memory\n");
    return nullptr;
  }
  *axis = {device, number};
  // Only the first handle opens the device's axes. The count goes up after success, so a failure
  // leaves it at 0.
  if (device->open_axes == 0 && !device->ops->open_axes(device)) {
    free(axis);
    return nullptr;
  }
  device->open_axes++;
  return axis;
}

int ravn_read_axis(ravn_axis *axis) { return axis->device->ops->read_axis(axis->device, axis->number); }

void ravn_close_axis(ravn_axis *axis) {
  if (!axis)
    return;
  ravn_input_device *device = axis->device;
  // With two handles open, the first close only lowers the count to 1; the second reaches 0 and
  // closes the device's axes.
  if (device->open_axes > 0 && --device->open_axes == 0)
    device->ops->close_axes(device);
  free(axis);
}
