// Robot riders: personalities, the per-tick decisions (following and picking
// lines, the start, getting unstuck), the driving controller that turns the
// robot's own line into controls, and their small geometric routines.
#pragma once
#include <cstdint>

#include "track/racing_line.h"

struct bike_record;

struct autopilot_personality {
  const char *name;
  int plan_type_a;      // while not leading by more than the threshold
  int plan_type_b;      // when leading by more
  float lead_threshold; // s
  float reaction_min, reaction_max; // s after the gate drop
};
constexpr int AUTOPILOT_PERSONALITIES = 5; // row 0 is for human and replayed riders
extern const autopilot_personality autopilot_personalities[AUTOPILOT_PERSONALITIES];

void autopilot_set_personality(bike_record *bike, const char *name);
void autopilot_think(bike_record *bike);
// Moves the target on along the own line once the bike is near it (at most
// one point a tick); the line is emptied at its end.
void autopilot_advance_target(bike_record *bike);
// Where the bike is along its own line: the integer part e and e - 1 index the
// segment around the bike.
float autopilot_line_progress(const bike_record *bike);
void autopilot_target_point(const bike_record *bike, float out[3], int depth);
// The centre of the circle through three points in the horizontal plane (y
// is a's); collinear points give one a million feet to the side.
void circle_center_xz(float out[3], const float a[3], const float b[3], const float c[3]);
void autopilot_launch(bike_record *bike, float t);
// The robots' own random stream (start timers), so nothing else in the game
// can change a race's robots.
void autopilot_seed(uint32_t seed);

// Driving.
void autopilot_drive(bike_record *bike);
void autopilot_throttle_brake(bike_record *bike, float speed, float target_speed);
// axes: three rows X, Y, Z.
float turn_radius_to_point(const bike_record *bike, const float point[3], float c, const float axes[9]);
void rectangle_corners(float out[4][3], const float centre[3], const float axes[9], float a, float b,
                       float c, float d);
// Also clears the bike's picked line ids when it slows for traffic.
float autopilot_avoidance_factor(bike_record *bike, float r, const float axes[9], float v,
                                 float target_speed, const bike_record *other);
