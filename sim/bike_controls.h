// How the rest of the program sets up and reads a bike: option bits, handling
// settings, gears and the setup of suspension, gearing and rider mount. Every
// setter clamps to its range. The control inputs and gears come in through
// sim/bike_command.h.
#pragma once
#include "sim/bike.h"

// Option bits; each takes the lowest bit of its argument, stop wheelies the
// lowest two (1 wheelie guard, 2 stoppie guard).
void bike_set_option_bit0(bike_record *bike, int on);
void bike_set_stop_wheelies(bike_record *bike, int bits);
void bike_set_front_antilock(bike_record *bike, int on);
void bike_set_rear_antilock(bike_record *bike, int on);
void bike_set_auto_shift(bike_record *bike, int on);
void bike_set_auto_dab(bike_record *bike, int on);
void bike_set_arcade(bike_record *bike, int on);
int bike_get_option_bit0(const bike_record *bike);
int bike_get_stop_wheelies(const bike_record *bike);
int bike_get_front_antilock(const bike_record *bike);
int bike_get_rear_antilock(const bike_record *bike);
int bike_get_auto_shift(const bike_record *bike);
int bike_get_auto_dab(const bike_record *bike);
int bike_get_arcade(const bike_record *bike);

// Handling settings (angles in rad, speeds in ft/s).
void bike_set_roll_damping(bike_record *bike, float x);         // 0..200
void bike_set_leveling(bike_record *bike, float x);             // 0..200
void bike_set_roll_limit_factor(bike_record *bike, float x);    // 0..64
void bike_set_roll_limit_angle(bike_record *bike, float x);     // 0..pi
void bike_set_steering_damping(bike_record *bike, float x);     // 0..100
void bike_set_steering_strength(bike_record *bike, float x);    // 0..200
void bike_set_max_steering_force(bike_record *bike, float x);   // 0..1000
void bike_set_direct_steering(bike_record *bike, float x);      // 0..1
void bike_set_slow_damping_speed(bike_record *bike, float x);   // 0..100
void bike_set_slow_damping_factor(bike_record *bike, float x);  // 1..10
void bike_set_land_damping_falloff(bike_record *bike, float x); // 0..1 s
void bike_set_land_damping_factor(bike_record *bike, float x);  // 1..3
void bike_set_auto_clutch_rpms(bike_record *bike, float x);     // 0..5000
void bike_set_brake_torque(bike_record *bike, float x);         // 0..500
void bike_set_rear_brake_torque(bike_record *bike, float x);    // 0..500
void bike_set_max_dab_speed(bike_record *bike, float x);        // 7..30
void bike_set_full_lock_speed(bike_record *bike, float x);      // at least 1
void bike_set_restricted_lock_speed(bike_record *bike, float x); // at least 1
void bike_set_restricted_lock(bike_record *bike, float x);      // not clamped
float bike_get_roll_damping(const bike_record *bike);
float bike_get_leveling(const bike_record *bike);
float bike_get_roll_limit_factor(const bike_record *bike);
float bike_get_roll_limit_angle(const bike_record *bike);
float bike_get_steering_damping(const bike_record *bike);
float bike_get_steering_strength(const bike_record *bike);
float bike_get_max_steering_force(const bike_record *bike);
float bike_get_direct_steering(const bike_record *bike);
float bike_get_slow_damping_speed(const bike_record *bike);
float bike_get_slow_damping_factor(const bike_record *bike);
float bike_get_land_damping_falloff(const bike_record *bike);
float bike_get_land_damping_factor(const bike_record *bike);
float bike_get_auto_clutch_rpms(const bike_record *bike);
float bike_get_brake_torque(const bike_record *bike);
float bike_get_rear_brake_torque(const bike_record *bike);
float bike_get_max_dab_speed(const bike_record *bike);
float bike_get_full_lock_speed(const bike_record *bike);
float bike_get_restricted_lock_speed(const bike_record *bike);
float bike_get_restricted_lock(const bike_record *bike);

void bike_set_sprockets(bike_record *bike, float front_adjustment, float rear_adjustment);
// Damping factors 0..2 scale the row's base; spring, preload and oil level
// 0..1 pick within the row's range.
void bike_set_fork(bike_record *bike, float compression, float rebound, float spring,
                   float preload, float oil_level);
void bike_set_shock(bike_record *bike, float compression, float rebound, float spring,
                    float preload);
void bike_set_rider_springs(bike_record *bike, float y, float z);  // 0..1 each
void bike_set_rider_dampings(bike_record *bike, float y, float z); // 0..1 each
// Share x of the rider's mass on the rider body, the rest on the frame.
void bike_set_rider_mass_distribution(bike_record *bike, float x);

dBodyID bike_get_frame_body(const bike_record *bike);
dBodyID bike_get_rider_body(const bike_record *bike);
int bike_get_gear(const bike_record *bike);
float bike_get_throttle(const bike_record *bike);
float bike_get_clutch(const bike_record *bike);
const char *bike_get_model_name(const bike_record *bike);
const char *bike_get_class(const bike_record *bike);
// The file name of the bike texture in use; null when it has none.
const char *bike_get_bike_texture_name(const bike_record *bike);
const char *bike_get_number(const bike_record *bike);
float bike_get_max_rpm(const bike_record *bike);
int bike_is_stopped_before_finish(const bike_record *bike);
float bike_get_forward_speed_mph(const bike_record *bike);
