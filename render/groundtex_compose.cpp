/*
 * Composes one ground texture for a square of n x n tile cells in three layers: tile images,
 * decals blended over them, then shading that darkens or brightens the result.
 * groundtex_render_texture picks the path by the terrain's method. The software path fills the
 * terrain's scratch buffer, builds the smaller levels behind it and uploads them; the hardware
 * paths draw the same layers with OpenGL and copy or render them into the texture. Software decals
 * pass from corners to a quadrilateral fill to one span routine per row. If the framebuffer object
 * is refused, the terrain is switched to the software path and its textures are made anew.
 */
#include "render/groundtex_compose.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstring>

#include "core/cpu.h"
#include "core/gl_caps.h"
#include "core/maths.h"
#include "core/message_ring.h"
#include "core/mip_chain.h"
#include "core/texture.h"
#include "core/texture_upload.h"
#include "platform/log.h"
#include "track/decals.h"
#include "render/groundtex_cache.h"

int groundtex_x1270 = 0;

// Only the inner seven eighths of a tile image are used, so that filtering
// never reaches the neighbouring tile's edge in the image.
static const float tile_margin = 0.0625f, tile_inner = 0.875f;
// The hardware methods split decals larger than this (feet) on the X1270.
static const float x1270_decal_piece = 256;

// Span routines -------------------------------------------------------------

static inline void blend_plain(uint8_t *d, const int v[4]) {
  // Alpha 255 and 0 are handled apart, so that an opaque texel is copied exactly and a clear one
  // leaves the pixel alone. In between, 200 at alpha 128 over 100 gives (200 * 128 + 100 * 127) /
  // 255 = 150.
  int a = v[3];
  if (a == 255) {
    d[0] = (uint8_t)v[0], d[1] = (uint8_t)v[1], d[2] = (uint8_t)v[2];
  } else if (a != 0) {
    for (int c = 0; c < 3; c++)
      d[c] = (uint8_t)((v[c] * a + d[c] * (255 - a)) / 255);
  }
}

// Values and alpha widened to 16 bits (v * 257); products keep their high half.
static inline void blend_wide(uint8_t *d, const uint32_t v[4]) {
  // The shift by 8 undoes the widening, since (v * 257) >> 8 is v again.
  uint32_t a = v[3] >> 8, inv = 255 - a;
  for (int c = 0; c < 3; c++) {
    // The largest product, 65535 * 65535, still fits 32 unsigned bits.
    uint32_t src = (v[c] * (a * 257)) >> 16, dst = ((uint32_t)d[c] * 257 * (inv * 257)) >> 16;
    // Keeping the high half loses at most one from each product, which the shift by 8 absorbs at
    // both ends of alpha. At alpha 0 a pixel of 100 gives 25699 >> 8 = 100, unchanged.
    uint32_t r = (src + dst) >> 8;
    d[c] = (uint8_t)(r > 255 ? 255 : r);
  }
}

// Positions outside the image repeat its border texels. In an image four texels wide, position
// 5.25 gives column 5, limited to 3.
static inline const uint8_t *nearest_texel(const uint8_t *src, int w, int h, long long s, long long t) {
  long long u = s >> 16, v = t >> 16;
  u = u < 0 ? 0 : u > w - 1 ? w - 1 : u;
  v = v < 0 ? 0 : v > h - 1 ? h - 1 : v;
  return src + 4 * (v * w + u);
}

void groundtex_blend_span(uint8_t *dst, int count, const uint8_t *src, int w, int h, int s, int t, int ds, int dt) {
  // The running position is 64 bits wide because the start may already be at the limit of an int,
  // where adding a step would overflow.
  long long ls = s, lt = t;
  for (int k = 0; k < count; k++, dst += 3, ls += ds, lt += dt) {
    const uint8_t *p = nearest_texel(src, w, h, ls, lt);
    int v[4] = {p[0], p[1], p[2], p[3]};
    blend_plain(dst, v);
  }
}

void groundtex_blend_span_mmx(uint8_t *dst, int count, const uint8_t *src, int w, int h, int s, int t, int ds,
                              int dt) {
  long long ls = s, lt = t;
  for (int k = 0; k < count; k++, dst += 3, ls += ds, lt += dt) {
    const uint8_t *p = nearest_texel(src, w, h, ls, lt);
    // 255 * 257 is 65535, so the widened values span the full 16-bit range.
    uint32_t v[4] = {p[0] * 257u, p[1] * 257u, p[2] * 257u, p[3] * 257u};
    blend_wide(dst, v);
  }
}

