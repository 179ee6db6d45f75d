/*
 * Collects the usable display modes once, picks one for a requested size and asks the back end to
 * enter full screen with it. The list is a global array that starts with the desktop mode when
 * that can be read and has a usable depth. The choice begins with the desktop size and changes
 * only if a listed mode covers the request, so there is a result even without a list.
 */
#include "platform/display_modes.h"

#include <cstdlib>

#include "platform/backend.h"
#include "platform/log.h"
#include "platform/window.h"

static ravn_display_mode *mode_list;

static bool usable_bits(int bits) {
  return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

const ravn_display_mode *ravn_display_modes() {
  if (mode_list)
    return mode_list;
  const ravn_backend *backend = ravn_backend_current();
  int count = backend->mode_count();
  if (count < 0)
    count = 0;
  // Two entries more than the back end reports: one for the desktop mode, one for the closing zero
  // entry. Three reported modes need five.
  ravn_display_mode *list = (ravn_display_mode *)calloc((size_t)count + 2, sizeof *list);
  if (!list) {
    ravn_log("Out of memory\n");
    return nullptr;
  }
  int n = 0;
  ravn_mode_info m;
  if (backend->desktop_mode(&m)) {
    if (usable_bits(m.bits)) {
      list[n++] = {m.width, m.height, m.bits};
      ravn_log("Registry mode is %dx%dx%d@%dhz\n", m.width, m.height, m.bits, m.refresh);
    } else {
      ravn_log("Registry mode is %dx%dx%d@%dhz (ignored)\n", m.width, m.height, m.bits,
               m.refresh);
    }
  }
  for (int i = 0; i < count; i++) {
    if (!backend->mode_at(i, &m))
      continue;
    if (!usable_bits(m.bits)) {
      ravn_log("Found mode %dx%dx%d@%dhz (ignored)\n", m.width, m.height, m.bits, m.refresh);
      continue;
    }
    bool listed = false;
    // The refresh rate is not compared, so one size and depth at 60 and 75 Hz is listed once.
    for (int j = 0; j < n && !listed; j++)
      listed = list[j].width == m.width && list[j].height == m.height && list[j].bits == m.bits;
    // Stopping at count + 1 entries keeps the last slot free for the end mark.
    if (listed || n >= count + 1)
      continue;
    list[n++] = {m.width, m.height, m.bits};
    ravn_log("Found mode %dx%dx%d@%dhz\n", m.width, m.height, m.bits, m.refresh);
  }
  list[n] = {0, 0, 0};
  // Stored only when complete; after a failed allocation the pointer is still null and the next
  // call tries again.
  mode_list = list;
  return mode_list;
}

void ravn_desktop_size(int *width, int *height) {
  ravn_mode_info m;
  if (ravn_backend_current()->desktop_mode(&m) && m.width > 0 && m.height > 0) {
    *width = m.width;
    *height = m.height;
  } else {
    *width = 640;
    *height = 480;
  }
}

void ravn_choose_display_mode(int w, int h, int *chosen_width, int *chosen_height) {
  ravn_desktop_size(chosen_width, chosen_height);
  if (w == 0 || h == 0)
    return;
  const ravn_display_mode *list = ravn_display_modes();
  const ravn_display_mode *best = nullptr;
  for (const ravn_display_mode *m = list; m && m->width; m++) {
    if (m->width < w || m->height < h)
      continue;
    // For 800x600, a 1024x768 mode (sum 1792) beats 1280x720 (sum 2000). The strict comparison
    // keeps the earlier entry on a tie, and depth plays no part.
    if (!best || m->width + m->height < best->width + best->height)
      best = m;
  }
  if (best) {
    *chosen_width = best->width;
    *chosen_height = best->height;
  }
}

int ravn_set_display_mode(ravn_window *window, int w, int h) {
  int width, height;
  ravn_choose_display_mode(w, h, &width, &height);
  // Recorded before the switch, so the window holds this size even if the back end refuses it.
  window->fullscreen_width = width;
  window->fullscreen_height = height;
  // At the desktop size the back end keeps the desktop mode.
  return ravn_backend_current()->enter_fullscreen(window->handle, width, height);
}

// Pointers returned earlier by ravn_display_modes are invalid after this.
void ravn_display_modes_reset() {
  free(mode_list);
  mode_list = nullptr;
}
