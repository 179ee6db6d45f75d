// The model cache: lookup by name, coarser levels from the file list, and
// dropping what the last race did not use.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/dyn_array.h"
#include "core/file_index.h"
#include "core/memory.h"
#include "core/message_ring.h"
#include "core/strings.h"
#include "core/model.h"
#include "core/render_stats.h"
#include "core/load_budget.h"
#include "platform/log.h"

int model_generation = 0;
int model_debug_level = 0;
float model_lod_scale = 1, model_lod_bias = 0;
int model_immediate_mode = 0;
int reflections_on = 1;
float material_alpha = 1;

// Only base models are entered here; their coarser levels hang on them and are freed with them.
static dyn_array cache = dyn_array_of(sizeof(model *)); // in load order
static dyn_array released_lists = dyn_array_of(sizeof(unsigned));

static model *cached(int i) { return *dyn_array_item<model *>(&cache, i); }

const char *model_name(const model *m) { return m ? m->name : nullptr; }

int model_cache_count() { return cache.count; }

// Levels are kept by ascending switch distance; a new one goes before the
// first whose distance is not smaller.
static void insert_level(model *base, model *level) {
  // at points to the link to be changed, so the front, middle and end of the chain need no
  // separate cases. Adding 8 to 4 and 16 stops at the link to 16.
  model **at = &base->coarser;
  while (*at && (*at)->lod_distance < level->lod_distance)
    at = &(*at)->coarser;
  level->coarser = *at;
  *at = level;
}

static void load_levels(model *base, const char *name) {
  if (name[0] != '@')
    return;
  const char *dot = strrchr(name, '.');
  if (!dot)
    return;
  // The stem is the text between "@" and the last dot. For "@bike.rq" it is "bike", so
  // "bike_lod2.rq" matches.
  size_t stem_len = (size_t)(dot - (name + 1));
  char previous[1024] = "";
  for (const char *const *list = file_list_all(); *list; list++) {
    const char *listed = *list;
    if (strncmp(listed, name + 1, stem_len) != 0 || strncmp(listed + stem_len, "_lod", 4) != 0)
      continue;
    const char *number = listed + stem_len + 4;
    char *end;
    double n = strtod(number, &end);
    if (end == number)
      continue;
    char level_name[1024];
    if ((size_t)snprintf(level_name, sizeof level_name, "@%s", listed) >= sizeof level_name)
      continue;
    size_t len = strlen(level_name);
    if (len > 3 && strcmp(level_name + len - 3, ".gz") == 0)
      level_name[len - 3] = 0;
    // A level listed both plain and compressed is read once.
    if (strcmp(level_name, previous) == 0)
      continue;
    // Only the last name is remembered, so the two forms are recognised when they follow each
    // other in the list.
    snprintf(previous, sizeof previous, "%s", level_name);
    // The number is an exponent: level 2 switches at distance 4 and level 5 at 32. One too large
    // for a finite double is skipped.
    double distance = std::pow(2.0, n);
    if (!std::isfinite(distance))
      continue;
    model *level = model_read(level_name);
    if (!level)
      continue; // a coarser level that fails is skipped
    level->lod_distance = (float)distance;
    level->generation = model_generation;
    insert_level(base, level);
  }
}

// A hit only renews the generation, which keeps the model through the next purge. A failed read is
// not cached, so asking again reads the file again. The cache keeps ownership of what is returned,
// and the pointer lasts until a purge or reset frees the model.
model *model_load(const char *name) {
  if (!name)
    return nullptr;
  int at = cache_find_name(name, cache.count, nullptr,
                           [](const void *, int i) -> const char * { return cached(i)->name; });
  model *found = at >= 0 ? cached(at) : nullptr;
  if (found) {
    found->generation = model_generation;
    return found;
  }
  model *m = model_read(name);
  if (!m)
    return nullptr;
  m->generation = model_generation;
  load_levels(m, name);
  // The cache must hold the pointer, or nothing would ever free the model, so a failed append is
  // fatal.
  if (!dyn_array_append(&cache, &m))
    fatal_out_of_memory();
  return m;
}

void model_purge() {
  // Going from the end, removing an entry moves only those already checked, so none is skipped.
  for (int i = cache.count - 1; i >= 0; i--) {
    model *m = cached(i);
    if (m->generation == 0 || m->generation == model_generation)
      continue;
    // The name lies in the model's own block, so it is logged before the free.
    if (model_debug_level >= 1)
      ravn_log("deleting model %.900s\n", m->name);
    model_free(m);
    model **items = (model **)cache.data;
    memmove(items + i, items + i + 1, sizeof(model *) * (cache.count - i - 1));
    cache.count--;
  }
}

void model_release_list(unsigned list) {
  if (list)
    dyn_array_append(&released_lists, &list); // on failure the list is only lost
}

unsigned model_take_released_list() {
  if (!released_lists.count)
    return 0;
  // The newest list is taken first, so no other entry has to move.
  unsigned list = *dyn_array_item<unsigned>(&released_lists, released_lists.count - 1);
  released_lists.count--;
  return list;
}

// The released display lists are kept: freeing the models adds to them, and a later draw still has
// to delete them in the GL context.
void model_reset() {
  for (int i = 0; i < cache.count; i++)
    model_free(cached(i));
  dyn_array_free(&cache);
  // The freed array is set up again so that the next load can append to it.
  cache = dyn_array_of(sizeof(model *));
  model_generation = 0;
  model_debug_level = 0;
  model_lod_scale = 1;
  model_lod_bias = 0;
  model_immediate_mode = 0;
  reflections_on = 1;
  material_alpha = 1;
  render_stats.model_polygons = render_stats.model_vertices = 0;
  load_budget_reset();
}
