// Steering torque and the stability aids.
#pragma once
#include "sim/bike.h"

// Declares the steering calls on a bike; angle, servo and speed lock only read the record, while
// damping takes two bodies directly.
void bike_apply_steering_torque(bike_record *bike, float torque);
float bike_get_steering_angle(const bike_record *bike);
float bike_steering_servo(const bike_record *bike, float target);
void bike_apply_steering_damping(dBodyID wheel, dBodyID other, float gain);
void bike_step_steering(bike_record *bike);
float steering_speed_lock(const bike_record *bike, float rim_speed);
