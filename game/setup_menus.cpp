/*
 * Draws the bike, suspension, stability, controls and graphics set-up screens and handles their
 * keys. Each screen numbers its items from 0, and its draw function, its key handler and its case
 * in setup_menu_rects must agree on those numbers. The draw functions also run without drawing,
 * when menu_drawing() is 0, to work out the hit rectangles for the mouse. Key handlers change the
 * settings first, then pass some of them on to the viewed local rider's bike, and flag changes of
 * bike, name or graphics for the network client.
 */
#include "game/setup_menus.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstring>

#include "core/gl_caps.h"
#include "core/message_ring.h"
#include "core/model.h"
#include "core/settings.h"
#include "core/text_draw.h"
#include "core/widgets.h"
#include "game/controls.h"
#include "game/frame_loop.h"
#include "game/menus.h"
#include "game/net_client.h"
#include "game/startup.h"
#include "platform/log.h"
#include "platform/window.h"
#include "sim/bike_controls.h"
#include "sim/bike_info.h"
#include "sim/bike_setup.h"
#include "sim/race_state.h"
#include "sim/roost.h"
#include "core/maths.h"

constexpr float RIGHT_COLUMN_X = 21.993f; // right of the left buttons
constexpr float HALF_WIDTH = 20.333f;
constexpr float SUB_SCREEN_GAP = 2.875f; // from item 0 to the first slider
constexpr int STAR_KEY = '*';

// The result of setup_find is used untested, so the key must name an existing setting of the
// matching kind. The same holds for the next two functions.
static choice_option *choice_of(const char *key) { return setup_find(key)->choice; }
static slider_option *slider_of(const char *key) { return setup_find(key)->slider; }
static text_option *text_of(const char *key) { return setup_find(key)->text; }

// Null unless a local human is being viewed, so set-up changes do not reach a robot's or a network
// rider's bike.
bike_record *setup_viewed_bike() {
  return viewed_is_local_human() ? rider_slots.slot[rider_slots.viewed].bike : nullptr;
}

// With no local rider in view only the settings change, and the bike is left alone.
static void apply_to_bike() {
  if (bike_record *b = setup_viewed_bike())
    setup_apply_to_bike(b);
}

// The pen's x at the virtual screen's left edge, for moves to a column.
static float origin_x;

// Must open each screen that uses move_to: it records the pen's x before anything moves it, and
// move_to measures its columns from there.
static overlay_pen begin_screen(const char *title) {
  overlay_pen pen = menu_begin(MENU_UNITS, 0, MENU_PEN_Y);
  origin_x = pen.x;
  menu_title(title);
  menu_move(&pen, 0, -MENU_TITLE_GAP);
  return pen;
}

// To column x of the virtual screen, at pen height y.
static void move_to(overlay_pen *pen, float x, float y) { menu_move(pen, origin_x + x - pen->x, y - pen->y); }

// The pass that does not draw only stores the field's hit rectangle; the drawing pass leaves that
// to the widget.
static void draw_text_field(text_option *t, int item, const overlay_pen *pen, float w, float split) {
  if (menu_drawing())
    widget_draw_text_field(t, item == menu_item, pen, w, 0.5f, split);
  else
    t->rect = widget_hit_rect(pen, w);
}

// Bike Setup ------------------------------------------------------------------------

static menu_button bike_back = {"Back to Main Menu", {}}, to_suspension = {"Suspension and Gearing", {}},
                   to_stability = {"Advanced Stability Setup", {}};

// Items 6 to 9 and their chooser titles.
static const char *const texture_keys[4] = {"rider_texture", "head_texture", "bike_texture", "wheel_texture"};
// Runs parallel to texture_keys: item 6 + i uses entry i of both.
static const char *const texture_titles[4] = {"Choose Riding Gear", "Choose Helmet", "Choose Bike Graphics",
                                              "Choose Wheel Graphics"};
// Items 11 to 14 and 21 to 23.
static const char *const bike_sliders[4] = {"auto_clutch_rpms", "brake_torque", "rear_brake_torque", "max_dab_speed"};
// Items 15 to 19. The order matters, as apply_choice_to_bike picks the bike setter by item number.
static const char *const left_choices[5] = {"arcade", "front_brake", "rear_brake", "stop_wheelies", "auto_shift"};
// Items 20 to 23. Only the first, auto_dab, has a setter in apply_choice_to_bike.
static const char *const right_choices[4] = {"auto_dab", "sticky_dab", "reverse_steering", "lean_indicator"};
// The highest item number on the screen, 15 + 5 + 4 - 1. A new row must raise it, or menu_navigate
// is given too low a limit to reach the row.
constexpr int BIKE_SETUP_LAST = 23;

