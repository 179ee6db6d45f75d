// The "timing_gates" file of a track: the starting grid with its gate
// statues, the checkpoints and the first-lap and normal-lap gate lists.
#pragma once

struct stream;

// Reads the file (a data name) into loaded_track, replacing the gates, lap
// lists and starting slots there. A missing or unusable file leaves no gates.
void timing_gates_load(const char *name);
// The same from a stream of the file that stays the caller's; null: no file.
void timing_gates_read(stream *s);
// Writes the loaded gates into the track folder's "timing_gates"; 0 when it
// cannot be written (the old file stays).
int timing_gates_save();
// Frees the gates, the lap lists and the racing-line store's room, and
// zeroes their counts (the starting slots stay with the track's statues).
void timing_gates_free();
// The empty racing-line store and zeroed lap plans for the timed gates of
// loaded_track's lap lists (both above 0).
void line_store_make();
// Frees the racing-line store and the lap plans (no sections).
void line_store_free();
// After an edit of which lap entries are timed: the timed counts again and
// an empty racing-line store for the new sections (the old lines were split
// at other gates).
void lap_sequence_changed();

// Where rider n of the grid starts offline: rows of the start slots, each
// row 10 ft behind the one before and the front row just behind the slots;
// without slots a line across the middle of the terrain. A heading h faces
// along (-sin h, -cos h).
void start_grid_position(int n, float *x, float *z, float *heading);

// A heading brought into [-pi, pi] (pi itself stays).
float wrap_heading(float a);
// An entry of a lap list as the loader keeps it: the untimed flag, and the
// gate index within 0 .. checkpoint_count - 1 (negative entries give 0).
int normalise_lap_entry(int entry, int checkpoint_count);
