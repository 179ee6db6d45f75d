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
};

// An object's own copy of a cached shape. The contact code overwrites its
// spheres with world-space ones; the local spheres stay in its source.
using shape_instance = shape;

// The cached shape of that name (exact match), or the file read and cached.
// Null when the file cannot be opened or holds no valid shape (logged).
const shape *shape_load(const char *name);

// shape_load, then a private copy; null when the shape does not load.
shape_instance *shape_instance_new(const char *name);
// Frees an instance; null and cached shapes are left alone.
void shape_instance_free(shape_instance *instance);

const char *shape_get_name(const shape_instance *instance);
float shape_get_radius(const shape_instance *instance);

// Forgets and frees every cached shape (tests; no instance may outlive it).
void shape_cache_reset();
