// The one current track beyond its terrain and object lists: timing gates,
// lap sequences and the starting grid, the flaggers, the sky, the light and
// the track's identity. The track load fills it and the track free empties
// it; the world tick drives the start-gate bars, the gate code reads the
// gates and laps, the renderer writes the flaggers and the flares' screen
// state. The statues, billboards and the statue grid are in track_objects.
#pragma once
#include <cstdint>

#include "core/dyn_array.h"
#include "track/racing_line.h"
#include "track/terrain.h"

constexpr int TRACK_MAX_START_SLOTS = 160;
constexpr int TRACK_MAX_CHECKPOINTS = 256;
constexpr int TRACK_MAX_LAP_ENTRIES = 256;
// A lap-sequence entry at or above this does not end a timed section.
constexpr int LAP_ENTRY_UNTIMED = 100000;
// Billboards 0 .. TRACK_PARTICLE_BILLBOARDS - 1 are the roost particles'.
constexpr int TRACK_PARTICLE_BILLBOARDS = 2000;
constexpr int FLARE_ELEMENTS = 8;
// Racing-line slots per timed section, and the kinds of lap plan.
constexpr int LINE_SLOTS_PER_SECTION = 45;
constexpr int LAP_PLAN_KINDS = 3;

// One timing gate.
struct checkpoint {
  float centre[3];
  float direction[3];
  float radius;
  int rider_down; // written by the renderer each frame
};

// One lens flare: a point in the world, or a direction towards the sun.
struct flare {
  float position[3];
  float screen[2]; // written by the renderer
  float offsets[FLARE_ELEMENTS][2];
  float colours[FLARE_ELEMENTS][3];
  float sizes[FLARE_ELEMENTS];
  texture_id textures[FLARE_ELEMENTS];
  int element_count;
  int is_direction; // 1 direction, 0 point
  float intensity;  // written by the renderer
};

// The flagger who waves the start: five pictures, walking from one point to
// the other over duration seconds.
struct start_flagger_record {
  int billboard; // -1 none
  texture_id textures[5];
  float from[3], to[3];
  float duration;
};

// The finish flagger's pictures in order: normal, halfway, last lap, chequered.
enum { FINISH_NORMAL, FINISH_HALFWAY, FINISH_LAST_LAP, FINISH_CHEQUERED, FINISH_PICTURES };
struct finish_flagger_record {
  int billboard; // -1 none
  texture_id textures[FINISH_PICTURES];
};

// A flagger by the course who shows the alert picture while a rider is down
// at one of the gates he watches.
struct line_flagger {
  int billboard;
  texture_id normal, alert;
  int watched[4]; // checkpoint indices, -1 none
};

struct loaded_track_record {
  char *track_folder; // set by the race start before loading
  char *track_name;   // display name

  checkpoint *checkpoints;
  int checkpoint_count;
  int *lap_sequence; // the first-lap list followed by the normal-lap list
  int first_lap_count, normal_lap_count;
  int first_lap_timed, normal_lap_timed; // entries below LAP_ENTRY_UNTIMED

  // The robots' racing-line store (sim/line_store.h fills it): one section
  // per timed gate of both lap lists, LINES_PER_SECTION slots each, the lap
  // plans (LAP_PLAN_KINDS lists of line_sections ids, 0 none) and the
  // counter the line ids are drawn from. Null when a lap list has no timed gate.
  racing_line *line_store;
  int line_sections;
  int *lap_plans[LAP_PLAN_KINDS];
  int line_counter;

  float start_slots[TRACK_MAX_START_SLOTS][3];
  float start_angles[TRACK_MAX_START_SLOTS]; // headings in [-pi, pi]
  float start_bars[TRACK_MAX_START_SLOTS];   // 1 bar up .. 0 bar down
  int start_statues[TRACK_MAX_START_SLOTS];  // starting-gate statue, -1 none
  int start_slot_count;

  // The billboard of each roost particle (the particle pool takes them).
  int particle_billboards[TRACK_PARTICLE_BILLBOARDS];

  texture_id sky_textures[5]; // north, east, south, west, up
  texture_id env_texture;
  dyn_array flares;           // flare
  float fog_colour[4];
  float fog_density;          // 0: no fog

  start_flagger_record start_flagger;
  finish_flagger_record finish_flagger;
  dyn_array line_flaggers; // line_flagger

  texture_id minimap_texture; // 0 none
  uint8_t track_digest[20];
};
extern loaded_track_record loaded_track;

// 1 while a track is loaded.
inline int track_loaded() { return loaded_track.track_name != nullptr; }
