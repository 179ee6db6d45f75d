// The generated tracks, each designed in code from one description: a closed
// centre line with its widths, and the jumps and whoops placed along it. The
// terrain, the tile map and later the timing gates, racing lines and objects
// are all made from the same description.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One control point of the closed centre line (feet), and the track's width there.
struct centre_point {
  float x, z, width;
};

enum track_feature_kind { FEATURE_TABLETOP, FEATURE_DOUBLE, FEATURE_WHOOPS };

// A feature at a distance along the centre line from the start line (feet).
struct track_feature {
  track_feature_kind kind;
  float at;     // where it begins
  float height; // of the tabletop, the jump faces or the whoops
  int count;    // whoops: bumps
};

// Ground tile types, in the order of the tile information.
enum track_tile { TILE_GRASS, TILE_HARDPACK, TILE_LOOSE_DIRT, TRACK_TILE_COUNT };

// An object placed beside the course: at a distance along the centre line,
// side feet to the right of the track's edge (negative: left of it).
enum track_object_kind { OBJECT_HAY_BALE, OBJECT_BANNER };
struct track_object_place {
  track_object_kind kind;
  float at, side;
};

// A statue standing by itself away from the course, at a world point with
// its own heading (>= 3.25 faces the camera, <= -2 pi stands upright).
struct track_statue_place {
  float x, z, heading;
};

struct track_design {
  std::string folder;    // in the data tree
  std::string long_name; // first line of "desc"
  int levels;
  float spacing;
  bool raw_heights;      // heights inside "terrain.hf", else in "terrain.png"
  std::vector<centre_point> centre;
  std::vector<track_feature> features;
  float hill_height;     // of the hills around the course
  float sun[3];          // towards the sun; zero gives ambient light only
  float sun_colour, ambient;
  std::vector<track_object_place> objects; // statues and billboards
  std::vector<track_statue_place> loose_statues; // hay bales, after those of objects
  int start_slots = 0;   // across the start straight, START_SLOT_SPACING apart
  float grid_at = 40;    // distance of the front row from the start line
  bool holeshot = false; // an untimed gate just after the start, on the first lap only
  float fog_density = 0;
  bool decals = false;   // chalk line, tyre marks, mud and a logo on the ground
};

constexpr float START_SLOT_SPACING = 3.3f; // ft between bikes on a row of the grid
constexpr float WHOOP_SPACING = 16;        // ft from one whoop to the next

// Sideways offset of start slot k of a row of `slots`, ft, positive to the
// rider's right.
inline float start_slot_across(int slots, int k) { return (k - (slots - 1) * 0.5f) * START_SLOT_SPACING; }

// The outdoor track and the small level-6 track of the tests.
track_design track_design_outdoor();
track_design track_design_small();

// The centre line sampled every step feet round the loop, from the start line.
struct centre_sample {
  float x, z;
  float s;         // distance from the start line
  float dx, dz;    // unit direction of travel
  float curvature; // 1/radius, positive turning left (towards -x of the direction's right)
  float width;
};
std::vector<centre_sample> track_centre_line(const track_design &d, float step);
float track_lap_length(const track_design &d);

// The track's surface and ground as the generator makes them.
struct track_terrain {
  int levels, samples;
  float spacing;
  std::vector<float> heights;   // samples * samples, row by row
  std::vector<uint8_t> tilemap; // (1 << levels) squared
  std::vector<uint8_t> shading; // samples * samples * 3, half scale
};
track_terrain track_build_terrain(const track_design &d);

// Shading of every sample as the game lights it (half scale, 128 = 1.0).
void track_shade(track_terrain *t, const float sun[3], float sun_colour, float ambient);
