// A level analytic terrain in the one terrain record: 129 samples a side,
// tile 0 everywhere with one grippy surface. The ride that gets it frees it.
#pragma once
#include <cstring>

#include "core/memory.h"
#include "track/terrain.h"

// Side `size` ft, lowest height `min_height`, the ground at `ground`.
inline terrain *level_terrain(float size = 256, float min_height = 0, float ground = 0) {
  terrain *t = terrain_instance();
  memset(t, 0, sizeof *t);
  t->levels = 6;
  t->samples = (2 << 6) + 1;
  t->world_size = size;
  t->spacing = size / (2 << 6);
  t->tile_size = 2 * t->spacing;
  t->min_height = min_height;
  t->max_height = ground;
  int n = t->samples, S = 1 << t->levels;
  t->heights = (float *)xmalloc(sizeof(float) * n * n);
  for (int i = 0; i < n * n; i++)
    t->heights[i] = ground;
  t->tilemap = (uint8_t *)xmalloc((size_t)S * S);
  memset(t->tilemap, 0, (size_t)S * S);
  t->friction_coef[0][0] = 1;
  t->roll_coef[0][0][0] = 2;
  t->roll_coef[0][0][1] = 6;
  return t;
}
