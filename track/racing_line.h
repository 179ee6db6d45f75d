// One point of a rider's path or racing line, and one slot of the robots'
// racing-line store. The track keeps the store (made and freed with the
// track); the simulation fills it.
#pragma once
#include <cstdint>

struct line_point {
  float x, y, z;
  float speed; // ft/s, negative when recorded in the air
  float lean;
};
static_assert(sizeof(line_point) == 20);

constexpr int LINES_PER_SECTION = 45;
constexpr int LINE_TIME_NONE = 1000000; // ticks: no time yet

// Statistics are 64-bit so that long learning runs cannot overflow a sum.
struct racing_line {
  line_point *points; // null when empty
  int32_t count;      // 0 = empty slot
  int32_t time;       // section ticks when recorded
  int32_t time2;      // this section and the next, ticks when recorded
  int64_t runs;       // robot runs completed on it
  int64_t best, best2;
  int64_t sum, sum2;
  int64_t crashes;
  int32_t last_picked; // tick
  int32_t id;          // unique in this run of the program; 0 = none
};

// Frees the points and leaves the empty slot (last_picked kept).
void racing_line_clear(racing_line *l);