// The client sends the rider's info again when it sees this.
static void rider_info_changed() { net_client.rider_info_changed = 1; }

// A new bike needs new graphics locally as well as fresh rider info for the server.
static void bike_changed() {
  setup_rebuild_bike_graphics();
  rider_info_changed();
}

// Callback of the bike chooser. Choosing the current bike again, or an index outside the list,
// does nothing, which saves rebuilding the graphics.
void on_bike_chosen(int index) {
  choice_option *bike = choice_of("bike");
  if (index == bike->current || index < 0 || index >= bike->count)
    return;
  bike->current = index;
  bike_changed();
}

// The choice is stored before the flag is raised, so the info sent afterwards can include it.
static void on_texture_chosen(int index) {
  chooser_store_choice(index);
  rider_info_changed();
}

void draw_bike_setup_screen() {
  overlay_pen pen = begin_screen("Bike Setup");
  menu_draw_button(&bike_back, 0, &pen, MENU_BUTTON_WIDTH);
  menu_move(&pen, 0, -MENU_ROW);
  menu_draw_button(&to_suspension, 1, &pen, MENU_BUTTON_WIDTH);
  menu_move(&pen, 0, -MENU_ROW);
  menu_draw_button(&to_stability, 2, &pen, MENU_BUTTON_WIDTH);
  // Moving down is negative here, so this goes to the right column and back up a little from the
  // third button.
  menu_move(&pen, RIGHT_COLUMN_X, 0.875f);
  menu_draw_choice(choice_of("bike"), 3, &pen, HALF_WIDTH, 0.33f);
  menu_move(&pen, 0, -MENU_ROW);
  draw_text_field(text_of("name"), 4, &pen, HALF_WIDTH, 0.33f);
  menu_move(&pen, 0, -MENU_ROW);
  draw_text_field(text_of("number"), 5, &pen, HALF_WIDTH, 0.33f);
  // Back to the full-width column; move_to takes a column of the virtual screen, where menu_move
  // takes a distance from the pen.
  move_to(&pen, MENU_FULL_X, pen.y - 1.875f);
  for (int i = 0; i < 4; i++) {
    if (i)
      menu_move(&pen, 0, -MENU_ROW);
    menu_draw_choice(choice_of(texture_keys[i]), 6 + i, &pen, MENU_FULL_WIDTH, 0.33f);
  }
  menu_move(&pen, 0, -MENU_ROW);
  menu_draw_slider(slider_of("stability"), 10, &pen, MENU_FULL_WIDTH, 0.5f);
  for (int i = 0; i < 4; i++) {
    menu_move(&pen, 0, -MENU_ROW);
    menu_draw_slider(slider_of(bike_sliders[i]), 11 + i, &pen, MENU_FULL_WIDTH, 0.5f);
  }
  // Remembers where the left column of choices begins, since its loop moves the pen down and the
  // right column has to start at the same height.
  float left_x = pen.x, top_y = pen.y - MENU_ROW;
  for (int i = 0; i < 5; i++) {
    menu_move(&pen, 0, -MENU_ROW);
    menu_draw_choice(choice_of(left_choices[i]), 15 + i, &pen, HALF_WIDTH, 0.67f);
  }
  // move_to adds origin_x again, so it is taken off here. The right column lies 21.663 right of
  // the left one, and with choices 20.333 wide that leaves a gap of 1.33.
  move_to(&pen, left_x - origin_x + 21.663f, top_y);
  for (int i = 0; i < 4; i++) {
    if (i)
      menu_move(&pen, 0, -MENU_ROW);
    menu_draw_choice(choice_of(right_choices[i]), 20 + i, &pen, HALF_WIDTH, 0.67f);
  }
  menu_end();
}

// The option bit setters of items 15 to 20, with the option index.
static void apply_choice_to_bike(int item) {
  static const int stop_wheelie_modes[] = {0, 3, 2}; // No, Yes, Front Only
  bike_record *b = setup_viewed_bike();
  if (!b)
    return;
  // Item 18 is left_choices[3], stop_wheelies; item 20 is right_choices[0], auto_dab.
  int o = choice_of(item <= 19 ? left_choices[item - 15] : right_choices[item - 20])->current;
  switch (item) {
  case 15:
    // Only the bike is overridden; the option itself keeps the player's choice.
    bike_set_arcade(b, setup_arcade_forbidden ? 0 : o); // a server may forbid it
    break;
  case 16:
    bike_set_front_antilock(b, o);
    break;
  case 17:
    bike_set_rear_antilock(b, o);
    break;
  case 18:
    // The options are not in the order of the mode values: option 1 gives 3 and option 2 gives 2.
    // An index outside the table gives 0.
    bike_set_stop_wheelies(b, o >= 0 && o < 3 ? stop_wheelie_modes[o] : 0);
    break;
  case 19:
    bike_set_auto_shift(b, o);
    break;
  case 20:
    bike_set_auto_dab(b, o);
    break;
  }
}

