/*
 * Keeps the ground's textures current around a moving camera: six rings of 4 x 4 squares, finest
 * first, fixed blocks of 64 cells over the whole field, and coarse low-detail images copied
 * straight from the shading. Rings and blocks start as placeholders from
 * groundtex_create_textures, and groundtex_update_cache then has them composed through
 * groundtex_composer. Stamps drive that work: -1 marks a block not yet composed, 0 nothing
 * pending, and a positive value a stale texture, smaller meaning older. A compose may remake all
 * the textures, so state is marked before the call and arrays are read again from the terrain
 * after it.
 */
#include "render/groundtex_cache.h"

#include <GL/gl.h>

#include <cstdlib>
#include <cstring>

#include "core/gl_caps.h"
#include "core/maths.h"
#include "core/memory.h"
#include "core/mip_chain.h"
#include "core/texture.h"
#include "core/texture_upload.h"
#include "platform/log.h"

#include "render/groundtex_compose.h"
#include "track/groundtex_stale.h"
#include "track/terrain_mesh.h"

// Ring squares and blocks are all composed through this pointer; cx, cz and n are the corner and
// side in field cells.
void (*groundtex_composer)(terrain *t, texture_id texture, int cx, int cz, int n) = groundtex_render_texture;

static const int low_detail_piece = GROUNDTEX_LOW_DETAIL_PIECE;
static const int low_detail_margin = GROUNDTEX_LOW_DETAIL_MARGIN;
static const int low_detail_max = GROUNDTEX_LOW_DETAIL_MAX;

// Blocks of 64 cells along one side: 8 levels give 4. Needs at least 6 levels, or the shift count
// is negative.
static int block_side(const terrain *t) { return 1 << (t->levels - 6); }

// The Kx x Kz image of low-detail texture (tz, tx) in the scratch.
static void low_detail_image(terrain *t, int tx, int tz, int *kx, int *kz) {
  int n = t->samples;
  // The side doubles until it covers what is left of the field plus a margin at both ends, or
  // reaches the maximum. It depends only on the field size and the tile, so a later upload matches
  // the size first allocated.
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
    // Margin texels beyond the field repeat its edge samples.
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
  // One texture per 7 blocks of 64 intervals, rounded up: 1025 samples make 16 blocks and (16 + 6)
  // / 7 = 3 textures a side.
  int Z = ((n - 1) / 64 + 6) / 7;
  t->low_detail_count = Z;
  t->low_detail_textures = (texture_id *)xmalloc(sizeof(texture_id) * Z * Z);
  memset(t->low_detail_textures, 0, sizeof(texture_id) * Z * Z);
  // One bit per texture, rounded up to bytes: 9 textures take 2. All start clear because the loop
  // below uploads current images.
  t->low_detail_dirty = (uint8_t *)xmalloc((Z * Z + 7) / 8);
  memset(t->low_detail_dirty, 0, (Z * Z + 7) / 8);
  int kx = 0, kz = 0;
  for (int tz = 0; tz < Z; tz++)
    for (int tx = 0; tx < Z; tx++) {
      low_detail_image(t, tx, tz, &kx, &kz);
      t->low_detail_textures[tz * Z + tx] = texture_gl_ready() ? texture_upload_level0(t->scratch, kx, kz, 3) : 0;
    }
  // Composed again only for its width, whose reciprocal is the size of one texel in texture
  // coordinates.
  low_detail_image(t, Z - 1, 0, &kx, &kz);
  t->low_detail_texel = 1.0f / (float)kx;
  t->low_detail_cursor = 0;
  if (terrain_settings.debug_level >= 1)
    ravn_log("%dx%d low detail textures needed for %dx%d field\n", Z, Z, n, n);
}

