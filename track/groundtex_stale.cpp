/*
 * Marks ground images stale after samples change, without making any graphics calls. A changed
 * rectangle takes one of two paths: render method 1 stamps the blocks and ring squares it touches,
 * and other methods set dirty bits for the low-detail pieces. Both kinds of mark stay on the
 * terrain record.
 */
#include "track/groundtex_stale.h"

#include "track/terrain_mesh.h"

static inline int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void groundtex_stamp_region(terrain *t, int x0, int z0, int x1, int z1) {
  if (!t->block_stamps)
    return;
  int B = 1 << (t->levels - 6);
  for (int bz = clampi(z0 >> 7, 0, B - 1); bz <= clampi(z1 >> 7, 0, B - 1); bz++)
    for (int bx = clampi(x0 >> 7, 0, B - 1); bx <= clampi(x1 >> 7, 0, B - 1); bx++)
      if (t->block_stamps[bz * B + bx] == 0)
        t->block_stamps[bz * B + bx] = t->frame_counter;
  int L = t->levels;
  for (int l = ground_texture_reduction < 0 ? 0 : ground_texture_reduction; l <= 5; l++) {
    int wx = terrain_ring_first(L, l, t->camera_cell[0]), wz = terrain_ring_first(L, l, t->camera_cell[1]);
    int side = 2 << l;
    // Each level has a 4 x 4 window of squares placed from the camera cell, with sides from 2
    // samples at level 0 to 64 at level 5.
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++) {
        int sx0 = (wx + c) * side, sz0 = (wz + r) * side;
        // The comparisons are strict, so a square that only shares an edge with the rectangle is
        // stamped too.
        if (sx0 > x1 || sx0 + side < x0 || sz0 > z1 || sz0 + side < z0)
          continue;
        if (t->ring_stamps[l][r][c] == 0)
          t->ring_stamps[l][r][c] = t->frame_counter;
      }
  }
}

void groundtex_dirty_region(terrain *t, int x0, int z0, int x1, int z1) {
  if (t->render_method == 1) {
    groundtex_stamp_region(t, x0, z0, x1, z1);
    return;
  }
  int Z = t->low_detail_count;
  if (!t->low_detail_dirty || Z <= 0)
    return;
  const int piece = GROUNDTEX_LOW_DETAIL_PIECE;
  for (int tz = clampi(z0 / piece, 0, Z - 1); tz <= clampi(z1 / piece, 0, Z - 1); tz++)
    for (int tx = clampi(x0 / piece, 0, Z - 1); tx <= clampi(x1 / piece, 0, Z - 1); tx++)
      t->low_detail_dirty[(tz * Z + tx) >> 3] |= (uint8_t)(1 << ((tz * Z + tx) & 7));
}