void handle_bike_setup_screen(int key) {
  int direction;
  // A key that menu_navigate has used goes no further. The same test opens the other handlers,
  // each with its own last item.
  if (menu_navigate(key, BIKE_SETUP_LAST, &direction))
    return;
  int item = menu_item;
  if (item == 0 && widget_is_activated(&bike_back, key)) {
    menu_goto(MENU_MAIN);
  } else if (item == 1 && widget_is_activated(&to_suspension, key)) {
    menu_goto(MENU_SUSPENSION);
  } else if (item == 2 && widget_is_activated(&to_stability, key)) {
    menu_goto(MENU_ADVANCED_STABILITY);
  } else if (item == 3) {
    choice_option *bike = choice_of("bike");
    // The old index is kept because a key can be handled without changing the bike, and the
    // graphics should be rebuilt only for a real change.
    int before = bike->current;
    if (chooser_choice_key(bike, "Choose Bike", on_bike_chosen, key) && bike->current != before)
      bike_changed();
  } else if (item == 4 || item == 5) {
    // The info is flagged after each key passed to the field, whether or not the text changed.
    widget_text_handle_key(text_of(item == 4 ? "name" : "number"), key);
    rider_info_changed();
  } else if (item >= 6 && item <= 9) {
    if (chooser_choice_key(choice_of(texture_keys[item - 6]), texture_titles[item - 6], on_texture_chosen, key))
      rider_info_changed();
  } else if (item == 10) {
    // The star key is a short cut to the detailed settings and must be caught before the slider
    // gets the key.
    if (key == STAR_KEY) {
      menu_goto(MENU_ADVANCED_STABILITY);
      return;
    }
    slider_option *s = slider_of("stability");
    // Compared as whole numbers: a move from 40.2 to 40.7 does not count as a change, so
    // setup_apply_stability is not run again for it.
    int before = (int)s->value;
    widget_slider_handle_input(s, key);
    if ((int)s->value != before)
      setup_apply_stability((int)s->value);
    // Comes after setup_apply_stability, so the bike is updated from the settings as that call
    // left them.
    apply_to_bike();
  } else if (item >= 11 && item <= 14) {
    widget_slider_handle_input(slider_of(bike_sliders[item - 11]), key);
    apply_to_bike();
  } else if (item >= 15) {
    widget_choice_handle_input(choice_of(item <= 19 ? left_choices[item - 15] : right_choices[item - 20]), key);
    // Items 21 to 23 change only their option; nothing is set on the bike for them here.
    if (item <= 20)
      apply_choice_to_bike(item);
  }
}

// Suspension and Gearing --------------------------------------------------------------

static menu_button back_to_bike_setup = {"Back to Bike Setup Menu", {}};

// Item 1 + i is entry i, and suspension_readout picks its units by the same index, so a key moved
// here must have its case there moved too.
static const char *const suspension_keys[16] = {
    "fork_compression_adjustment", "fork_rebound_adjustment", "fork_spring_rate_adjustment",
    "fork_preload_adjustment",     "fork_oil_level_adjustment", "shock_compression_adjustment",
    "shock_rebound_adjustment",    "shock_spring_rate_adjustment", "shock_preload_adjustment",
    "front_sprocket_adjustment",   "rear_sprocket_adjustment", "rider_yspring",
    "rider_ydamping",              "rider_zspring",            "rider_zdamping",
    "rider_mass_distribution"};

// The physical value a suspension row shows beside its slider; 0 for none.
static int suspension_readout(const bike_info *m, int row, double value, char *out, int size) {
  // The slider value is taken as hundredths, so 25 becomes 0.25 for the spring, preload and oil
  // level rows. The two sprocket rows use the value itself as teeth: 13 on the model and a slider
  // at 1 read "14.00 teeth".
  float x = (float)(value * 0.01);
  switch (row) {
  case 2:
    return snprintf(out, size, "%.3f kg/mm", bike_info_fork_spring_rate_kgmm(m, x));
  case 3:
    return snprintf(out, size, "%.2f mm", bike_info_fork_preload_mm(m, x));
  case 4:
    return snprintf(out, size, "%.2f mm", bike_info_fork_oil_level_mm(m, x));
  case 7:
    return snprintf(out, size, "%.2f kg/mm", bike_info_shock_spring_rate_kgmm(m, x));
  case 8:
    return snprintf(out, size, "%.2f mm", bike_info_shock_preload_mm(m, x));
  case 9:
    return snprintf(out, size, "%.2f teeth", bike_info_front_sprocket(m) + value);
  case 10:
    return snprintf(out, size, "%.2f teeth", bike_info_rear_sprocket(m) + value);
  }
  // Compression, rebound and the rider rows have no physical value, and 0 tells the caller to show
  // no text.
  return 0;
}

