/*
 * Loads, frees and saves the game's one terrain record and answers height, normal and tile queries
 * on it. terrain_load frees the former terrain, then reads heights, shading, tile types, tile map,
 * shadows and decals in that order; once the record has begun to fill, a failed step goes through
 * fail, which empties it again. Point queries share triangle_under, so height and normal always
 * refer to the same triangle. The OpenGL work goes through terrain_hooks, each of which may be
 * empty. terrain_save writes temporaries first and commits them at the end.
 */
#include "track/terrain.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file_index.h"
#include "core/memory.h"
#include "core/message_ring.h"
#include "core/ripemd160.h"
#include "core/save_file.h"
#include "core/texture_upload.h"
#include "platform/log.h"
#include "track/decals.h"
#include "track/terrain_images.h"
#include "track/terrain_mesh.h"
#include "track/tile_info.h"

// Static storage starts out zeroed, which is what lets terrain_load call terrain_free on it before
// anything was ever loaded.
static terrain the_terrain;

terrain *terrain_instance() { return &the_terrain; }

terrain_load_settings terrain_settings = {0.125f, 256, 0};
terrain_work_hooks terrain_hooks = {};

// The sum 1 + 4 + 16 + ... + 4^levels in closed form: 6 levels give (4^7 - 1) / 3 = 5461 nodes.
int terrain_node_count(int levels) { return ((1 << (2 * (levels + 1))) - 1) / 3; }

stream *track_file_open(const char *folder, const char *name, const char *mode, int required) {
  char full[1100];
  // A path that does not fit is refused rather than opened cut short.
  if ((size_t)snprintf(full, sizeof full, "%s/%s", folder, name) >= sizeof full)
    return nullptr;
  stream *s = stream_new(full, mode);
  if (!s && required)
    console_printf("Can't open '%.950s'", full);
  return s;
}

// The record as before a load.
static void terrain_reset(terrain *t) {
  // Drops the pointers without freeing them, so whatever they own must be released first, as
  // terrain_free does.
  t->heights = t->node_error = t->node_error_next = nullptr;
  t->low_detail_textures = nullptr;
  t->shading = t->shadow = t->tilemap = t->node_active = t->low_detail_dirty = nullptr;
  t->block_stamps = nullptr;
  memset(t->tile_textures, 0, sizeof t->tile_textures);
  memset(t->tile_pixels, 0, sizeof t->tile_pixels);
  memset(t->tile_width, 0, sizeof t->tile_width);
  memset(t->tile_height, 0, sizeof t->tile_height);
  t->decals.data = nullptr;
  t->decals.element_size = 0; // no decal array
  t->block_textures = nullptr;
  t->camera_cell[0] = t->camera_cell[1] = -1000000;
  t->frame_counter = t->modified = t->deform_lock = 0;
  t->render_method = 0;
  t->framebuffer = 0;
  t->texture_dim = 128;
  t->tile_count = 0;
  t->folder = nullptr;
  memset(t->tile_texture_names, 0, sizeof t->tile_texture_names);
  t->heights_raw = 0;
}

void terrain_free(terrain *t) {
  if (t->framebuffer && terrain_hooks.delete_framebuffer)
    terrain_hooks.delete_framebuffer(t->framebuffer);
  if (t->decals.element_size)
    decals_free(t);
  // Must run before the frees below: the ids of the block and low-detail textures lie in arrays
  // that are about to go.
  if (terrain_hooks.delete_textures)
    terrain_hooks.delete_textures(t);
  free(t->block_textures);
  free(t->shadow);
  free(t->low_detail_dirty);
  free(t->block_stamps);
  free(t->low_detail_textures);
  free(t->tilemap);
  free(t->shading);
  free(t->heights);
  free(t->node_active);
  free(t->node_error);
  free(t->node_error_next);
  free(t->folder);
  for (char *name : t->tile_texture_names)
    free(name);
  // Nulls every pointer freed above, so that freeing the same record again finds nothing left to
  // release.
  terrain_reset(t);
}

// Empties the half-filled record and supplies the 0 that terrain_load returns. An open stream is
// not known here; the caller closes it first.
static int fail(terrain *t) {
  terrain_free(t);
  return 0;
}

