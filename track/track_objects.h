// The objects placed on a track: statues (models standing on the terrain,
// the starting gates among them) and billboards (camera-facing quads: track
// decorations, flaggers and roost particles), and the 8 x 8 statue grid
// through which the collision code finds the statues near a bike.
#pragma once
#include <cstdint>

#include "core/dyn_array.h"
#include "core/model.h"
#include "core/shape.h"
#include "track/terrain.h"

struct statue {
  struct model *model;     // null when none
  shape_instance *shape;   // null when none
  texture_id texture;      // 0 when none
  texture_id normal_map;
  texture_id specular_map;
  float x, y, z;           // y: terrain height at (x, z) plus y_offset
  float y_offset;
  float heading;           // >= 3.25 faces the camera, <= -2 pi stands upright
  float rotation[9];       // row by row, the model's local axes as columns
  float facing_distance;   // 2^heading for a camera-facing statue, else 0
  int32_t last_contact_tick;
};

struct billboard {
  float x, y, z;   // y: terrain height plus y_offset
  float size;      // height in feet
  float y_offset;
  float aspect;    // width over height
  int32_t sort_key;
  texture_id texture;
  uint8_t r, g, b, a;
};

enum { STATUE_GRID_CELLS = 8 };

// The object lists of the loaded track. Billboards 0 to 1999 are the roost
// particles, then the flaggers, then those of the "billboards" file from
// first_file_billboard on; statues begin with the starting gates, then those
// of the "statues" file from first_file_statue on.
struct track_object_lists {
  dyn_array billboard_order; // two ints per billboard, for the renderer's sort
  dyn_array billboards;
  dyn_array statues;
  dyn_array statue_grid[STATUE_GRID_CELLS][STATUE_GRID_CELLS]; // [row by z][column by x], int32
  int first_file_statue, first_file_billboard;
};
extern track_object_lists track_objects;

// Empty lists of the right element sizes (frees what was there).
void track_objects_create();
// Frees every statue's shape instance and all the lists.
void track_objects_free();

// 1 when all n values are finite: what a track file's numbers must be.
int floats_finite(const float *v, int n);
// 1 when (x, y, z) is finite and no farther from the terrain's square (and
// from height 0) than the terrain's own size: what is placed on a track.
int track_point_ok(float x, float y, float z);

// Writes text into the track folder's file through "name.new" and a rename;
// 0 with "Can't open '<name>'" when it cannot be opened, or "Error writing
// '<name>'" when the write or the rename fails.
struct stream;
struct save_file;
stream *track_object_file_begin(save_file *f, const char *name);
int track_object_file_end(stream *s, save_file *f, const char *name, int written);
// Saves the items of list from index first on into the file name, one line
// each through write_line, which returns 0 when its write failed.
int track_object_list_save(const char *name, const dyn_array *list, int first,
                           int (*write_line)(stream *s, const void *item));
