/*
 * Takes a snapshot of each bike: body places and velocities come from the physics bodies, while
 * rpm, engine torque, feet and the stop flag are worked out by the bike's own functions. The info
 * and robot line pointers still point to the bike's data, so a view must not be read through them
 * after its bike is gone.
 */
#include "sim/rider_view.h"

#include <cstring>

#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/bike_bodies.h"
#include "sim/crash.h"
#include "sim/drivetrain.h"

rider_views_record rider_views;

static void transform_of(dBodyID body, body_transform *out) {
  const dReal *p = dBodyGetPosition(body), *r = dBodyGetRotation(body);
  for (int i = 0; i < 3; i++) {
    out->position[i] = (float)p[i];
    // ODE stores a rotation as three rows of four, hence the stride of 4: r[6] lands in
    // rotation[5].
    for (int j = 0; j < 3; j++)
      out->rotation[3 * i + j] = (float)r[4 * i + j];
  }
}

void rider_view_fill(const bike_record *bike, rider_view *out) {
  out->info = &bike->info;
  out->parts = bike->parts;
  memcpy(out->number, bike->number, sizeof out->number);
  for (int b = 0; b < BIKE_BODIES; b++)
    transform_of(bike->bodies[b], &out->bodies[b]);
  body_vector(out->frame_velocity, dBodyGetLinearVel(bike->bodies[BODY_FRAME]));
  body_vector(out->rider_velocity, dBodyGetLinearVel(bike->bodies[BODY_RIDER]));
  out->throttle = bike->throttle_input;
  out->rpm = bike_get_rpm(bike);
  out->engine_torque = bike_engine_torque(bike);
  out->gear = bike->gear;
  out->crashed = bike->crash_timer != 0;
  out->stopped_before_finish = bike_is_stopped_before_finish(bike);
  rider_foot_positions(bike, out->feet[0], &out->feet_down[0], out->feet[1], &out->feet_down[1]);
  out->robot_line = dyn_array_item<line_point>(&bike->robot_line, 0);
  out->robot_line_count = out->robot_line ? bike->robot_line.count : 0;
  out->robot_target = bike->robot_target;
}

void rider_views_update() {
  for (int s = 0; s < MAX_RIDER_SLOTS; s++)
    if (const bike_record *bike = rider_slots.slot[s].bike)
      rider_view_fill(bike, &rider_views.view[s]);
}