static void choose_render_method(terrain *t, int requested) {
  int size = terrain_settings.ground_texture_size;
  size = size < 32 ? 32 : size > 1024 ? 1024 : size;
  unsigned fbo = 0;
  // Method 3 needs both the hook and a non-zero name from it. Otherwise the request falls through
  // to method 1, not 2, and textures are held to 256: a request for 3 at size 512 without
  // framebuffer objects ends as method 1 at 256.
  if (requested == 3 && terrain_hooks.create_framebuffer)
    fbo = terrain_hooks.create_framebuffer();
  if (fbo) {
    t->framebuffer = fbo;
    t->texture_dim = size;
    t->render_method = 3;
    console_print("Terrain texture rendering with framebuffer objects");
    return;
  }
  t->texture_dim = size > 256 ? 256 : size;
  t->render_method = requested == 2 ? 2 : 1;
  console_print(t->render_method == 2 ? "Terrain texture rendering with CopyTexSubImage"
                                      : "Terrain texture rendering with TexSubImage");
}

// The raw samples after ':' in "terrain.hf"; 0 when the file ends early.
static int read_raw_heights(terrain *t, stream *s, ripemd160_ctx *digest) {
  int n = t->samples;
  float range = t->max_height - t->min_height;
  // Room for the widest row, 2 * 2^11 + 1 = 4097 samples of two bytes. The check against
  // TERRAIN_MAX_LEVELS in terrain_load keeps every row within it.
  uint8_t row[2 * 4097];
  for (int j = 0; j < n; j++) {
    if (stream_read(s, row, 2 * n) != 2 * n)
      return 0;
    ripemd160_update(digest, row, 2 * n);
    for (int i = 0; i < n; i++) {
      // Low byte first: the bytes 0x34 0x12 make 0x1234 = 4660.
      int v = row[2 * i] | row[2 * i + 1] << 8;
      // Stretches 0..65535 over min_height..max_height: between 0 and 100, a sample of 32768
      // becomes about 50. terrain_height_samples is the way back.
      t->heights[j * n + i] = range * (float)v * (1.0f / 65535) + t->min_height;
    }
  }
  return 1;
}

static void log_texture_memory(const char *when) {
  if (terrain_settings.debug_level >= 1)
    texture_memory_log(when);
}

