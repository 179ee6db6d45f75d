/*
 * Ranks the riders: each occupied slot gives race_state.live_order one entry, and the sorted order
 * is ready before the game's hook runs.
 */
#include "sim/race_order.h"

#include "core/heap_sort.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/gates.h"
#include "sim/race_state.h"

race_results_hooks race_results = {};

int race_order_compare(const void *pa, const void *pb) {
  const race_order_entry *a = (const race_order_entry *)pa, *b = (const race_order_entry *)pb;
  if (a->gates_crossed != b->gates_crossed)
    return b->gates_crossed - a->gates_crossed;
  if (a->last_gate_tick != b->last_gate_tick)
    return a->last_gate_tick < b->last_gate_tick ? -1 : 1;
  // Slots are unique within the order, so no two entries compare equal and the result is fully
  // determined.
  return a->slot - b->slot;
}

void race_order_rebuild() {
  int count = 0;
  for (int i = 0; i < MAX_RIDER_SLOTS; i++) {
    const bike_record *bike = rider_slots.slot[i].bike;
    if (!bike)
      continue;
    int n = bike->gates_crossed;
    // Without a crossing there is no gate n - 1 to read; the shared 0 leaves such riders in slot
    // order.
    race_state.live_order[count++] = {i, n, n > 0 ? bike_get_gate_tick(bike, n - 1) : 0};
  }
  race_state.live_order_count = count;
  heap_sort(race_state.live_order, count, sizeof(race_order_entry), race_order_compare);
}

void update_race_results() {
  // Final results freeze the live order too.
  if (race_state.results_final)
    return;
  race_order_rebuild();
  if (race_results.after_order)
    race_results.after_order();
}
