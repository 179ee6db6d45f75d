/*
 * Holds the race, slot and client records and puts them in their before-race state, at program
 * start and on each reset.
 */
#include "sim/race_state.h"

#include <cstring>

race_state_record race_state;
rider_slots_record rider_slots;
race_client_record race_client;

void race_state_reset() {
  memset(&race_state, 0, sizeof race_state);
  race_state.ticks_per_5s = 5 * RACE_TICKS_PER_SECOND;
  race_state.halfway_lap = RACE_LAP_NOT_FIXED;
  race_state.final_lap = RACE_LAP_NOT_FIXED;
  // Zeroing would not do: kind 0 is RIDER_LOCAL_HUMAN, so an empty viewed slot would count as the
  // local human.
  for (rider_slot &s : rider_slots.slot)
    s = rider_slot{nullptr, RIDER_STATE_DRIVEN, 0};
  rider_slots.viewed = 0;
  memset(&race_client, 0, sizeof race_client);
  // 0 is a real slot.
  race_client.local_slot = NO_RIDER_SLOT;
  race_client.grid_position = NO_RIDER_SLOT;
}

// Static records start as after a reset.
static const bool race_state_ready = (race_state_reset(), true);

int viewed_is_local_human() {
  int v = rider_slots.viewed;
  return v >= 0 && v < MAX_RIDER_SLOTS && rider_slots.slot[v].kind == RIDER_LOCAL_HUMAN;
}
