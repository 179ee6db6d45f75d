// Reading and pushing the rigid bodies of a bike: what the stages of the
// bike's tick share with the robots, collisions and state records.
//
// Joints made here go into the world's contact-joint group and so last
// exactly one world step.
#pragma once
#include "sim/bike.h"

// 0 upright, positive leaning left; 0 for a body whose nose points straight
// up or down, where the lean has no meaning.
float body_roll_angle(dBodyID body);
// The body's angular velocity in its own axes (x right, y up, z back).
void body_local_angular_velocity(dBodyID body, float out[3]);
void body_apply_horizontal_drag(dBodyID body, float strength, const float target_velocity[3]);
// Frame speed, ft/s.
float bike_speed(const bike_record *bike);
// A vector of the physics library in single precision.
void body_vector(float out[3], const dReal *v);
// Velocity of the body at a world point; zero without a body.
void body_point_velocity(dBodyID body, const float p[3], float out[3]);
// A one-axis angular motor between the body and the static world, living one
// step (world axis, target rate, maximum torque).
void body_add_world_motor(dBodyID body, const float axis[3], float rate, float max_torque);
// Any non-finite position, rotation or velocity among the bike's bodies.
int bike_has_non_finite_state(const bike_record *bike);