int terrain_load(terrain *t, const char *folder, int requested) {
  // As the old terrain is gone before the new files are opened, a failed load leaves no terrain at
  // all.
  terrain_free(t); // a terrain loaded before goes first

  stream *s = track_file_open(folder, "terrain.hf", "rb", 1);
  if (!s)
    return 0;
  int levels = 0;
  float spacing = 0, lo = 0, hi = 0;
  int fields = stream_scanf(s, "%d %f %f %f ", &levels, &spacing, &lo, &hi);
  // Levels outside what the tables hold, and a spacing or height range that
  // is no finite number, would make no usable grid.
  if (fields < 4 || levels < TERRAIN_MIN_LEVELS || levels > TERRAIN_MAX_LEVELS ||
      !std::isfinite(spacing) || !(spacing > 0) || !std::isfinite(lo) || !std::isfinite(hi) ||
      !std::isfinite(hi - lo) || !std::isfinite((float)(2 << levels) * spacing)) {
    console_print("Bad height field parameters");
    console_print("Error reading heights");
    // The record owns nothing yet, so a plain return is enough here; later failures need fail.
    stream_delete(s);
    return 0;
  }
  // The format's trailing space has already skipped the line end, so this is ':' for raw samples.
  // Anything else, the end of the file included, means the heights are in the image.
  int marker = stream_getc(s);

  // A side has S tiles, each two height cells wide, hence 2 * S + 1 samples and a tile_size of
  // twice the spacing: 6 levels give 64 tiles, 128 cells and 129 samples.
  int S = 1 << levels;
  t->folder = xstrdup(folder);
  t->levels = levels;
  t->samples = 2 * S + 1;
  t->spacing = spacing;
  t->tile_size = 2 * spacing;
  t->world_size = (float)S * spacing + (float)S * spacing;
  t->min_height = lo;
  t->max_height = hi;
  t->detail = terrain_settings.terrain_detail;
  t->height_version = 1;
  t->recompute_deviation = 0;
  t->recompute_version = 0;
  t->recompute_level = levels;
  t->recompute_column = t->recompute_row = 0;
  t->recompute_half_done = t->recompute_scan_line = 0;

  int nodes = terrain_node_count(levels);
  int n = t->samples;
  // One bit per node, rounded up to whole bytes: 5461 nodes take 683.
  t->node_active = (uint8_t *)xmalloc((nodes + 7) / 8);
  memset(t->node_active, 0, (nodes + 7) / 8);
  t->heights = (float *)xmalloc(sizeof(float) * n * n);

  // Gathered while the heights are read, and used just for the log line at debug level 2.
  ripemd160_ctx digest;
  ripemd160_init(&digest);
  if (marker == ':') {
    t->heights_raw = 1;
    if (!read_raw_heights(t, s, &digest)) {
      console_print("Error reading heights");
      stream_delete(s);
      return fail(t);
    }
  } else {
    terrain_read_height_image(t, &digest);
  }
  ripemd160_final(&digest);
  if (terrain_settings.debug_level >= 2) {
    // Forty hex digits and the terminator; each snprintf overwrites the terminator of the one
    // before.
    char hex[41];
    for (int i = 0; i < 20; i++)
      snprintf(hex + 2 * i, 3, "%02x", digest.digest[i]);
    ravn_log("%s\n", hex);
  }

  t->node_error = (float *)xmalloc(sizeof(float) * nodes);
  t->node_error_next = (float *)xmalloc(sizeof(float) * nodes);
  memset(t->node_error, 0, sizeof(float) * nodes);
  memset(t->node_error_next, 0, sizeof(float) * nodes);
  terrain_compute_node_errors(t);
  stream_delete(s);

  choose_render_method(t, requested);

  if (!terrain_read_shading(t))
    return fail(t);

  log_texture_memory("before ground tiles loaded");
  // "tileinfo" is tried first and its absence is no error. "texturelist" is the fallback and is
  // required, so a track with neither prints a message and fails.
  if ((s = track_file_open(folder, "tileinfo", "rt", 0))) {
    tileinfo_load(t, s);
  } else if ((s = track_file_open(folder, "texturelist", "rt", 1))) {
    texturelist_load(t, s);
  } else {
    return fail(t);
  }
  stream_delete(s);
  if (t->tile_count == 0) {
    // Every cell must name a tile type that exists.
    console_print("No tile types");
    return fail(t);
  }
  log_texture_memory("after ground tiles loaded");

  if (!(s = track_file_open(folder, "tilemap", "rb", 1)))
    return fail(t);
  t->tilemap = (uint8_t *)xmalloc(S * S);
  int got = stream_read(s, t->tilemap, S * S);
  stream_delete(s);
  if (got != S * S) {
    console_print("Error reading tilemap");
    return fail(t);
  }
  // Makes every cell a valid tile index: with 3 types an entry of 9 becomes 2. This relies on the
  // check for zero tile types above, as tile_count - 1 would otherwise be negative.
  for (int i = 0; i < S * S; i++)
    if (t->tilemap[i] > t->tile_count - 1)
      t->tilemap[i] = (uint8_t)(t->tile_count - 1);

  if (t->render_method >= 2 && terrain_hooks.build_low_detail_textures)
    terrain_hooks.build_low_detail_textures(t);

  if (!terrain_read_shadows(t))
    return fail(t);

  if (terrain_hooks.create_placeholder_textures)
    terrain_hooks.create_placeholder_textures(t);

  // A track without decals is fine: element_size stays 0, by which terrain_free and terrain_save
  // know to leave decals out.
  if ((s = track_file_open(folder, "decals", "rt", 0))) {
    t->decals = dyn_array_of(1);
    int ok = decals_read(t, s);
    stream_delete(s);
    if (!ok)
      return fail(t);
  }
  return 1;
}

// Height query -----------------------------------------------------------

// The triangle under (x, z): corner sample indices and the weights of the
// two edges from corner 0.
struct triangle {
  int i[3], j[3];       // clamped to the grid: the samples read
  float x[3], z[3];     // where the corners lie, outside the grid too
  float fu, fv;
};

