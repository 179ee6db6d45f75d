// A robot's own line (bike_record::robot_line): its points, where the bike is
// along it, and the plane geometry that the store and the driving controller
// share.
#pragma once
#include "sim/line_point.h"

struct bike_record;

// The frame's position and its forward axis (minus its z axis).
void bike_frame_position(const bike_record *bike, float out[3]);
void bike_frame_forward(const bike_record *bike, float out[3]);
// Point k of the own line, k clamped to it; the line must not be empty.
const line_point &robot_line_point(const bike_record *bike, int k);
// Where the bike is along its own line: the integer part e and e - 1 index the
// segment around the bike.
float autopilot_line_progress(const bike_record *bike);
// A finishing robot slows to about a quarter of its line speed from where it is.
void robot_line_slow_to_finish(bike_record *bike);

// The centre of the circle through three points in the horizontal plane (y
// is a's); collinear points give one a million feet to the side.
void circle_center_xz(float out[3], const float a[3], const float b[3], const float c[3]);
int xz_points_straddle_line(const float a[3], const float b[3], const float c[3], const float d[3]);
