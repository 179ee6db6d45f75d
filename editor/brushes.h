// The editor's continuous tools while the left button is held on the
// terrain: the height brushes, Snap and tile painting. The height brushes
// work from the reference heights of the last snapshot, so holding the
// button pushes each sample at most as far as the brush's target.
#pragma once
#include "track/terrain.h"

// The reference surface of level l (cells of 2^(L - l) samples, split by the
// terrain's diagonal rule at that size) at sample (x, z).
float editor_reference_height_at_level(const terrain *t, int l, int x, int z);
// The reference surface of level l at a world point.
float editor_reference_height_at_point(const terrain *t, int l, float x, float z);

// The steps of the per-tick update; each acts on its own ticks since the
// press (the brushes and tiles every 32nd, Snap every 16th).
void editor_brush_step();
void editor_snap_step();
void editor_tile_step();

// Gives cell (cx, cz) the first tile type whose corners in mask are of class
// c and whose other corners keep their classes; nothing when there is none.
void editor_tilemap_set_corners(terrain *t, int cx, int cz, int c, int mask);