// The four texels round a position and the next column and row, kept inside
// the image.
struct bilinear_cell {
  // The first digit is the step in columns and the second the step in rows: p10 is the texel to
  // the right, p01 the one in the next row.
  const uint8_t *p00, *p10, *p01, *p11;
};

// i and j must already lie inside the image; only the next column and row are limited here. At the
// last column or row, or in an image one texel wide, the neighbour is the texel itself.
static inline bilinear_cell cell_at(const uint8_t *src, int w, int h, long long i, long long j) {
  long long i1 = i + 1 < w ? i + 1 : w - 1, j1 = j + 1 < h ? j + 1 : h - 1;
  return {src + 4 * (j * w + i), src + 4 * (j * w + i1), src + 4 * (j1 * w + i), src + 4 * (j1 * w + i1)};
}

void groundtex_blend_span_bilinear(uint8_t *dst, int count, const uint8_t *src, int w, int h, int s, int t, int ds,
                                   int dt) {
  // Texel centres lie at half positions, so half a texel (32768) is taken off first. Position 1.5
  // then becomes 1.0 and takes its colour from texel 1 alone.
  long long ls = (long long)s - 32768, lt = (long long)t - 32768;
  // The limit is one step short of the last texel, so that the next column exists. For w = 4 it is
  // 767: column 2 with fraction 255. An image one texel wide would give -1, which the next line
  // raises to 0.
  long long mmax = 256LL * w - 257, nmax = 256LL * h - 257;
  mmax = mmax < 0 ? 0 : mmax, nmax = nmax < 0 ? 0 : nmax;
  for (int k = 0; k < count; k++, dst += 3, ls += ds, lt += dt) {
    long long m = ls >> 8, n = lt >> 8;
    m = m < 0 ? 0 : m > mmax ? mmax : m;
    n = n < 0 ? 0 : n > nmax ? nmax : n;
    int fx = (int)(m & 255), fz = (int)(n & 255);
    bilinear_cell q = cell_at(src, w, h, m >> 8, n >> 8);
    // The four weights add up to 65536, which the shift by 16 takes out again. With fx = 64 and fz
    // = 0 they are 49152, 16384, 0 and 0, three quarters to one quarter.
    int w00 = (256 - fx) * (256 - fz), w10 = fx * (256 - fz), w01 = (256 - fx) * fz, w11 = fx * fz;
    int v[4];
    for (int c = 0; c < 4; c++)
      v[c] = (w00 * q.p00[c] + w10 * q.p10[c] + w01 * q.p01[c] + w11 * q.p11[c]) >> 16;
    blend_plain(dst, v);
  }
}

void groundtex_blend_span_bilinear_mmx(uint8_t *dst, int count, const uint8_t *src, int w, int h, int s, int t,
                                       int ds, int dt) {
  long long ls = (long long)s - 32768, lt = (long long)t - 32768;
  // This is the same limit as in the plain span, held in 16.16: for w = 4 it is 196607, just below
  // column 3.
  long long smax = ((long long)w << 16) - 65537, tmax = ((long long)h << 16) - 65537;
  smax = smax < 0 ? 0 : smax, tmax = tmax < 0 ? 0 : tmax;
  for (int k = 0; k < count; k++, dst += 3, ls += ds, lt += dt) {
    long long cs = ls < 0 ? 0 : ls > smax ? smax : ls, ct = lt < 0 ? 0 : lt > tmax ? tmax : lt;
    // The top byte of each 16-bit fraction weighs the texels, as the plain
    // span does, so that the two differ only in the blend's rounding.
    uint32_t fx = (uint32_t)(cs & 0xffff) >> 8, fz = (uint32_t)(ct & 0xffff) >> 8;
    bilinear_cell q = cell_at(src, w, h, cs >> 16, ct >> 16);
    uint32_t w00 = (256 - fx) * (256 - fz), w10 = fx * (256 - fz), w01 = (256 - fx) * fz, w11 = fx * fz;
    uint32_t v[4];
    for (int c = 0; c < 4; c++)
      v[c] = ((w00 * q.p00[c] + w10 * q.p10[c] + w01 * q.p01[c] + w11 * q.p11[c]) >> 16) * 257;
    blend_wide(dst, v);
  }
}

// Bilinear weights of the shading at 16.16 position (px, pz), limited so the
// next sample always exists (and, for squares reaching past the grid, at
// least the first).
struct shade_sample {
  // Each pointer is to the three colour bytes of one sample, named as in bilinear_cell. The
  // weights add up to 65536.
  const uint8_t *s00, *s10, *s01, *s11;
  int w00, w10, w01, w11;
};

