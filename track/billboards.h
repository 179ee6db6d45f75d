// Billboards and the "billboards" file of a track folder.
#pragma once
#include "track/track_objects.h"

// A name "#rrggbb#rest" gives the colour and rest is the texture; null or an
// empty rest: no texture. Returns the new index (or the last one when the
// list cannot grow).
int billboard_add(float x, float y_offset, float z, float size, float aspect, const char *texture_name);

// Reads the folder's "billboards" file (missing: nothing). Items with values
// that are not finite, or a name that is not a safe data name, are skipped
// with a line. Returns the number added.
int billboards_read(const char *folder);
// Writes the billboards from first_file_billboard on whose texture has a name.
int billboards_save();
