// start_race on the generated outdoor track with 1 and 40 robots, without a
// display: the whole start with the track loaded afresh, and its stages as
// the loading screens mark them (track: freeing the old bikes and the track
// load; lines: reading, pruning and planning the racing lines; bikes: the grid).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "core/file_index.h"
#include "core/settings.h"
#include "game/race_start.h"
#include "sim/bike_setup.h"
#include "sim/physics_world.h"
#include "track/track_list.h"
#include "track/track_load.h"

using bench_clock = std::chrono::steady_clock;

static bench_clock::time_point cleaning, analyzing, bikes;

static void mark(const char *message) {
  if (strcmp(message, "Cleaning up...") == 0)
    cleaning = bench_clock::now();
  else if (strcmp(message, "Analyzing lines...") == 0)
    analyzing = bench_clock::now();
  else if (strcmp(message, "Loading bikes...") == 0)
    bikes = bench_clock::now();
}

static bool ready() {
  static int state = 0;
  if (state == 0) {
    setenv("QV_HOME", QV_DATA_DIR, 1);
    file_layer_reset();
    file_index_build();
    track_list_build(0);
    settings_reset();
    setup_reset();
    physics_init();
    physics_world_create();
    setting_track.current = track_list_find("rabbithill");
    track_hooks.loading_screen = mark;
    state = setting_track.current >= 0 ? 1 : 2;
  }
  return state == 1;
}

static double ms(bench_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

static void BM_StartRace(benchmark::State &state) {
  if (!ready()) {
    state.SkipWithError("rabbithill is not in the data tree");
    return;
  }
  int robots = (int)state.range(0);
  memset(lineup, 0, sizeof lineup);
  for (int i = 0; i < robots; i++)
    lineup[i] = LINEUP_ROBOT;
  double track = 0, lines = 0, grid = 0;
  for (auto _ : state) {
    race_reload_requested = 1;
    start_race(lineup, 0, 0, 0, 5, 1);
    bench_clock::time_point end = bench_clock::now();
    track += ms(analyzing - cleaning);
    lines += ms(bikes - analyzing);
    grid += ms(end - bikes);
  }
  double n = (double)state.iterations();
  state.counters["track_ms"] = track / n;
  state.counters["lines_ms"] = lines / n;
  state.counters["bikes_ms"] = grid / n;
  race_free_bikes();
}
BENCHMARK(BM_StartRace)->Arg(1)->Arg(40)->Unit(benchmark::kMillisecond);