static inline shade_sample shade_at(const uint8_t *shading, int N, long long px, long long pz) {
  // N must be at least 2, as the next sample in both directions is read without a further check.
  // For N = 4 the limit is 767, which is sample 2 with fraction 255.
  long long top = 256LL * N - 257;
  long long m = px >> 8, n = pz >> 8;
  m = m < 0 ? 0 : m > top ? top : m;
  n = n < 0 ? 0 : n > top ? top : n;
  int fx = (int)(m & 255), fz = (int)(n & 255);
  const uint8_t *p = shading + 3 * ((n >> 8) * N + (m >> 8));
  return {p, p + 3, p + 3 * N, p + 3 * N + 3,
          (256 - fx) * (256 - fz), fx * (256 - fz), (256 - fx) * fz, fx * fz};
}

void groundtex_shade_span(uint8_t *row, int count, const uint8_t *shading, int N, int px, int pz, int step) {
  // The row position pz is the same for the whole span; only x moves, in 64 bits so that a long
  // row cannot overflow it.
  long long x = px;
  for (int k = 0; k < count; k++, row += 3, x += step) {
    shade_sample q = shade_at(shading, N, x, pz);
    for (int c = 0; c < 3; c++) {
      // The weights add a factor of 65536, and the shift by 23 removes that and a further 128. A
      // shading of 128 therefore leaves the pixel as it is, and 192 turns 100 into 150. Above 128
      // the result can pass 255 and is limited.
      uint64_t sum = (uint64_t)(q.w00 * q.s00[c] + q.w10 * q.s10[c] + q.w01 * q.s01[c] + q.w11 * q.s11[c]);
      uint64_t v = (row[c] * sum) >> 23;
      row[c] = (uint8_t)(v > 255 ? 255 : v);
    }
  }
}

void groundtex_shade_span_mmx(uint8_t *row, int count, const uint8_t *shading, int N, int px, int pz, int step) {
  long long x = px;
  for (int k = 0; k < count; k++, row += 3, x += step) {
    shade_sample q = shade_at(shading, N, x, pz);
    for (int c = 0; c < 3; c++) {
      // Dropping the low 8 bits leaves the light at 65280 or less, so its product with a widened
      // pixel fits 32 bits. For pixel 100 and shading 192 the light is 49152, the high half 19275,
      // and the shift by 7 gives 150, as in the plain form.
      uint32_t light = (uint32_t)(q.w00 * q.s00[c] + q.w10 * q.s10[c] + q.w01 * q.s01[c] + q.w11 * q.s11[c]) >> 8;
      uint32_t v = (((uint32_t)row[c] * 257 * light) >> 16) >> 7;
      row[c] = (uint8_t)(v > 255 ? 255 : v);
    }
  }
}

// Quadrilateral fill -------------------------------------------------------

static int fixed_16(double v) {
  // The value is limited before the cast, because converting a double outside the range of int is
  // undefined. The negated comparison also catches NaN, which becomes the lowest value.
  v = std::trunc(v * 65536);
  const double big = 2147483647.0;
  return !(v > -big) ? -2147483647 : v > big ? 2147483647 : (int)v;
}