// Works from the bike chosen in the settings, not from the one being ridden, so it also works when
// no bike is on the track. An unknown model or a row outside 0 to 15 gives 0 and an empty text.
int suspension_readout_text(int row, char *out, int size) {
  const bike_info *m = bike_info_find(widget_choice_name(choice_of("bike")));
  out[0] = 0;
  if (!m || row < 0 || row >= 16)
    return 0;
  return suspension_readout(m, row, slider_of(suspension_keys[row])->value, out, size) > 0;
}

// Draws both slider screens: the back button as item 0, then one slider for each key from item 1
// on.
static void slider_rows(const char *title, const char *const *keys, int count) {
  overlay_pen pen = begin_screen(title);
  menu_draw_button(&back_to_bike_setup, 0, &pen, MENU_BUTTON_WIDTH);
  move_to(&pen, MENU_FULL_X, pen.y - SUB_SCREEN_GAP);
  for (int i = 0; i < count; i++) {
    if (i)
      menu_move(&pen, 0, -MENU_ROW);
    menu_draw_slider(slider_of(keys[i]), 1 + i, &pen, MENU_FULL_WIDTH, 0.5f);
    char text[64];
    // The table's address tells the two screens apart; stability rows get no readout. This works
    // only while the caller passes suspension_keys itself and not a copy.
    if (menu_drawing() && keys == suspension_keys && suspension_readout_text(i, text, sizeof text))
      text_draw_centered_rgba(0.5f, 0.5f, 0.5f, 0.8f, 20.998f, 41.997f, text);
  }
  menu_end();
}

// Item 0 back to Bike Setup, else the slider of the item; the slider or null.
static slider_option *slider_rows_key(const char *const *keys, int count, int key) {
  int direction;
  // Null covers both a key used for moving about and the back button, so callers have nothing to
  // apply. A slider returned means that it was given the key, not that its value changed.
  if (menu_navigate(key, count, &direction))
    return nullptr;
  if (menu_item == 0) {
    if (widget_is_activated(&back_to_bike_setup, key))
      menu_goto(MENU_BIKE_SETUP);
    return nullptr;
  }
  // Item 0 has returned by now, so the index starts at 0.
  slider_option *s = slider_of(keys[menu_item - 1]);
  widget_slider_handle_input(s, key);
  return s;
}

void draw_suspension_screen() { slider_rows("Suspension and Gearing", suspension_keys, 16); }

// After a key for any of the 16 sliders the set-up as a whole is applied to the bike again, with
// no separate setter for each row.
void handle_suspension_screen(int key) {
  if (slider_rows_key(suspension_keys, 16, key))
    apply_to_bike();
}

// Advanced Stability Setup -----------------------------------------------------------

struct stability_setter {
  // Setting whose slider supplies the value; also the row's key in slider_rows.
  const char *key;
  // Takes the bike and the slider's value, after any conversion from degrees.
  void (*set)(bike_record *, float);
  // When true, the value is multiplied by DEGREES before it reaches the setter.
  bool degrees;
};
// Item 1 + i is entry i. The screen's keys are taken from this same table, so a slider and its
// setter cannot get out of step; the count 15 is repeated in the functions below, though, and has
// to follow a change here.
static const stability_setter stability_setters[15] = {
    {"leveling", bike_set_leveling, false},
    {"roll_damping", bike_set_roll_damping, false},
    {"roll_limit_angle", bike_set_roll_limit_angle, true},
    {"roll_limit_factor", bike_set_roll_limit_factor, false},
    {"steering_damping", bike_set_steering_damping, false},
    {"steering_strength", bike_set_steering_strength, false},
    {"max_steering_force", bike_set_max_steering_force, false},
    {"direct_steering", bike_set_direct_steering, false},
    {"slow_damping_speed", bike_set_slow_damping_speed, false},
    {"slow_damping_factor", bike_set_slow_damping_factor, false},
    {"land_damping_falloff", bike_set_land_damping_falloff, false},
    {"land_damping_factor", bike_set_land_damping_factor, false},
    {"full_lock_speed", bike_set_full_lock_speed, false},
    {"restricted_lock_speed", bike_set_restricted_lock_speed, false},
    {"restricted_lock", bike_set_restricted_lock, true},
};
// The array is static, so the pointer stays good after the return. Each call fills in the same
// keys again.
static const char *const *stability_keys() {
  static const char *keys[15];
  for (int i = 0; i < 15; i++)
    keys[i] = stability_setters[i].key;
  return keys;
}

