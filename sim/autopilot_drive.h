// The robot's driving controller: its own racing line turned into a target
// speed and lean, then into steering, throttle, brakes and clutch.
#pragma once

struct bike_command;
struct bike_record;

// Writes the tick's driving into c (starting from what it holds) and returns
// 1; returns 0 and writes nothing when the robot has made no progress for a
// while and goes into recovery instead.
int autopilot_drive(bike_record *bike, bike_command *c);
// Throttle, brakes and clutch toward target_speed (ft/s); in the air, what
// keeps the bike level.
void autopilot_throttle_brake(const bike_record *bike, float speed, float target_speed, bike_command *c);
// axes: three rows X, Y, Z.
float turn_radius_to_point(const bike_record *bike, const float point[3], float c, const float axes[9]);
void rectangle_corners(float out[4][3], const float centre[3], const float axes[9], float a, float b,
                       float c, float d);
// target_speed (ft/s) slowed for the nearest bike ahead, as the driving does,
// unless the two bikes are caught in each other; the recovery rides back to
// its line with it.
float autopilot_traffic_speed(bike_record *bike, float target_speed);
// Also clears the bike's picked line ids when it slows for traffic.
float autopilot_avoidance_factor(bike_record *bike, float r, const float axes[9], float v,
                                 float target_speed, const bike_record *other);
