// The terrain: the one height field of the loaded track, with its tile map,
// shading, shadows, tile types and the state its drawing keeps.
#pragma once
#include <cstdint>

#include "core/dyn_array.h"
#include "core/stream.h"

// Same type as the texture manager's ids.
typedef unsigned int texture_id;

enum {
  TERRAIN_MIN_LEVELS = 6,
  TERRAIN_MAX_LEVELS = 11,
  TILE_TYPES_MAX = 256,
  TILE_POINTS = 8,    // friction and rolling-resistance points per tile type
  TILE_ROOSTS = 4,    // roost slots per tile type
  TILE_EROSION = 8,   // erosion parameters per tile type
  TERRAIN_SCRATCH_BYTES = 4 << 20,
};

// One dirt-spray kind of a tile type.
struct roost_type {
  int32_t kind; // 0 off, 1 roost, 2 splash
  texture_id texture;
  float count, dig, slip_threshold, slow_angle, fast_angle, slow_speed, fast_speed;
  float size, grow, drag, vscale, randomize;
  uint8_t r, g, b, a;
  int8_t fade_r, fade_g, fade_b, fade_a; // per simulation tick
};

struct terrain {
  float *heights;        // samples * samples, index j * samples + i
  float *node_error;
  float *node_error_next;
  texture_id *low_detail_textures;
  uint8_t *shading;      // samples * samples * 3, half scale: 128 = 1.0
  uint8_t *shadow;       // samples * samples, 0 none .. 255 full
  uint8_t *tilemap;      // S * S, index r * S + c
  uint8_t *node_active;  // one bit per quadtree node
  uint8_t *low_detail_dirty;
  int32_t *block_stamps;
  dyn_array decals;
  dyn_array decal_grid[8][8];
  dyn_array decal_merge_a, decal_merge_b;
  texture_id ring_textures[6][4][4];
  texture_id *block_textures;
  int32_t ring_rendered[6][4][4];
  int32_t ring_stamps[6][4][4];
  int32_t texture_dim;
  int32_t render_method; // 0 none, 1 software, 2 render and copy, 3 framebuffer object
  unsigned framebuffer;
  float world_size;
  float spacing;
  float tile_size;
  float camera_position[3];
  float view_direction[3];
  float detail;
  float max_height;
  float min_height;
  float friction_coef[TILE_TYPES_MAX][TILE_POINTS];
  float friction_speed[TILE_TYPES_MAX][TILE_POINTS];
  float roll_coef[TILE_TYPES_MAX][TILE_POINTS][2];
  float roll_speed[TILE_TYPES_MAX][TILE_POINTS];
  roost_type roost_types[TILE_TYPES_MAX][TILE_ROOSTS];
  float erosion[TILE_TYPES_MAX][TILE_EROSION];
  float low_detail_texel;
  int32_t levels;
  int32_t samples;
  int32_t camera_cell[2];
  texture_id tile_textures[TILE_TYPES_MAX];
  uint8_t *tile_pixels[TILE_TYPES_MAX];
  int32_t tile_width[TILE_TYPES_MAX];
  int32_t tile_height[TILE_TYPES_MAX];
  int32_t transition_codes[TILE_TYPES_MAX];
  int32_t tile_count;
  int32_t fan_vertices;
  int32_t groundtex_quads;
  int32_t view_octant;
  int32_t low_detail_count;
  int32_t height_version;
  // The node-error recompute of the level-of-detail mesh.
  float recompute_deviation;
  int32_t recompute_version, recompute_level, recompute_column, recompute_row;
  int32_t recompute_half_done, recompute_scan_line;
  uint8_t scratch[TERRAIN_SCRATCH_BYTES];
  int32_t low_detail_cursor;
  int32_t frame_counter;
  int32_t modified;
  int32_t deform_lock;

  // Kept from loading for saving and for the texture manager: the track
  // folder ("@" and the folder), the tile texture names as given (null when a
  // tile has none), and whether the heights came raw inside "terrain.hf".
  char *folder;
  char *tile_texture_names[TILE_TYPES_MAX];
  int32_t heights_raw;
};

// The one terrain of the game.
terrain *terrain_instance();

// Values of the game's settings that a terrain load reads; the game sets them.
struct terrain_load_settings {
  float terrain_detail;       // Ground Geometric Detail
  int ground_texture_size;    // 32 .. 1024 texels
  int debug_level;            // 0, 1 --debug, 2 --super-debug
};
extern terrain_load_settings terrain_settings;

// The ground textures' OpenGL side of a load and a free, which the renderer
// fills in at start-up. Empty ones do nothing: a terrain loaded without them
// (the simulation, the headless tools) has no textures to draw with.
struct terrain_work_hooks {
  unsigned (*create_framebuffer)();             // 0 when framebuffer objects are missing
  void (*delete_framebuffer)(unsigned name);
  void (*build_low_detail_textures)(terrain *t);
  void (*create_placeholder_textures)(terrain *t);
  void (*delete_textures)(terrain *t);          // ring, block and low-detail textures
};
extern terrain_work_hooks terrain_hooks;

// Quadtree nodes of the level-of-detail mesh over levels 0 .. L.
int terrain_node_count(int levels);

// requested: 1 software, 2 render and copy, 3 framebuffer objects. 1 on
// success; on failure the record is freed as far as it was filled.
int terrain_load(terrain *t, const char *folder, int requested);
// Writes the terrain's files back into the folder it was loaded from.
int terrain_save(terrain *t);
void terrain_free(terrain *t);

// Height cell (x, z), whose first corner is sample (x, z), is split into two
// triangles along the diagonal from (x, z) to (x+1, z+1) when x and z have the
// same parity, else from (x, z+1) to (x+1, z): neighbours alternate. The height
// queries and the simulation's contacts both follow this one rule.
inline int terrain_cell_same_parity(int x, int z) { return ((x ^ z) & 1) == 0; }
// The two triangles of height cell (x, z) in world coordinates, vertices
// ordered so that (v1 - v0) x (v2 - v0) points up. Outside the grid the
// corners keep their places and take the border heights.
void terrain_cell_triangles(const terrain *t, int x, int z, float tri[2][3][3]);
// The highest vertex of the cells x0..x1, z0..z1 (x0 <= x1, z0 <= z1), the
// border heights continuing outside the grid.
float terrain_cells_top(const terrain *t, int x0, int z0, int x1, int z1);

float terrain_height_at(const terrain *t, float x, float z);
// The height of the game's terrain under a world point: the one answer for
// every layer, TERRAIN_NO_GROUND (far below anything) while none is loaded.
constexpr float TERRAIN_NO_GROUND = -1e9f;
float terrain_ground_height(float x, float z);
// The upward normal of the triangle under the point, not normalised.
void terrain_normal_at(const terrain *t, float x, float z, float out[3]);
// The tile type under a world point.
int terrain_tile_at(const terrain *t, float x, float z);

// Opens folder + "/" + name; a required file that does not open prints
// "Can't open '...'".
stream *track_file_open(const char *folder, const char *name, const char *mode, int required);

// A track file saved through core/save_file: the temporary of folder + "/" +
// name opened, and closed with its writes checked; each failure prints its
// status line. A save of several files commits them once all are closed.
struct save_file;
stream *track_save_open(const char *folder, save_file *f, const char *name);
int track_save_close(stream *s, save_file *f, const char *name, int written);