void groundtex_upload_low_detail(terrain *t, int count) {
  int Z = t->low_detail_count;
  if (t->render_method == 1 || !t->low_detail_dirty || Z <= 0)
    return;
  int uploads = 0;
  // The cursor persists between calls, so a small count still reaches every texture in turn. The
  // examined limit ends the search after one full round when few are dirty.
  for (int examined = 0; examined < Z * Z && uploads < count; examined++) {
    int i = t->low_detail_cursor;
    t->low_detail_cursor = i + 1 == Z * Z ? 0 : i + 1;
    // Texture 13 is bit 5 of byte 1.
    if (!(t->low_detail_dirty[i >> 3] >> (i & 7) & 1))
      continue;
    t->low_detail_dirty[i >> 3] &= (uint8_t)~(1 << (i & 7));
    int tz = i / Z, tx = i % Z;
    int x0 = tx * low_detail_piece, z0 = tz * low_detail_piece;
    // The region is the tile without its margins.
    groundtex_stamp_region(t, x0, z0, x0 + low_detail_piece, z0 + low_detail_piece);
    int kx, kz;
    low_detail_image(t, tx, tz, &kx, &kz);
    uploads++;
    if (!texture_gl_ready())
      continue;
    glBindTexture(GL_TEXTURE_2D, t->low_detail_textures[i]);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kx, kz, GL_RGB, GL_UNSIGNED_BYTE, t->scratch);
  }
  if (texture_gl_ready())
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Placeholders, creation and deletion ----------------------------------------

// Ground textures of one track may take this much texture memory; a larger
// Ground Texture Resolution is lowered to fit (Rabbit Hill: 160 textures).
static const long long ground_texture_budget = 256LL << 20;

texture_id groundtex_make_placeholder(terrain *t, int period, int brightness) {
  if (!texture_gl_ready())
    return 0;
  int D = t->texture_dim;
  uint8_t *chain = mip_chain_new(D, D, 3);
  for (int i = 0; i < D; i++)
    for (int j = 0; j < D; j++) {
      // Squares of period texels alternate between black and the brightness; brightness 0 makes
      // the whole image black.
      uint8_t v = (((i / period) ^ (j / period)) & 1) ? (uint8_t)(255 * brightness / 255) : 0;
      memset(chain + 3 * (i * D + j), v, 3);
    }
  image_build_mips_rgb(chain, D, D);
  texture_id name = texture_upload_clamped(chain, D, D, 3);
  free(chain);
  if (!name)
    return 0;
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  if (t->render_method == 3) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    gl_fn.glGenerateMipmapEXT(GL_TEXTURE_2D);
  } else if (t->render_method == 2) {
    // With this parameter the driver rebuilds the smaller levels whenever level 0 changes. Without
    // it the filter stays GL_NEAREST, which samples level 0 alone, so outdated smaller levels do
    // not show.
    if (gl_caps.has_generate_mipmap) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
      glTexParameterf(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 1.0f);
    }
  } else {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  return name;
}

// The largest power of two up to D whose ground textures fit the budget.
static int fitting_texture_dim(const terrain *t, int D) {
  // 96 is 6 rings of 16 squares. The estimate takes 4 bytes a texel and leaves out the smaller mip
  // levels. With 160 textures, 512 needs 160 MiB and fits, 1024 needs 640 MiB, so a request for
  // 1024 returns 512. The result is at least 32, even for a smaller D.
  long long count = 96 + (long long)block_side(t) * block_side(t);
  int fit = 32;
  while (fit * 2 <= D && count * 4 * (long long)(fit * 2) * (fit * 2) <= ground_texture_budget)
    fit *= 2;
  return fit;
}

