/*
 * Holds the editor panel's widgets and places them down the panel for the current mode. The
 * records keep labels, values and hit rectangles, and the table reaches them by index through a
 * kind and a matching pointer. The layout clears the old rectangles, walks a pen downwards, writes
 * new rectangles and fills the caller's list with widgets and text lines. It depends on the mode,
 * the selected point and the window size, so it has to run again after one of these changes.
 */
#include "editor/editor.h"

#include "track/loaded_track.h"
#include "track/track_objects.h"

static const char *const submode_options[] = {"Assign", "Raise Only", "Lower Only"};
// The position is the stored value: the gradient code writes a segment's type byte into this
// choice and reads index 1 back as a curve, so Line must stay first.
static const char *const segment_options[] = {"Line", "Curve"};
static const char *const orientation_options[] = {"Copy", "Random", "Flow", "Flow2", "Uphill"};
static const char *const no_yes[] = {"No", "Yes"};
// Start value of the rectangles, which hold no panel position until a layout has run.
static const widget_rect NOWHERE = {-1, -1, -1, -1};

// The count is given by hand and must equal the length of the options array, since the pointer
// carries no length.
static choice_option choice(const char *label, const char *const *options, int count, int current) {
  return {.label = label, .options = options, .count = count, .current = current, .rect = NOWHERE};
}
// The bar's pixel ends stay 0 until the layout works them out from the pen's scale.
static slider_option slider(const char *label, double value, double step, double min, double max) {
  return {.label = label, .value = value, .step = step, .min = min, .max = max, .rect = NOWHERE,
          .bar_start = 0, .bar_end = 0};
}

// Designated initialisers must follow the order in which the struct declares its fields. A
// slider's numbers are value, step, minimum and maximum: Zoom starts at 1 and has 88 steps of
// 0.125 between -3 and 8. Granularity starts at 0, which turns snapping off in the gradient
// editor.
editor_widget_records editor_widgets = {
    .modes = {{"Raise", NOWHERE}, {"Lower", NOWHERE}, {"Smooth", NOWHERE}, {"Smudge", NOWHERE},
              {"Snap", NOWHERE}, {"Gradient Linear Paint", NOWHERE}, {"Gradient Linear Add", NOWHERE},
              {"Gradient Radial Paint", NOWHERE}, {"Gradient Radial Add", NOWHERE},
              {"Gradient Placement", NOWHERE}, {"Gradient Edit", NOWHERE}, {"Timing Gate", NOWHERE},
              {"Billboards", NOWHERE}, {"Statues", NOWHERE}, {"Tilemap Edit", NOWHERE},
              {"Decals", NOWHERE}},
    .submode = choice("SubMode", submode_options, 3, 0),
    .save = {"Save", NOWHERE},
    .zoom = slider("Zoom", 1, 0.125, -3, 8),
    .strength = slider("Strength", 3, 0.25, -5, 5),
    .focus = slider("Focus", 0.5, 0.03125, 0, 1),
    .radius = slider("Radius", 64, 1, 1, 128),
    .billboard_spacing = slider("Spacing", 1, 0.25, 0.25, 1000),
    .billboard_height = slider("Height", 0, 0.25, -50, 50),
    .new_gradient = {"New Gradient", NOWHERE},
    .copy_gradient = {"Copy Gradient", NOWHERE},
    .segment_type = choice("Segment Type", segment_options, 2, 0),
    .granularity = slider("Granularity", 0, 0.0625, 0, 1),
    .set_from_terrain = {"Set From Terrain", NOWHERE},
    .flatten = {"Flatten", NOWHERE},
    .set_switch_point = {"Set AI Switch Point", NOWHERE},
    .clear_switch_point = {"Clear AI Switch Point", NOWHERE},
    .tile = slider("Tile", 0, 1, 0, 255),
    .decal_spacing = slider("Spacing", 0.75, 0.0625, 0.25, 4),
    .orientation = choice("Orientation", orientation_options, 5, 2),
    .hide_different = choice("Hide different", no_yes, 2, 0),
    .dummy = {"dummy", NOWHERE},
};

