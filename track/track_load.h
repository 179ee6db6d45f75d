// Loading a whole track into the terrain, the object lists and loaded_track,
// and freeing it again.
#pragma once
#include <cstdint>

// What the load calls above the track code (the loading screen and the
// editor); the game fills them in at start-up. An empty hook does nothing.
struct track_load_hooks {
  // Begins a frame, sets the projection, draws the loading screen with the
  // message and ends the frame; nothing without a window.
  void (*loading_screen)(const char *message);
  void (*editor_start)();
  void (*editor_stop)();
};
extern track_load_hooks track_hooks;

// Settings of the game the load reads.
struct track_load_settings {
  int editor_mode; // --editor: the editor starts and stops with each track
};
extern track_load_settings track_settings;

// Loads loaded_track.track_folder; 1 on success. On failure nothing of the
// track stays and the folder and name are cleared.
int track_load();
// Releases the loaded track (also when none is loaded).
void track_free();
// The track's identity: RIPEMD-160 over its terrain, tile, gate and statue
// files, then each collision shape of the loaded statues once. Missing files
// add nothing. The load digests the gate and statue files as it reads them
// and ends with the shapes once the track is in place.
void track_digest_compute(const char *folder, uint8_t digest[20]);
// Sets the folder that the next track_load loads (null: none).
void track_set_folder(const char *folder);
