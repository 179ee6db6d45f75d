#include "track/decals.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/file_index.h"
#include "core/memory.h"
#include "core/texture.h"
#include "platform/log.h"
#include "track/groundtex_stale.h"

// Decal positions and sizes beyond this many feet are no track's; within it
// every sample and pixel coordinate derived from them fits an int.
static const float decal_coordinate_max = 1 << 20;

void decal_extents(const decal *d, float *ex, float *ez) {
  *ex = std::fabs(d->size * d->aspect * d->cos_angle / 2) + std::fabs(d->size * d->sin_angle / 2);
  *ez = std::fabs(d->size * d->cos_angle / 2) + std::fabs(d->size * d->aspect * d->sin_angle / 2);
}

decal *decal_at(const terrain *t, int i) { return dyn_array_item<decal>(&t->decals, i); }

void decals_create(terrain *t) {
  t->decals = dyn_array_of(sizeof(decal));
  t->decal_merge_a = dyn_array_of(sizeof(int));
  t->decal_merge_b = dyn_array_of(sizeof(int));
  for (auto &row : t->decal_grid)
    for (dyn_array &cell : row)
      cell = dyn_array_of(sizeof(int));
}

void decals_free(terrain *t) {
  for (int i = 0; i < t->decals.count; i++)
    free(decal_at(t, i)->name);
  dyn_array_free(&t->decals);
  dyn_array_free(&t->decal_merge_a);
  dyn_array_free(&t->decal_merge_b);
  for (auto &row : t->decal_grid)
    for (dyn_array &cell : row)
      dyn_array_free(&cell);
}

static int grid_cell(const terrain *t, float v) {
  float c = std::floor(8 * v / t->world_size);
  return !(c > 0) ? 0 : c > 7 ? 7 : (int)c; // NaN to 0 too
}

static int sample_bound(float v) {
  v = std::trunc(v);
  return !(v > -decal_coordinate_max) ? -(int)decal_coordinate_max
         : v > decal_coordinate_max  ? (int)decal_coordinate_max
                                     : (int)v;
}

void decal_dirty_textures(terrain *t, int i) {
  const decal *d = decal_at(t, i);
  if (!d)
    return;
  float ex, ez, s = t->spacing;
  decal_extents(d, &ex, &ez);
  groundtex_stamp_region(t, sample_bound((d->x - ex) / s), sample_bound((d->z - ez) / s),
                         sample_bound((d->x + ex) / s), sample_bound((d->z + ez) / s));
}

// The grid cells decal i's box touches.
static void decal_cells(const terrain *t, int i, int *gx0, int *gz0, int *gx1, int *gz1) {
  const decal *d = decal_at(t, i);
  float ex, ez;
  decal_extents(d, &ex, &ez);
  *gx0 = grid_cell(t, d->x - ex), *gx1 = grid_cell(t, d->x + ex);
  *gz0 = grid_cell(t, d->z - ez), *gz1 = grid_cell(t, d->z + ez);
}

static int *list_items(const dyn_array *list) { return (int *)list->data; }

static void cell_insert(dyn_array *cell, int i) {
  if (!dyn_array_append(cell, &i))
    return; // the list keeps what it had
  int *items = list_items(cell);
  // A rebuild inserts in index order: each insert is then an append, so that
  // loading many decals stays linear.
  int at = cell->count - 1;
  if (at > 0 && items[at - 1] > i) {
    at = 0;
    while (at < cell->count - 1 && items[at] <= i)
      at++;
  }
  memmove(items + at + 1, items + at, sizeof(int) * (cell->count - 1 - at));
  items[at] = i;
}

static void cell_remove(dyn_array *cell, int i) {
  int *items = list_items(cell);
  for (int at = 0; at < cell->count; at++)
    if (items[at] == i) {
      memmove(items + at, items + at + 1, sizeof(int) * (cell->count - 1 - at));
      cell->count--;
      return;
    }
}

// Decal i's ground goes stale and every cell its box touches changes.
static void decal_grid_change(terrain *t, int i, void (*change)(dyn_array *cell, int i)) {
  if (!decal_at(t, i))
    return;
  decal_dirty_textures(t, i);
  int gx0, gz0, gx1, gz1;
  decal_cells(t, i, &gx0, &gz0, &gx1, &gz1);
  for (int gz = gz0; gz <= gz1; gz++)
    for (int gx = gx0; gx <= gx1; gx++)
      change(&t->decal_grid[gz][gx], i);
}

void decal_grid_insert(terrain *t, int i) { decal_grid_change(t, i, cell_insert); }
void decal_grid_remove(terrain *t, int i) { decal_grid_change(t, i, cell_remove); }

void decal_grid_rebuild(terrain *t) {
  for (auto &row : t->decal_grid)
    for (dyn_array &cell : row)
      cell.count = 0;
  for (int i = 0; i < t->decals.count; i++)
    decal_grid_insert(t, i);
}

const dyn_array *decal_grid_query(terrain *t, float x0, float z0, float x1, float z1) {
  int gx0 = grid_cell(t, x0), gz0 = grid_cell(t, z0), gx1 = grid_cell(t, x1), gz1 = grid_cell(t, z1);
  if (gx0 == gx1 && gz0 == gz1)
    return &t->decal_grid[gz0][gx0];
  dyn_array *from = &t->decal_merge_a, *to = &t->decal_merge_b;
  from->count = to->count = 0;
  for (int gz = gz0; gz <= gz1; gz++)
    for (int gx = gx0; gx <= gx1; gx++) {
      dyn_array *swap = from;
      from = to;
      to = swap;
      to->count = 0;
      const dyn_array *cell = &t->decal_grid[gz][gx];
      const int *a = list_items(from), *b = list_items(cell);
      int i = 0, j = 0;
      while (i < from->count || j < cell->count) {
        int next;
        if (j >= cell->count || (i < from->count && a[i] < b[j]))
          next = a[i++];
        else if (i >= from->count || b[j] < a[i])
          next = b[j++];
        else
          next = a[i++], j++;
        if (!dyn_array_append(to, &next))
          break;
      }
    }
  return to;
}

