/*
 * Turns input into edits of the loaded track: events become view moves, widget actions, key
 * commands or strokes on the terrain, and a per-tick step carries on what the mouse holds.
 * Everything shares the global editor record, whose t is null while the editor is off.
 * editor_handle_event notes a left press in drag, and editor_update reads drag to repeat the
 * current mode's step until the release clears it. The dirty flag marks heights changed since the
 * last snapshot; snapshots around strokes and mode changes fill the undo ring. Snapshots and undo
 * use t and the ring's buffers unchecked, so editor_start must have succeeded first.
 */
#include "editor/editor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/maths.h"
#include "core/message_ring.h"
#include "editor/brushes.h"
#include "editor/gradients.h"
#include "editor/object_edit.h"
#include "editor/pov_export.h"
#include "track/billboards.h"
#include "track/groundtex_stale.h"
#include "track/statues.h"
#include "track/timing_gates.h"
#include "track/track_load.h"

// Static storage starts it zeroed, so t is null and the editor counts as off until editor_start
// has run.
editor_state editor;

// Keeps the pointer, not a copy: the text has to be a literal or live in editor.status_buffer.
static void set_status(const char *text) { editor.status = text; }

float editor_view_span() {
  // Each zoom step halves the span: a 2048 ft world shows 2048 ft at zoom 0, 256 ft at zoom 3 and
  // 4096 ft at zoom -1.
  float W = editor.t ? editor.t->world_size : 0;
  return W / exp2f((float)editor_widgets.zoom.value);
}

float editor_feet_per_pixel() {
  int h = widget_window_height > 0 ? widget_window_height : 1;
  return editor_view_span() / (float)h;
}

float editor_pick_radius() {
  // One percent of the visible height, at least 1 ft, then halved: a 2000 ft view gives a radius
  // of 10 ft, a 50 ft view 0.5 ft.
  float m = 0.01f * editor_view_span();
  return (m > 1 ? m : 1) / 2;
}

void editor_screen_to_world(int px, int py, float *x, float *z) {
  int w = widget_window_width, h = widget_window_height > 0 ? widget_window_height : 1;
  // The scale from the window height serves both axes, so a pixel covers as much ground in x as in
  // z. With 800 x 600 pixels and a 1200 ft span f is 2, and pixel (500, 300) lies 200 ft to the
  // right of the view centre.
  float f = editor_view_span() / (float)h;
  *x = (float)(px - w / 2) * f + editor.view_x;
  *z = (float)(py - h / 2) * f + editor.view_z;
}

void editor_mouse_world(float *x, float *z) { editor_screen_to_world(widget_mouse_x, widget_mouse_y, x, z); }

// Snapshots and undo ------------------------------------------------------------

void editor_snapshot() {
  terrain *t = editor.t;
  size_t n = (size_t)t->samples * t->samples;
  editor_undo_ring &u = editor.undo;
  // The brushes' reference and the newest ring slot get the same heights; a stroke that starts now
  // works from exactly what an undo would bring back.
  memcpy(editor.reference_heights, t->heights, n * sizeof(float));
  memcpy(u.heights[u.next], t->heights, n * sizeof(float));
  memcpy(u.shading[u.next], t->shading, n * 3);
  u.next = (u.next + 1) % EDITOR_UNDO_SLOTS;
  // A full ring stays at 8 while next goes on and overwrites the oldest slot, which leaves at most
  // 7 undo steps.
  u.count = u.count + 1 < EDITOR_UNDO_SLOTS ? u.count + 1 : EDITOR_UNDO_SLOTS;
  editor.dirty = 0;
}

// The status is reset even when nothing is dirty, so a caller with its own message has to set it
// after this call.
void editor_snapshot_if_dirty() {
  set_status("OK");
  if (editor.dirty)
    editor_snapshot();
}

