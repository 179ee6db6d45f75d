// The game's settings: each a static setting record (the menu widget that
// shows it), plus a few plain integers, the key bindings and the graphics
// presets. settings_table lists them under their configuration keys in the
// order the configuration file is written. The bike setup records are the
// simulation's.
#pragma once
#include "core/widgets.h"

enum {
  GATE_SLOTS = 40,
  SERVER_HISTORY = 16,
  SERVER_NAME_CAPACITY = 127,
  KEY_BINDINGS = 20,
  GRAPHICS_PRESETS = 4,
  GRAPHICS_PRESET_SETTINGS = 12,
  WINDOW_SIZE_MAX = 16384, // pixels, windowed width and height
};

// Plain integers.
extern int setting_xres, setting_yres, setting_draw_fps, setting_draw_time, setting_draw_ping,
    setting_spy, setting_billboard_optimize_lookahead;

// The track the configuration names (a folder name, interned).
extern const char *setting_track_name;

extern choice_option setting_track, setting_record_demo, setting_robot_skill,
    setting_gates[GATE_SLOTS], setting_time_trial_abort, setting_video_mode,
    setting_ground_texture_dim, setting_ground_mipmaps, setting_texture_compress,
    setting_render_texture, setting_use_shader, setting_lens_flare, setting_reflections,
    setting_hide_rider, setting_rigid_camera, setting_playback_mode, setting_use_fbo;
extern slider_option setting_minutes, setting_laps, setting_ghost_fade_distance,
    setting_ground_detail, setting_ground_texture_detail, setting_roost_density,
    setting_model_detail, setting_model_texture_detail, setting_fov, setting_first_person_height,
    setting_first_person_angle, setting_third_person_height, setting_third_person_distance,
    setting_volume;
extern text_option setting_server_name, setting_server_history[SERVER_HISTORY];

// Options of the choices other code compares against.
enum { GATE_EMPTY, GATE_HUMAN, GATE_ROBOT, GATE_ROBOT_2_STROKE, GATE_ROBOT_4_STROKE };
enum { RENDER_SOFTWARE, RENDER_HARDWARE_COPY, RENDER_HARDWARE_DIRECT };

enum {
  BIND_THROTTLE,
  BIND_FRONT_BRAKE,
  BIND_REAR_BRAKE,
  BIND_LEFT,
  BIND_RIGHT,
  BIND_CLUTCH,
  BIND_UPSHIFT,
  BIND_DOWNSHIFT,
  BIND_DAB,
  BIND_BACK_UP,
  BIND_LEAN_FORWARD,
  BIND_LEAN_BACKWARD,
  BIND_PAUSE,
  BIND_STEP,
  BIND_REWIND,
  BIND_SKIP,
  BIND_PREVIOUS_BIKE,
  BIND_NEXT_BIKE,
  BIND_CHAT,
  BIND_SCREENSHOT,
};
extern key_binding key_bindings[KEY_BINDINGS];
// The configuration key of each binding ("throttle_key", ...).
extern const char *const key_binding_keys[KEY_BINDINGS];

enum setting_kind {
  SETTING_INTEGER,
  SETTING_TRACK,
  SETTING_CHOICE,
  SETTING_SLIDER,
  SETTING_TEXT,
  SETTING_SETUP_KEYS, // the rider setup keys are written here
};

// One row of the table: a key (a "%02d" pattern for an array of count
// records), the record, and its value before any configuration.
struct setting_entry {
  const char *key = nullptr;
  setting_kind kind = SETTING_INTEGER;
  int *integer = nullptr;
  choice_option *choice = nullptr;
  slider_option *slider = nullptr;
  text_option *text = nullptr;
  int count = 0; // records of an array, else 0
  // Integers: kept within min..max when bounded.
  int bounded = 0, min = 0, max = 0;
  double initial = 0;                 // integer or slider value
  const char *initial_text = nullptr; // text, or the option of a choice
};

extern const setting_entry settings_table[];
extern const int settings_table_size;

// The configuration row of a key, with the array index for a pattern row
// ("slot07" gives the "slot%02d" row and 7); null when there is none.
const setting_entry *settings_find(const char *key, int *index);

// The twelve graphics settings and their values in the four presets
// (Compatibility, High FPS, Normal, High Detail); choices by option index.
struct graphics_preset_row {
  choice_option *choice = nullptr;
  slider_option *slider = nullptr;
  double column[GRAPHICS_PRESETS] = {};
};
extern const graphics_preset_row graphics_preset[GRAPHICS_PRESET_SETTINGS];
void graphics_preset_apply(int column);

// Every record, integer and binding back to its value before any configuration.
void settings_reset();
