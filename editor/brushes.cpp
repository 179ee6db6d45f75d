/*
 * Reshapes terrain heights and tile types around the mouse cursor, one step per call, on ticks
 * divisible by a fixed period. The height steps read the snapshot in editor.reference_heights and
 * write t->heights through write_height, which guards each sample; heights_written then marks and
 * reshades the touched rectangle once. The tile step writes t->tilemap instead and refits the
 * neighbouring cells through a table of corner keys. Cursor positions are in world units and are
 * divided by t->spacing to get sample indices, clamped to the terrain before a loop uses them.
 */
#include "editor/brushes.h"

#include <cmath>
#include <vector>

#include "core/maths.h"
#include "core/rng.h"
#include "editor/editor.h"
#include "editor/gradients.h"
#include "track/groundtex_stale.h"
#include "track/shading.h"

static const int BRUSH_PERIOD = 32, SNAP_PERIOD = 16;
static const int SMOOTH_MAX_RADIUS = 1024;

// floor(v) as a sample index, kept in int range (a far cursor, not a wrap).
static int floor_index(float v) { return (int)floorf(fminf(fmaxf(v, -1e9f), 1e9f)); }
static int ceil_index(float v) { return (int)ceilf(fminf(fmaxf(v, -1e9f), 1e9f)); }

// Sample (sx, sz), in samples, on the reference surface of cells d samples wide.
static float reference_in_cell(const terrain *t, float sx, float sz, int d) {
  int n = t->samples;
  const float *h = editor.reference_heights;
  float last = (float)(n - 1);
  sx = fminf(fmaxf(sx, 0), last); // NaN goes to 0 too
  sz = fminf(fmaxf(sz, 0), last);
  int cx = (int)sx / d, cz = (int)sz / d;
  // The far edge belongs to the last cell instead of opening one beyond it: with n = 9 and d = 4,
  // sx = 8 gives 8 / 4 = 2, clamped to 7 / 4 = 1, so i0 = 4 and fu = 1.
  cx = clampi(cx, 0, (n - 2) / d);
  cz = clampi(cz, 0, (n - 2) / d);
  int i0 = cx * d, j0 = cz * d;
  int i1 = clampi(i0 + d, 0, n - 1), j1 = clampi(j0 + d, 0, n - 1);
  float fu = (sx - (float)i0) / (float)d, fv = (sz - (float)j0) / (float)d;
  float h00 = h[j0 * n + i0], h10 = h[j0 * n + i1], h01 = h[j1 * n + i0], h11 = h[j1 * n + i1];
  if (terrain_cell_same_parity(cx, cz)) { // split along (0, 0)-(1, 1)
    if (fu >= fv)
      return h00 + fu * (h10 - h00) + fv * (h11 - h10);
    return h00 + fv * (h01 - h00) + fu * (h11 - h01);
  }
  if (fu + fv <= 1) // split along (1, 0)-(0, 1)
    return h00 + fu * (h10 - h00) + fv * (h01 - h00);
  return h11 + (1 - fu) * (h01 - h11) + (1 - fv) * (h10 - h11);
}

// Level t->levels has cells one sample wide and each level below doubles that: with 10 levels,
// level 7 gives 8. Levels out of range take the nearest valid width.
static int cell_samples(const terrain *t, int l) {
  int k = t->levels - l;
  return 1 << clampi(k, 0, t->levels);
}

float editor_reference_height_at_level(const terrain *t, int l, int x, int z) {
  return reference_in_cell(t, (float)x, (float)z, cell_samples(t, l));
}

float editor_reference_height_at_point(const terrain *t, int l, float x, float z) {
  return reference_in_cell(t, x / t->spacing, z / t->spacing, cell_samples(t, l));
}

// One sample's new height; refused under the deform lock and when it is not a
// number at all.
static void write_height(terrain *t, int k, float v) {
  if (t->deform_lock || !std::isfinite(v))
    return;
  t->modified = 1;
  // These bounds only widen here: lowering the highest sample leaves max_height where it was.
  t->max_height = fmaxf(t->max_height, v);
  t->min_height = fminf(t->min_height, v);
  t->heights[k] = v;
}

static void heights_written(terrain *t, int x0, int z0, int x1, int z1) {
  editor.dirty = 1;
  editor.status = "Update needed!";
  terrain_reshade_region(t, x0, z0, x1, z1);
  t->height_version++;
}

// Smooth's disc of radius q samples, summed along a row: the next column
// drops the disc's left column and takes in the one beyond its right.
struct smooth_disc {
  int q;
  std::vector<int> half;          // half-width of disc row k - (q - 1)
  std::vector<const float *> row; // the reference row of disc row k (clamped)
  double sum;
  // Samples repeated by clamping at the terrain's edge count too, so the divisor is the same
  // everywhere for one radius.
  long count;
  int x, z; // the sample the sum is of; x = -2 when there is none
};