void editor_undo() {
  terrain *t = editor.t;
  if (t->deform_lock)
    return; // a multiplayer race: the heights are not the editor's to change
  // Unsaved changes become the newest slot first, so the step back below drops them and lands on
  // the state before them.
  editor_snapshot_if_dirty();
  editor_undo_ring &u = editor.undo;
  if (u.count < 2) {
    set_status("No more undo levels!");
    return;
  }
  // The newest slot equals the present heights, so it is dropped and the one before it restored;
  // that is why two are needed. With next 2 and count 2, count and next become 1 and slot 0 is
  // copied back.
  u.count--;
  u.next = (u.next + EDITOR_UNDO_SLOTS - 1) % EDITOR_UNDO_SLOTS;
  int slot = (u.next + EDITOR_UNDO_SLOTS - 1) % EDITOR_UNDO_SLOTS;
  size_t n = (size_t)t->samples * t->samples;
  memcpy(editor.reference_heights, u.heights[slot], n * sizeof(float));
  memcpy(t->heights, u.heights[slot], n * sizeof(float));
  memcpy(t->shading, u.shading[slot], n * 3);
  editor.dirty = 0;
  // The heights changed behind the terrain's back: the version is raised and the ground texture of
  // the whole track marked stale.
  t->height_version++;
  groundtex_dirty_region(t, 0, 0, t->samples, t->samples);
  set_status("Undo!");
}

// Start and stop ------------------------------------------------------------------

static void free_buffers() {
  // Freeing null does nothing, so this also clears a ring that was only partly allocated and may
  // run twice in a row.
  for (int k = 0; k < EDITOR_UNDO_SLOTS; k++) {
    free(editor.undo.heights[k]);
    free(editor.undo.shading[k]);
    editor.undo.heights[k] = nullptr;
    editor.undo.shading[k] = nullptr;
  }
  free(editor.reference_heights);
  editor.reference_heights = nullptr;
}

// Leading plain tiles: the ones a tile slider may pick.
static int plain_tile_count(const terrain *t) {
  int n = 0;
  while (n < t->tile_count && n < TILE_TYPES_MAX) {
    int code = t->transition_codes[n];
    // A plain tile names itself in both bits 16-23 and bits 8-15. Codes 0x000000, 0x010100,
    // 0x010200 give 2, because the third holds 1 and 2 instead of 2 twice; plain tiles after that
    // gap are not counted.
    if (code < 0 || ((code >> 16) & 0xff) != n || ((code >> 8) & 0xff) != n)
      break;
    n++;
  }
  return n;
}

int editor_start(terrain *t) {
  // Frees the buffers and gradients of an earlier start, whose pointers would be overwritten
  // below. It also leaves t null, so a failed start ends with the editor off.
  editor_stop();
  editor_state &e = editor;
  e.drag = 0;
  e.pan_active = 0;
  e.ticks = 0;
  e.mode = EDIT_RAISE;
  e.selected_gate = -1;
  e.pick_state = 0;
  e.selected_gradient = -1;
  e.selected_point = -1;
  e.selected_billboard = 0;
  e.last_billboard = -1;
  e.selected_statue = 0;
  e.selected_decal = 0;
  e.hovered = -1;
  e.hover_mouse_x = e.hover_mouse_y = -1;
  e.view_x = e.view_z = t->world_size / 2;

  // The ring is 8 copies of the heights and shading: a track too big for the
  // memory at hand keeps the editor off rather than ending the program.
  size_t n = (size_t)t->samples * t->samples;
  int ok = (e.reference_heights = (float *)malloc(n * sizeof(float))) != nullptr;
  for (int k = 0; k < EDITOR_UNDO_SLOTS && ok; k++) {
    e.undo.heights[k] = (float *)malloc(n * sizeof(float));
    e.undo.shading[k] = (uint8_t *)malloc(n * 3);
    ok = e.undo.heights[k] && e.undo.shading[k];
  }
  if (!ok || !t->heights || !t->shading) {
    free_buffers();
    console_print("Not enough memory for the editor's undo levels: the editor is off");
    return 0;
  }
  // Set only after all buffers exist, as a non-null t is what lets events and updates through.
  e.t = t;
  e.undo.next = 0;
  e.undo.count = 0;
  // The loaded track becomes the first snapshot, the floor that undo cannot go below.
  editor_snapshot();

  // The value survives from the last track, its maximum does not.
  slider_option &tile = editor_widgets.tile;
  int plain = plain_tile_count(t);
  tile.max = plain > 1 ? plain - 1 : 0;
  if (tile.value > tile.max)
    tile.value = tile.max;
  edinfo_load(t->folder);
  set_status("OK");
  return 1;
}

