// Statues, their orientation on the sloping terrain and the "statues" file.
#pragma once
#include "track/track_objects.h"

// Names may be null. Returns the new index (or the last one when the list
// cannot grow).
int statue_add(float x, float y_offset, float z, float heading, const char *model_name,
               const char *texture_name, const char *shape_name);
// y and rotation again after a move or a terrain edit.
void statue_reposition(statue *s);

// Identity for heading >= 3.25; upright at the heading for heading <= -2 pi;
// otherwise the heading turned onto the terrain normal by one-foot differences.
void terrain_aligned_orientation(float out[9], float x, float z, float heading);

// When name ends with tail: the texture of name with tail replaced by
// suffix; else 0.
texture_id texture_load_replacing_suffix(const char *name, const char *tail, const char *suffix);

// Reads the folder's "statues" file (missing: nothing); returns the number added.
int statues_read(const char *folder);
// The same from a stream of that file that stays the caller's; null: none.
int statues_read_stream(stream *s, const char *folder);
// Writes the statues from first_file_statue on.
int statues_save();
