// Demo playback and race results with 160 riders, without a display:
// ticks of the world per second while 160 replayed riders are fed a record
// each (against the 128 the game needs), the cost of an accurate 1 s skip,
// and one update_race_results call of a race of 160 riders.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/file_index.h"
#include "core/settings.h"
#include "game/demo.h"
#include "game/race_results.h"
#include "game/race_start.h"
#include "game/startup.h"
#include "sim/bike.h"
#include "sim/bike_setup.h"
#include "sim/bike_state.h"
#include "sim/gates.h"
#include "sim/physics_world.h"
#include "sim/race_order.h"
#include "sim/world_tick.h"
#include "track/loaded_track.h"
#include "track/track_list.h"
#include "track/track_load.h"

constexpr int DEMO_SECONDS = 20;

static std::string demo_path;

// The data tree, the test oval and a 160-rider demo of riders lined up
// across it and rolling forward.
static bool ready() {
  static int state = 0;
  if (state)
    return state == 1;
  state = 2;
  static char home[] = "/tmp/qv_bench_demo.XXXXXX";
  if (!mkdtemp(home))
    return false;
  setenv("XDG_DATA_HOME", home, 1);
  setenv("QV_HOME", QV_DATA_DIR, 1);
  file_layer_reset();
  file_index_build();
  track_list_build(0);
  settings_reset();
  setup_reset();
  physics_init();
  physics_world_create();
  race_results_install();
  demo_install();
  setting_track.current = track_list_find("testoval");
  if (setting_track.current < 0)
    return false;
  memset(lineup, 0, sizeof lineup);
  lineup[0] = LINEUP_ROBOT;
  start_race(lineup, 0, 0, 0, 2, 1);
  bike_record *b = rider_slots.slot[0].bike;
  const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
  double x0 = p[0], y0 = p[1], z0 = p[2];
  std::string text = "QV05 160 0 2 1792\ntestoval\n";
  for (int k = 0; k < MAX_RIDER_SLOTS; k++)
    text += "kx125||||\n" + std::to_string(k) + "\n";
  uint8_t r[BIKE_STATE_BYTES];
  for (int t = 0; t <= DEMO_SECONDS * RACE_TICKS_PER_SECOND; t++)
    for (int k = 0; k < MAX_RIDER_SLOTS; k++) {
      dBodySetPosition(b->bodies[BODY_FRAME], x0 + (k % 20) * 3 - 30, y0, z0 + (k / 20) * 6 + t * 0.1);
      bike_state_pack(b, r);
      text += std::string((const char *)r, BIKE_STATE_BYTES);
    }
  demo_path = std::string(home) + "/many.qvdemo";
  FILE *f = fopen(demo_path.c_str(), "wb");
  if (!f)
    return false;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  state = 1;
  return true;
}

static void play() {
  snprintf(demo_state.file, sizeof demo_state.file, "%s", demo_path.c_str());
  memset(lineup, 0, sizeof lineup);
  start_race(lineup, 1, 0, 0, 2, 1);
}

static void BM_PlaybackTick160(benchmark::State &state) {
  if (!ready()) {
    state.SkipWithError("the test oval is not in the data tree");
    return;
  }
  play();
  int limit = DEMO_SECONDS * RACE_TICKS_PER_SECOND - 1;
  for (auto _ : state) {
    if (race_state.current_tick >= limit) {
      state.PauseTiming();
      demo_seek(-DEMO_SECONDS);
      state.ResumeTiming();
    }
    simulation_tick(nullptr);
  }
  state.counters["ticks_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["realtime_factor"] =
      benchmark::Counter((double)state.iterations() / RACE_TICKS_PER_SECOND, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlaybackTick160)->Unit(benchmark::kMillisecond);

static void BM_AccurateSkip1s(benchmark::State &state) {
  if (!ready()) {
    state.SkipWithError("the test oval is not in the data tree");
    return;
  }
  play();
  game.options.accurate_skip = 1;
  for (auto _ : state) {
    if (race_state.current_tick >= (DEMO_SECONDS - 2) * RACE_TICKS_PER_SECOND) {
      state.PauseTiming();
      game.options.accurate_skip = 0;
      demo_seek(-DEMO_SECONDS);
      game.options.accurate_skip = 1;
      state.ResumeTiming();
    }
    demo_seek(1);
  }
  game.options.accurate_skip = 0;
}
BENCHMARK(BM_AccurateSkip1s)->Unit(benchmark::kMillisecond);

// 160 riders 40 gates into a race, none finished: the live order, the timed
// laps and the done test that stops at the first rider still out.
static void BM_UpdateRaceResults160(benchmark::State &state) {
  if (!ready()) {
    state.SkipWithError("the test oval is not in the data tree");
    return;
  }
  play();
  for (int s = 0; s < MAX_RIDER_SLOTS; s++) {
    bike_record *b = rider_slots.slot[s].bike;
    if (!b)
      continue;
    for (int k = 0; k < 40; k++)
      bike_set_gate_tick(b, k, 2000 + k * 300 + s);
    b->gates_crossed = 40;
  }
  race_state.final_lap = 1000;
  for (auto _ : state) {
    race_state.results_final = 0;
    update_race_results();
  }
}
BENCHMARK(BM_UpdateRaceResults160);