// Strength is rounded to a radius in samples. For q = 3 the five rows have half-widths 2, 3, 3, 3,
// 2, which makes 5 + 7 + 7 + 7 + 5 = 31 samples.
static void smooth_disc_init(smooth_disc *s, float strength) {
  s->q = clampi((int)lroundf(fminf(strength, (float)SMOOTH_MAX_RADIUS)), 1, SMOOTH_MAX_RADIUS);
  int rows = 2 * s->q - 1;
  s->half.resize(rows);
  s->row.resize(rows);
  for (int k = 0; k < rows; k++) {
    double i = k - (s->q - 1);
    s->half[k] = (int)lround(sqrt((double)s->q * s->q - i * i));
  }
  // Column 0 would take -1 for its left neighbour, hence -2. The row -1 matches no real row, so
  // the first call fetches the row pointers.
  s->x = -2;
  s->z = -1;
}

static float smooth_mean(smooth_disc *s, const terrain *t, int x, int z) {
  int n = t->samples, rows = 2 * s->q - 1;
  // Sliding holds only straight after the sample to the left in the same row; any other call sums
  // the whole disc. At x = 5 with half-width 2 the window moves from 2..6 to 3..7, so column 7
  // enters and column 2 leaves, clamped just as in the full sum.
  if (s->x == x - 1 && s->z == z) {
    // Two sums of alternate rows: two independent chains of additions.
    double even = 0, odd = 0;
    for (int k = 0; k < rows; k += 2)
      even += s->row[k][clampi(x + s->half[k], 0, n - 1)] - s->row[k][clampi(x - 1 - s->half[k], 0, n - 1)];
    for (int k = 1; k < rows; k += 2)
      odd += s->row[k][clampi(x + s->half[k], 0, n - 1)] - s->row[k][clampi(x - 1 - s->half[k], 0, n - 1)];
    s->sum += even + odd;
  } else {
    if (s->z != z)
      for (int k = 0; k < rows; k++)
        s->row[k] = editor.reference_heights + (size_t)clampi(z + k - (s->q - 1), 0, n - 1) * n;
    s->sum = 0;
    s->count = 0;
    for (int k = 0; k < rows; k++) {
      int w = s->half[k];
      for (int c = x - w; c <= x + w; c++)
        s->sum += s->row[k][clampi(c, 0, n - 1)];
      s->count += 2 * w + 1;
    }
  }
  s->x = x;
  s->z = z;
  return (float)(s->sum / (double)s->count);
}

// The mean of the reference surface along the stroke behind the sample.
static float smudge_mean(const terrain *t, float x, float z, float ux, float uz, float S) {
  double sum = 0;
  int count = 0;
  // Steps of half a sample over a length of S samples: S = 4 takes k = 0..7, up to 3.5 samples
  // away.
  for (int k = 0; (float)k * t->spacing / 2 < S * t->spacing; k++) {
    float d = (float)k * t->spacing / 2;
    sum += editor_reference_height_at_point(t, t->levels, x + d * ux, z + d * uz);
    count++;
  }
  return count ? (float)(sum / count) : 0;
}