void draw_advanced_stability_screen() { slider_rows("Advanced Stability Setup", stability_keys(), 15); }

// Sets just the one value that belongs to the slider, unlike the suspension screen. The slider
// keeps its new value even when there is no bike to set it on.
void handle_advanced_stability_screen(int key) {
  slider_option *s = slider_rows_key(stability_keys(), 15, key);
  bike_record *b = setup_viewed_bike();
  if (!s || !b)
    return;
  // A slider was returned, so menu_item is at least 1 and the index is within the table.
  const stability_setter &e = stability_setters[menu_item - 1];
  float v = (float)s->value;
  e.set(b, e.degrees ? v * DEGREES : v);
}

// Customize Controls ----------------------------------------------------------------

static menu_button controls_back = {"Back to Main Menu", {}};

// The order of the tests decides what shows: a capture in progress hides the old binding, and a
// key name goes before an axis name. An axis_max of 0 counts as positive. The widths given for the
// names keep the text inside the 1100 bytes draw_binding_row provides.
void binding_row_text(const key_binding *b, char *out, int size) {
  if (binding_capture_current() == b)
    snprintf(out, size, "<<PRESS A KEY>>");
  else if (b->key_name)
    snprintf(out, size, "%.1023s", b->key_name);
  else if (b->axis_name)
    snprintf(out, size, "%.1000s %s", b->axis_name, b->axis_max >= 0 ? "(Positive)" : "(Negative)");
  else
    snprintf(out, size, "None");
}

void draw_binding_row(key_binding *b, int highlighted, const overlay_pen *pen, float scale, float w,
                      float align, float split) {
  // Set in both passes, before the early return, because the click test in handle_controls_screen
  // relies on it.
  b->rect = widget_hit_rect(pen, w);
  if (!menu_drawing())
    return;
  const overlay_colors &pair = highlighted ? colors_highlighted : colors_normal;
  char text[1100];
  binding_row_text(b, text, sizeof text);
  glPushMatrix();
  glScalef(scale, scale, 1);
  // The label gets the split share of the width and the text the rest, each less one border. With
  // w = 40 and split = 0.25 the label ends a border before 10, the text starts a border after 10
  // and ends at 40.
  widget_draw_text_box(b->label, colors_label.text, colors_label.box, w * split - WIDGET_BORDER, align);
  glTranslatef(w * split + WIDGET_BORDER, 0, 0);
  widget_draw_text_box(text, pair.text, pair.box, w * (1 - split) - WIDGET_BORDER, align);
  glPopMatrix();
}

void draw_controls_screen() {
  overlay_pen pen = begin_screen("Customize Controls");
  menu_draw_button(&controls_back, 0, &pen, MENU_BUTTON_WIDTH);
  move_to(&pen, MENU_FULL_X, pen.y);
  // Binding i is item 1 + i, the reverse of the index used in handle_controls_screen.
  for (int i = 0; i < KEY_BINDINGS; i++) {
    menu_move(&pen, 0, -MENU_ROW);
    draw_binding_row(&key_bindings[i], menu_item == 1 + i, &pen, 1, MENU_FULL_WIDTH, 0.5f, 0.25f);
  }
  menu_end();
}

void handle_controls_screen(int key) {
  int direction;
  if (menu_navigate(key, KEY_BINDINGS, &direction))
    return;
  if (menu_item == 0) {
    if (widget_is_activated(&controls_back, key))
      menu_goto(MENU_MAIN);
    return;
  }
  // Enter starts a capture wherever the pointer is, but a click has to land inside the row's own
  // rectangle.
  key_binding *b = &key_bindings[menu_item - 1];
  // Space is a key one may want to bind, so it does not start a capture.
  if (key == menu_keys[MENU_KEY_ENTER] || key == menu_keys[MENU_KEY_KEYPAD_ENTER] ||
      (key == menu_keys[MENU_KEY_CURSOR_LEFT] && widget_mouse_inside(&b->rect)))
    start_binding_capture(game.window, b);
}

// Graphics/Sound Setup ---------------------------------------------------------------

static menu_button graphics_back = {"Back to Main Menu", {}}, to_advanced_graphics = {"Advanced Graphics Setup", {}},
                   switch_mode = {"Switch To Selected Mode Now", {}};