// Overwrites the ring names and frees the block arrays without deleting their GL textures, so
// existing textures must go through groundtex_delete_textures first.
void groundtex_create_textures(terrain *t) {
  int D = fitting_texture_dim(t, t->texture_dim);
  if (D != t->texture_dim)
    ravn_log("Ground texture size lowered from %d to %d to fit %lld MiB of texture memory\n", t->texture_dim, D,
             ground_texture_budget >> 20);
  // Set before any placeholder is made, since each reads its size from here.
  t->texture_dim = D;
  // From the finest ring to the coarsest the checks shrink from 64 to 2 texels and the brightness
  // falls from 255 to 42.
  for (int l = 0; l < 6; l++)
    for (auto &row : t->ring_textures[l])
      for (texture_id &name : row)
        name = groundtex_make_placeholder(t, 64 >> l, (6 - l) * 255 / 6);
  int B = block_side(t);
  free(t->block_textures);
  free(t->block_stamps);
  t->block_textures = (texture_id *)xmalloc(sizeof(texture_id) * B * B);
  memset(t->block_textures, 0, sizeof(texture_id) * B * B);
  t->block_stamps = (int32_t *)xmalloc(sizeof(int32_t) * B * B);
  for (int i = 0; i < B * B; i++) {
    t->block_textures[i] = groundtex_make_placeholder(t, 16, 0);
    // Makes the next cache update compose the block.
    t->block_stamps[i] = -1;
  }
  memset(t->ring_rendered, 0, sizeof t->ring_rendered);
  memset(t->ring_stamps, 0, sizeof t->ring_stamps);
}

static void delete_names(const texture_id *names, int count) {
  for (int i = 0; i < count; i++)
    if (names[i])
      glDeleteTextures(1, &names[i]);
}

void groundtex_delete_textures(terrain *t) {
  if (!texture_gl_ready())
    return;
  // The 6 x 4 x 4 names lie contiguous in memory, so they are walked as one list of 96.
  delete_names(&t->ring_textures[0][0][0], 96);
  if (t->block_textures)
    delete_names(t->block_textures, block_side(t) * block_side(t));
  if (t->low_detail_textures)
    delete_names(t->low_detail_textures, t->low_detail_count * t->low_detail_count);
  memset(t->ring_textures, 0, sizeof t->ring_textures);
}

void groundtex_remake_textures(terrain *t, int D) {
  groundtex_delete_textures(t);
  t->texture_dim = D;
  groundtex_create_textures(t);
  // Marks the camera cell as unknown, so the next update treats every ring as moved and keeps none
  // of its squares.
  t->camera_cell[0] = -1000000;
}

// Returns 0 when framebuffer objects are unavailable.
unsigned groundtex_create_framebuffer() {
  if (!gl_caps.has_framebuffer_object || !gl_fn.glGenFramebuffersEXT)
    return 0;
  GLuint name = 0;
  gl_fn.glGenFramebuffersEXT(1, &name);
  return name;
}

void groundtex_delete_framebuffer(unsigned name) {
  GLuint n = name;
  if (gl_fn.glDeleteFramebuffersEXT)
    gl_fn.glDeleteFramebuffersEXT(1, &n);
}

// The cache update ----------------------------------------------------------

static int x1270_known = 0;

// Makes the next cache update examine the renderer string again, as a new GL context may have
// another one.
void groundtex_reset() { x1270_known = 0; }

// Rings finer than this are not composed: a reduction of 2 skips rings 0 and 1, and a negative one
// skips none.
static int ring_first_level(void) { return ground_texture_reduction < 0 ? 0 : ground_texture_reduction; }

// The remainder of a negative number is negative in C++, so -1 has to be brought to 3.
static int mod4(int v) { return ((v % 4) + 4) % 4; }

