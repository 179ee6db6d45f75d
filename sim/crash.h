// Crashes, the crashed rider's tethers and the rider's legs.
#pragma once
#include "sim/bike.h"

void bike_check_ejection(bike_record *bike);
void bike_start_crash(bike_record *bike);
// Call only while crash_timer is above 0: a slow rider's timer is decremented without a check.
void bike_step_crash_state(bike_record *bike);
void joint_soft_distance_limit(dBodyID a, const float pa_local[3], dBodyID b,
                               const float pb_local[3], float length);
void bike_crash_tethers(bike_record *bike);
// anchor, point and velocity are in world axes; point and velocity are changed in place.
void limb_constrain_distance(dBodyID body, const float anchor[3], float length, float point[3],
                             float velocity[3]);
void limb_constrain_plane(dBodyID body, const float q[3], const float n[3], float point[3],
                          float velocity[3]);
void bike_step_crashed_legs(bike_record *bike);
// Either down pointer may be null; otherwise it receives a weight from 0 to 1.
void rider_foot_positions(const bike_record *bike, float left[3], float *left_down,
                          float right[3], float *right_down);
