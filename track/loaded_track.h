// The one current track beyond its terrain and object lists: timing gates,
// lap sequences and the starting grid. The track load fills it and the track
// free empties it; the world tick drives the start-gate bars, the gate code
// reads the gates and laps.
#pragma once

constexpr int TRACK_MAX_START_SLOTS = 160;
constexpr int TRACK_MAX_CHECKPOINTS = 256;
constexpr int TRACK_MAX_LAP_ENTRIES = 256;
// A lap-sequence entry at or above this does not end a timed section.
constexpr int LAP_ENTRY_UNTIMED = 100000;

// One timing gate.
struct checkpoint {
  float centre[3];
  float direction[3];
  float radius;
  int rider_down; // written by the renderer each frame
};

struct loaded_track_record {
  char *track_folder; // set by the race start before loading
  char *track_name;   // display name

  checkpoint *checkpoints;
  int checkpoint_count;
  int *lap_sequence; // the first-lap list followed by the normal-lap list
  int first_lap_count, normal_lap_count;
  int first_lap_timed, normal_lap_timed; // entries below LAP_ENTRY_UNTIMED

  float start_slots[TRACK_MAX_START_SLOTS][3];
  float start_angles[TRACK_MAX_START_SLOTS]; // headings in [-pi, pi]
  float start_bars[TRACK_MAX_START_SLOTS];   // 1 bar up .. 0 bar down
  int start_statues[TRACK_MAX_START_SLOTS];  // starting-gate statue, -1 none
  int start_slot_count;
};
extern loaded_track_record loaded_track;
