// The ride harness: one bike on a ground, fed scripted controls tick by tick
// without a window. Tests, benchmarks and bike tuning share it.
#pragma once
#include <cstdio>

#include "sim/bike.h"
#include "sim/bike_command.h"

// Full clutch and nothing else.
bike_command ride_idle_command();

struct terrain;

// The bike rides on the current terrain (terrain_instance()).
struct ride {
  bike_record *bike;
  int tick;
  int start_tick;
  float start[2];        // where ride_place puts the bike (x, z)
  float heading;         // rad about +y; 0 faces -z
};

// Flat ground at y = 0 with one dirt-like surface, 512 ft across and level
// beyond, as the current terrain (replacing any loaded one).
terrain *ride_flat_terrain();

// Starts the physics library and world and builds the named model standing
// on flat ground (ride_flat_terrain) at the origin, tyres just touching.
// Returns null when a ride runs already. Pair with ride_end, which frees the
// terrain. Starting and ending a ride resets the race state and the rider
// slots.
ride *ride_start(const char *model);
// The same on a whole track of the data tree (e.g. "testoval"), the bike on
// the first place of its starting grid as a race start puts it. Null when
// the track does not load or a ride runs already.
ride *ride_start_track(const char *model, const char *track);
// The same on the terrain already in terrain_instance() (the ride frees it),
// the bike at (x, z) turned by heading. Null without heights.
ride *ride_start_terrain(const char *model, float x, float z, float heading);
void ride_end(ride *r);
// Puts the bike at rest with its lowest tyre point `height` ft above ground.
void ride_place(ride *r, float height);
// The same for any bike: at (x, z), turned by heading.
void ride_place_bike(bike_record *bike, float x, float z, float heading, float height);

// One world tick with the command for the bike (it rides in rider slot 0 as
// the local human).
void ride_tick(ride *r, const bike_command *c);
void ride_run(ride *r, const bike_command *c, int ticks);

float ride_forward_speed(const ride *r); // ft/s along the frame's forward axis
// Height of the ground of the running ride.
float ride_ground_height(float x, float z);

// One line of the bike's state: tick, position, speed, gear, rpm, contacts.
void ride_print_state(const ride *r, FILE *out);