static inline void triangle_under(const terrain *t, float x, float z, triangle *tr) {
  float inv = 1.0f / t->spacing;
  float u = x * inv, v = z * inv;
  // Far outside the grid (or NaN) the indices only need to stay on the border.
  const float big = 1 << 24;
  // The negated comparison is true for NaN as well. Without these limits the casts to int below
  // would be undefined for huge values.
  u = !(u >= -big) ? -big : u > big ? big : u;
  v = !(v >= -big) ? -big : v > big ? big : v;
  float fi = floorf(u), fj = floorf(v);
  int i = (int)fi, j = (int)fj;
  float fu = u - fi, fv = v - fj;
  int a = i, b = i + 1;
  // Mirrors the cell in x when its diagonal runs from (i, j) to (i+1, j+1), so one test on fu + fv
  // tells the two halves apart for both kinds of cell.
  if (terrain_cell_same_parity(i, j)) {
    fu = 1 - fu;
    a = i + 1;
    b = i;
  }
  // For u = 0.75, v = 0.25 in cell (0, 0), fu has become 0.25 and the sum is 0.5: the corners are
  // (1, 0), (0, 0) and (1, 1), with weights 0.5, 0.25 and 0.25.
  if (fu + fv <= 1) {
    tr->i[0] = a, tr->j[0] = j;
    tr->i[1] = b, tr->j[1] = j;
    tr->i[2] = a, tr->j[2] = j + 1;
  } else {
    // In the far half the fractions are measured back from the opposite corner, which becomes
    // corner 0.
    fu = 1 - fu;
    fv = 1 - fv;
    tr->i[0] = b, tr->j[0] = j + 1;
    tr->i[1] = a, tr->j[1] = j + 1;
    tr->i[2] = b, tr->j[2] = j;
  }
  int last = t->samples - 1;
  for (int k = 0; k < 3; k++) {
    // The positions must be taken before the indices are limited below, or corners outside the
    // grid would collapse onto the border.
    tr->x[k] = (float)tr->i[k] * t->spacing;
    tr->z[k] = (float)tr->j[k] * t->spacing;
    tr->i[k] = tr->i[k] < 0 ? 0 : tr->i[k] > last ? last : tr->i[k];
    tr->j[k] = tr->j[k] < 0 ? 0 : tr->j[k] > last ? last : tr->j[k];
  }
  tr->fu = fu;
  tr->fv = fv;
}

static void grid_vertex(const terrain *t, int i, int j, float out[3]) {
  int n = t->samples;
  // Limits just the sample that is read; the position below uses i and j as given.
  int ci = i < 0 ? 0 : i >= n ? n - 1 : i, cj = j < 0 ? 0 : j >= n ? n - 1 : j;
  out[0] = (float)i * t->spacing;
  out[1] = t->heights[cj * n + ci];
  out[2] = (float)j * t->spacing;
}

void terrain_cell_triangles(const terrain *t, int x, int z, float tri[2][3][3]) {
  // f moves the third corner of each triangle to the end of the chosen diagonal. For cell (0, 0) f
  // is 1 and both triangles hold (0, 0) and (1, 1); for (1, 0) f is 0 and they share (1, 1) and
  // (2, 0).
  int f = terrain_cell_same_parity(x, z);
  grid_vertex(t, x, z, tri[0][0]);
  grid_vertex(t, x, z + 1, tri[0][1]);
  grid_vertex(t, x + 1, z + f, tri[0][2]);
  grid_vertex(t, x + 1, z + 1, tri[1][0]);
  grid_vertex(t, x + 1, z, tri[1][1]);
  grid_vertex(t, x, z + 1 - f, tri[1][2]);
}

float terrain_cells_top(const terrain *t, int x0, int z0, int x1, int z1) {
  int n = t->samples;
  auto grid = [n](int v) { return v < 0 ? 0 : v >= n ? n - 1 : v; };
  // Cell x1 ends at sample x1 + 1, so a single cell reads four samples. A range wholly outside
  // shrinks to the border row or column.
  int i0 = grid(x0), i1 = grid(x1 + 1), j0 = grid(z0), j1 = grid(z1 + 1);
  float top = t->heights[j0 * n + i0];
  // What fmaxf gives for the finite heights, without a call into the maths
  // library for every sample.
  for (int j = j0; j <= j1; j++)
    for (int i = i0; i <= i1; i++) {
      float h = t->heights[j * n + i];
      top = top <= h ? h : top;
    }
  return top;
}