void editor_stop() {
  free_buffers();
  gradients_free();
  editor.t = nullptr;
  editor.undo.next = editor.undo.count = 0;
  editor.drag = 0;
  editor.pan_active = 0;
}

static void start_on_loaded_track() { editor_start(terrain_instance()); }

// The load hook takes no argument and returns nothing, hence the small wrapper round editor_start.
void editor_install() {
  track_hooks.editor_start = start_on_loaded_track;
  track_hooks.editor_stop = editor_stop;
}

// Saving ---------------------------------------------------------------------------

int editor_save_all() {
  struct writer {
    const char *file;
    int (*save)();
  };
  static const writer writers[] = {
      {"billboards", billboards_save},
      {"timing_gates", timing_gates_save},
      {"terrain", [] { return terrain_save(editor.t); }},
      {"statues", statues_save},
      {"edinfo", edinfo_save},
  };
  const char *failed = nullptr;
  // A failure does not stop the loop: the remaining files are still written, and the first failure
  // is the one reported.
  for (const writer &w : writers)
    if (!w.save() && !failed)
      failed = w.file;
  if (!failed) {
    set_status("Saved!");
    return 1;
  }
  snprintf(editor.status_buffer, sizeof editor.status_buffer, "Save failed! (%s)", failed);
  set_status(editor.status_buffer);
  return 0;
}

// Events ------------------------------------------------------------------------------

static void hover_test() {
  // The hit test runs again only after the mouse has moved; editor_start sets the remembered
  // position to -1 to force the first one.
  if (widget_mouse_x == editor.hover_mouse_x && widget_mouse_y == editor.hover_mouse_y)
    return;
  editor.hover_mouse_x = widget_mouse_x;
  editor.hover_mouse_y = widget_mouse_y;
  editor_panel_entry entries[EDITOR_PANEL_MAX];
  // The entries go unused here. The call is made for the widget rectangles it sets, which the hit
  // list then points to in table order, so a hit's index is the widget's index.
  editor_panel_layout(entries);
  const widget_rect *list[EDITOR_WIDGET_COUNT + 1];
  for (int i = 0; i < EDITOR_WIDGET_COUNT; i++)
    list[i] = editor_widget_rect(i);
  list[EDITOR_WIDGET_COUNT] = nullptr;
  editor.hovered = widget_list_hit(list);
}

static void set_mode(int mode) {
  if (mode == editor.mode)
    return;
  // Closes pending height changes as an undo step of their own before the other mode's tool can
  // add to them.
  editor_snapshot_if_dirty();
  editor.mode = mode;
}

void editor_widget_activate(int code) {
  int i = editor.hovered;
  if (i < 0 || i >= EDITOR_WIDGET_COUNT)
    return;
  const editor_widget_entry &e = editor_widget_table[i];
  // The mode buttons come first in the table, so a widget index below EDIT_MODE_COUNT is itself
  // the mode number.
  if (i < EDIT_MODE_COUNT) {
    if (widget_is_activated(e.button, code))
      set_mode(i);
    return;
  }
  if (i == EW_DUMMY)
    return;
  if (e.kind == EDITOR_CHOICE) {
    widget_choice_handle_input(e.choice, code);
    if (i == EW_SEGMENT_TYPE)
      gradient_segment_type_changed();
    return;
  }
  if (e.kind == EDITOR_SLIDER) {
    widget_slider_handle_input(e.slider, code);
    if (i == EW_BILLBOARD_HEIGHT)
      editor_billboard_height_changed();
    return;
  }
  if (!widget_is_activated(e.button, code))
    return;
  switch (i) {
  case EW_SAVE: editor_save_all(); break;
  case EW_NEW_GRADIENT: gradient_new(); break;
  case EW_COPY_GRADIENT: gradient_copy(); break;
  case EW_SET_FROM_TERRAIN: gradient_set_from_terrain(); break;
  case EW_FLATTEN: gradient_reset_profile(); break;
  case EW_SET_SWITCH_POINT: editor_gate_switch_point(1); break;
  case EW_CLEAR_SWITCH_POINT: editor_gate_switch_point(0); break;
  default: break;
  }
}

