// The 8 x 8 grid of statue indices over the central three quarters of the
// terrain; everything outside falls into the edge cells.
#pragma once
#include "track/track_objects.h"

// The cell index (0..7) of a world coordinate on a terrain of world size w.
int statue_grid_cell(float v, float world_size);
// Lists statue i in every cell its shape's bounding circle touches; a statue
// without a shape is not listed.
void statue_grid_insert(int i);
// Empties all cells and inserts every statue in index order.
void statue_grid_rebuild();