float terrain_height_at(const terrain *t, float x, float z) {
  triangle tr;
  triangle_under(t, x, z, &tr);
  int n = t->samples;
  float h0 = t->heights[tr.j[0] * n + tr.i[0]];
  float h1 = t->heights[tr.j[1] * n + tr.i[1]];
  float h2 = t->heights[tr.j[2] * n + tr.i[2]];
  // The plane through the three corners; corner 0 has the remaining weight 1 - fu - fv.
  return h0 + (h1 - h0) * tr.fu + (h2 - h0) * tr.fv;
}

float terrain_ground_height(float x, float z) {
  const terrain *t = terrain_instance();
  return t->heights ? terrain_height_at(t, x, z) : TERRAIN_NO_GROUND;
}

void terrain_normal_at(const terrain *t, float x, float z, float out[3]) {
  triangle tr;
  triangle_under(t, x, z, &tr);
  int n = t->samples;
  // The corners keep their places outside the grid, so that the level
  // surface there has an upward normal rather than none.
  float p[3][3];
  for (int k = 0; k < 3; k++) {
    p[k][0] = tr.x[k];
    p[k][1] = t->heights[tr.j[k] * n + tr.i[k]];
    p[k][2] = tr.z[k];
  }
  float e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
  float e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
  out[0] = e1[1] * e2[2] - e1[2] * e2[1];
  out[1] = e1[2] * e2[0] - e1[0] * e2[2];
  out[2] = e1[0] * e2[1] - e1[1] * e2[0];
  // The corner order from triangle_under winds the other way in cells of unlike parity, where the
  // cross product points down and has to be turned.
  if (out[1] < 0) {
    out[0] = -out[0];
    out[1] = -out[1];
    out[2] = -out[2];
  }
}

int terrain_tile_at(const terrain *t, float x, float z) {
  int S = 1 << t->levels;
  float last = (float)(S - 1);
  float c = x / t->tile_size, r = z / t->tile_size;
  // Limited while still a float, so the cast to int below stays in range. Points outside the
  // terrain get the tile at its edge.
  c = c > 0 ? (c < last ? c : last) : 0; // NaN goes to 0 too
  r = r > 0 ? (r < last ? r : last) : 0;
  return t->tilemap[(int)c + S * (int)r];
}

// Saving -------------------------------------------------------------------

stream *track_save_open(const char *folder, save_file *f, const char *name) {
  stream *s = folder ? save_file_open(f, folder, name) : nullptr;
  if (!s)
    console_printf("Can't open '%s'", name);
  return s;
}

int track_save_close(stream *s, save_file *f, const char *name, int written) {
  if (save_file_close(s, f, written))
    return 1;
  console_printf("Error writing '%s'", name);
  return 0;
}

uint16_t *terrain_height_samples(const terrain *t) {
  int n = t->samples;
  // The caller owns the returned array and frees it.
  uint16_t *v = (uint16_t *)xmalloc(sizeof(uint16_t) * n * n);
  float lo = t->min_height, hi = t->max_height;
  // Level ground has no range to divide by; scale is then 0 and every sample is stored as 0.
  float scale = hi > lo ? 1.0f / (hi - lo) : 0;
  for (int k = 0; k < n * n; k++) {
    // The added 0.5 rounds to the nearest step: 25 between 0 and 100 is 16383.75, stored as 16384.
    // Heights outside the range are held to its ends below.
    float q = (t->heights[k] - lo) * scale * 65535 + 0.5f;
    v[k] = hi > lo ? (uint16_t)(q < 0 ? 0 : q > 65535 ? 65535 : q) : 0;
  }
  return v;
}

