// Collision shapes: sets of spheres read from ".shp" files, cached by name,
// with a private copy for every object that collides.
#pragma once

// One sphere. The contact parameters are those of the sphere contacts.
struct sphere {
  float centre[3];
  float radius;
  float friction;
  float spring;  // lbf/ft
  float damping; // lbf per ft/s
};

// One heap block: the record, then the spheres, then the name.
struct shape {
  const char *name;   // stored in the block
  int sphere_count;
  sphere *spheres;    // stored in the block
  const shape *source; // the cached shape of an instance; null for a cached shape
  float radius;       // largest |centre| + radius, 0 without spheres
  int own_spheres;    // an instance whose spheres are its own copy (a separate block)
};

// An object's own view of a cached shape. The contact code overwrites its
// spheres with world-space ones; the local spheres stay in its source. An
// instance shares its source's spheres until shape_instance_writable gives it
// its own copy, so many objects of one shape cost little until they are hit.
using shape_instance = shape;

// Budgets: a bike part or statue needs tens of spheres; a shape of more is
// refused, and so is a shape that would take the cached total beyond its
// budget (about 29 MB of spheres).
enum {
  SHAPE_MAX_SPHERES = 1 << 14,        // in one file
  SHAPE_MAX_CACHED_SPHERES = 1 << 20, // over every cached shape of the run
};

// The cached shape of that name (exact match), or the file read and cached.
// Null when the file cannot be opened or holds no valid shape (logged).
const shape *shape_load(const char *name);

// shape_load, then an instance sharing its spheres; null when the shape does
// not load.
shape_instance *shape_instance_new(const char *name);
// The instance's spheres for writing: its own copy, made on first use.
sphere *shape_instance_writable(shape_instance *instance);
// 1 while the instance still reads its source's spheres.
int shape_instance_is_shared(const shape_instance *instance);
// Frees an instance; null and cached shapes are left alone.
void shape_instance_free(shape_instance *instance);

const char *shape_get_name(const shape_instance *instance);
float shape_get_radius(const shape_instance *instance);

// Forgets and frees every cached shape (tests; no instance may outlive it).
void shape_cache_reset();