// Items 2 to 5. The position in this table is the preset's number, which is passed to
// graphics_preset_apply.
static menu_button preset_buttons[GRAPHICS_PRESETS] = {
    {"Use Compatibility Settings", {}},
    {"Use High FPS Settings", {}},
    {"Use Normal Settings", {}},
    {"Use High Detail Settings", {}},
};
// In the order of the presets, with one more entry at the end for settings that match none of
// them.
static const char *const preset_box_texts[GRAPHICS_PRESETS + 1] = {
    "Current Settings: Compatibility", "Current Settings: High FPS", "Current Settings: Normal",
    "Current Settings: High Detail", "Current Settings: Custom"};
// Items 8 and 9.
static choice_option *const camera_choices[2] = {&setting_hide_rider, &setting_rigid_camera};
// Items 10 to 15. A slider added here also raises the last item given to menu_navigate in
// handle_graphics_sound_screen.
static slider_option *const camera_sliders[6] = {&setting_fov,
                                                 &setting_first_person_height,
                                                 &setting_first_person_angle,
                                                 &setting_third_person_height,
                                                 &setting_third_person_distance,
                                                 &setting_volume};
constexpr float PRESET_X = 10.667f, PRESET_WIDTH = 20.663f;

// Compares the current settings with each preset's column and returns the preset, or -1 when none
// fits. Each row has to be exactly equal, so one slider slightly off is enough to fail. If two
// columns are the same, the later preset is returned.
int graphics_preset_matching(const graphics_preset_row *rows, int count) {
  int found = -1;
  for (int p = 0; p < GRAPHICS_PRESETS; p++) {
    int equal = 1;
    for (int i = 0; i < count; i++) {
      const graphics_preset_row &r = rows[i];
      // A row holds either a choice or a slider; the slider is read only when the choice is null.
      double now = r.choice ? r.choice->current : r.slider->value;
      if (now != r.column[p])
        equal = 0;
    }
    if (equal)
      found = p;
  }
  return found;
}

int graphics_preset_current() { return graphics_preset_matching(graphics_preset, GRAPHICS_PRESET_SETTINGS); }

const char *graphics_preset_box_text() {
  int p = graphics_preset_current();
  // -1 becomes the index of the last entry, Custom.
  return preset_box_texts[p < 0 ? GRAPHICS_PRESETS : p];
}

static int previous_video_mode; // active before the last switch

void draw_graphics_sound_screen() {
  // A refused mode switch is noticed here, when the screen is next laid out or drawn. Clearing the
  // flag first makes the message appear once, and the recorded mode goes back to the one before
  // the switch.
  if (game.window && game.window->mode_switch_failed) {
    game.window->mode_switch_failed = false;
    game.window_video_mode = previous_video_mode;
    console_print("Can't switch to the selected video mode");
  }
  overlay_pen pen = begin_screen("Graphics/Sound Setup");
  menu_draw_button(&graphics_back, 0, &pen, MENU_BUTTON_WIDTH);
  menu_move(&pen, 0, -MENU_ROW);
  menu_draw_button(&to_advanced_graphics, 1, &pen, MENU_BUTTON_WIDTH);
  move_to(&pen, PRESET_X, pen.y - MENU_ROW);
  if (menu_drawing())
    widget_draw_text_box(graphics_preset_box_text(), colors_label.text, colors_label.box, PRESET_WIDTH, 0.5f);
  for (int p = 0; p < GRAPHICS_PRESETS; p++) {
    menu_move(&pen, 0, -MENU_ROW);
    menu_draw_button(&preset_buttons[p], 2 + p, &pen, PRESET_WIDTH);
  }
  move_to(&pen, MENU_FULL_X, pen.y - MENU_ROW);
  menu_draw_choice(&setting_video_mode, 6, &pen, MENU_FULL_WIDTH, 0.5f);
  menu_move(&pen, 0, -MENU_ROW);
  menu_draw_button(&switch_mode, 7, &pen, MENU_FULL_WIDTH);
  for (int i = 0; i < 2; i++) {
    menu_move(&pen, 0, -MENU_ROW);
    menu_draw_choice(camera_choices[i], 8 + i, &pen, MENU_FULL_WIDTH, 0.5f);
  }
  for (int i = 0; i < 6; i++) {
    menu_move(&pen, 0, -MENU_ROW);
    menu_draw_slider(camera_sliders[i], 10 + i, &pen, MENU_FULL_WIDTH, 0.5f);
  }
  // The notes below are plain text without hit rectangles, so the other pass skips them.
  if (menu_drawing()) {
    menu_move(&pen, 0, -MENU_ROW - 0.5f);
    text_draw_centered_rgba(1, 0, 0, 1, 0, MENU_FULL_WIDTH, "Some settings will not take effect until next restart");
    // The scale also applies to the moves that follow, so the driver lines are 0.75 of MENU_ROW
    // apart.
    glScalef(0.75f, 0.75f, 1);
    const char *lines[4] = {"Driver info:", gl_caps.vendor, gl_caps.renderer, gl_caps.version};
    for (const char *line : lines) {
      glTranslatef(0, -MENU_ROW, 0);
      // The driver texts may be null, for which the word NULL is shown.
      text_draw_rgba(1, 1, 1, 1, line ? line : "NULL");
    }
  }
  menu_end();
}

