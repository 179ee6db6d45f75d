/*
 * Carries a window from opening to closing on top of the current back end. A frame holds
 * frame_lock from ravn_begin_frame to ravn_end_frame, and the busy flag and client size change
 * under that same lock, so another thread cannot alter them in mid-frame. Display-mode requests
 * are only noted, then carried out by ravn_dispatch_messages before it pumps. Input events go into
 * a ring under a separate lock, so they can be queued while a frame is being drawn.
 */
#include "platform/window.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/backend.h"
#include "platform/bindings.h"
#include "platform/clock.h"
#include "platform/display_modes.h"
#include "platform/input_devices.h"
#include "platform/joystick.h"
#include "platform/key_names.h"
#include "platform/log.h"
#include "platform/options.h"

enum { OPTION_THREADED = 1, OPTION_FULLSCREEN = 2 };

// The options are read at the first open and reused by later windows until ravn_window_reset.
static bool options_read;
static int window_options;

static void read_options() {
  if (options_read)
    return;
  options_read = true;
  window_options = (ravn_option_bool("threaded", 0) ? OPTION_THREADED : 0) |
                   (ravn_option_bool("fullscreen", 0) ? OPTION_FULLSCREEN : 0);
  ravn_log("Options:\n");
  ravn_log("%10s [%s]\n", "threaded:", (window_options & OPTION_THREADED) ? "on" : "off");
  // SDL wants its events pumped on the thread that made the window.
  if (window_options & OPTION_THREADED)
    ravn_log("Window messages are handled on the main thread\n");
}

ravn_window *ravn_open_gl_window(const char *title, int width, int height, int flags,
                                 int alpha_bits, int depth_bits, int stencil_bits,
                                 int accum_bits) {
  ravn_window *window = new (std::nothrow) ravn_window{};
  char *title_copy = strdup(title ? title : "");
  // Both allocations are tested together; delete and free accept null, so whichever one succeeded
  // is released.
  if (!window || !title_copy) {
    ravn_log("Out of memory\n");
    delete window;
    free(title_copy);
    return nullptr;
  }
  ravn_display_modes();
  read_options();

  window->title = title_copy;
  window->client_width = width;
  window->client_height = height;
  // The low byte of flags is the colour depth, so plain 32 asks for a 32-bit window; the open
  // flags are tested separately.
  window->colour_bits = flags & 0xff;
  window->options = window_options;
  window->flags = RAVN_WINDOW_OPENGL;
  // One zero is enough to ask for the desktop size in both directions: 640x0 does not keep the
  // 640.
  if (width == 0 || height == 0)
    ravn_desktop_size(&window->client_width, &window->client_height);

  bool fullscreen = (flags & RAVN_OPEN_FULLSCREEN) != 0;
  // The client size keeps what was asked for, while the mode chosen for full screen may differ and
  // is stored separately.
  int open_width = window->client_width, open_height = window->client_height;
  if (fullscreen) {
    ravn_choose_display_mode(window->client_width, window->client_height, &open_width,
                             &open_height);
    window->fullscreen_width = open_width;
    window->fullscreen_height = open_height;
  }

  ravn_log("Creating window\n");
  ravn_gl_request gl = {window->colour_bits, alpha_bits, depth_bits, stencil_bits, accum_bits};
  window->handle = ravn_backend_current()->create_window(window, window->title, open_width,
                                                         open_height, fullscreen, &gl);
  if (!window->handle) {
    ravn_set_error("Can't create window!\n");
    // The title came from strdup, so deleting the window does not release it.
    free(window->title);
    delete window;
    return nullptr;
  }
  // Set only once the window exists.
  if (fullscreen)
    window->flags |= RAVN_WINDOW_FULLSCREEN;

  ravn_joystick_roll_call(window);
  ravn_add_cursor_device(window);
  ravn_alias_add("cursor-left", "Mouse Left");
  ravn_alias_add("cursor-middle", "Mouse Middle");
  ravn_alias_add("cursor-right", "Mouse Right");
  return window;
}

void ravn_close_gl_window(ravn_window *window) {
  if (!window)
    return;
  // Raised before the devices and the window are taken down.
  window->close_flag = true;
  if (window->devices) {
    ravn_log("Closing input devices\n");
    ravn_close_devices(window);
  }
  ravn_log("Deleting OpenGL context\n");
  ravn_log("Destroying window\n");
  ravn_backend_current()->destroy_window(window->handle);
  ravn_log("Window shutdown complete\n");
  // Frees only the array; the names in it came from ravn_string_intern.
  free(window->axis_names);
  free(window->title);
  delete window;
}

ravn_frame *ravn_begin_frame(ravn_window *window) {
  const ravn_backend *backend = ravn_backend_current();
  if (!(window->flags & RAVN_WINDOW_OPENGL) || window->in_frame ||
      !backend->visible(window->handle))
    return nullptr;
  // On success the lock stays held until ravn_end_frame, which must run on the same thread. A null
  // result holds no lock and needs no end.
  window->frame_lock.lock();
  // Tested under the lock because set_busy changes it under the lock; a mode switch in progress
  // means no frame.
  if (window->busy) {
    window->frame_lock.unlock();
    return nullptr;
  }
  window->frame = {nullptr, window->client_width, window->client_height, 0};
  int w, h;
  // When the back end knows the drawable size, it replaces the client size for this frame.
  if (backend->drawable_size(window->handle, &w, &h)) {
    window->frame.width = w;
    window->frame.height = h;
  }
  window->in_frame = true;
  return &window->frame;
}

