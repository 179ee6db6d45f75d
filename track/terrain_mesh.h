// The level-of-detail terrain mesh: a restricted quadtree over the height
// grid whose nodes are drawn as triangle fans, split near the camera by their
// geometric error. The errors are rebuilt a budgeted amount per frame after
// the heights change.
#pragma once
#include "track/terrain.h"

// Ring levels below this are neither used nor rendered (the editor view
// raises it to 6 for some of its draws).
extern int ground_texture_reduction;
// "--novertexarrays": fans go out through glBegin/glEnd.
extern int terrain_immediate_mode;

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

// Draws the whole terrain from camera_position and view_direction.
void terrain_draw(terrain *t);

void terrain_upkeep_step(terrain *t);
void terrain_upkeep_full(terrain *t);

// One fan as terrain_draw emits it: the centre, then the ring points.
struct terrain_fan {
  int count;
  float position[10][3];
  float texcoord[10][2];
  texture_id texture;
  int level; // 0..5 ring level, 6 block texture
};
// When set, every fan goes here instead of OpenGL and terrain_draw makes no
// GL call at all (tests capture the mesh this way).
extern void (*terrain_fan_capture)(const terrain *t, const terrain_fan *fan);
