// The world tick: one fixed step of 1/128 s of the whole race, every bike
// through collisions, roost, the physics world step, erosion and its own
// bike step, then the particles, the start-gate bars and the race clock.
#pragma once

struct bike_record;
struct bike_command;

// The parts of one tick in their order, for timing.
enum world_tick_phase {
  TICK_PHASE_STATES,         // received states, time-trial laps
  TICK_PHASE_TRACK_CONTACTS, // bikes against the terrain and statues
  TICK_PHASE_PAIRS,          // bikes against each other
  TICK_PHASE_ROOST,
  TICK_PHASE_WORLD_STEP,
  TICK_PHASE_EROSION,
  TICK_PHASE_BIKE_STEPS,
  TICK_PHASE_PARTICLES,
  TICK_PHASE_TAIL, // start bars, clock, results, demos
  TICK_PHASE_END,
};

// Calls into the game layer (demos, the time-trial ghost), filled at
// start-up; an empty slot does nothing. The results go through
// update_race_results (sim/race_order.h).
struct world_tick_hooks {
  // Demo frames and the time-trial ghost, at the end of each tick, with the
  // laps of slots 0 (the player) and 1 (the ghost) before it.
  void (*demo_tick)(int player_lap_before, int ghost_lap_before);
};
extern world_tick_hooks world_hooks;

// Called as each phase begins, TICK_PHASE_END after the last, when set (the
// benchmark times the phases with it).
extern void (*world_tick_phase_mark)(world_tick_phase phase);

// commands: one per rider slot, the inputs of this tick for every local
// rider's bike (the robots think their own, states drive the rest); null
// when the local riders keep the inputs they have.
void simulation_tick(const bike_command *commands);

// heap_sort comparator of two bike_record * elements by frame speed: positive
// when a is slower, so the sorted list runs fastest first.
int bike_compare_speed(const void *a, const void *b);

// Offline, the bikes that collide with the track and each other this tick
// (every slot's bike not driven by states and with finite bodies; a bike
// found non-finite is frozen), fastest first; returns their count.
int world_simulated_bikes(bike_record *out[]);

// Forgets which broken bikes were reported (tests).
void world_tick_reset();