// The key table; 1 when the key is the editor's.
static int handle_key(int code) {
  float step = editor_view_span() / 4;
  slider_option &zoom = editor_widgets.zoom, &strength = editor_widgets.strength;
  // The menu keys are compared before the range test below, so a binding of 256 or more still
  // moves the view. A step is a quarter of the visible height at any zoom.
  if (code == menu_keys[MENU_KEY_LEFT] || code == menu_keys[MENU_KEY_RIGHT]) {
    editor.view_x += code == menu_keys[MENU_KEY_LEFT] ? -step : step;
    return 1;
  }
  if (code == menu_keys[MENU_KEY_UP] || code == menu_keys[MENU_KEY_DOWN]) {
    editor.view_z += code == menu_keys[MENU_KEY_UP] ? -step : step;
    return 1;
  }
  if (code >= 256)
    return 0;
  int mode = editor.mode;
  switch (code) {
  case 8: editor_undo(); return 1;
  case '-': zoom.value = clampf((float)zoom.value - 0.5f, -3, 8); return 1;
  case '=': zoom.value = clampf((float)zoom.value + 0.5f, -3, 8); return 1;
  case '[': strength.value = clampf((float)strength.value - 0.25f, -5, 5); return 1;
  case ']': strength.value = clampf((float)strength.value + 0.25f, -5, 5); return 1;
  case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
    static const int modes[9] = {EDIT_SMOOTH, EDIT_SNAP, EDIT_GRADIENT_LINEAR_PAINT,
                                 EDIT_GRADIENT_LINEAR_ADD, EDIT_GRADIENT_RADIAL_PAINT,
                                 EDIT_GRADIENT_RADIAL_ADD, EDIT_GRADIENT_PLACEMENT,
                                 EDIT_GRADIENT_EDIT, EDIT_TIMING_GATE};
    // The digit indexes the table from zero: '1' selects EDIT_SMOOTH and '7'
    // EDIT_GRADIENT_PLACEMENT.
    set_mode(modes[code - '1']);
    return 1;
  }
  case 'f': gradient_reset_profile(); return 1;
  case 'i':
    if (mode == EDIT_STATUES)
      editor_statues_interpolate();
    return 1;
  case 'p': set_status(export_track_pov() ? "Pov!" : "Pov failed!"); return 1;
  case 's': editor_save_all(); return 1;
  case 'u': editor_snapshot_if_dirty(); return 1;
  case 127:
  case 'x':
    if (mode == EDIT_BILLBOARDS)
      editor_billboard_delete();
    if (mode == EDIT_STATUES)
      editor_statue_delete();
    if (mode == EDIT_DECALS)
      editor_decals_delete(0);
    return mode == EDIT_BILLBOARDS || mode == EDIT_STATUES;
  case 'X':
    if (mode == EDIT_DECALS)
      editor_decals_delete(DECAL_WIDE_DELETE);
    return mode == EDIT_DECALS;
  case 'd':
    if (mode == EDIT_STATUES)
      editor_statue_duplicate();
    if (mode == EDIT_DECALS)
      editor_decal_place(DECAL_TOWARD_CURSOR);
    return mode == EDIT_STATUES || mode == EDIT_DECALS;
  default: return 0;
  }
}

static int printable(int c) { return c >= 32 && c < 127; }