int ravn_end_frame(ravn_window *window) {
  if (!(window->flags & RAVN_WINDOW_OPENGL))
    return 0;
  // Swaps before the lock is released, so a mode switch on another thread cannot come between
  // drawing and showing.
  int shown = ravn_backend_current()->swap(window->handle);
  // Guards the unlock: a call without an open frame still swaps but must not release a lock it
  // does not hold.
  if (window->in_frame) {
    window->in_frame = false;
    window->frame_lock.unlock();
  }
  return shown;
}

int ravn_request_display_mode(ravn_window *window, int width, int height, int flags) {
  // A second request before the next dispatch overwrites the first. The 1 returned means noted,
  // not switched.
  window->mode_request = true;
  window->request_width = width;
  window->request_height = height;
  window->request_flags = flags;
  return 1;
}

static void set_busy(ravn_window *window, bool busy) {
  // Waits for a frame open on another thread. The mutex is recursive, so a thread inside its own
  // frame does not block itself.
  std::lock_guard<std::recursive_mutex> hold(window->frame_lock);
  window->busy = busy;
}

// A switch the system refuses leaves the window as it was.
static void switch_mode(ravn_window *window) {
  // Cleared first, so a refused switch is not tried again at every dispatch.
  window->mode_request = false;
  int w = window->request_width, h = window->request_height;
  int old_flags = window->flags, old_width = window->fullscreen_width, old_height = window->fullscreen_height;
  set_busy(window, true);
  int ok;
  if (window->request_flags & RAVN_OPEN_FULLSCREEN) {
    ok = ravn_set_display_mode(window, w, h);
    if (ok)
      window->flags |= RAVN_WINDOW_FULLSCREEN;
    else
      ravn_log("Can't switch to full screen %dx%d\n", w, h);
  } else {
    // Zero means the desktop size only for a windowed switch; a full-screen request passes its
    // numbers on unchanged.
    if (w == 0 || h == 0)
      ravn_desktop_size(&w, &h);
    ok = ravn_backend_current()->leave_fullscreen(window->handle, w, h);
    if (ok)
      window->flags &= ~RAVN_WINDOW_FULLSCREEN;
    else
      ravn_log("Can't switch to a %dx%d window\n", w, h);
  }
  if (!ok) {
    // Puts back the values saved above, in case the failed attempt changed them.
    window->flags = old_flags;
    window->fullscreen_width = old_width;
    window->fullscreen_height = old_height;
    window->mode_switch_failed = true;
  }
  set_busy(window, false);
}

void ravn_dispatch_messages(ravn_window *window) {
  // Switching before pumping lets a size message caused by the switch arrive in the same dispatch.
  if (window->mode_request)
    switch_mode(window);
  ravn_backend_current()->pump(window);
}

// The result is never null: without names it is an empty, null-terminated list. Adding a name may
// move the array, so don't keep the pointer across ravn_add_axis_name.
const char **ravn_axis_names(ravn_window *window) {
  static const char *none[1] = {nullptr};
  return window->axis_names ? window->axis_names : none;
}

void ravn_add_axis_name(ravn_window *window, const char *name) {
  const char *kept = ravn_string_intern(name);
  if (!kept)
    return;
  // Two extra places hold the new name and the closing null: with 3 names present, room for 5 is
  // asked for.
  const char **grown = (const char **)realloc(
      window->axis_names, sizeof *grown * (size_t)(window->axis_name_count + 2));
  // A failed realloc leaves the old block valid, so the existing list stays in use.
  if (!grown) {
    ravn_log("Out of memory\n");
    return;
  }
  grown[window->axis_name_count++] = kept;
  grown[window->axis_name_count] = nullptr;
  window->axis_names = grown;
}

void ravn_window_push_event(ravn_window *window, int code, int pressed, int seconds,
                            int microseconds) {
  std::lock_guard<std::mutex> hold(window->event_lock);
  // The ring's result is dropped, so an event that finds the ring full is lost silently.
  ravn_event_ring_push(&window->events, code, pressed, seconds, microseconds);
}

void ravn_window_push_event_now(ravn_window *window, int code, int pressed) {
  int s, u;
  ravn_get_time(&s, &u);
  ravn_window_push_event(window, code, pressed, s, u);
}

void ravn_window_set_client_size(ravn_window *window, int width, int height) {
  // Waits for a frame open on another thread, so its size does not change halfway through drawing.
  std::lock_guard<std::recursive_mutex> hold(window->frame_lock);
  window->client_width = width;
  window->client_height = height;
  ravn_log("WM_SIZE message %dx%d\n", width, height);
}

// Affects later opens only; a window already open keeps its own copy of the options.
void ravn_window_reset() {
  options_read = false;
  window_options = 0;
}