void groundtex_raster_quad(uint8_t *image, int D, const uint8_t *src, int w, int h, groundtex_point T,
                           groundtex_point Lc, groundtex_point B, groundtex_point R, groundtex_point O,
                           groundtex_point gx, groundtex_point gy) {
  // A row belongs to the quad when its centre lies below the top corner and not below the bottom
  // one. From 2 to 5 that is rows 2 to 4. A centre exactly on an edge shared by two quads goes to
  // the upper one only, so no row is blended twice.
  float fy0 = std::floor(T.y - 0.5f) + 1, fy1 = std::floor(B.y - 0.5f);
  // Written as negations, these tests also turn away NaN corners, which must not reach the casts
  // below.
  if (!(fy0 < (float)D) || !(fy1 >= 0))
    return;
  int y0 = fy0 < 0 ? 0 : (int)fy0, y1 = fy1 > (float)(D - 1) ? D - 1 : (int)fy1;
  // A step shorter than one texel per pixel in either direction means the image is enlarged, and
  // only then is the bilinear span worth its cost.
  bool bilinear = gx.x * gx.x + gx.y * gx.y < 1 || gy.x * gy.x + gy.y * gy.y < 1;
  bool fast = cpu_has_mmx;
  // A horizontal edge gets slope 0 instead of a division by zero.
  auto slope = [](groundtex_point a, groundtex_point b) { return b.y != a.y ? (b.x - a.x) / (b.y - a.y) : 0.0f; };
  float s_tl = slope(T, Lc), s_lb = slope(Lc, B), s_tr = slope(T, R), s_rb = slope(R, B);
  int ds = fixed_16(gx.x), dt = fixed_16(gx.y);
  for (int y = y0; y <= y1; y++) {
    float yc = (float)y + 0.5f;
    // Each chain changes edge once the row's centre reaches its middle corner. The crossing is
    // worked out from a corner for every row, not summed up, so rounding errors do not grow down
    // the quad.
    float left = (float)y < Lc.y - 0.5f ? T.x + (yc - T.y) * s_tl : Lc.x + (yc - Lc.y) * s_lb;
    float right = (float)y < R.y - 0.5f ? T.x + (yc - T.y) * s_tr : R.x + (yc - R.y) * s_rb;
    // Columns follow the same rule as rows: the centre lies right of the left edge and not right
    // of the right edge.
    float ff = std::floor(left - 0.5f) + 1, fl = std::floor(right - 0.5f);
    if (!(ff < (float)D) || !(fl >= 0))
      continue;
    int first = ff < 0 ? 0 : (int)ff, last = fl > (float)(D - 1) ? D - 1 : (int)fl;
    // A sliver can pass between two pixel centres and cover nothing in this row.
    if (last < first)
      continue;
    // The texel position is taken at the first pixel after clipping, measured from the origin
    // corner. A quad that starts ten pixels left of the image thus begins 10.5 steps into its
    // source instead of being shifted.
    double px = (double)first + 0.5 - O.x, py = (double)yc - O.y;
    int s = fixed_16(px * gx.x + py * gy.x), t = fixed_16(px * gx.y + py * gy.y);
    uint8_t *dst = image + 3 * ((size_t)y * D + first);
    int count = last - first + 1;
    if (bilinear)
      (fast ? groundtex_blend_span_bilinear_mmx : groundtex_blend_span_bilinear)(dst, count, src, w, h, s, t, ds, dt);
    else
      (fast ? groundtex_blend_span_mmx : groundtex_blend_span)(dst, count, src, w, h, s, t, ds, dt);
  }
}

void groundtex_raster_corners(uint8_t *image, int D, const uint8_t *src, int w, int h, const groundtex_point c[4],
                              groundtex_point origin, groundtex_point gx, groundtex_point gy) {
  int top = 0;
  for (int i = 1; i < 4; i++)
    if (c[i].y < c[top].y)
      top = i;
  // In a parallelogram, which decals are, the corner opposite the highest is the lowest. The mask
  // wraps the index: with top = 3 the bottom is corner 1 and the sides are 0 and 2.
  groundtex_point T = c[top], B = c[(top + 2) & 3], P = c[(top + 1) & 3], Q = c[(top + 3) & 3];
  // The left chain is the side of the line from top to bottom where x is
  // smaller: a cross product's sign, whichever way round the corners run.
  float side = (B.x - T.x) * (P.y - T.y) - (B.y - T.y) * (P.x - T.x);
  // With the top at (0, 0), the bottom at (0, 10) and P at (-5, 5), the product is 50, so P is the
  // left corner.
  if (side > 0)
    groundtex_raster_quad(image, D, src, w, h, T, P, B, Q, origin, gx, gy);
  else
    groundtex_raster_quad(image, D, src, w, h, T, Q, B, P, origin, gx, gy);
}

// Method 1 -----------------------------------------------------------------

