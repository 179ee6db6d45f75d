/*
 * Finds the attached SDL joysticks, wraps each in a device record and hands it to the window,
 * after which its buttons and axes are reached through the operations table. The roll call starts
 * SDL's joystick support, adds the joysticks one by one and then defines the aliases. A record
 * owns its SDL handle, button states and name, and joystick_destroy releases them together. A
 * joystick that fails on the way is cleaned up and left out, and the scan goes on.
 */
#include "platform/joystick.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>

#include "platform/bindings.h"
#include "platform/input_devices.h"
#include "platform/log.h"
#include "platform/options.h"
#include "platform/window.h"

enum { MAX_AXES = 100 };

struct joystick_device {
  // Must stay the first member: the operations get a pointer to the head and cast it to the whole
  // record.
  ravn_input_device head;
  SDL_Joystick *joystick;
  unsigned char *buttons; // previous states
  // head.name points here, so the name lives exactly as long as the record.
  char name[80];
};

static int joystick_yes(ravn_input_device *) { return 1; }
static void joystick_nothing(ravn_input_device *) {}

static int joystick_read_axis(ravn_input_device *device, int axis) {
  joystick_device *j = (joystick_device *)device;
  // With joystick events switched off in the roll call, SDL refreshes its state only when asked;
  // without this the value would be stale.
  SDL_JoystickUpdate();
  int v = SDL_JoystickGetAxis(j->joystick, axis);
  // SDL reports -32768 to 32767. Raising -32768 to -32767 makes the range symmetric about 0.
  return v < -0x7fff ? -0x7fff : v;
}

// Every changed button becomes an event stamped now.
static void joystick_poll(ravn_input_device *device) {
  joystick_device *j = (joystick_device *)device;
  SDL_JoystickUpdate();
  for (int b = 0; b < device->button_count; b++) {
    // Reduced to 0 or 1, so that it compares directly with the stored state and serves as the
    // pressed flag.
    unsigned char state = SDL_JoystickGetButton(j->joystick, b) ? 1 : 0;
    if (state == j->buttons[b])
      continue;
    j->buttons[b] = state;
    // The low 16 bits of an id are zero and b is below 256, so the two parts cannot overlap: id
    // 0x62610000 and button 3 give 0x62610003.
    ravn_window_push_event_now(device->window, device->id | b, state);
  }
}

static void joystick_destroy(ravn_input_device *device) {
  joystick_device *j = (joystick_device *)device;
  // Logged first, because the name is part of the record freed below.
  ravn_log("Killing %s\n", j->name);
  SDL_JoystickClose(j->joystick);
  free(j->buttons);
  free(j);
}

static const ravn_device_ops joystick_ops = {
    .enable_buttons = joystick_yes,
    .open_axes = joystick_yes,
    .close_axes = joystick_nothing,
    .read_axis = joystick_read_axis,
    .poll = joystick_poll,
    .destroy = joystick_destroy,
};

