/*
 * Keeps coarse textures of the ground's shading and records which cached ground images no longer
 * match it. Building cuts the sample grid into overlapping pieces and uploads each one. Later
 * changes either stamp blocks and ring squares at once (render method 1) or set a dirty bit per
 * piece, which the upload step works off a few at a time. Building and uploading both compose
 * their images in the terrain's scratch buffer, so its contents last only until the next image.
 */
#include "track/groundtex_cache.h"

#include <GL/gl.h>

#include <cstdlib>
#include <cstring>

#include "core/texture.h"
#include "platform/log.h"

#include "track/terrain_mesh.h"

void (*groundtex_composer)(terrain *t, texture_id texture, int cx, int cz, int n) = nullptr;

static const int low_detail_piece = 448; // samples per low-detail texture, plus margins
static const int low_detail_margin = 32;
static const int low_detail_max = 512;

static inline int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Needs at least 6 levels, since a smaller value would make the shift negative. 6 levels give 1
// block per side, 10 give 16.
static int block_side(const terrain *t) { return 1 << (t->levels - 6); }

// A stamp of 0 means clean. Only clean entries are written, so an entry that is already stale
// keeps the frame in which it first became so.
void groundtex_stamp_region(terrain *t, int x0, int z0, int x1, int z1) {
  if (!t->block_stamps)
    return;
  int B = block_side(t);
  // Blocks are 128 samples wide: samples 100 to 300 touch blocks 0 to 2. The clamp makes a
  // rectangle beyond the grid stamp the edge blocks.
  for (int bz = clampi(z0 >> 7, 0, B - 1); bz <= clampi(z1 >> 7, 0, B - 1); bz++)
    for (int bx = clampi(x0 >> 7, 0, B - 1); bx <= clampi(x1 >> 7, 0, B - 1); bx++)
      if (t->block_stamps[bz * B + bx] == 0)
        t->block_stamps[bz * B + bx] = t->frame_counter;
  int L = t->levels;
  for (int l = ground_texture_reduction < 0 ? 0 : ground_texture_reduction; l <= 5; l++) {
    int wx = terrain_ring_first(L, l, t->camera_cell[0]), wz = terrain_ring_first(L, l, t->camera_cell[1]);
    int side = 2 << l;
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++) {
        int sx0 = (wx + c) * side, sz0 = (wz + r) * side;
        if (sx0 > x1 || sx0 + side < x0 || sz0 > z1 || sz0 + side < z0)
          continue;
        if (t->ring_stamps[l][r][c] == 0)
          t->ring_stamps[l][r][c] = t->frame_counter;
      }
  }
}

// The Kx x Kz image of low-detail texture (tz, tx) in the scratch.
static void low_detail_image(terrain *t, int tx, int tz, int *kx, int *kz) {
  int n = t->samples;
  // Smallest power of two that holds the remaining samples and both margins, capped at 512. With
  // 1025 samples, the piece at 0 needs 1088 and gets 512; the piece at 896 needs 192 and gets 256.
  auto side = [n](int first) {
    int need = (n - 1) - first + 2 * low_detail_margin, k = 1;
    while (k < need && k < low_detail_max)
      k *= 2;
    return k;
  };
  *kx = side(tx * low_detail_piece);
  *kz = side(tz * low_detail_piece);
  uint8_t *out = t->scratch;
  for (int j = 0; j < *kz; j++) {
    // The image starts 32 samples before its piece, and positions outside the grid repeat the edge
    // sample. Rows are packed without padding, so the scratch must hold up to 512 * 512 * 3 bytes.
    int row = clampi(tz * low_detail_piece - low_detail_margin + j, 0, n - 1);
    for (int i = 0; i < *kx; i++) {
      int col = clampi(tx * low_detail_piece - low_detail_margin + i, 0, n - 1);
      memcpy(out, t->shading + 3 * (row * n + col), 3);
      out += 3;
    }
  }
}

void groundtex_build_low_detail(terrain *t) {
  int n = t->samples;
  // A piece is 7 * 64 = 448 samples, and the division rounds up: 1025 samples give (16 + 6) / 7 =
  // 3 pieces per side.
  int Z = ((n - 1) / 64 + 6) / 7;
  t->low_detail_count = Z;
  t->low_detail_textures = (texture_id *)calloc(Z * Z, sizeof(texture_id));
  t->low_detail_dirty = (uint8_t *)calloc((Z * Z + 7) / 8, 1);
  int kx = 0, kz = 0;
  for (int tz = 0; tz < Z; tz++)
    for (int tx = 0; tx < Z; tx++) {
      low_detail_image(t, tx, tz, &kx, &kz);
      t->low_detail_textures[tz * Z + tx] = texture_gl_ready() ? texture_upload_level0(t->scratch, kx, kz, 3) : 0;
    }
  low_detail_image(t, Z - 1, 0, &kx, &kz);
  t->low_detail_texel = 1.0f / (float)kx;
  t->low_detail_cursor = 0;
  if (terrain_settings.debug_level >= 1)
    ravn_log("%dx%d low detail textures needed for %dx%d field\n", Z, Z, n, n);
}

void groundtex_dirty_region(terrain *t, int x0, int z0, int x1, int z1) {
  if (t->render_method == 1) {
    groundtex_stamp_region(t, x0, z0, x1, z1);
    return;
  }
  int Z = t->low_detail_count;
  if (!t->low_detail_dirty || Z <= 0)
    return;
  for (int tz = clampi(z0 / low_detail_piece, 0, Z - 1); tz <= clampi(z1 / low_detail_piece, 0, Z - 1); tz++)
    for (int tx = clampi(x0 / low_detail_piece, 0, Z - 1); tx <= clampi(x1 / low_detail_piece, 0, Z - 1); tx++)
      t->low_detail_dirty[(tz * Z + tx) >> 3] |= (uint8_t)(1 << ((tz * Z + tx) & 7));
}

void groundtex_upload_low_detail(terrain *t, int count) {
  int Z = t->low_detail_count;
  if (t->render_method == 1 || !t->low_detail_dirty || Z <= 0)
    return;
  int uploads = 0;
  // The cursor outlives the call, so the next call goes on where this one stopped and no dirty
  // piece is starved. One full round at most is examined, even when fewer than count pieces are
  // dirty.
  for (int examined = 0; examined < Z * Z && uploads < count; examined++) {
    int i = t->low_detail_cursor;
    t->low_detail_cursor = i + 1 == Z * Z ? 0 : i + 1;
    if (!(t->low_detail_dirty[i >> 3] >> (i & 7) & 1))
      continue;
    t->low_detail_dirty[i >> 3] &= (uint8_t)~(1 << (i & 7));
    int tz = i / Z, tx = i % Z;
    int x0 = tx * low_detail_piece, z0 = tz * low_detail_piece;
    // Outside render method 1 the stamps are set here, when the new image is made, and not when
    // the samples changed.
    groundtex_stamp_region(t, x0, z0, x0 + low_detail_piece, z0 + low_detail_piece);
    int kx, kz;
    low_detail_image(t, tx, tz, &kx, &kz);
    uploads++;
    if (!texture_gl_ready())
      continue;
    glBindTexture(GL_TEXTURE_2D, t->low_detail_textures[i]);
    // Replaces texels in place and cannot resize, so kx and kz must match the size used at
    // building. They do as long as the sample count is unchanged.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kx, kz, GL_RGB, GL_UNSIGNED_BYTE, t->scratch);
  }
  if (texture_gl_ready())
    glBindTexture(GL_TEXTURE_2D, 0);
}