static void compose_tiles(terrain *t, uint8_t *image, int D, int cx, int cz, int n) {
  // S is the number of tile cells along one side of the grid, and tilemap holds S rows of S.
  int S = 1 << t->levels;
  for (int r = 0; r < n; r++)
    for (int c = 0; c < n; c++) {
      float x0p = (float)c * D / n, x1p = (float)(c + 1) * D / n;
      float y0p = (float)r * D / n, y1p = (float)(r + 1) * D / n;
      // A pixel belongs to the cell that holds its centre, even when D is not a multiple of n. For
      // D = 256 and n = 3 the first cell ends at row 84 and the second begins at 85, so none is
      // missed or drawn twice.
      int row0 = (int)std::floor(y0p - 0.5f) + 1, row1 = (int)std::floor(y1p - 0.5f);
      int col0 = (int)std::floor(x0p - 0.5f) + 1, col1 = (int)std::floor(x1p - 0.5f);
      row0 = row0 < 0 ? 0 : row0, col0 = col0 < 0 ? 0 : col0;
      row1 = row1 > D - 1 ? D - 1 : row1, col1 = col1 > D - 1 ? D - 1 : col1;
      // With more cells than pixels a cell may hold no pixel centre.
      if (row1 < row0 || col1 < col0)
        continue;
      // Squares of the coarsest rings may reach past the grid: their cells
      // repeat the border ones.
      int tile = t->tilemap[clampi(cz + r, 0, S - 1) * S + clampi(cx + c, 0, S - 1)];
      const uint8_t *pixels = t->tile_pixels[tile];
      int w = t->tile_width[tile], h = t->tile_height[tile];
      // The pixels of a tile without an image stay black from the clearing of the buffer.
      if (!pixels || w <= 0 || h <= 0)
        continue;
      int w0 = w, h0 = h, level = 0;
      float rx = tile_inner * (float)w / (x1p - x0p), ry = tile_inner * (float)h / (y1p - y0p);
      // The image is halved until either direction has at most one texel per pixel. A 256-texel
      // tile over 64 pixels starts at 3.5 texels per pixel, then 1.75, then 0.875, which is level
      // 2 at 64 texels.
      while (w > 1 && h > 1 && rx > 1 && ry > 1)
        w /= 2, h /= 2, rx /= 2, ry /= 2, level++;
      // The offset is counted from the full size, so w0 and h0 are kept while w and h shrink.
      const uint8_t *src = pixels + mip_level_offset(w0, h0, 4, level);
      int step = (int)(rx * 65536);
      for (int y = row0; y <= row1; y++) {
        // Sampling is at pixel centres and starts after the margin. The limit covers rounding at
        // the far edge and very small levels, where the margin is less than a texel.
        int ty = clampi((int)(tile_margin * h + ((float)y + 0.5f - y0p) * ry), 0, h - 1);
        int u = (int)((tile_margin * w + ((float)col0 + 0.5f - x0p) * rx) * 65536);
        uint8_t *dst = image + 3 * ((size_t)y * D + col0);
        for (int x = col0; x <= col1; x++, u += step, dst += 3) {
          const uint8_t *p = src + 4 * (ty * w + clampi(u >> 16, 0, w - 1));
          // The tile's alpha is ignored, as this layer is the opaque ground that the decals are
          // blended onto.
          dst[0] = p[0], dst[1] = p[1], dst[2] = p[2];
        }
      }
    }
  // Counts every cell of the square, drawn or not.
  t->groundtex_quads += n * n;
}

static void compose_decals(terrain *t, uint8_t *image, int D, float X0, float Z0, float X1, float Z1) {
  if (!t->decals.element_size)
    return;
  // Decals are painted in the order of this list, so later ones cover earlier ones.
  const dyn_array *list = decal_grid_query(t, X0, Z0, X1, Z1);
  t->groundtex_quads += list->count;
  // Pixels per world unit, used for both axes because the square has equal sides.
  float p = (float)D / (X1 - X0);
  for (int k = 0; k < list->count; k++) {
    const decal *d = decal_at(t, ((const int *)list->data)[k]);
    if (!d || !d->pixels || d->width <= 0 || d->height <= 0)
      continue;
    float ca = d->cos_angle, sa = d->sin_angle;
    float qx = (d->x - X0) * p, qy = (d->z - Z0) * p;
    // (ux, uy) and (vx, vy) run from the decal's centre to the middle of its right and lower sides
    // in the image, turned by its angle. Aspect stretches only the first.
    float ux = d->size * d->aspect / 2 * p * ca, uy = -d->size * d->aspect / 2 * p * sa;
    float vx = d->size / 2 * p * sa, vy = d->size / 2 * p * ca;
    groundtex_point c[4] = {{qx - ux - vx, qy - uy - vy}, {qx + ux - vx, qy + uy - vy},
                            {qx + ux + vx, qy + uy + vy}, {qx - ux + vx, qy - uy + vy}};
    int w = d->width, h = d->height, level = 0;
    float along = d->size * d->aspect * p, down = d->size * p;
    // These turn pixel steps back into texel steps, the inverse of the rotation above: w texels
    // lie along the width and h along the height.
    groundtex_point gx = {w * ca / along, h * sa / down}, gy = {-w * sa / along, h * ca / down};
    // Squared lengths are compared, so 4 means two texels per pixel. A step of 5 is halved to 2.5
    // and then 1.25, giving level 2. Unlike the tiles, one direction that is too dense is enough
    // to go on halving.
    while (w > 1 && h > 1 && (gx.x * gx.x + gx.y * gx.y >= 4 || gy.x * gy.x + gy.y * gy.y >= 4)) {
      w /= 2, h /= 2, level++;
      gx.x /= 2, gx.y /= 2, gy.x /= 2, gy.y /= 2;
    }
    // Corner 0 is where texel (0, 0) lies, so it also serves as the origin.
    groundtex_raster_corners(image, D, d->pixels + mip_level_offset(d->width, d->height, 4, level), w, h, c, c[0],
                             gx, gy);
  }
}

