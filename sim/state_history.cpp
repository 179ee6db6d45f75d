/*
 * Keeps a tick-ordered ring of received states for each rider slot and answers what the state was
 * at a given tick. Pushing sorts late records into place, and the lookup relies on that order,
 * walking back from the newest entry to the two around the tick. Where the ring has no answer, the
 * live bike is packed instead.
 */
#include "sim/state_history.h"

#include <cstring>

state_history rider_state_history[MAX_RIDER_SLOTS];

static int next_index(int i) { return i == STATE_HISTORY_ENTRIES - 1 ? 0 : i + 1; }
static int previous_index(int i) { return i == 0 ? STATE_HISTORY_ENTRIES - 1 : i - 1; }

void state_history_reset(state_history *h) {
  // Zero is a valid tick, so clearing alone would not mark the entries as empty.
  memset(h, 0, sizeof *h);
  for (state_history_entry &e : h->entries)
    e.tick = -1;
}

void rider_state_histories_reset() {
  for (state_history &h : rider_state_history)
    state_history_reset(&h);
}

// Static records start empty.
static const bool histories_ready = (rider_state_histories_reset(), true);

void state_history_push(state_history *h, int tick, const uint8_t state[BIKE_STATE_BYTES]) {
  if (tick < 0) // -1 marks an empty entry
    return;
  int newest = h->newest;
  // Walk back over the entries newer than the record; it goes after the
  // first one that is older (or empty).
  int at = newest, newer = 0;
  while (newer < STATE_HISTORY_ENTRIES && h->entries[at].tick > tick) {
    at = previous_index(at);
    newer++;
  }
  if (newer == STATE_HISTORY_ENTRIES || h->entries[at].tick == tick)
    return;
  // The newer entries move up by one over the oldest.
  for (int i = newest; i != at; i = previous_index(i))
    h->entries[next_index(i)] = h->entries[i];
  // With 10, 12 and 14 held, a push of 11 moves 14 and 12 up and lands after 10.
  state_history_entry &e = h->entries[next_index(at)];
  e.tick = tick;
  memcpy(e.state, state, BIKE_STATE_BYTES);
  h->newest = next_index(newest);
}

static void live_state(int slot, uint8_t out[BIKE_STATE_BYTES]) {
  const bike_record *bike = rider_slots.slot[slot].bike;
  if (bike)
    bike_state_pack(bike, out);
  else
    memset(out, 0, BIKE_STATE_BYTES);
}

void rider_history_state_at(int slot, uint8_t out[BIKE_STATE_BYTES], int tick) {
  const state_history *h = &rider_state_history[slot];
  const state_history_entry *e = h->entries;
  int b = h->newest, k = 0;
  while (k < STATE_HISTORY_ENTRIES && e[b].tick >= tick) {
    b = previous_index(b);
    k++;
  }
  // b is now the latest entry before the tick and c the one after it in the ring, at or past the
  // tick unless k is 0.
  int c = next_index(b);
  int d = e[b].tick, f = e[c].tick;
  if (k == 0) {
    if (d < 0)
      live_state(slot, out);
    else
      memcpy(out, e[b].state, BIKE_STATE_BYTES);
  } else if (k == STATE_HISTORY_ENTRIES || (d < 0 && f < 0)) {
    live_state(slot, out);
  } else if (d >= 0 && tick < f) {
    // Tick 103 between entries 100 and 104 blends at 0.75.
    if (d < f && d < tick)
      bike_state_interpolate(out, e[b].state, e[c].state, (float)(tick - d) / (float)(f - d));
    else
      memcpy(out, e[b].state, BIKE_STATE_BYTES);
  } else {
    // Either c is exactly at the tick, or nothing older is held and c is the oldest record.
    memcpy(out, e[c].state, BIKE_STATE_BYTES);
  }
  // Applies to every source above, so bit 0 of byte 18 is always clear in the result.
  out[18] &= 0xfe;
}
