// The live race order: who leads, from the gates crossed and when.
#pragma once

struct race_order_entry;

// Sort comparison: more gates crossed first, then the earlier tick at the
// last gate, then the lower slot. Negative when a goes first.
int race_order_compare(const void *a, const void *b);
// Rebuilds the live order from the bikes of every slot and sorts it.
void race_order_rebuild();

// The race results beyond the live order (halfway and final laps, the final
// order, the results file, the series) belong to the game; it fills this in.
struct race_results_hooks {
  void (*after_order)(); // runs after each rebuild of the live order
};
extern race_results_hooks race_results;
// After every gate crossing and race-clock event: the live order, then the
// game's results step.
void update_race_results();