static bool decal_fields_ok(float x, float z, float angle, float size, float aspect) {
  for (float v : {x, z, angle, size, aspect})
    if (!std::isfinite(v) || std::fabs(v) > decal_coordinate_max)
      return false;
  return size > 0 && aspect > 0;
}

// The decals of one grid cell may cover its ground this many times over (a
// composed ground texture then costs at most three of its own), and
// each counts for at least 1/decal_cell_pieces of the cell (a bounded list
// walk), however many decals a file stacks in one place.
static const float decal_cover_max = 2;
static const float decal_cell_pieces = 1024;

// Length of [a, b] over the ground of grid cell k along one axis: what lies
// beyond the terrain is drawn nowhere.
static float cell_overlap(const terrain *t, int k, float a, float b) {
  float side = t->world_size / (float)DECAL_GRID;
  float lo = k * side, hi = (k + 1) * side;
  float o = std::fmin(b, hi) - std::fmax(a, lo);
  return o > 0 ? o : 0;
}

// Charges decal d's area to the cells its box touches: false, charging
// nothing, when one of them would pass its cover.
static bool decal_cover_take(const terrain *t, const decal *d, float cover[DECAL_GRID][DECAL_GRID]) {
  float ex, ez, cell = t->world_size / (float)DECAL_GRID;
  decal_extents(d, &ex, &ez);
  int gx0 = grid_cell(t, d->x - ex), gx1 = grid_cell(t, d->x + ex);
  int gz0 = grid_cell(t, d->z - ez), gz1 = grid_cell(t, d->z + ez);
  float least = cell * cell / decal_cell_pieces, most = cell * cell * decal_cover_max;
  for (int pass = 0; pass < 2; pass++)
    for (int gz = gz0; gz <= gz1; gz++)
      for (int gx = gx0; gx <= gx1; gx++) {
        float area = cell_overlap(t, gx, d->x - ex, d->x + ex) * cell_overlap(t, gz, d->z - ez, d->z + ez);
        area = std::fmax(area, least);
        if (pass == 0 && cover[gz][gx] + area > most)
          return false;
        if (pass == 1)
          cover[gz][gx] += area;
      }
  return true;
}

int decal_fits(const terrain *t, const decal *d) {
  float cover[DECAL_GRID][DECAL_GRID] = {};
  for (int i = 0; i < t->decals.count; i++)
    decal_cover_take(t, decal_at(t, i), cover);
  return decal_cover_take(t, d, cover);
}

int decals_read(terrain *t, stream *s) {
  if (t->decals.element_size != (int)sizeof(decal)) // the load marks the array with a placeholder size
    decals_create(t);
  char name[1024];
  decal d;
  float cover[DECAL_GRID][DECAL_GRID] = {};
  int line = 1, crowded = 0;
  const char *folder = t->folder ? t->folder : "";
  while (stream_skip_space(s, &line)) {
    if (stream_scanf(s, "[ %f %f ] %f %f %f %1023s", &d.x, &d.z, &d.angle, &d.size, &d.aspect, name) < 6) {
      ravn_log("'%s/decals' line %d cannot be read: the rest of the file is left out\n", folder, line);
      break;
    }
    if (t->decals.count >= DECALS_MAX) {
      ravn_log("More than %d decals: the rest are left out\n", DECALS_MAX);
      break;
    }
    if (!decal_fields_ok(d.x, d.z, d.angle, d.size, d.aspect)) {
      ravn_log("Bad decal '%.900s' left out\n", name);
      continue;
    }
    if (!data_file_name_ok(name, "decals"))
      continue;
    d.sin_angle = std::sin(d.angle);
    d.cos_angle = std::cos(d.angle);
    if (!decal_cover_take(t, &d, cover)) {
      crowded++;
      continue;
    }
    d.pixels = nullptr;
    d.width = d.height = 0;
    d.texture = 0;
    // A decal whose image is missing is kept (not drawn), so that saving the
    // track writes it back.
    if (t->render_method == 1 ? !image_load(name, &d.pixels, &d.width, &d.height) : !(d.texture = texture_load(name)))
      ravn_log("Can't load decal image '%.900s'\n", name);
    d.name = xstrdup(name);
    if (!dyn_array_append(&t->decals, &d))
      free(d.name);
  }
  if (crowded)
    ravn_log("'%s/decals': %d decals left out where decals cover the ground %g times over\n", folder, crowded,
             (double)decal_cover_max);
  decal_grid_rebuild(t);
  return 1;
}

int decals_write(terrain *t, stream *s) {
  int ok = 1;
  for (int i = 0; i < t->decals.count; i++) {
    const decal *d = decal_at(t, i);
    const char *name = d->name ? d->name : d->pixels ? image_name(d->pixels) : texture_name(d->texture);
    if (!name) {
      ravn_log("Decal %d has no image name and is not saved\n", i);
      continue;
    }
    ok &= stream_printf(s, "[%f %f] %f %f %f %s\n", d->x, d->z, d->angle, d->size, d->aspect, name) > 0;
  }
  return ok;
}
