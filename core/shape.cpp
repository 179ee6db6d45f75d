/*
 * Reads sphere sets from text files, keeps each one in a cache for the run, and hands out
 * instances that borrow the cached spheres until they need to write. A load searches the cache by
 * name, then parses and checks the file before building the shape in a single block. The source
 * pointer tells the two kinds apart: null in a cached shape, set in an instance. Instances point
 * into the cache, so it must outlive them.
 */
#include "core/shape.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/dyn_array.h"
#include "core/memory.h"
#include "core/stream.h"
#include "platform/log.h"

static dyn_array cache; // of shape pointers, never freed during a run
static bool cache_ready;
// Checked against SHAPE_MAX_CACHED_SPHERES before a file's spheres are read.
static int cached_spheres; // over the cached shapes

// The block holding the record, room for count spheres and a copy of name.
static shape *shape_block(const char *name, int count) {
  size_t name_size = strlen(name) + 1;
  // A sphere is seven floats, 28 bytes, so two spheres and the name "box.shp" take the record plus
  // 56 plus 8 bytes. The name comes last because characters need no alignment. It is copied, so
  // the caller's string need not survive.
  size_t bytes = sizeof(shape) + (size_t)count * sizeof(sphere) + name_size;
  shape *s = (shape *)xmalloc(bytes);
  s->spheres = (sphere *)(s + 1);
  char *stored_name = (char *)(s->spheres + count);
  memcpy(stored_name, name, name_size);
  s->name = stored_name;
  s->sphere_count = count;
  s->source = nullptr;
  s->radius = 0;
  s->own_spheres = 0;
  return s;
}

// Covers all seven floats of a sphere, so a field added to the record needs a larger count here. A
// radius of 0 passes.
static bool sphere_is_sound(const sphere &b) {
  const float *v = &b.centre[0];
  for (int i = 0; i < 7; i++)
    if (!std::isfinite(v[i]))
      return false;
  return b.radius >= 0;
}

// The spheres are gathered first and the block sized by what the file really
// held, so a count the data does not back never reaches the allocator.
static shape *shape_read(stream *in, const char *name) {
  int count;
  if (stream_scanf(in, "%d", &count) != 1 || count < 0) {
    ravn_log("Shape %.900s: no sphere count\n", name);
    return nullptr;
  }
  if (count > SHAPE_MAX_SPHERES) {
    ravn_log("Shape %.900s: %d spheres refused, more than %d\n", name, count, SHAPE_MAX_SPHERES);
    return nullptr;
  }
  // With 1040000 spheres cached, 8576 are left, so a file announcing 10000 is refused although it
  // is within the limit for one file.
  if (count > SHAPE_MAX_CACHED_SPHERES - cached_spheres) {
    ravn_log("Shape %.900s: refused, the loaded shapes would pass %d spheres\n", name, SHAPE_MAX_CACHED_SPHERES);
    return nullptr;
  }
  dyn_array read = dyn_array_of(sizeof(sphere));
  shape *result = nullptr;
  float radius = 0;
  for (int i = 0; i < count; i++) {
    sphere b;
    if (stream_scanf(in, "%f%f%f", &b.centre[0], &b.centre[1], &b.centre[2]) != 3 ||
        stream_scanf(in, "%f %f %f %f", &b.radius, &b.friction, &b.spring, &b.damping) != 4) {
      ravn_log("Shape %.900s: sphere %d of %d cannot be read\n", name, i + 1, count);
      goto done;
    }
    // Squared distances of these spheres must stay finite in the contact code.
    float reach = sqrtf(b.centre[0] * b.centre[0] + b.centre[1] * b.centre[1] +
                        b.centre[2] * b.centre[2]) + b.radius;
    // Finite coordinates alone are not enough: a centre at 1e20 squares to 1e40, beyond a float,
    // and makes reach infinite.
    if (!sphere_is_sound(b) || !std::isfinite(reach)) {
      ravn_log("Shape %.900s: sphere %d is not a finite sphere\n", name, i + 1);
      goto done;
    }
    // Centre (3, 4, 0) with radius 2 reaches 7 from the origin; the largest reach becomes the
    // shape's radius.
    if (reach > radius)
      radius = reach;
    if (!dyn_array_append(&read, &b)) {
      ravn_log("Shape %.900s: no room for %d spheres\n", name, count);
      goto done;
    }
  }
  result = shape_block(name, count);
  // An empty shape is valid and has nothing to copy; memcpy must not be given a null pointer even
  // for zero bytes.
  if (count)
    memcpy(result->spheres, read.data, (size_t)count * sizeof(sphere));
  result->radius = radius;
done:
  dyn_array_free(&read);
  return result;
}

const shape *shape_load(const char *name) {
  if (!name)
    return nullptr;
  if (!cache_ready) {
    cache = dyn_array_of(sizeof(shape *));
    cache_ready = true;
  }
  // Names are compared as written, so two spellings of one path load as two shapes. A failed load
  // leaves no entry, and the next request tries the file again.
  for (int i = 0; i < cache.count; i++) {
    shape *s = *dyn_array_item<shape *>(&cache, i);
    if (strcmp(s->name, name) == 0)
      return s;
  }
  stream *in = stream_new(name, "rb");
  if (!in)
    return nullptr;
  shape *s = shape_read(in, name);
  stream_delete(in);
  if (s && !dyn_array_append(&cache, &s))
    ravn_log("Shape %.900s is not cached\n", name);
  else if (s)
    cached_spheres += s->sphere_count;
  return s;
}

// The instance shares its source's spheres until something writes them.
shape_instance *shape_instance_new(const char *name) {
  const shape *source = shape_load(name);
  if (!source)
    return nullptr;
  // Count 0 makes a block with just the record and the name; spheres is then pointed at the
  // source's array.
  shape_instance *copy = shape_block(source->name, 0);
  copy->sphere_count = source->sphere_count;
  copy->spheres = source->spheres;
  copy->radius = source->radius;
  copy->source = source;
  return copy;
}

// Only the first call copies. Later calls return the same array with whatever was written to it,
// not the source's values. A spheres pointer taken before the first call still refers to the
// shared array, so fetch it again afterwards.
sphere *shape_instance_writable(shape_instance *instance) {
  if (shape_instance_is_shared(instance)) {
    size_t bytes = (size_t)instance->sphere_count * sizeof(sphere);
    instance->spheres = (sphere *)xmalloc(bytes);
    memcpy(instance->spheres, instance->source->spheres, bytes);
    instance->own_spheres = 1;
  }
  return instance->spheres;
}

int shape_instance_is_shared(const shape_instance *instance) {
  // A shape without spheres never counts as shared, so no copy is made for it.
  return instance->source && instance->spheres == instance->source->spheres && instance->sphere_count;
}

void shape_instance_free(shape_instance *instance) {
  if (!instance || !instance->source)
    return;
  if (instance->own_spheres)
    free(instance->spheres);
  free(instance);
}

const char *shape_get_name(const shape_instance *instance) { return instance->name; }

float shape_get_radius(const shape_instance *instance) { return instance->radius; }

void shape_cache_reset() {
  // One free per shape is enough, as its spheres and name lie in the same block.
  for (int i = 0; i < cache.count; i++)
    free(*dyn_array_item<shape *>(&cache, i));
  dyn_array_free(&cache);
  cache_ready = false;
  cached_spheres = 0;
}
