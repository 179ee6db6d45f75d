// Decals: images laid flat on the ground and composed into the ground
// textures under them, with an 8 x 8 grid of index lists that finds the
// decals over a rectangle, and the track's "decals" file.
#pragma once
#include <cstdint>

#include "core/dyn_array.h"
#include "core/stream.h"
#include "track/terrain.h"

struct decal {
  uint8_t *pixels;     // level 0 of the RGBA chain (software method), else null
  int width, height;
  texture_id texture;  // hardware methods, else 0
  float x, z;          // centre, feet
  float angle;         // radians
  float size;          // along the second axis (image rows), feet
  float aspect;        // first axis (image columns) is size * aspect long
  float sin_angle, cos_angle;
  char *name;          // as read, so that a save writes back what was loaded
};

enum { DECALS_MAX = 65536, DECAL_GRID = 8 };

// Half extents of decal's axis-aligned box.
void decal_extents(const decal *d, float *ex, float *ez);
decal *decal_at(const terrain *t, int i);
// Whether the next load keeps decal d appended after the terrain's decals:
// the cells it covers stay within the cover the load allows.
int decal_fits(const terrain *t, const decal *d);

// The decal array with its grid and merge lists (the editor makes one when
// the track had no "decals" file).
void decals_create(terrain *t);
void decals_free(terrain *t);

void decal_dirty_textures(terrain *t, int i);
void decal_grid_insert(terrain *t, int i);
void decal_grid_remove(terrain *t, int i);
void decal_grid_rebuild(terrain *t);
// Ascending decal indices of the grid cells the rectangle touches; owned by
// the terrain, valid until the next query or grid change.
const dyn_array *decal_grid_query(terrain *t, float x0, float z0, float x1, float z1);

// The "decals" file: 1 on success.
int decals_read(terrain *t, stream *s);
int decals_write(terrain *t, stream *s);
