// The one physics world of the game and its group of one-step contact joints.
//
// The physics library works in double precision; gravity is 32 ft/s^2 down.
#pragma once
#include <ode/ode.h>

// Starts the physics library and routes its error, debug and message output
// to the log. Call once before the first world; pair with physics_close.
void physics_init();
void physics_close();

// Creates the world (gravity (0, -32, 0)) and the contact-joint group.
// Returns 0 when a world exists already.
int physics_world_create();
// Destroys them; every bike must be freed first.
void physics_world_destroy();

dWorldID physics_world();         // null before physics_world_create
dJointGroupID physics_contact_group();