void editor_brush_step() {
  terrain *t = editor.t;
  if (editor.ticks % BRUSH_PERIOD)
    return;
  int mode = editor.mode;
  float px, pz;
  editor_mouse_world(&px, &pz);
  float ux = 0, uz = 0;
  if (mode == EDIT_SMUDGE) {
    // The smudge point trails the cursor and gives the stroke's direction. With the point at (0,
    // 0) and the cursor at (10, 0), u is (-1, 0) and the point moves to (9, 0), one unit behind. A
    // shorter distance gives no usable direction, so nothing is written.
    float vx = editor.smudge_x - px, vz = editor.smudge_z - pz, v2 = vx * vx + vz * vz;
    if (!(v2 >= 1))
      return;
    float len = sqrtf(v2);
    ux = vx / len;
    uz = vz / len;
    editor.smudge_x = px + ux;
    editor.smudge_z = pz + uz;
  }
  int n = t->samples;
  float s = t->spacing, f = editor_feet_per_pixel();
  float R = (float)editor_widgets.radius.value * f, r = R * (float)editor_widgets.focus.value;
  // The slider holds an exponent: 3 gives S = 8. The modes read S differently: a height for raise
  // and lower, a radius in samples for smooth, a length in samples for smudge, and a fraction per
  // step for gradients.
  float S = exp2f((float)editor_widgets.strength.value);
  int x0 = clampi(floor_index((px - R) / s), 0, n - 1), x1 = clampi(ceil_index((px + R) / s), 0, n - 1);
  int z0 = clampi(floor_index((pz - R) / s), 0, n - 1), z1 = clampi(ceil_index((pz + R) / s), 0, n - 1);
  int submode = editor_widgets.submode.current;
  const gradient *g = gradient_selected();
  smooth_disc disc;
  if (mode == EDIT_SMOOTH)
    smooth_disc_init(&disc, S);

  for (int z = z0; z <= z1; z++) {
    for (int x = x0; x <= x1; x++) {
      float wx = (float)x * s, wz = (float)z * s;
      float d = hypotf(wx - px, wz - pz);
      if (!(d < R))
        continue;
      float w = 1;
      // Full weight inside r, then a smooth fall to zero at R: u = 0.5 gives 0.25 - 0.75 + 1 =
      // 0.5. With focus at 1, r equals R and no sample gets here, so R - r is never a zero
      // divisor.
      if (d >= r) {
        float u = (d - r) / (R - r);
        w = 2 * u * u * u - 3 * u * u + 1;
      }
      int k = z * n + x;
      float b = editor.reference_heights[k], T = b;
      switch (mode) {
      case EDIT_RAISE: T = b + S; break;
      case EDIT_LOWER: T = b - S; break;
      // Called for each sample inside the radius, before the tests below can skip it, so that the
      // sliding sum meets no gaps along a row.
      case EDIT_SMOOTH: T = smooth_mean(&disc, t, x, z); break;
      case EDIT_SMUDGE: T = smudge_mean(t, wx, wz, ux, uz, S); break;
      case EDIT_GRADIENT_LINEAR_PAINT: T = gradient_linear_value(g, wx, wz); break;
      case EDIT_GRADIENT_LINEAR_ADD: T = b + gradient_linear_value(g, wx, wz); break;
      case EDIT_GRADIENT_RADIAL_PAINT: T = gradient_radial_value(g, wx, wz); break;
      case EDIT_GRADIENT_RADIAL_ADD: T = b + gradient_radial_value(g, wx, wz); break;
      default: break;
      }
      float v = b + (T - b) * w, c = t->heights[k];
      // A sample is written only if that takes it farther from the reference than it already is,
      // so overlapping passes keep the strongest result. With b = 100 and v = 104, a sample at 102
      // is written and one at 106 is left alone.
      if (!(fabsf(c - b) < fabsf(v - b)))
        continue;
      // Gradients approach their target by a fraction of the whole change per step: b = 100, v =
      // 110 and S = 0.25 give 102.5, 105, 107.5, 110. The test relies on the gradient modes' order
      // in the enum.
      if (mode >= EDIT_GRADIENT_LINEAR_PAINT) {
        float step = fminf(fmaxf(S, 0), 1) * (v - b);
        v = step >= 0 ? fminf(v, c + step) : fmaxf(v, c + step);
      }
      // Submode 1 keeps the result from going below the reference, submode 2 from going above it.
      if (submode == 1)
        v = fmaxf(v, b);
      else if (submode == 2)
        v = fminf(v, b);
      write_height(t, k, v);
    }
  }
  heights_written(t, x0, z0, x1, z1);
}

void editor_snap_step() {
  terrain *t = editor.t;
  if (editor.ticks % SNAP_PERIOD)
    return;
  float px, pz;
  editor_mouse_world(&px, &pz);
  int n = t->samples, L = t->levels;
  float s = t->spacing, S = exp2f((float)editor_widgets.strength.value);
  int k = 0;
  // Finds the smallest cell at least S wide, up to the coarsest level: spacing 8 and S = 32 give k
  // = 2, a cell of 4 samples.
  while (k < L && s * exp2f((float)k) < S)
    k++;
  int a = 1 << k;
  int x0 = floor_index(px / s), z0 = floor_index(pz / s);
  // The double remainder rounds down for negative indices too: with a = 4, 7 becomes 4 and -3
  // becomes -4, before clamping.
  x0 = clampi(x0 - ((x0 % a) + a) % a, 0, n - 1);
  z0 = clampi(z0 - ((z0 % a) + a) % a, 0, n - 1);
  int x1 = clampi(x0 + a, 0, n - 1), z1 = clampi(z0 + a, 0, n - 1);
  // Level L - k has cells exactly a samples wide, so this cell takes the two flat triangles
  // spanned by its reference corners.
  for (int z = z0; z <= z1; z++)
    for (int x = x0; x <= x1; x++)
      write_height(t, z * n + x, editor_reference_height_at_level(t, L - k, x, z));
  heights_written(t, x0 - 1, z0 - 1, x1 + 1, z1 + 1);
}

