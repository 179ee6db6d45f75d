// What is drawn and heard of a rider in one frame, as plain values: the body
// places (wheels, fork, swing arm and handlebars included), the rider's feet,
// the engine's rpm and load, and the part assets. Filled from the bike once a
// frame, so that the renderer, the HUD and the engine sound never reach into
// the physics world.
#pragma once

#include "sim/bike_parts.h"
#include "sim/line_point.h"
#include "sim/race_state.h"

struct bike_info;

// A body's place: position and a row-major rotation whose columns are the
// body's x, y and z axes in world coordinates (world = position + R local).
struct body_transform {
  float position[3];
  float rotation[9];
};

struct rider_view {
  const bike_info *info; // the model's row: rider figure and skin bind pose
  bike_parts parts;      // models and texture ids; 0 = none
  char number[BIKE_NUMBER_SIZE];
  body_transform bodies[BIKE_BODIES];
  float frame_velocity[3], rider_velocity[3]; // ft/s
  float throttle;          // 0..1
  float rpm;
  float engine_torque;     // ft-lbf, the engine's load
  int gear;                // 0 = first
  int crashed;             // off the bike
  int stopped_before_finish;
  float feet[2][3];        // left, right
  float feet_down[2];      // how far each foot is down, 0..1
  const line_point *robot_line; // the robot's racing line; null for a human
  int robot_line_count, robot_target;
};

void rider_view_fill(const bike_record *bike, rider_view *out);

// One view per rider slot; a slot without a bike keeps an old one, unread.
struct rider_views_record {
  rider_view view[MAX_RIDER_SLOTS];
};
extern rider_views_record rider_views;

// Fills the view of every slot with a bike (the frame does this before drawing).
void rider_views_update();
// Where a slot's bike frame was at the last fill.
inline const float *rider_frame_position(int slot) { return rider_views.view[slot].bodies[BODY_FRAME].position; }
