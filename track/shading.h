// The terrain's light map: each sample lit from the shape of the ground around
// it, the sun, the ambient light and the shadow map (half scale, 128 = 1.0).
#pragma once
#include <cstdint>

#include "track/lighting.h"
#include "track/terrain.h"

// Shading of sample (i, j) of an n x n height field under the light; shadow
// (0 none .. 255 full, may be null for none) as the terrain keeps it. The
// data generator lights its tracks with this too.
void shade_height_sample(const float *heights, const uint8_t *shadow, int n, float spacing, int i, int j,
                         const lighting_values &light, uint8_t out[3]);

// Shading of sample (i, j) of the terrain under the track's lighting.
void terrain_shade_vertex(const terrain *t, int i, int j, uint8_t out[3]);
// Relights columns x0..x1 and rows z0..z1 (inclusive, limited to the grid)
// and declares the ground textures over them stale.
void terrain_reshade_region(terrain *t, int x0, int z0, int x1, int z1);