// Exactly one of the three pointers is set, the one that the kind names; code that reads an entry
// must look at the kind first.
#define BUTTON(b) {.kind = EDITOR_BUTTON, .button = &editor_widgets.b, .choice = nullptr, .slider = nullptr}
#define CHOICE(c) {.kind = EDITOR_CHOICE, .button = nullptr, .choice = &editor_widgets.c, .slider = nullptr}
#define SLIDER(s) {.kind = EDITOR_SLIDER, .button = nullptr, .choice = nullptr, .slider = &editor_widgets.s}
// The position in this table is the widget's EW_ number, so both orders must change together. The
// mode buttons come first because the layout uses the mode number itself as the widget index.
const editor_widget_entry editor_widget_table[EDITOR_WIDGET_COUNT] = {
    BUTTON(modes[0]), BUTTON(modes[1]), BUTTON(modes[2]), BUTTON(modes[3]),
    BUTTON(modes[4]), BUTTON(modes[5]), BUTTON(modes[6]), BUTTON(modes[7]),
    BUTTON(modes[8]), BUTTON(modes[9]), BUTTON(modes[10]), BUTTON(modes[11]),
    BUTTON(modes[12]), BUTTON(modes[13]), BUTTON(modes[14]), BUTTON(modes[15]),
    CHOICE(submode), BUTTON(save), SLIDER(zoom), SLIDER(strength), SLIDER(focus), SLIDER(radius),
    SLIDER(billboard_spacing), SLIDER(billboard_height), BUTTON(new_gradient), BUTTON(copy_gradient),
    CHOICE(segment_type), SLIDER(granularity), BUTTON(set_from_terrain), BUTTON(flatten),
    BUTTON(set_switch_point), BUTTON(clear_switch_point), SLIDER(tile), SLIDER(decal_spacing),
    CHOICE(orientation), CHOICE(hide_different), BUTTON(dummy),
};
#undef BUTTON
#undef CHOICE
#undef SLIDER

// There is no range check: i must lie from 0 to EDITOR_WIDGET_COUNT - 1.
widget_rect *editor_widget_rect(int i) {
  const editor_widget_entry &e = editor_widget_table[i];
  return e.kind == EDITOR_BUTTON ? &e.button->rect : e.kind == EDITOR_CHOICE ? &e.choice->rect : &e.slider->rect;
}

overlay_pen editor_panel_pen() {
  // The window height alone sets the scale, for widths too. A height of 0 counts as 1, so the unit
  // never becomes 0.
  float h = (float)(widget_window_height > 0 ? widget_window_height : 1);
  float unit = h / EDITOR_PANEL_UNITS;
  return {0.5f, 0, unit, -unit};
}

// The widgets each mode shows beyond the common ones, -1 ended.
static const int *mode_widgets(int mode) {
  static const int billboards[] = {EW_BILLBOARD_SPACING, EW_BILLBOARD_HEIGHT, -1};
  static const int placement[] = {EW_NEW_GRADIENT, EW_COPY_GRADIENT, -1};
  static const int gate[] = {EW_SET_SWITCH_POINT, EW_CLEAR_SWITCH_POINT, -1};
  static const int tiles[] = {EW_TILE, -1};
  static const int decals[] = {EW_DECAL_SPACING, EW_ORIENTATION, EW_HIDE_DIFFERENT, -1};
  static const int none[] = {-1};
  switch (mode) {
  case EDIT_BILLBOARDS: return billboards;
  case EDIT_GRADIENT_PLACEMENT: return placement;
  case EDIT_TIMING_GATE: return gate;
  case EDIT_TILEMAP: return tiles;
  case EDIT_DECALS: return decals;
  // Gradient Edit also ends here: its widgets are mixed with a gap and optional text, so the
  // layout places them itself.
  default: return none;
  }
}

