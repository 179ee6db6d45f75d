/*
 * Appends statue indices to the grid cells their bounding circles reach. An insert does not look
 * for an earlier entry, so listing a statue afresh needs the rebuild, which empties the cells
 * first.
 */
#include "track/statue_grid.h"

#include <cmath>

int statue_grid_cell(float v, float world_size) {
  // The band from 1/8 to 7/8 of the world spreads over 0..8: v = 600 of 1000 gives 0.475 * 4/3 * 8
  // = 5.07, cell 5.
  float c = std::floor((v / world_size - 0.125f) * (4.0f / 3.0f) * 8.0f);
  // Far outside (or not a number) goes to the edge cells too.
  if (!(c >= 0))
    return 0;
  return c > 7 ? 7 : (int)c;
}

void statue_grid_insert(int i) {
  track_object_lists &o = track_objects;
  const statue *s = dyn_array_item<statue>(&o.statues, i);
  if (!s || !s->shape)
    return;
  float r = shape_get_radius(s->shape), w = terrain_instance()->world_size;
  int c0 = statue_grid_cell(s->x - r, w), c1 = statue_grid_cell(s->x + r, w);
  int r0 = statue_grid_cell(s->z - r, w), r1 = statue_grid_cell(s->z + r, w);
  int32_t index = i;
  for (int row = r0; row <= r1; row++)
    for (int column = c0; column <= c1; column++)
      dyn_array_append(&o.statue_grid[row][column], &index);
}

void statue_grid_rebuild() {
  track_object_lists &o = track_objects;
  for (auto &row : o.statue_grid)
    for (dyn_array &cell : row)
      cell.count = 0;
  for (int i = 0; i < o.statues.count; i++)
    statue_grid_insert(i);
}
