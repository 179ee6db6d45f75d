// The one physics world of the game and its group of one-step contact joints.
//
// The physics library works in double precision; gravity is 32 ft/s^2 down.
#pragma once
#include <ode/ode.h>

#include "sim/units.h"

// Starts the physics library and routes its error, debug and message output
// to the log. Call once before the first world; pair with physics_close.
void physics_init();
void physics_close();

// Creates the world (gravity straight down, GRAVITY) and the contact-joint group, and
// gives its step the threads of the named option [physics-threads:N]
// (default 1). Returns 0 when a world exists already.
int physics_world_create();
// Destroys them; every bike must be freed first.
void physics_world_destroy();

dWorldID physics_world();         // null before physics_world_create
dJointGroupID physics_contact_group();

// The softness of a contact from a spring k and a damping c over one tick.
struct contact_softness {
  float erp, cfm;
};
inline contact_softness soft_erp_cfm(float k, float c) {
  return {BIKE_DT * k / (BIKE_DT * k + c), 1 / (BIKE_DT * k + c)};
}

enum contact_friction {
  CONTACT_FRICTIONLESS, // a push along the normal only
  CONTACT_FRICTION,     // both tangent directions, limited to mu times the normal force
};

// A soft contact joint between a and b (b null: the static world) in the
// contact-joint group, so it lasts one world step. fdir1, when given, is the
// first friction direction (unit length).
dJointID contact_joint_add(dBodyID a, dBodyID b, const float pos[3], const float normal[3],
                           float depth, contact_friction friction, float mu,
                           contact_softness soft, const float *fdir1 = nullptr);

constexpr int PHYSICS_MAX_STEP_THREADS = 16;
// The world step runs on a pool of count threads of its own (1: everything
// on the calling thread; the value is clamped to 1..PHYSICS_MAX_STEP_THREADS).
// Every count gives the same states to the bit. Returns the count in use: 1
// when no pool could start, 0 without a world.
int physics_set_step_threads(int count);
int physics_step_threads();