// Blocks never composed are all done in one call; after that a call composes at most one texture,
// which spreads the cost of camera movement and stale ground over frames.
void groundtex_update_cache(terrain *t) {
  if (!t->block_stamps)
    return;
  if (!x1270_known) {
    x1270_known = 1;
    groundtex_x1270 = gl_caps.renderer && strstr(gl_caps.renderer, "ATI Radeon X1270") ? 1 : 0;
    if (groundtex_x1270)
      ravn_log("Working around ATI Radeon X1270 bug\n");
  }
  int L = t->levels, B = block_side(t);
  // The old ring corners must be taken before camera_cell is overwritten below, as their
  // difference tells how far each ring moved.
  int old_x[6], old_z[6];
  for (int l = 0; l < 6; l++) {
    bool never = t->camera_cell[0] < -999999;
    old_x[l] = never ? -1000000 : terrain_ring_first(L, l, t->camera_cell[0]);
    old_z[l] = never ? -1000000 : terrain_ring_first(L, l, t->camera_cell[1]);
  }
  for (int bz = 0; bz < B; bz++)
    for (int bx = 0; bx < B; bx++)
      if (t->block_stamps[bz * B + bx] == -1) {
        // Marked before composing: a compose that remakes the textures (the
        // framebuffer fallback) leaves this block pending in the new set.
        t->block_stamps[bz * B + bx] = 0;
        groundtex_composer(t, t->block_textures[bz * B + bx], 64 * bx, 64 * bz, 64);
      }
  t->groundtex_quads = 0;
  t->camera_cell[0] = terrain_camera_cell(t->camera_position[0], t->spacing);
  t->camera_cell[1] = terrain_camera_cell(t->camera_position[2], t->spacing);

  int wx[6], wz[6];
  for (int l = 5; l >= 0; l--) {
    wx[l] = terrain_ring_first(L, l, t->camera_cell[0]);
    wz[l] = terrain_ring_first(L, l, t->camera_cell[1]);
    int dx = wx[l] - old_x[l], dz = wz[l] - old_z[l];
    if (!dx && !dz)
      continue;
    texture_id names[4][4];
    int rendered[4][4], stamps[4][4];
    memcpy(names, t->ring_textures[l], sizeof names);
    memcpy(rendered, t->ring_rendered[l], sizeof rendered);
    memcpy(stamps, t->ring_stamps[l], sizeof stamps);
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++) {
        // Names rotate instead of being remade. With dx 1, column 0 takes over column 1 with its
        // state, while column 3 gets the texture that left at column 0 and is marked as not
        // rendered. Each name is used exactly once, so none is lost.
        t->ring_textures[l][r][c] = names[mod4(r + dz)][mod4(c + dx)];
        bool kept = r + dz >= 0 && r + dz < 4 && c + dx >= 0 && c + dx < 4;
        t->ring_rendered[l][r][c] = kept ? rendered[r + dz][c + dx] : 0;
        t->ring_stamps[l][r][c] = kept ? stamps[r + dz][c + dx] : 0;
      }
  }

  // Missing squares first, coarse rings before fine ones.
  for (int l = 5; l >= ring_first_level(); l--)
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++)
        if (!t->ring_rendered[l][r][c]) {
          // Marked before composing: if the compose remakes the textures, this flag is cleared
          // again and the square stays pending.
          t->ring_rendered[l][r][c] = 1;
          t->ring_stamps[l][r][c] = 0;
          // Ring l counts in squares of 2^l cells: in ring 3, wx 10 and column 2 start at cell 96
          // and span 8 cells.
          groundtex_composer(t, t->ring_textures[l][r][c], (wx[l] + c) << l, (wz[l] + r) << l, 1 << l);
          return;
        }

  // Otherwise the texture stale the longest; ties go to the first found.
  int32_t *best = nullptr;
  // Level 6 stands for the blocks, one past the last ring.
  int best_level = -1, best_r = 0, best_c = 0;
  for (int l = ring_first_level(); l <= 5; l++)
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++) {
        int32_t *s = &t->ring_stamps[l][r][c];
        if (*s > 0 && (!best || *s < *best))
          best = s, best_level = l, best_r = r, best_c = c;
      }
  for (int i = 0; i < B * B; i++) {
    int32_t *s = &t->block_stamps[i];
    if (*s > 0 && (!best || *s < *best))
      best = s, best_level = 6, best_r = i / B, best_c = i % B;
  }
  if (!best)
    return;
  *best = 0;
  // The stamp is cleared before composing because a remake inside the compose frees block_stamps,
  // after which best may point to freed memory.
  if (best_level == 6) {
    groundtex_composer(t, t->block_textures[best_r * B + best_c], 64 * best_c, 64 * best_r, 64);
  } else {
    int l = best_level;
    t->ring_rendered[l][best_r][best_c] = 1;
    groundtex_composer(t, t->ring_textures[l][best_r][best_c], (wx[l] + best_c) << l, (wz[l] + best_r) << l,
                       1 << l);
  }
}
