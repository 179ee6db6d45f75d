// Roost: dirt and splash thrown by the tyres. A fixed pool of particles, each
// drawn as its own billboard among the first PARTICLE_POOL billboards; roost
// is visual only and changes nothing in the simulation.
#pragma once
#include "sim/bike.h"
#include "track/terrain.h"

enum { PARTICLE_POOL = 2000 };

struct particle {
  float position[3];
  float velocity[3];
  int billboard;          // index into the track's billboards
  const roost_type *type; // a roost slot of the loaded terrain
  particle *next;         // on the live or the free list
};

// Particles per wheel and tick in hundredths (roost density); 1000 by default.
extern int roost_rate;

// Empties the live list, links all particles into the free list in array
// order and hides their billboards. Every race start runs it.
void particles_reset();
// 1, or 0 when the pool is used up (the particle is dropped).
int particle_spawn(const float position[3], const float velocity[3], const roost_type *type);
// One tick of flight for every live particle; those falling below the
// ground return to the pool.
void particles_update();
// The live list (newest first) and the count, for drawing and tests.
const particle *particles_live();
int particles_live_count();

// The roost of one bike this tick from both wheels. simulated: 0 for a bike
// driven by received states, whose wheels made no contact this tick.
void bike_emit_roost(bike_record *bike, int simulated);
void bike_emit_wheel_roost(wheel_contact *w, int simulated, int limit, float angle_cap);