static void compose_shading(terrain *t, uint8_t *image, int D, int cx, int cz, int n) {
  int N = t->samples;
  // A cell spans two samples, so a pixel advances 2n / D of a sample. For n = 4 and D = 256 the
  // step is 2048, a thirty-second of a sample.
  int step = (int)(((long long)2 * n * 65536) / D);
  int pz = 2 * cz * 65536, px = 2 * cx * 65536;
  bool fast = cpu_has_mmx;
  for (int y = 0; y < D; y++, pz += step)
    (fast ? groundtex_shade_span_mmx : groundtex_shade_span)(image + 3 * (size_t)y * D, D, t->shading, N, px, pz,
                                                             step);
}

static void render_software(terrain *t, texture_id texture, int cx, int cz, int n) {
  int D = t->texture_dim;
  // Level 0 takes 3 * D * D bytes and each further level a quarter of the one before, which adds
  // up to less than 4 * D * D.
  if ((size_t)D * D * 4 > sizeof t->scratch) { // level 0 and every smaller one
    ravn_log("Ground texture of %d texels too large to compose\n", D);
    return;
  }
  uint8_t *image = t->scratch;
  // The scratch still holds the previous texture, which would show through wherever a tile has no
  // image.
  memset(image, 0, (size_t)3 * D * D);
  float s = t->spacing;
  float X0 = 2 * cx * s, X1 = 2 * (cx + n) * s, Z0 = 2 * cz * s, Z1 = 2 * (cz + n) * s;
  compose_tiles(t, image, D, cx, cz, n);
  compose_decals(t, image, D, X0, Z0, X1, Z1);
  compose_shading(t, image, D, cx, cz, n);

  // Without an OpenGL context the levels are still composed in the scratch; only the upload is
  // left out.
  bool gl = texture_gl_ready();
  if (gl)
    glBindTexture(GL_TEXTURE_2D, texture);
  uint8_t *level = image;
  for (int w = D, l = 0;; w /= 2, l++) {
    // This replaces texels in existing storage, so the texture must already have every level for
    // size D.
    if (gl)
      glTexSubImage2D(GL_TEXTURE_2D, l, 0, 0, w, w, GL_RGB, GL_UNSIGNED_BYTE, level);
    if (w == 1)
      break;
    // Each level is written directly behind the one it is made from.
    uint8_t *next = level + 3 * (size_t)w * w;
    int half = w / 2;
    for (int j = 0; j < half; j++)
      for (int i = 0; i < half; i++)
        for (int c = 0; c < 3; c++) {
          const uint8_t *a = level + 3 * ((size_t)(2 * j) * w + 2 * i) + c;
          // Averages four texels of one colour channel and rounds down: 10, 11, 12 and 14 give 47
          // >> 2 = 11.
          next[3 * (j * half + i) + c] = (uint8_t)((a[0] + a[3] + a[3 * w] + a[3 * w + 3]) >> 2);
        }
    level = next;
  }
  if (gl)
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Methods 2 and 3 -----------------------------------------------------------

// A quad over x0..x1 x y0..y1 of the unit square's -1..1 form, z = -1.
static void clip_quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) {
  glTexCoord2f(u0, v0), glVertex3f(x0, y0, -1);
  glTexCoord2f(u1, v0), glVertex3f(x1, y0, -1);
  glTexCoord2f(u1, v1), glVertex3f(x1, y1, -1);
  glTexCoord2f(u0, v1), glVertex3f(x0, y1, -1);
}

