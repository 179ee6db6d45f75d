/*
 * Holds the lists of things placed on a track, checks coordinates read from track files and writes
 * such files back. track_objects_create frees before it builds, so it also serves to empty lists
 * in use. Saving runs through a begin and end pair, with the commit left until the writes and the
 * close have succeeded.
 */
#include "track/track_objects.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "core/file_index.h"
#include "core/message_ring.h"
#include "core/save_file.h"
#include "core/stream.h"

track_object_lists track_objects;

void track_objects_free() {
  track_object_lists &o = track_objects;
  for (auto &row : o.statue_grid)
    for (dyn_array &cell : row)
      dyn_array_free(&cell);
  for (int i = 0; i < o.statues.count; i++) {
    statue *s = dyn_array_item<statue>(&o.statues, i);
    // Shape instances belong to their statues, so they go before the array that holds the
    // pointers.
    shape_instance_free(s->shape);
    s->shape = nullptr;
  }
  dyn_array_free(&o.statues);
  dyn_array_free(&o.billboards);
  dyn_array_free(&o.billboard_order);
  o.first_file_statue = o.first_file_billboard = 0;
}

void track_objects_create() {
  track_objects_free();
  track_object_lists &o = track_objects;
  o.billboard_order = dyn_array_of(sizeof(int32_t));
  o.billboards = dyn_array_of(sizeof(billboard));
  o.statues = dyn_array_of(sizeof(statue));
  for (auto &row : o.statue_grid)
    for (dyn_array &cell : row)
      cell = dyn_array_of(sizeof(int32_t));
}

int floats_finite(const float *v, int n) {
  for (int k = 0; k < n; k++)
    if (!std::isfinite(v[k]))
      return 0;
  return 1;
}

int track_point_ok(float x, float y, float z) {
  float w = terrain_instance()->world_size;
  float v[3] = {x, y, z};
  // With a world size of 1000, x and z may run from -1000 to 2000 and y from -1000 to 1000.
  return floats_finite(v, 3) && x >= -w && x <= 2 * w && z >= -w && z <= 2 * w && std::fabs(y) <= w;
}

stream *track_object_file_begin(save_file *f, const char *name) {
  return track_save_open(terrain_instance()->folder, f, name);
}

int track_object_file_end(stream *s, save_file *f, const char *name, int written) {
  // A failed write or close returns before the commit, so the new text does not replace the old
  // file.
  if (!track_save_close(s, f, name, written))
    return 0;
  if (save_file_commit(f))
    return 1;
  console_printf("Error writing '%s'", name);
  return 0;
}

int track_object_list_save(const char *name, const dyn_array *list, int first,
                           int (*write_line)(stream *s, const void *item)) {
  save_file f;
  stream *s = track_object_file_begin(&f, name);
  if (!s)
    return 0;
  int written = 1;
  // Stops at the first failed line. A list with nothing from first on still counts as written and
  // gives an empty file.
  for (int i = first; i < list->count && written; i++)
    written = write_line(s, dyn_array_at(list, i));
  return track_object_file_end(s, &f, name, written);
}