// Returns the number of entries written to out, which is not checked for room. The longest list is
// Gradient Edit with a selected point: EDIT_MODE_COUNT + 16 entries.
int editor_panel_layout(editor_panel_entry *out) {
  overlay_pen pen = editor_panel_pen();
  // Widgets of the mode shown before would otherwise keep their rectangles and still take clicks.
  for (int i = 0; i < EDITOR_WIDGET_COUNT; i++)
    widget_rect_clear(editor_widget_rect(i));
  int n = 0;
  auto widget = [&](int w) {
    // The pen moves before the entry is stored, so the first one lies a step below the top. An
    // entry has either a widget number or a text line; the other is -1.
    pen.y -= EDITOR_PANEL_STEP;
    out[n++] = {w, -1, pen.x, pen.y};
    const editor_widget_entry &e = editor_widget_table[w];
    *editor_widget_rect(w) = widget_hit_rect(&pen, EDITOR_PANEL_WIDTH);
    if (e.kind == EDITOR_SLIDER) { // as the kit's slider draws its bar
      // The label takes the left half of the width and the bar the rest, in window pixels.
      float L = EDITOR_PANEL_WIDTH * 0.5f;
      e.slider->bar_start = (int)((pen.x + L + WIDGET_BORDER) * pen.sx);
      e.slider->bar_end = (int)((pen.x + EDITOR_PANEL_WIDTH) * pen.sx);
    }
  };
  auto text = [&](int line) {
    pen.y -= EDITOR_PANEL_STEP;
    out[n++] = {-1, line, pen.x, pen.y};
  };

  for (int m = 0; m < EDIT_MODE_COUNT; m++)
    widget(m);
  widget(EW_SUBMODE);
  widget(EW_SAVE);
  widget(EW_ZOOM);
  widget(EW_STRENGTH);
  widget(EW_FOCUS);
  widget(EW_RADIUS);
  text(PANEL_ACTUAL_RADIUS);
  text(PANEL_ACTUAL_STRENGTH);

  int mode = editor.mode;
  if (mode == EDIT_TIMING_GATE)
    text(PANEL_SWITCH_POINT);
  for (const int *w = mode_widgets(mode); *w >= 0; w++)
    widget(*w);
  if (mode == EDIT_GRADIENT_EDIT) {
    widget(EW_SEGMENT_TYPE);
    widget(EW_GRANULARITY);
    pen.y -= 3;
    widget(EW_SET_FROM_TERRAIN);
    widget(EW_FLATTEN);
    // Slope and height belong to a point, so these lines need a selected one.
    if (editor.selected_point >= 0) {
      text(PANEL_SLOPE);
      text(PANEL_HEIGHT);
    }
  }
  if (mode == EDIT_GRADIENT_PLACEMENT)
    text(PANEL_GRADIENT_LENGTH);
  if (mode == EDIT_BILLBOARDS)
    text(PANEL_BILLBOARD_TEXTURE);
  if (mode == EDIT_TILEMAP) {
    // The preview is placed off the pen and needs more than one step. With the pen at -40 it goes
    // to -44.5, and the next text starts a step below -45.
    out[n++] = {-1, PANEL_TILE_PREVIEW, pen.x + 0.5f, pen.y - 4.5f};
    pen.y -= 5;
  }
  text(PANEL_CURSOR);
  text(PANEL_STATUS);

  // The rest of the panel, so that a click beside the widgets stays in it.
  float w = (float)widget_window_width;
  *editor_widget_rect(EW_DUMMY) = {0, 0, (int)(EDITOR_PANEL_WIDTH * pen.sx < w ? EDITOR_PANEL_WIDTH * pen.sx : w),
                                   widget_window_height};
  // The dummy has a rectangle but no entry, so it isn't counted.
  return n;
}
