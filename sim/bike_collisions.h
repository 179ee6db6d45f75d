// Contacts of a bike with its surroundings. Today: the terrain pass (both
// wheels and the part shapes).
#pragma once
#include "sim/bike.h"

struct terrain;

// Rewrites the instance's spheres in world space from its cached source:
// rotation (row-major 3x3) times the local centre plus the position.
void shape_to_world(shape_instance *s, const float position[3], const float rotation[9]);
// A body's pose in the form the shapes use.
void body_pose(dBodyID body, float position[3], float rotation[9]);

// Every sphere of the shape against the terrain; with a body, each touching
// sphere makes a one-step contact joint with the sphere's friction.
int contact_shape_terrain(shape_instance *s, dBodyID body, const float position[3],
                          const float rotation[9], const terrain *t);

// Wheels, then the frame, fork, swing-arm and rider shapes against the
// terrain, with the rider's crash and the stopped flag. Non-zero when
// anything touches.
int bike_collide_terrain(bike_record *bike, const terrain *t);
