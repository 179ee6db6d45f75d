// Per rider slot, the bike states received for it, newest last, and the state
// of a slot at any tick from them. The network client fills the histories;
// the world tick and online demo recording read them a fixed lag behind.
#pragma once
#include <cstdint>

#include "sim/bike_state.h"
#include "sim/race_state.h"

enum { STATE_HISTORY_ENTRIES = 128 };

struct state_history_entry {
  int32_t tick; // -1: empty
  uint8_t state[BIKE_STATE_BYTES];
};

// A ring in tick order: the entry after `newest` is the oldest.
struct state_history {
  state_history_entry entries[STATE_HISTORY_ENTRIES];
  int32_t newest;
};

// One per rider slot, beside race_client; empty until the client fills them.
extern state_history rider_state_history[MAX_RIDER_SLOTS];

// Every entry empty, newest index 0.
void state_history_reset(state_history *h);
void rider_state_histories_reset();

// A record newer than the newest goes after it. Datagrams come out of order,
// so an older one is put in its place (dropped when every entry is newer);
// a tick that is already held, or a negative one, is dropped.
void state_history_push(state_history *h, int tick, const uint8_t state[BIKE_STATE_BYTES]);

// The record of a slot at a tick: interpolated between the entries around
// it, the newest when the tick is past them all, and the live bike packed
// (39 zero bytes without a bike) when the history cannot answer.
void rider_history_state_at(int slot, uint8_t out[BIKE_STATE_BYTES], int tick);