// Every file is written under a temporary name first and renamed over the old
// one only when all were written, so a failed save loses nothing.
int terrain_save(terrain *t) {
  if (!t->heights || !t->folder)
    return 0;
  int n = t->samples, S = 1 << t->levels;
  float lo = t->heights[0], hi = t->heights[0];
  for (int k = 0; k < n * n; k++) {
    if (!std::isfinite(t->heights[k])) { // would scale every sample to nonsense
      console_print("Can't save heights that are not numbers");
      return 0;
    }
    lo = t->heights[k] < lo ? t->heights[k] : lo;
    hi = t->heights[k] > hi ? t->heights[k] : hi;
  }
  // The range follows the heights as they are now, so the 16 bits cover just what is needed. It
  // must be set before terrain_height_samples, which scales by these two fields.
  t->min_height = lo;
  t->max_height = hi;

  // The most one save can open: "terrain.hf", "terrain.png", two shading images, "tilemap" and
  // "decals".
  enum { MAX_FILES = 6 };
  save_file files[MAX_FILES];
  // count goes up only after an open that succeeded, so the loop at the end handles no entry that
  // was never opened.
  int count = 0, ok = 1;

  // "terrain.hf": the raw form keeps its samples after ':', otherwise the
  // samples go into "terrain.png".
  if (stream *s = track_save_open(t->folder, &files[count], "terrain.hf")) {
    int written = stream_printf(s, "%d %f %f %f\n", t->levels, t->spacing, lo, hi) > 0;
    uint16_t *v = terrain_height_samples(t);
    if (t->heights_raw) {
      written &= stream_putc(s, ':');
      uint8_t *bytes = (uint8_t *)xmalloc(2 * n);
      for (int j = 0; j < n && written; j++) {
        for (int i = 0; i < n; i++) {
          bytes[2 * i] = (uint8_t)(v[j * n + i] & 0xff);
          bytes[2 * i + 1] = (uint8_t)(v[j * n + i] >> 8);
        }
        written &= stream_write(s, bytes, 2 * n) == 2 * n;
      }
      free(bytes);
    }
    ok &= track_save_close(s, &files[count++], "terrain.hf", written);
    // Reuses the samples in v, which is why they are freed after this and not with the raw bytes.
    if (ok && !t->heights_raw) {
      if (stream *png = track_save_open(t->folder, &files[count], "terrain.png"))
        ok &= track_save_close(png, &files[count++], "terrain.png", terrain_write_height_image(png, v, n));
      else
        ok = 0;
    }
    free(v);
  } else {
    ok = 0;
  }

  for (int x2 = 0; x2 < 2 && ok; x2++) {
    const char *name = x2 ? "shadingx2.ppm" : "shading.ppm";
    stream *s = track_save_open(t->folder, &files[count], name);
    if (!s) {
      ok = 0;
      break;
    }
    int written = stream_printf(s, "P6\n%d %d\n255\n", n, n) > 0;
    uint8_t *row = (uint8_t *)xmalloc(3 * n);
    for (int j = 0; j < n && written; j++) {
      const uint8_t *src = t->shading + 3 * n * j;
      // "shadingx2.ppm" keeps the half-scale bytes as they are. "shading.ppm" doubles them and
      // stops at 255: 100 becomes 200, while 128 and above become 255.
      for (int k = 0; k < 3 * n; k++)
        row[k] = x2 ? src[k] : (uint8_t)(src[k] >= 128 ? 255 : 2 * src[k]);
      written &= stream_write(s, row, 3 * n) == 3 * n;
    }
    free(row);
    ok &= track_save_close(s, &files[count++], name, written);
  }

  if (ok) {
    if (stream *s = track_save_open(t->folder, &files[count], "tilemap"))
      ok &= track_save_close(s, &files[count++], "tilemap", stream_write(s, t->tilemap, S * S) == S * S);
    else
      ok = 0;
  }

  if (ok && t->decals.element_size) {
    if (stream *s = track_save_open(t->folder, &files[count], "decals")) {
      int written = decals_write(t, s);
      ok &= track_save_close(s, &files[count++], "decals", written);
    } else {
      ok = 0;
    }
  }

  // Reached after failures as well, since the temporaries must be discarded then. Once a commit
  // fails, ok drops to 0 and that file and those after it are discarded too.
  for (int k = 0; k < count; k++) {
    if (ok && !save_file_commit(&files[k])) {
      console_printf("Error writing '%s'", files[k].name);
      ok = 0;
    }
    if (!ok)
      save_file_discard(&files[k]);
  }
  return ok;
}
