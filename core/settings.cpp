/*
 * Defines the game's settings, the widgets that hold their values, and the tables that tie them to
 * names, defaults and graphics presets. settings_table is the hub: settings_find turns a key into
 * a row and an index, and settings_reset walks the same rows to store the initial values. The
 * static initialiser at the end runs settings_reset before main, and must stay below the objects
 * it fills. Initialisers in other source files have no fixed order relative to it, so they cannot
 * count on these values.
 */
#include "core/settings.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

// These integers have no widget; their table rows point straight at them.
int setting_xres, setting_yres, setting_draw_fps, setting_draw_time, setting_draw_ping, setting_spy,
    setting_billboard_optimize_lookahead;
const char *setting_track_name;

// A choice stores the position of its option, so the order of these lists matters: the preset
// columns and the GATE_ constants are such positions. Inserting an option in the middle shifts the
// meaning of both.
static const char *const no_yes[] = {"No", "Yes"};
static const char *const skills[] = {"Novice", "Amateur", "Expert"};
static const char *const gate_kinds[] = {"Empty", "Human", "Robot", "Robot (2 stroke)",
                                         "Robot (4 stroke)"};
// Start-up adds a "%dx%d" option per display mode.
static const char *const video_modes[] = {"Default Fullscreen", "Windowed"};
static const char *const texture_dims[] = {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"};
static const char *const compressions[] = {"No", "Yes", "Always"};
static const char *const render_methods[] = {"Software", "Hardware/Copy", "Hardware/Direct"};
static const char *const playback_modes[] = {"Playback Only", "Race Against"};

// Expands to two initialisers, the array and its number of entries. The argument must be a real
// array; with a pointer, sizeof would give a wrong count.
#define OPTIONS(list) list, sizeof list / sizeof list[0]

// The Track choice gets the track list's long names at start-up.
choice_option setting_track = {"Track", nullptr, 0, 0, {}};
choice_option setting_record_demo = {"Record Demo", OPTIONS(no_yes), 0, {}};
choice_option setting_robot_skill = {"Robot Skill", OPTIONS(skills), 0, {}};
// Filled by settings_reset, because each gate has a numbered label of its own.
choice_option setting_gates[GATE_SLOTS];
choice_option setting_time_trial_abort = {"Backing Up Aborts Attempt", OPTIONS(no_yes), 0, {}};
choice_option setting_video_mode = {"Video Mode", OPTIONS(video_modes), 0, {}};
choice_option setting_ground_texture_dim = {"Ground Texture Resolution", OPTIONS(texture_dims), 0, {}};
choice_option setting_ground_mipmaps = {"Enable Ground Mipmaps", OPTIONS(no_yes), 0, {}};
choice_option setting_texture_compress = {"Compress Textures", OPTIONS(compressions), 0, {}};
choice_option setting_render_texture = {"Terrain Rendering Method", OPTIONS(render_methods), 0, {}};
choice_option setting_use_shader = {"Use Shader Programs", OPTIONS(no_yes), 0, {}};
choice_option setting_lens_flare = {"Enable Lens Flares", OPTIONS(no_yes), 0, {}};
choice_option setting_reflections = {"Enable Reflections", OPTIONS(no_yes), 0, {}};
choice_option setting_hide_rider = {"Hide 1st Person Rider", OPTIONS(no_yes), 0, {}};
choice_option setting_rigid_camera = {"Rigid 3rd person camera", OPTIONS(no_yes), 0, {}};
choice_option setting_playback_mode = {"Playback Mode", OPTIONS(playback_modes), 0, {}};
choice_option setting_use_fbo = {"Use Framebuffer Objects", OPTIONS(no_yes), 0, {}};

// The record wants the step before the limits, and the macro reorders them. The value starts at 0
// even where that is below the minimum: Field Of View has a minimum of 10 and holds 0 until
// settings_reset stores 110.
#define SLIDER(label, min, max, step) {label, 0, step, min, max, {}, 0, 0}
slider_option setting_minutes = SLIDER("Minutes", 0, 60, 1);
slider_option setting_laps = SLIDER("Laps", 0, 50, 1);
slider_option setting_ghost_fade_distance = SLIDER("Ghost Fade Distance", 0, 40, 1);
slider_option setting_ground_detail = SLIDER("Ground Geometric Detail", 0, 100, 1);
slider_option setting_ground_texture_detail = SLIDER("Ground Texture Levels", 0, 10, 1);
slider_option setting_roost_density = SLIDER("Roost Density", 0, 1000, 10);
slider_option setting_model_detail = SLIDER("Model Geometric Detail", 0, 100, 1);
slider_option setting_model_texture_detail = SLIDER("Model Texture Detail", 0, 10, 1);
slider_option setting_fov = SLIDER("Field Of View", 10, 170, 1);
// The step is 1/32, which a binary fraction holds exactly, so 32 steps from 0 make exactly 1.
slider_option setting_first_person_height = SLIDER("1st Person Height", 0, 1, 0.03125);
slider_option setting_first_person_angle = SLIDER("1st Person Angle", 0, 40, 1);
slider_option setting_third_person_height = SLIDER("3rd Person Height", 0, 20, 1);
slider_option setting_third_person_distance = SLIDER("3rd Person Distance", 5, 40, 1);
slider_option setting_volume = SLIDER("Volume", 0, 10, 1);

// The widgets are given SERVER_NAME_CAPACITY, one less than each buffer holds, which leaves a byte
// for the terminating zero.
static char server_name_text[SERVER_NAME_CAPACITY + 1];
static char server_history_text[SERVER_HISTORY][SERVER_NAME_CAPACITY + 1];
text_option setting_server_name = {"Server", SERVER_NAME_CAPACITY, server_name_text, 0, 1, {}};
// Filled by settings_reset, which gives each entry its own row of server_history_text.
text_option setting_server_history[SERVER_HISTORY];

key_binding key_bindings[KEY_BINDINGS];
// This list, binding_labels and binding_defaults share one index: entry 8 is "dab_key", "Sit/Dab"
// and "right ctrl". A new binding must go in at the same place in all three; a list left too short
// still compiles and ends in null pointers.
const char *const key_binding_keys[KEY_BINDINGS] = {
    "throttle_key",     "front_brake_key",   "rear_brake_key", "left_key",    "right_key",
    "clutch_key",       "upshift_key",       "downshift_key",  "dab_key",     "back_up_key",
    "lean_forward_key", "lean_backward_key", "pause_key",      "step_key",    "rewind_key",
    "skip_key",         "prev_key",          "next_key",       "console_key", "screenshot_key",
};
static const char *const binding_labels[KEY_BINDINGS] = {
    "Throttle", "Front Brake", "Rear Brake",   "Left",          "Right",         "Clutch", "Upshift",
    "Downshift", "Sit/Dab",    "Back up",      "Lean Forward",  "Lean Backward", "Pause",  "Step",
    "Rewind",   "Skip",        "Previous Bike", "Next Bike",     "Chat",          "Screenshot",
};
static const char *const binding_defaults[KEY_BINDINGS] = {
    "x", "c", "v", "left", "right", "z", "up", "down", "right ctrl", "b",
    "n", "m", "pause", ".", "\\", "/", "[", "]", "t", "s",
};

// The twelve graphics settings (P) start from the Compatibility preset; the
// initial values here are what a menu reset would show.
const setting_entry settings_table[] = {
    {.key = "xres", .kind = SETTING_INTEGER, .integer = &setting_xres, .bounded = 1, .min = 1, .max = WINDOW_SIZE_MAX, .initial = 640},
    {.key = "yres", .kind = SETTING_INTEGER, .integer = &setting_yres, .bounded = 1, .min = 1, .max = WINDOW_SIZE_MAX, .initial = 480},
    {.key = "draw_fps", .kind = SETTING_INTEGER, .integer = &setting_draw_fps},
    {.key = "draw_time", .kind = SETTING_INTEGER, .integer = &setting_draw_time},
    {.key = "draw_ping", .kind = SETTING_INTEGER, .integer = &setting_draw_ping, .initial = 1},
    {.key = "spy", .kind = SETTING_INTEGER, .integer = &setting_spy},
    {.key = "track", .kind = SETTING_TRACK, .choice = &setting_track, .initial_text = "rabbithill"},
    {.key = "record", .kind = SETTING_CHOICE, .choice = &setting_record_demo, .initial_text = "No"},
    {.key = "skill", .kind = SETTING_CHOICE, .choice = &setting_robot_skill, .initial_text = "Novice"},
    {.key = "minutes", .kind = SETTING_SLIDER, .slider = &setting_minutes, .initial = 0},
    {.key = "laps", .kind = SETTING_SLIDER, .slider = &setting_laps, .initial = 5},
    {.key = "slot%02d", .kind = SETTING_CHOICE, .choice = setting_gates, .count = GATE_SLOTS, .initial_text = "Empty"},
    {.key = "ghost_fade_distance", .kind = SETTING_SLIDER, .slider = &setting_ghost_fade_distance, .initial = 10},
    {.key = "time_trial_abort", .kind = SETTING_CHOICE, .choice = &setting_time_trial_abort, .initial_text = "Yes"},
    {.key = nullptr, .kind = SETTING_SETUP_KEYS},
    {.key = "video_mode", .kind = SETTING_CHOICE, .choice = &setting_video_mode, .initial_text = "Default Fullscreen"},
    // Never a real host: the player names the server.
    {.key = "server_name", .kind = SETTING_TEXT, .text = &setting_server_name, .initial_text = "localhost"},
    {.key = "server_name_hist%02d", .kind = SETTING_TEXT, .text = setting_server_history, .count = SERVER_HISTORY, .initial_text = ""},
    {.key = "ground_detail", .kind = SETTING_SLIDER, .slider = &setting_ground_detail, .initial = 50},
    {.key = "ground_texture_detail", .kind = SETTING_SLIDER, .slider = &setting_ground_texture_detail, .initial = 9},
    {.key = "ground_texture_dim", .kind = SETTING_CHOICE, .choice = &setting_ground_texture_dim, .initial_text = "128x128"},
    {.key = "ground_mipmaps", .kind = SETTING_CHOICE, .choice = &setting_ground_mipmaps, .initial_text = "Yes"},
    {.key = "texture_compress", .kind = SETTING_CHOICE, .choice = &setting_texture_compress, .initial_text = "Yes"},
    {.key = "render_texture", .kind = SETTING_CHOICE, .choice = &setting_render_texture, .initial_text = "Hardware/Direct"},
    {.key = "use_shader", .kind = SETTING_CHOICE, .choice = &setting_use_shader, .initial_text = "Yes"},
    {.key = "roost_density", .kind = SETTING_SLIDER, .slider = &setting_roost_density, .initial = 250},
    {.key = "lens_flare", .kind = SETTING_CHOICE, .choice = &setting_lens_flare, .initial_text = "Yes"},
    {.key = "reflections", .kind = SETTING_CHOICE, .choice = &setting_reflections, .initial_text = "Yes"},
    {.key = "hide_rider", .kind = SETTING_CHOICE, .choice = &setting_hide_rider, .initial_text = "No"},
    {.key = "rigid_camera", .kind = SETTING_CHOICE, .choice = &setting_rigid_camera, .initial_text = "No"},
    {.key = "model_detail", .kind = SETTING_SLIDER, .slider = &setting_model_detail, .initial = 50},
    {.key = "model_texture_detail", .kind = SETTING_SLIDER, .slider = &setting_model_texture_detail, .initial = 9},
    {.key = "fov", .kind = SETTING_SLIDER, .slider = &setting_fov, .initial = 110},
    {.key = "first_person_height", .kind = SETTING_SLIDER, .slider = &setting_first_person_height, .initial = 0},
    {.key = "first_person_angle", .kind = SETTING_SLIDER, .slider = &setting_first_person_angle, .initial = 0},
    {.key = "third_person_height", .kind = SETTING_SLIDER, .slider = &setting_third_person_height, .initial = 5},
    {.key = "third_person_distance", .kind = SETTING_SLIDER, .slider = &setting_third_person_distance, .initial = 10},
    {.key = "volume", .kind = SETTING_SLIDER, .slider = &setting_volume, .initial = 10},
    {.key = "playback_mode", .kind = SETTING_CHOICE, .choice = &setting_playback_mode, .initial_text = "Playback Only"},
    {.key = "billboard_optimize_lookahead", .kind = SETTING_INTEGER, .integer = &setting_billboard_optimize_lookahead, .bounded = 1, .min = 0, .max = 0x7fffffff, .initial = 8},
};
// Counts rows, not settings: a row with a count, such as "slot%02d", stands for several settings,
// and the row without a key is included.
const int settings_table_size = sizeof settings_table / sizeof settings_table[0];

// Each row names either a slider or a choice, and has one column per preset. For a slider the
// column holds the value itself, for a choice the position of the option: column 3 of the ground
// texture resolution is 3, which selects "256x256".
const graphics_preset_row graphics_preset[GRAPHICS_PRESET_SETTINGS] = {
    {.slider = &setting_ground_detail, .column = {70, 50, 70, 90}},
    {.choice = &setting_ground_texture_dim, .column = {1, 1, 2, 3}},
    {.choice = &setting_ground_mipmaps, .column = {1, 1, 1, 1}},
    {.choice = &setting_texture_compress, .column = {0, 1, 1, 0}},
    {.slider = &setting_ground_texture_detail, .column = {9, 7, 9, 10}},
    {.choice = &setting_lens_flare, .column = {1, 0, 1, 1}},
    {.choice = &setting_render_texture, .column = {0, 2, 2, 2}},
    {.slider = &setting_model_detail, .column = {50, 25, 50, 75}},
    {.choice = &setting_use_shader, .column = {1, 0, 1, 1}},
    {.choice = &setting_reflections, .column = {1, 0, 1, 1}},
    {.slider = &setting_model_texture_detail, .column = {9, 7, 9, 10}},
    {.slider = &setting_roost_density, .column = {1000, 0, 1000, 1000}},
};

// Overwrites only the settings that have a preset row and leaves the others alone. Values are
// stored directly with no clamping, so the table must keep to each slider's range and each
// choice's list. A column outside the table changes nothing.
void graphics_preset_apply(int column) {
  if (column < 0 || column >= GRAPHICS_PRESETS)
    return;
  for (const graphics_preset_row &row : graphics_preset) {
    if (row.choice)
      row.choice->current = (int)row.column[column];
    else
      row.slider->value = row.column[column];
  }
}

// Returns the row for a key, with *index telling which element of the row's array is meant. Plain
// rows give index 0; an unknown key gives null, also with index 0.
const setting_entry *settings_find(const char *key, int *index) {
  *index = 0;
  for (const setting_entry &e : settings_table) {
    if (!e.key)
      continue;
    // A count of zero marks a single setting, whose key must match whole. That keeps "server_name"
    // apart from the "server_name_hist" entries.
    if (!e.count) {
      if (strcmp(e.key, key) == 0)
        return &e;
      continue;
    }
    // "name%02d": the same prefix, then exactly two digits below the count.
    size_t prefix = strchr(e.key, '%') - e.key;
    const char *d = key + prefix;
    // The prefix test has to come first: only a match shows that key is long enough for d[0] to be
    // read. Each later character is read only after the one before it proved to be a digit, so a
    // short key such as "slot7" stops at its terminator.
    if (strncmp(e.key, key, prefix) == 0 && d[0] >= '0' && d[0] <= '9' && d[1] >= '0' &&
        d[1] <= '9' && !d[2]) {
      // "slot07" has the prefix "slot" and the digits 0 and 7, giving index 7. A number at or
      // above the row's count is not accepted, and the search goes on to the remaining rows.
      int i = (d[0] - '0') * 10 + d[1] - '0';
      if (i < e.count) {
        *index = i;
        return &e;
      }
    }
  }
  return nullptr;
}

// Static because the gate widgets keep using these labels after settings_reset returns.
static char gate_labels[GATE_SLOTS][12];

// Puts the settings back to their initial values in an order that matters. The gate and server
// history widgets are built first, since the table pass looks up option names and sets texts in
// them. The start grid comes after that pass, which would otherwise set its gates back to "Empty".
void settings_reset() {
  for (int i = 0; i < GATE_SLOTS; i++) {
    // Labels count from 1 and slots from 0, so slot 19 is shown as "Gate 20".
    snprintf(gate_labels[i], sizeof gate_labels[i], "Gate %d", i + 1);
    setting_gates[i] = {gate_labels[i], OPTIONS(gate_kinds), 0, {}};
  }
  for (int i = 0; i < SERVER_HISTORY; i++)
    setting_server_history[i] = {"", SERVER_NAME_CAPACITY, server_history_text[i], 0, 1, {}};
  for (const setting_entry &e : settings_table) {
    // A single setting has count 0 but still needs one pass, so index 0 serves it as well as the
    // first element of an array.
    int n = e.count ? e.count : 1;
    for (int i = 0; i < n; i++) {
      switch (e.kind) {
      // The row's min and max are not applied here, so an initial value has to lie within them
      // already.
      case SETTING_INTEGER: *e.integer = (int)e.initial; break;
      // Only the name is kept, because the Track choice has no options to search until start-up
      // supplies the list. Its widget is left untouched.
      case SETTING_TRACK: setting_track_name = e.initial_text; break;
      case SETTING_CHOICE:
        e.choice[i].current = 0;
        widget_choice_set_by_name(&e.choice[i], e.initial_text);
        widget_rect_clear(&e.choice[i].rect);
        break;
      case SETTING_SLIDER:
        // Stored without a range check, so the initial value must suit the slider's limits.
        e.slider[i].value = e.initial;
        widget_rect_clear(&e.slider[i].rect);
        break;
      case SETTING_TEXT:
        widget_text_set(&e.text[i], e.initial_text);
        // Puts the caret at the start of the text, wherever setting the text left it.
        e.text[i].caret = 0;
        widget_rect_clear(&e.text[i].rect);
        break;
      // This row has neither a key nor a value, so there is nothing to restore, and settings_find
      // passes over it.
      case SETTING_SETUP_KEYS: break;
      }
    }
  }
  // The start grid of a new player: one human among five robots.
  setting_gates[19].current = GATE_HUMAN;
  // With the human in slot 19, slots 17 to 22 are taken, shown as Gate 18 to Gate 23; the other
  // gates stay "Empty". GATE_SLOTS must therefore be at least 23.
  for (int i : {17, 18, 20, 21, 22})
    setting_gates[i].current = GATE_ROBOT;
  // This choice has no row in settings_table, so the loop above does not reach it and
  // settings_find does not know it.
  widget_choice_set_by_name(&setting_use_fbo, "Yes");
  for (int i = 0; i < KEY_BINDINGS; i++) {
    // Bindings are not in settings_table either. Rebuilding the whole record drops the player's
    // own key as well as any state the widget held, and brings back the default key name.
    key_bindings[i] = {binding_labels[i], binding_defaults[i], 0, nullptr, nullptr, 0, 1, {}, 0};
    widget_rect_clear(&key_bindings[i].rect);
  }
}

// The records hold their initial values from the start of the run.
static const bool settings_ready = (settings_reset(), true);