static void draw_tiles(terrain *t, int cx, int cz, int n) {
  int S = 1 << t->levels;
  float k = 2.0f / (float)n;
  // The first cell binds in any case, since its texture could be 0 and equal this starting value.
  texture_id bound = 0;
  for (int r = 0; r < n; r++)
    for (int c = 0; c < n; c++) {
      // The shading of the previous texture leaves blending on, which would mix the tiles with old
      // contents.
      glDisable(GL_BLEND);
      glEnable(GL_TEXTURE_2D);
      texture_id tex = t->tile_textures[t->tilemap[clampi(cz + r, 0, S - 1) * S + clampi(cx + c, 0, S - 1)]];
      if ((r == 0 && c == 0) || tex != bound)
        glBindTexture(GL_TEXTURE_2D, bound = tex);
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
      glColor3f(1, 1, 1);
      glBegin(GL_QUADS);
      // Row 0 goes to the bottom of the viewport, where a texture's first row lies, so the layout
      // matches the software image.
      clip_quad((float)c * k - 1, (float)r * k - 1, (float)(c + 1) * k - 1, (float)(r + 1) * k - 1, tile_margin,
                tile_margin, 1 - tile_margin, 1 - tile_margin);
      glEnd();
    }
  t->groundtex_quads += n * n;
}

static void draw_decals(terrain *t, float X0, float Z0, float X1, float Z1) {
  if (!t->decals.element_size)
    return;
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  const dyn_array *list = decal_grid_query(t, X0, Z0, X1, Z1);
  if (list->count == 0)
    return;
  t->groundtex_quads += list->count;
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glColor3f(1, 1, 1);
  float k = 2 / (X1 - X0);
  texture_id bound = 0;
  bool open = false;
  for (int i = 0; i < list->count; i++) {
    const decal *d = decal_at(t, ((const int *)list->data)[i]);
    if (!d || !d->texture)
      continue; // its image is missing
    if (d->texture != bound) {
      // A texture cannot be bound between glBegin and glEnd, so the open batch is closed first.
      // Neighbours in the list with the same texture share one batch.
      if (open)
        glEnd();
      glBindTexture(GL_TEXTURE_2D, bound = d->texture);
      glBegin(GL_QUADS);
      open = true;
    }
    float qx = (d->x - X0) * k - 1, qy = (d->z - Z0) * k - 1;
    float ux = d->size * d->aspect / 2 * k * d->cos_angle, uy = -d->size * d->aspect / 2 * k * d->sin_angle;
    float vx = d->size / 2 * k * d->sin_angle, vy = d->size / 2 * k * d->cos_angle;
    int m = 1;
    // The number of pieces per side doubles until each is small enough. A decal of size 600 goes
    // from 2 (300 each) to 4 (150 each) and is drawn as 16 quads.
    if (groundtex_x1270 && d->size > x1270_decal_piece)
      for (m = 2; d->size / (float)m > x1270_decal_piece; m *= 2) {
      }
    for (int pj = 0; pj < m; pj++)
      for (int pi = 0; pi < m; pi++) {
        // Corner at texture coordinate (a, b) is Q + (2a - 1) U + (2b - 1) V.
        auto corner = [&](float a, float b) {
          glTexCoord2f(a, b);
          glVertex3f(qx + (2 * a - 1) * ux + (2 * b - 1) * vx, qy + (2 * a - 1) * uy + (2 * b - 1) * vy, -1);
        };
        float a0 = (float)pi / m, a1 = (float)(pi + 1) / m, b0 = (float)pj / m, b1 = (float)(pj + 1) / m;
        corner(a0, b0), corner(a1, b0), corner(a1, b1), corner(a0, b1);
      }
  }
  if (open)
    glEnd();
}