int editor_handle_event(int code, int pressed) {
  if (!editor.t)
    return 0;
  // Tab is left to the frame loop's own bindings, even over a widget.
  if (code == '\t')
    return 0;
  if (pressed && code >= 0 && code < 256) {
    if (printable(code))
      snprintf(editor.status_buffer, sizeof editor.status_buffer, "Pressed 0x%02x ('%c')", code, code);
    else
      snprintf(editor.status_buffer, sizeof editor.status_buffer, "Pressed 0x%02x", code);
    set_status(editor.status_buffer);
  }
  hover_test();
  if (code == menu_keys[MENU_KEY_CURSOR_RIGHT]) {
    editor.pan_active = pressed;
    if (pressed) {
      editor.pan_x = widget_mouse_x;
      editor.pan_y = widget_mouse_y;
    }
    return 1;
  }
  if (code != menu_keys[MENU_KEY_CURSOR_LEFT]) {
    if (editor.hovered >= 0) {
      if (pressed)
        editor_widget_activate(code);
      return 1;
    }
    if (!pressed)
      return 0;
    return handle_key(code);
  }
  if (!pressed) {
    // Ends a height stroke as one undo step; the modes up to EDIT_SNAP are the five plain height
    // tools.
    if (editor.drag == 1 && editor.mode <= EDIT_SNAP)
      editor_snapshot_if_dirty();
    if (editor.drag == 1 && editor.mode == EDIT_GRADIENT_PLACEMENT)
      gradient_placement_release();
    editor.drag = 0;
    return 1;
  }
  editor.ticks = 0;
  if (editor.hovered >= 0) {
    // The offset keeps widget 1 apart from drag 1, which means the terrain: holding EW_ZOOM, index
    // 18, gives 65554.
    editor.drag = editor.hovered + EDITOR_DRAG_WIDGET;
    editor_widget_activate(code);
    return 0;
  }
  editor.drag = 1;
  switch (editor.mode) {
  case EDIT_RAISE: case EDIT_LOWER: case EDIT_SMOOTH: case EDIT_SNAP:
    // Changes still pending are stored before the stroke, so that it starts from fresh reference
    // heights and can be undone alone.
    editor_snapshot_if_dirty();
    break;
  case EDIT_SMUDGE:
    editor_screen_to_world(widget_mouse_x, widget_mouse_y, &editor.smudge_x, &editor.smudge_z);
    editor_snapshot_if_dirty();
    break;
  case EDIT_GRADIENT_PLACEMENT: gradient_placement_press(); break;
  case EDIT_GRADIENT_EDIT: gradient_edit_press(); break;
  case EDIT_TIMING_GATE: editor_gate_press(); break;
  case EDIT_BILLBOARDS: editor_billboard_press(); break;
  case EDIT_STATUES: editor_statue_press(); break;
  case EDIT_DECALS: editor_decal_press(); break;
  default: break;
  }
  return 1;
}

void editor_update() {
  if (!editor.t)
    return;
  hover_test();
  if (editor.pan_active) {
    float f = editor_feet_per_pixel();
    // The view moves against the mouse, which keeps the grabbed ground under the cursor: 10 pixels
    // right at 2 ft per pixel lowers view_x by 20. The start is then moved up, so the next tick
    // adds just its own movement.
    editor.view_x += (float)(editor.pan_x - widget_mouse_x) * f;
    editor.view_z += (float)(editor.pan_y - widget_mouse_y) * f;
    editor.pan_x = widget_mouse_x;
    editor.pan_y = widget_mouse_y;
  }
  if (editor.drag >= EDITOR_DRAG_WIDGET) {
    // A held widget gets drag input only while the cursor is over it; drag stays set, so coming
    // back resumes it.
    if (editor.hovered == editor.drag - EDITOR_DRAG_WIDGET)
      editor_widget_activate(WIDGET_KEY_DRAG);
  } else if (editor.drag == 1) {
    // The brushes count the ticks since the press: the first acts at once.
    switch (editor.mode) {
    case EDIT_SNAP: editor_snap_step(); break;
    case EDIT_GRADIENT_PLACEMENT: gradient_placement_drag(); break;
    case EDIT_GRADIENT_EDIT: gradient_edit_drag(); break;
    case EDIT_TILEMAP: editor_tile_step(); break;
    case EDIT_TIMING_GATE: editor_gate_drag(); break;
    case EDIT_BILLBOARDS: editor_billboard_drag(); break;
    case EDIT_STATUES: editor_statue_drag(); break;
    case EDIT_DECALS: editor_decal_drag(); break;
    default:
      // Takes the raise, lower, smooth and smudge brushes and the four gradient paint modes.
      if (editor.mode <= EDIT_GRADIENT_RADIAL_ADD)
        editor_brush_step();
      break;
    }
  }
  // Counted after the step, so the first step after a press sees 0.
  editor.ticks++;
}