// Carries out "Switch To Selected Mode Now".
static void switch_to_selected_mode() {
  int mode = setting_video_mode.current;
  if (!game.window)
    return;
  // Mode 1 is the window, sized by the two resolution settings; other indices are looked up as
  // full-screen modes. An index without an entry asks for size 0 by 0.
  if (mode == 1) {
    ravn_request_display_mode(game.window, setting_xres, setting_yres, 0);
  } else {
    const video_mode_entry *e = video_mode_at(mode);
    ravn_request_display_mode(game.window, e ? e->width : 0, e ? e->height : 0, RAVN_OPEN_FULLSCREEN);
  }
  // The old mode has to be saved before it is overwritten: the new one is recorded at once, and
  // draw_graphics_sound_screen restores the old one if the window reports a failure.
  previous_video_mode = game.window_video_mode;
  game.window_video_mode = mode;
}

void handle_graphics_sound_screen(int key) {
  int direction;
  // 15 is the last item, the sixth slider.
  if (menu_navigate(key, 15, &direction))
    return;
  int item = menu_item;
  if (item == 0 && widget_is_activated(&graphics_back, key))
    menu_goto(MENU_MAIN);
  else if (item == 1 && widget_is_activated(&to_advanced_graphics, key))
    menu_goto(MENU_ADVANCED_GRAPHICS);
  else if (item >= 2 && item <= 5 && widget_is_activated(&preset_buttons[item - 2], key))
    graphics_preset_apply(item - 2);
  else if (item == 6)
    widget_choice_handle_input(&setting_video_mode, key);
  else if (item == 7 && widget_is_activated(&switch_mode, key))
    switch_to_selected_mode();
  else if (item == 8 || item == 9)
    widget_choice_handle_input(camera_choices[item - 8], key);
  else if (item >= 10)
    widget_slider_handle_input(camera_sliders[item - 10], key);
}

// Advanced Graphics Setup ------------------------------------------------------------

static menu_button back_to_graphics = {"Back to Graphics/Sound Menu", {}};

// Exactly one of the two pointers is set in each entry; the code tests slider and otherwise uses
// choice without a test.
struct advanced_graphics_item {
  choice_option *choice;
  slider_option *slider;
};
// Item 1 + i is entry i, and the item constants below depend on this order: setting_roost_density
// is entry 9 and so ROOST_ITEM is 10.
static const advanced_graphics_item advanced_items[12] = {
    {nullptr, &setting_ground_detail},       {nullptr, &setting_ground_texture_detail},
    {&setting_ground_texture_dim, nullptr},  {&setting_ground_mipmaps, nullptr},
    {&setting_texture_compress, nullptr},    {&setting_render_texture, nullptr},
    {&setting_use_shader, nullptr},          {nullptr, &setting_model_detail},
    {nullptr, &setting_model_texture_detail}, {nullptr, &setting_roost_density},
    {&setting_lens_flare, nullptr},          {&setting_reflections, nullptr},
};
// Item numbers, one more than the index into advanced_items.
constexpr int TERRAIN_METHOD_ITEM = 6, SHADER_ITEM = 7, ROOST_ITEM = 10, REFLECTIONS_ITEM = 12;
constexpr float NOTED_WIDTH = 31.67f, NOTE_WIDTH = 9.95f;

// The note beside Terrain Rendering Method or Use Shader Programs, from what
// start-up detected before the settings switched features off.
int advanced_graphics_available(int item) {
  // Only the direct hardware method depends on framebuffer objects, so the note for the other
  // methods reads Available on any system. It follows the option as the player changes it.
  if (item == TERRAIN_METHOD_ITEM)
    return !(setting_render_texture.current == RENDER_HARDWARE_DIRECT && !game.gl_has_framebuffer_object);
  return game.gl_has_shaders;
}

