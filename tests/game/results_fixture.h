// Riders of just what the results and series code read (number, model,
// gate ticks, the finish) on a track of five gates whose first lap is four
// positions and every later lap four more.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/dyn_array.h"
#include "core/file_index.h"
#include "sim/bike.h"
#include "sim/gates.h"
#include "sim/race_order.h"
#include "sim/race_state.h"
#include "test_support.h"
#include "track/loaded_track.h"
#include "track/timing_gates.h"

struct ResultsTrack : ::testing::Test {
  temp_folder home;
  std::vector<bike_record *> riders;
  checkpoint gates[5] = {};
  int sequence[8] = {0, 1, 2, 3, 0, 1, 2, 3};
  char folder[16] = "testoval";
  void SetUp() override {
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    file_layer_reset();
    race_state_reset();
    race_state.start_tick = 1792;
    loaded_track.checkpoints = gates;
    loaded_track.checkpoint_count = 5;
    loaded_track.lap_sequence = sequence;
    loaded_track.first_lap_count = 4;
    loaded_track.normal_lap_count = 4;
    loaded_track.first_lap_timed = 4;
    loaded_track.normal_lap_timed = 4;
    loaded_track.track_folder = folder;
  }
  void TearDown() override {
    for (bike_record *b : riders) {
      dyn_array_free(&b->gate_ticks);
      free(b);
    }
    for (rider_slot &s : rider_slots.slot)
      s.bike = nullptr;
    loaded_track = {};
    file_layer_reset();
  }
  // A rider in the slot with these gate ticks (-1: missed), finished or not.
  bike_record *rider(int slot, const char *number, std::vector<int> ticks, bool finished = true,
                     const char *model = "kx125", rider_slot_kind kind = RIDER_ROBOT) {
    bike_record *b = (bike_record *)calloc(1, sizeof(bike_record));
    b->gate_ticks = dyn_array_of(sizeof(int32_t));
    snprintf(b->number, sizeof b->number, "%s", number);
    snprintf(b->info.name, sizeof b->info.name, "%s", model);
    for (size_t k = 0; k < ticks.size(); k++)
      bike_set_gate_tick(b, (int)k, ticks[k]);
    b->gates_crossed = (int)ticks.size();
    b->finished = finished;
    b->slot = slot;
    rider_slots.slot[slot] = {b, kind, 0};
    riders.push_back(b);
    return b;
  }
  // Gate ticks a rider makes: one every `step` ticks from `first`.
  static std::vector<int> steady(int gates, int first, int step) {
    std::vector<int> t;
    for (int k = 0; k < gates; k++)
      t.push_back(first + k * step);
    return t;
  }
};
