// The race clock and standings, the rider slots and the network client's view
// of them that the world tick reads. One instance of each; the race start
// fills them, the world tick and the gate code advance them.
#pragma once
#include "sim/units.h"

struct bike_record;

constexpr int MAX_RIDER_SLOTS = 160;
// A final lap that has not been fixed yet (a timed race until the time is up).
constexpr int RACE_LAP_NOT_FIXED = 1000000;

// One row of the race order: compared by the gate code.
struct race_order_entry {
  int slot;
  int gates_crossed;
  int last_gate_tick;
};

struct race_state_record {
  int current_tick;   // ticks since the race start, counted by the world tick
  int ticks_per_5s;   // 640
  int start_tick;     // the tick at which the start gates drop
  int time_limit;     // ticks; 0 = a race decided by laps alone
  int laps;           // the laps asked for
  int halfway_lap;
  int final_lap;      // RACE_LAP_NOT_FIXED in a timed race until it is fixed
  race_order_entry live_order[MAX_RIDER_SLOTS];
  int live_order_count;
  race_order_entry final_order[MAX_RIDER_SLOTS];
  int final_order_count;
  int results_final;
  int practice;
  int best_lap; // time-trial ticks, 0 = none
  int last_lap;
  // Online false start: ticks of forced braking left (0 none), and where the
  // local rider's frame stood at the race start.
  int false_start_hold;
  float start_position[3];
};
extern race_state_record race_state;

enum rider_slot_kind {
  RIDER_LOCAL_HUMAN = 0,
  RIDER_STATE_DRIVEN = 1, // received or replayed states; also an empty slot
  RIDER_ROBOT = 2,
};

struct rider_slot {
  bike_record *bike; // null: empty
  rider_slot_kind kind;
  int demo_replay_valid;
};

struct rider_slots_record {
  rider_slot slot[MAX_RIDER_SLOTS]; // grid order
  int viewed;                       // the rider the cameras and HUD follow
};
extern rider_slots_record rider_slots;

// What the world tick reads of the network client. Offline until the client
// exists: online 0, no local slot, no grid position.
constexpr int NO_RIDER_SLOT = 160;
struct race_client_record {
  int online;        // a socket is open
  int local_slot;    // NO_RIDER_SLOT: none
  int grid_position; // NO_RIDER_SLOT: none (warm-up or spectating)
  int newest_state_tick[MAX_RIDER_SLOTS];
};
extern race_client_record race_client;

// Back to the state before any race: clock at 0 with a 640-tick 5 s, final
// laps not fixed, every slot empty, offline. Bikes are not freed here.
void race_state_reset();
// 1 when the viewed slot holds the local human (the cameras, HUD, input and
// setup screens follow that rider).
int viewed_is_local_human();