static void draw_shading(terrain *t, int cx, int cz, int n) {
  glEnable(GL_BLEND);
  // The result is twice the product of shading and ground, so mid-grey leaves the ground as it is,
  // like 128 in the software spans.
  glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
  glEnable(GL_TEXTURE_2D);
  int Z = t->low_detail_count, last = t->samples - 1;
  if (!t->low_detail_textures || Z <= 0)
    return;
  // Only the part inside the grid has shading to show.
  int lo_x = clampi(2 * cx, 0, last), hi_x = clampi(2 * (cx + n), 0, last);
  int lo_z = clampi(2 * cz, 0, last), hi_z = clampi(2 * (cz + n), 0, last);
  float k = 2.0f / (float)n;
  // The shading is drawn in pieces of up to 64 samples. When the limit is a multiple of 64, the
  // last piece has no width and draws nothing.
  for (int jz = lo_z / 64; jz <= hi_z / 64; jz++) {
    int sz0 = clampi(64 * jz, lo_z, hi_z), sz1 = clampi(sz0 + 64, lo_z, hi_z);
    // Each texture advances 448 samples, seven pieces, and the last one takes its own texel size.
    int tz = clampi(sz0 / 448, 0, Z - 1);
    float qz = tz == Z - 1 ? t->low_detail_texel : 1.0f / 512;
    for (int jx = lo_x / 64; jx <= hi_x / 64; jx++) {
      int sx0 = clampi(64 * jx, lo_x, hi_x), sx1 = clampi(sx0 + 64, lo_x, hi_x);
      int tx = clampi(sx0 / 448, 0, Z - 1);
      float qx = tx == Z - 1 ? t->low_detail_texel : 1.0f / 512;
      glBindTexture(GL_TEXTURE_2D, t->low_detail_textures[tz * Z + tx]);
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
      // Sample 0 of a texture sits 32 texels in, and the half reaches the texel's centre. Sample
      // 512 lies in texture 1 at 512 - 448 + 32 = 96, so u is 96.5 / 512.
      auto u = [&](int sx) { return ((float)(sx - tx * 448 + 32) + 0.5f) * qx; };
      auto v = [&](int sz) { return ((float)(sz - tz * 448 + 32) + 0.5f) * qz; };
      glBegin(GL_QUADS);
      clip_quad(((float)sx0 / 2 - cx) * k - 1, ((float)sz0 / 2 - cz) * k - 1, ((float)sx1 / 2 - cx) * k - 1,
                ((float)sz1 / 2 - cz) * k - 1, u(sx0), v(sz0), u(sx1), v(sz1));
      glEnd();
    }
  }
}

// The framebuffer object failed: this terrain composes in software (the next
// load tries the framebuffer again), which
// needs the tile and decal images and textures it can fill.
static void fall_back_to_software(terrain *t) {
  // Images that cannot be loaded are left null, which the software layers skip.
  for (int tile = 0; tile < t->tile_count; tile++)
    if (t->tile_texture_names[tile] &&
        !image_load(t->tile_texture_names[tile], &t->tile_pixels[tile], &t->tile_width[tile], &t->tile_height[tile]))
      t->tile_pixels[tile] = nullptr;
  for (int i = 0; i < t->decals.count; i++) {
    decal *d = decal_at(t, i);
    if (d->name && !image_load(d->name, &d->pixels, &d->width, &d->height))
      d->pixels = nullptr;
  }
  // From here on groundtex_render_texture takes the software path for this terrain. Remaking
  // leaves every texture to be composed again, so the one that was being rendered needs no retry
  // here.
  t->render_method = 1;
  groundtex_remake_textures(t, t->texture_dim > 256 ? 256 : t->texture_dim);
}

static void render_hardware(terrain *t, texture_id texture, int cx, int cz, int n) {
  int D = t->texture_dim;
  // The quads all lie at one depth, so depth testing could reject the later layers.
  glDepthMask(GL_FALSE);
  glDisable(GL_DEPTH_TEST);
  glViewport(0, 0, D, D);
  if (t->render_method == 3) {
    gl_fn.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, t->framebuffer);
    gl_fn.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
    GLenum status = gl_fn.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
      console_printf("Framebuffer error %x", status);
      // The framebuffer is released and depth writes restored before the early return, so that the
      // fallback and later drawing do not inherit them.
      gl_fn.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
      glDepthMask(GL_TRUE);
      fall_back_to_software(t);
      return;
    }
  }
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The half width equals the near distance, so at z = -1 the view spans -1 to 1 and a full quad
  // covers the viewport exactly.
  glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  float s = t->spacing;
  draw_tiles(t, cx, cz, n);
  draw_decals(t, 2 * cx * s, 2 * cz * s, 2 * (cx + n) * s, 2 * (cz + n) * s);
  draw_shading(t, cx, cz, n);
  if (t->render_method == 3) {
    // Drawing goes back to the window before the smaller levels are made from the new level 0.
    gl_fn.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glBindTexture(GL_TEXTURE_2D, texture);
    gl_fn.glGenerateMipmapEXT(GL_TEXTURE_2D);
  } else {
    glBindTexture(GL_TEXTURE_2D, texture);
    // Copies the lower left D x D pixels of the current buffer into level 0.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, D, D);
  }
  // Only the depth mask is put back. The viewport, matrices, depth test and blending stay as they
  // were set here.
  glDepthMask(GL_TRUE);
}

void groundtex_render_texture(terrain *t, texture_id texture, int cx, int cz, int n) {
  // The composers divide by n.
  if (n <= 0)
    return;
  if (t->render_method == 1)
    render_software(t, texture, cx, cz, n);
  else if (t->render_method >= 2 && texture_gl_ready())
    render_hardware(t, texture, cx, cz, n);
}