static void add_joystick(ravn_window *window, int index) {
  char fallback[32];
  // Index 0 gives "Joystick 1". ravn_unique_device_name removes the blank, and the result
  // "Joystick1" is the name the standard aliases use.
  snprintf(fallback, sizeof fallback, "Joystick %d", index + 1);
  const char *instance = SDL_JoystickNameForIndex(index);
  if (!instance || !instance[0])
    instance = fallback;
  const char *path = SDL_JoystickPathForIndex(index);
  ravn_log("%s (%s)\n", instance, path ? path : "");

  joystick_device *j = (joystick_device *)calloc(1, sizeof *j);
  if (!j) {
    ravn_log("Out of memory\n");
    return;
  }
  // Name and id are compared with the devices already in the window, so both are settled before
  // this one is added.
  ravn_unique_device_name(window, instance, j->name, sizeof j->name);
  j->head.name = j->name;
  j->head.id = ravn_make_device_id(window, j->name);
  j->head.ops = &joystick_ops;

  j->joystick = SDL_JoystickOpen(index);
  if (!j->joystick) {
    ravn_log("Can't create \"%s\"\n", j->name);
    free(j);
    return;
  }
  int axes = SDL_JoystickNumAxes(j->joystick);
  int buttons = SDL_JoystickNumButtons(j->joystick);
  // SDL reports an error as a negative count. The device is not in the window's list yet, so each
  // early exit must close and free what it has itself.
  if (axes < 0 || buttons < 0) {
    ravn_log("Can't get device caps\n");
    SDL_JoystickClose(j->joystick);
    free(j);
    return;
  }
  if (axes == 0 && buttons == 0) {
    ravn_log("Ignoring Dunsel device\n");
    SDL_JoystickClose(j->joystick);
    free(j);
    return;
  }
  ravn_log("%d axes, %d keys\n", axes, buttons);
  if (axes > MAX_AXES) {
    ravn_log("Wow! This thing has a lot of axes!\nThe first ignored axis is called \"%s\"\n",
             "axis 100");
    // Axes 0 to 99 remain, which makes "axis 100" the first one ignored.
    axes = MAX_AXES;
  }
  // A button number must fit the low byte of its event code.
  if (buttons > RAVN_MAX_DEVICE_BUTTONS) {
    ravn_log("Wow! This thing has a lot of buttons!\nThe first ignored button is called "
             "\"%s\"\n",
             "button 256");
    buttons = RAVN_MAX_DEVICE_BUTTONS;
  }
  j->head.axis_count = axes;
  j->head.button_count = buttons;
  // One byte extra, because a joystick with axes but no buttons would otherwise ask for 0 bytes,
  // and calloc may answer that with null. The zeroed states mean released, so a button already
  // held down gives a press event at the first poll.
  j->buttons = (unsigned char *)calloc((size_t)buttons + 1, 1);
  if (!j->buttons) {
    ravn_log("Out of memory\n");
    SDL_JoystickClose(j->joystick);
    free(j);
    return;
  }
  for (int a = 0; a < axes; a++) {
    ravn_log("axis %d is %s\n", a, "absolute");
    char axis_name[256];
    // The same "<device> axis <n>" form that ravn_open_axis accepts.
    snprintf(axis_name, sizeof axis_name, "%.200s axis %d", j->name, a);
    ravn_log("Adding axis \"%s\"\n", axis_name);
    ravn_add_axis_name(window, axis_name);
  }
  // On refusal the window has not taken the device, so the same three releases as in
  // joystick_destroy are made here.
  if (!ravn_add_device(window, &j->head)) {
    SDL_JoystickClose(j->joystick);
    free(j->buttons);
    free(j);
  }
}

int ravn_joystick_roll_call(ravn_window *window) {
  if (!ravn_option_bool("dinput", 1)) {
    ravn_log("DirectInput disabled\n");
    return 0;
  }
  // The joystick API lists game controllers only, whatever this says.
  ravn_option_bool("dinputsticksonly", 1);
  // Leaving here or above means the standard aliases are not defined either.
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
    ravn_log("Can't start joystick support: %s\n", SDL_GetError());
    return 0;
  }
  // Buttons are read by polling; keep them out of the event queue.
  SDL_JoystickEventState(SDL_IGNORE);
  ravn_log("DirectInput roll call...\n");
  int count = SDL_NumJoysticks();
  for (int i = 0; i < count; i++)
    add_joystick(window, i);
  ravn_log("End of DirectInput roll call\n");

  static const char *const standard_aliases[][2] = {
      {"mouse-x", "Mouse.axis[0]"},         {"mouse-y", "Mouse.axis[1]"},
      {"mouse-left", "Mouse.key[0]"},       {"mouse-right", "Mouse.key[1]"},
      {"mouse-middle", "Mouse.key[2]"},     {"joystick-a-x", "Joystick1.axis[0]"},
      {"joystick-a-y", "Joystick1.axis[1]"}, {"joystick-a-1", "Joystick1.key[0]"},
      {"joystick-a-2", "Joystick1.key[1]"}, {"joystick-b-x", "Joystick2.axis[0]"},
      {"joystick-b-y", "Joystick2.axis[1]"}, {"joystick-b-1", "Joystick2.key[0]"},
      {"joystick-b-2", "Joystick2.key[1]"},
  };
  // Aliases are plain texts, so they can be set for joysticks that are not attached; such a
  // binding fails only when its device is looked up. Names that already have an alias keep it.
  for (auto &a : standard_aliases)
    ravn_alias_add(a[0], a[1]);
  // Success means that the roll call ran, even if it found no joystick.
  return 1;
}
