// The track editor: edits the loaded track in place (heights, tiles,
// gradients, gates, billboards, statues, decals) from a top view with a tool
// panel, keeps an undo ring of the heights and shading, and saves the track
// into the home folder's copy of its folder.
#pragma once
#include <cstdint>

#include "core/widgets.h"
#include "track/terrain.h"

enum {
  EDITOR_UNDO_SLOTS = 8,
  EDITOR_WIDGET_COUNT = 37,
  EDITOR_STATUS_BYTES = 112,
  EDITOR_DRAG_WIDGET = 65536, // drag = widget index + this while a widget is held
};

// The modes, numbered as their buttons in the widget table.
enum editor_mode {
  EDIT_RAISE, EDIT_LOWER, EDIT_SMOOTH, EDIT_SMUDGE, EDIT_SNAP,
  EDIT_GRADIENT_LINEAR_PAINT, EDIT_GRADIENT_LINEAR_ADD, EDIT_GRADIENT_RADIAL_PAINT,
  EDIT_GRADIENT_RADIAL_ADD, EDIT_GRADIENT_PLACEMENT, EDIT_GRADIENT_EDIT,
  EDIT_TIMING_GATE, EDIT_BILLBOARDS, EDIT_STATUES, EDIT_TILEMAP, EDIT_DECALS,
  EDIT_MODE_COUNT
};

// Indices of the widget table (its hit list holds them in this order).
enum editor_widget {
  EW_SUBMODE = 16, EW_SAVE, EW_ZOOM, EW_STRENGTH, EW_FOCUS, EW_RADIUS,
  EW_BILLBOARD_SPACING, EW_BILLBOARD_HEIGHT, EW_NEW_GRADIENT, EW_COPY_GRADIENT,
  EW_SEGMENT_TYPE, EW_GRANULARITY, EW_SET_FROM_TERRAIN, EW_FLATTEN,
  EW_SET_SWITCH_POINT, EW_CLEAR_SWITCH_POINT, EW_TILE, EW_DECAL_SPACING,
  EW_ORIENTATION, EW_HIDE_DIFFERENT, EW_DUMMY
};

enum { EDITOR_BUTTON, EDITOR_CHOICE, EDITOR_SLIDER };

// One record of the widget kit per entry; only the one of its kind is set.
struct editor_widget_entry {
  int kind;
  menu_button *button;
  choice_option *choice;
  slider_option *slider;
};

// The tool panel's records. They are static: their values survive from one
// track to the next.
struct editor_widget_records {
  menu_button modes[EDIT_MODE_COUNT];
  choice_option submode;
  menu_button save;
  slider_option zoom, strength, focus, radius, billboard_spacing, billboard_height;
  menu_button new_gradient, copy_gradient;
  choice_option segment_type;
  slider_option granularity;
  menu_button set_from_terrain, flatten, set_switch_point, clear_switch_point;
  slider_option tile, decal_spacing;
  choice_option orientation, hide_different;
  menu_button dummy;
};
extern editor_widget_records editor_widgets;
extern const editor_widget_entry editor_widget_table[EDITOR_WIDGET_COUNT];
// The window rectangle of widget i.
widget_rect *editor_widget_rect(int i);

// The heights and shading as they were at the last snapshots, newest at
// (next + 7) mod 8.
struct editor_undo_ring {
  uint8_t *shading[EDITOR_UNDO_SLOTS]; // N * N * 3 bytes
  float *heights[EDITOR_UNDO_SLOTS];   // N * N
  int next, count;
};

struct editor_state {
  terrain *t;            // null while the editor is off
  float *reference_heights; // heights at the last snapshot; the brushes work from them
  int dirty;             // heights changed since the last snapshot
  float view_x, view_z;  // centre of the top view (ft)
  int drag;              // 0 none, 1 on the terrain, widget + EDITOR_DRAG_WIDGET
  int pan_active, pan_x, pan_y;
  int ticks;             // per-tick steps since the last left press
  int mode;
  int selected_gate, pick_state;
  float smudge_x, smudge_z;
  dyn_array gradients;   // gradient records (editor/gradients.h)
  int selected_gradient, selected_point;
  int selected_billboard, last_billboard, selected_statue, selected_decal;
  editor_undo_ring undo;
  const char *status;
  char status_buffer[EDITOR_STATUS_BYTES];
  int hovered, hover_mouse_x, hover_mouse_y;
};
extern editor_state editor;

// Fills the track load's hooks: with "--editor" every track load starts the
// editor and every free stops it.
void editor_install();

// Starts on the loaded terrain; the window size is widget_window_width and
// height. 0, with the editor off and a console line, when the undo ring does
// not fit in memory.
int editor_start(terrain *t);
void editor_stop();
// 1 when the event is consumed, 0 when the frame loop's bindings see it too.
int editor_handle_event(int code, int pressed);
void editor_widget_activate(int code);
// Once per simulation tick while the editor view is shown.
void editor_update();
void editor_draw();

void editor_screen_to_world(int px, int py, float *x, float *z);
// The world point under the mouse.
void editor_mouse_world(float *x, float *z);
// The squared length of a horizontal step (x, z): picks compare it with r * r.
inline float squared(float x, float z) { return x * x + z * z; }
// W / 2^Zoom: the world feet the window height shows.
float editor_view_span();
float editor_feet_per_pixel();
float editor_pick_radius();

// Snapshot of the heights and shading into the undo ring.
void editor_snapshot();
// Sets the status "OK" and takes a snapshot when the heights changed.
void editor_snapshot_if_dirty();
void editor_undo();
// Every track file in order (billboards, gates, terrain, statues, edinfo); 1 when all
// were written. The status says "Saved!" or names the first that failed.
int editor_save_all();

// The panel's layout for the window size and mode: every widget's rectangle
// (-1 when not shown in the mode) and the slider bars, no drawing. The view
// draws the same entries.
struct editor_panel_entry {
  int widget;     // -1 for a text line or the tile preview
  int text_line;  // an editor_panel_text, for widget -1
  float x, y;     // pen in panel units (y up, 0 at the top)
};
enum editor_panel_text {
  PANEL_ACTUAL_RADIUS, PANEL_ACTUAL_STRENGTH, PANEL_BILLBOARD_TEXTURE, PANEL_GRADIENT_LENGTH,
  PANEL_SLOPE, PANEL_HEIGHT, PANEL_SWITCH_POINT, PANEL_TILE_PREVIEW, PANEL_CURSOR, PANEL_STATUS
};
enum { EDITOR_PANEL_MAX = 64 };
constexpr float EDITOR_PANEL_UNITS = 64;    // the window height in panel units
constexpr float EDITOR_PANEL_WIDTH = 20;    // widget width
constexpr float EDITOR_PANEL_STEP = 1.5f;   // the pen moves this far down per entry
int editor_panel_layout(editor_panel_entry *entries);
// The pen of the panel: panel units to window pixels.
overlay_pen editor_panel_pen();
