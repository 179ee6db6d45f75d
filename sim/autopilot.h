// Robot riders: personalities and the per-tick decisions (following and
// picking lines, the start, getting unstuck); the driving itself is in
// sim/autopilot_drive.h.
#pragma once
#include <cstdint>

#include "track/racing_line.h"

struct bike_command;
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
// The robot's command for this tick, from the inputs it holds now; 0 when
// it has none (a bike without a robot personality, or one that has just
// stalled): its inputs stay as they are.
int autopilot_think(bike_record *bike, bike_command *out);
// Moves the target on along the own line once the bike is near it (at most
// one point a tick); the line is emptied at its end.
void autopilot_advance_target(bike_record *bike);
void autopilot_target_point(const bike_record *bike, float out[3], int depth);
// t seconds after the robot's reaction to the gate drop: the clutch let out
// over a quarter second while the foot comes up.
void autopilot_launch(bike_record *bike, float t, bike_command *c);
// The robots' own random stream (start timers), so nothing else in the game
// can change a race's robots.
void autopilot_seed(uint32_t seed);
