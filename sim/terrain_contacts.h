// Wheel (torus) and sphere contacts with the ground as one-step soft contact
// joints: friction and rolling resistance from the surface under the contact,
// stiffness growing with the tyre's compression.
#pragma once
#include "sim/bike.h"

enum { SURFACE_POINTS = 8 };

// One surface's friction and rolling-resistance points (a list ends at the
// first speed 0).
struct surface_tables {
  const float *friction_coef, *friction_speed;
  const float (*roll_coef)[2];
  const float *roll_speed;
};

// Friction coefficient at a squared sliding speed, linear in the square.
float surface_friction(const surface_tables *s, float squared_speed);
// Rolling-resistance pair (a, b) at a speed, linear in the speed.
void surface_rolling(const surface_tables *s, float speed, float out[2]);

// Spring and damping of a tyre compressed by depth (tyre radius r).
void tyre_softness(float depth, float tyre_radius, float *k, float *c);

// The contact found for a wheel becomes this tick's joint: fills the record
// (point, point velocity, normal, depth), makes the contact joint between the
// wheel body and the static world with its feedback in the record, and adds
// the rolling resistance. depth > 0.
void wheel_contact_make_joint(wheel_contact *wc, const float point[3], const float normal[3],
                              float depth, const surface_tables *surface, float grip);

// The lowest point of the ring of a wheel over a flat plane with upward
// normal n: the wheel-plane direction most against n (any direction across
// the axle when the axle is parallel to n).
void wheel_lowest_direction(const float axle[3], const float n[3], float out[3]);
