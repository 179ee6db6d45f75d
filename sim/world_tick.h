// The world tick: one fixed step of 1/128 s of the whole race, every bike
// through collisions, roost, the physics world step, erosion and its own
// bike step, then the particles, the start-gate bars and the race clock.
#pragma once

struct bike_record;

// Calls into the game layer (demos, the time-trial ghost), filled at
// start-up; an empty slot does nothing. The results go through
// update_race_results (sim/race_order.h).
struct world_tick_hooks {
  void (*demo_tick)();           // demo frames and the time-trial ghost, at the end of each tick
};
extern world_tick_hooks world_hooks;

void simulation_tick();

// heap_sort comparator of two bike_record * elements by frame speed: positive
// when a is slower, so the sorted list runs fastest first.
int bike_compare_speed(const void *a, const void *b);

// Offline, the bikes that collide with the track and each other this tick
// (every slot's bike not driven by states and with finite bodies), fastest
// first; returns their count.
int world_simulated_bikes(bike_record *out[]);

// Forgets which broken bikes were reported (tests).
void world_tick_reset();