void draw_advanced_graphics_screen() {
  overlay_pen pen = begin_screen("Advanced Graphics Setup");
  menu_draw_button(&back_to_graphics, 0, &pen, MENU_BUTTON_WIDTH);
  move_to(&pen, MENU_FULL_X, pen.y - SUB_SCREEN_GAP);
  for (int i = 0; i < 12; i++) {
    int item = 1 + i;
    if (i)
      menu_move(&pen, 0, -MENU_ROW);
    const advanced_graphics_item &e = advanced_items[i];
    if (e.slider) {
      menu_draw_slider(e.slider, item, &pen, MENU_FULL_WIDTH, 0.5f);
      continue;
    }
    int noted = item == TERRAIN_METHOD_ITEM || item == SHADER_ITEM;
    // The two rows with a note are narrower to make room for it. Their larger split makes up for
    // that: 0.663 of 31.67 keeps the label about 21 wide.
    menu_draw_choice(e.choice, item, &pen, noted ? NOTED_WIDTH : MENU_FULL_WIDTH, noted ? 0.663f : 0.5f);
    if (noted && menu_drawing()) {
      const overlay_colors &c = advanced_graphics_available(item) ? colors_good : colors_bad;
      glPushMatrix();
      // The note starts three borders to the right of the choice; the push and pop keep this shift
      // from moving the rows below.
      glTranslatef(NOTED_WIDTH + 3 * WIDGET_BORDER, 0, 0);
      widget_draw_text_box(advanced_graphics_available(item) ? "Available" : "Not Available", c.text, c.box,
                           NOTE_WIDTH, 0.5f);
      glPopMatrix();
    }
  }
  menu_end();
}

void handle_advanced_graphics_screen(int key) {
  int direction;
  if (menu_navigate(key, 12, &direction))
    return;
  if (menu_item == 0) {
    if (widget_is_activated(&back_to_graphics, key))
      menu_goto(MENU_GRAPHICS_SOUND);
    return;
  }
  // Item 0 has been dealt with above, so the index runs from 0 to 11.
  const advanced_graphics_item &e = advanced_items[menu_item - 1];
  if (e.slider)
    widget_slider_handle_input(e.slider, key);
  else
    widget_choice_handle_input(e.choice, key);
  // These two are read every frame; the rest start-up turns into render values.
  if (menu_item == ROOST_ITEM)
    roost_rate = (int)setting_roost_density.value;
  if (menu_item == REFLECTIONS_ITEM)
    reflections_on = setting_reflections.current;
}

// Rectangles ----------------------------------------------------------------------------

int setup_menu_rects(int screen, const widget_rect **list) {
  // Rectangles are added in item order, so list[i] belongs to item i. Bike Setup gives 24, for
  // items 0 to 23. The caller's list must have room for the largest screen, and a screen not
  // handled here gives 0.
  int n = 0;
  // Stores pointers, not copies, so the list shows the new positions after a later layout pass.
  auto add = [&](const widget_rect *r) { list[n++] = r; };
  switch (screen) {
  case MENU_BIKE_SETUP:
    add(&bike_back.rect);
    add(&to_suspension.rect);
    add(&to_stability.rect);
    add(&choice_of("bike")->rect);
    add(&text_of("name")->rect);
    add(&text_of("number")->rect);
    for (const char *k : texture_keys)
      add(&choice_of(k)->rect);
    add(&slider_of("stability")->rect);
    for (const char *k : bike_sliders)
      add(&slider_of(k)->rect);
    for (const char *k : left_choices)
      add(&choice_of(k)->rect);
    for (const char *k : right_choices)
      add(&choice_of(k)->rect);
    break;
  case MENU_SUSPENSION:
  case MENU_ADVANCED_STABILITY: {
    add(&back_to_bike_setup.rect);
    const char *const *keys = screen == MENU_SUSPENSION ? suspension_keys : stability_keys();
    // One rectangle for each slider after the back button, which makes 17 for the suspension
    // screen and 16 for the stability screen.
    for (int i = 0; i < (screen == MENU_SUSPENSION ? 16 : 15); i++)
      add(&slider_of(keys[i])->rect);
    break;
  }
  case MENU_CONTROLS:
    add(&controls_back.rect);
    for (key_binding &b : key_bindings)
      add(&b.rect);
    break;
  case MENU_GRAPHICS_SOUND:
    add(&graphics_back.rect);
    add(&to_advanced_graphics.rect);
    for (menu_button &b : preset_buttons)
      add(&b.rect);
    add(&setting_video_mode.rect);
    add(&switch_mode.rect);
    for (choice_option *c : camera_choices)
      add(&c->rect);
    for (slider_option *s : camera_sliders)
      add(&s->rect);
    break;
  case MENU_ADVANCED_GRAPHICS:
    add(&back_to_graphics.rect);
    // The same choice between slider and choice as in the draw function, so each of the 12 entries
    // gives one rectangle.
    for (const advanced_graphics_item &e : advanced_items)
      add(e.slider ? &e.slider->rect : &e.choice->rect);
    break;
  }
  return n;
}
