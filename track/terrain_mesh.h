// What the level-of-detail terrain mesh knows of the height grid: a
// restricted quadtree whose nodes are split near the camera by their
// geometric error, the ring windows round the camera that the mesh and the
// ground-texture cache share, and the error recompute, run a budgeted amount
// per frame after the heights change. Drawing is render/terrain_draw.
#pragma once
#include "track/terrain.h"

// Ring levels below this are neither used nor rendered (the editor view
// raises it to 6 for some of its draws).
extern int ground_texture_reduction;

enum {
  TERRAIN_ERRORS_UNLIMITED = 2147483647, // the whole recompute in one call
  TERRAIN_ERRORS_PER_FRAME = 8000,       // per-frame share, in units of about one sample
};

// Index of quadtree node (d, a, b): column a, row b of level d.
inline int terrain_node_index(int d, int a, int b) { return ((1 << (2 * d)) - 1) / 3 + (b << d) + a; }

// The first column (or row) of ring level k's 4 x 4 window of squares of
// 2^(k+1) samples, from the camera's sample column (or row). It may lie
// partly outside the grid (L = 6, k = 5 gives -2).
int terrain_ring_first(int levels, int k, int camera_cell);

// The camera's sample column or row: positions far outside the grid (or not
// numbers at all) are held where they cannot overflow the ring arithmetic.
int terrain_camera_cell(float position, float spacing);

// Continues the error recompute; 1 when node_error is current.
int terrain_update_errors(terrain *t, int budget);
// Every error at once, as the load needs them.
void terrain_compute_node_errors(terrain *t);