// The corner classes of a tile type, one byte each in the order of the
// corner bits 1 (+x, +z), 2 (-x, +z), 4 (+x, -z), 8 (-x, -z); a corner whose
// flag bit is set has the code's second type. A plain tile is its own class.
static uint32_t corner_key(const terrain *t, int tile) {
  int code = tile >= 0 && tile < TILE_TYPES_MAX ? t->transition_codes[tile] : -1;
  uint32_t key = 0;
  for (int c = 0; c < 4; c++) {
    // For code 0x020503, flag bits 1 and 2 choose class 5 and the other corners class 2, giving
    // the key 0x02020505.
    uint32_t cls = code < 0 ? (uint32_t)tile & 0xff : (code & (1 << c)) ? (code >> 8) & 0xff : (code >> 16) & 0xff;
    key |= cls << (8 * c);
  }
  return key;
}

struct corner_keys {
  uint32_t of[TILE_TYPES_MAX];
  int count;
};

static void corner_keys_fill(const terrain *t, corner_keys *k) {
  k->count = t->tile_count < TILE_TYPES_MAX ? t->tile_count : TILE_TYPES_MAX;
  for (int type = 0; type < k->count; type++)
    k->of[type] = corner_key(t, type);
}

static void set_corners(terrain *t, const corner_keys *keys, int cx, int cz, int c, int mask) {
  int S = 1 << t->levels;
  uint32_t have = corner_key(t, t->tilemap[clampi(cz, 0, S - 1) * S + clampi(cx, 0, S - 1)]), want = have;
  for (int b = 0; b < 4; b++)
    if (mask & (1 << b))
      want = (want & ~(0xffu << (8 * b))) | (uint32_t)(c & 0xff) << (8 * b);
  // A cell that already has these corners keeps its type, even if an earlier type in the table has
  // the same key.
  if (want == have)
    return;
  for (int type = 0; type < keys->count; type++) {
    if (keys->of[type] != want)
      continue;
    if (cx >= 0 && cx < S && cz >= 0 && cz < S && !t->deform_lock) {
      t->modified = 1;
      t->tilemap[cz * S + cx] = (uint8_t)type;
    }
    return;
  }
}

void editor_tilemap_set_corners(terrain *t, int cx, int cz, int c, int mask) {
  corner_keys keys;
  corner_keys_fill(t, &keys);
  set_corners(t, &keys, cx, cz, c, mask);
}

void editor_tile_step() {
  terrain *t = editor.t;
  if (editor.ticks % BRUSH_PERIOD)
    return;
  float px, pz;
  editor_mouse_world(&px, &pz);
  int n = t->samples, S = 1 << t->levels;
  float s = t->spacing, R = (float)editor_widgets.radius.value * editor_feet_per_pixel();
  int x0 = clampi(floor_index((px - R) / s), 0, n - 2), x1 = clampi(ceil_index((px + R) / s), 0, n - 2);
  int z0 = clampi(floor_index((pz - R) / s), 0, n - 2), z1 = clampi(ceil_index((pz + R) / s), 0, n - 2);
  // The heights stay as they are: only the ground textures need drawing again.
  groundtex_dirty_region(t, x0, z0, x1, z1);

  int c = (int)lround(editor_widgets.tile.value);
  if (c < 0 || c >= t->tile_count || c >= TILE_TYPES_MAX)
    return; // no such tile type to paint
  // Types sharing c's transition code are interchangeable here, and each painted cell draws one at
  // random; c itself is among them.
  int candidates[TILE_TYPES_MAX], count = 0;
  for (int type = 0; type < t->tile_count && type < TILE_TYPES_MAX; type++)
    if (t->transition_codes[type] == t->transition_codes[c])
      candidates[count++] = type;
  corner_keys keys;
  corner_keys_fill(t, &keys);
  // Each entry is a neighbour's x and z offset and the mask of its corners that touch the painted
  // cell: the one at (-1, 0) touches with its +x corners, 1 + 4 = 5.
  static const int offsets[8][3] = {{-1, -1, 1}, {0, -1, 3},  {1, -1, 2}, {-1, 0, 5},
                                    {1, 0, 10},  {-1, 1, 4},  {0, 1, 12}, {1, 1, 8}};
  // Odd samples are the tile cells' centres; the last cell's centre is n - 2.
  for (int z = z0 | 1; z <= z1; z += 2) {
    for (int x = x0 | 1; x <= x1; x += 2) {
      if (!(hypotf((float)x * s - px, (float)z * s - pz) <= R))
        continue;
      int type = count >= 2 ? candidates[rng_next() % (uint32_t)count] : c;
      int cx = x / 2, cz = z / 2;
      if (cx < S && cz < S && !t->deform_lock) {
        t->modified = 1;
        t->tilemap[cz * S + cx] = (uint8_t)type;
      }
      // Neighbours may lie off the map; set_corners writes nothing for those.
      for (const int *o : offsets)
        set_corners(t, &keys, cx + o[0], cz + o[1], c, o[2]);
    }
  }
}
