// One tick of one bike: the control inputs and the bike's state turned into
// forces, torques, motor settings and one-step joints for the next world
// step, and the crash rules. The stages live in their own files; their entry
// points are declared here because the step and the tests call them.
//
// Joints made here (contacts, angular motors) go into the world's
// contact-joint group and so last exactly one world step.
#pragma once
#include "sim/bike.h"
#include "sim/units.h"

void bike_step(bike_record *bike, int active);

// 0 upright, positive leaning left; 0 for a body whose nose points straight
// up or down, where the lean has no meaning.
float body_roll_angle(dBodyID body);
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

// Suspension and rider mount.
void bike_step_rider_mount(bike_record *bike);
void bike_step_suspension(bike_record *bike);
void bike_cancel_joint_drift(bike_record *bike);
float fork_force(const bike_record *bike, float x, float v);       // x compression, v slider rate
float shock_force(const bike_record *bike, float theta, float omega); // pivot angle and rate

// Drivetrain and brakes.
float bike_get_rpm(const bike_record *bike);
float bike_engine_torque(const bike_record *bike);
void bike_step_drivetrain(bike_record *bike);

// Steering and stability aids.
void bike_apply_steering_torque(bike_record *bike, float torque);
float bike_get_steering_angle(const bike_record *bike);
float bike_steering_servo(const bike_record *bike, float target);
void bike_apply_steering_damping(dBodyID wheel, dBodyID other, float gain);
void bike_step_steering(bike_record *bike);
float steering_speed_lock(const bike_record *bike, float rim_speed);

// Crashes and the rider's legs.
void bike_check_ejection(bike_record *bike);
void bike_start_crash(bike_record *bike);
void bike_step_crash_state(bike_record *bike);
void joint_soft_distance_limit(dBodyID a, const float pa_local[3], dBodyID b,
                               const float pb_local[3], float length);
void bike_crash_tethers(bike_record *bike);
void limb_constrain_distance(dBodyID body, const float anchor[3], float length, float point[3],
                             float velocity[3]);
void limb_constrain_plane(dBodyID body, const float q[3], const float n[3], float point[3],
                          float velocity[3]);
void bike_step_crashed_legs(bike_record *bike);
void rider_foot_positions(const bike_record *bike, float left[3], float *left_down,
                          float right[3], float *right_down);

// Dab, automatic foot-down and walking backwards.
void bike_step_walk_or_foot_down(bike_record *bike);
void bike_step_dab(bike_record *bike);
