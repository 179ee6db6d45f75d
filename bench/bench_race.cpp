// Robots racing the generated outdoor track from its grid: ticks per second
// and the real-time factor (over the 128 ticks a second the game needs) with
// 1, 8 and 40 robots and the world step on 1, 2 or 4 threads; 40 robots
// through lap 1 and laps 2 and 3 with the worst tick; the worst tick of the
// race start, when every robot picks its first line; and the race start's
// read, prune and plan of a full lines file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/file_index.h"
#include "core/memory.h"
#include "core/stream.h"
#include "sim/bike.h"
#include "sim/gates.h"
#include "sim/line_store.h"
#include "sim/physics_world.h"
#include "sim/race_state.h"
#include "tools/race/race.h"
#include "track/loaded_track.h"

namespace {

using bench_clock = std::chrono::steady_clock;
const char *const names[4] = {"tern", "plover", "wren", "tester"};

bool begin(int robots, int threads = 1) {
  setenv("QV_HOME", QV_DATA_DIR, 1);
  file_layer_reset();
  race_entry field[MAX_RIDER_SLOTS];
  for (int s = 0; s < robots; s++)
    field[s].personality = names[s % 4];
  if (race_begin("rabbithill", field, robots, "lines_expert", 3, 1) != 1)
    return false;
  physics_set_step_threads(threads);
  return true;
}

// 40 s of racing from tick 0: the grid, the start and the first turns.
void BM_RobotsRacing(benchmark::State &state) {
  int robots = (int)state.range(0);
  if (!begin(robots, (int)state.range(1))) {
    state.SkipWithError("rabbithill does not load");
    return;
  }
  const int ticks = 40 * RACE_TICKS_PER_SECOND;
  double seconds = 0;
  long long total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    race_restart("lines_expert", 3, 1);
    state.ResumeTiming();
    bench_clock::time_point t0 = bench_clock::now();
    for (int t = 0; t < ticks; t++)
      race_tick(nullptr);
    seconds += std::chrono::duration<double>(bench_clock::now() - t0).count();
    total += ticks;
  }
  double tps = total / seconds;
  state.counters["ticks_per_second"] = tps;
  state.counters["real_time_factor"] = tps / RACE_TICKS_PER_SECOND;
  race_end();
}
BENCHMARK(BM_RobotsRacing)
    ->ArgNames({"robots", "threads"})
    ->Args({1, 1})->Args({8, 1})->Args({40, 1})->Args({40, 2})->Args({40, 4})
    ->Unit(benchmark::kMillisecond)->Iterations(1);

// 40 robots through a whole 3-lap race: lap 1 from tick 0 (the grid, the
// start and the first bunched-up turns) until the leader begins lap 2, then
// the rest until all have finished, and the worst tick of each.
void BM_RobotsRacingByLap(benchmark::State &state) {
  if (!begin(40, (int)state.range(0))) {
    state.SkipWithError("rabbithill does not load");
    return;
  }
  double seconds[2] = {}, worst[2] = {};
  long long ticks[2] = {};
  for (auto _ : state) {
    state.PauseTiming();
    race_restart("lines_expert", 3, 1);
    state.ResumeTiming();
    for (int t = 0; t < 600 * RACE_TICKS_PER_SECOND; t++) {
      bool later = false, all = true;
      for (int s = 0; s < race_bike_count(); s++) {
        later |= bike_get_lap(race_bike(s)) >= 2;
        all &= race_bike(s)->finished != 0;
      }
      if (all)
        break;
      bench_clock::time_point t0 = bench_clock::now();
      race_tick(nullptr);
      double d = std::chrono::duration<double>(bench_clock::now() - t0).count();
      seconds[later] += d;
      worst[later] = std::max(worst[later], d);
      ticks[later]++;
    }
  }
  const char *const part[2] = {"lap1", "lap2on"};
  for (int k = 0; k < 2; k++) {
    double tps = seconds[k] > 0 ? ticks[k] / seconds[k] : 0;
    state.counters[std::string(part[k]) + "_ticks_per_s"] = tps;
    state.counters[std::string(part[k]) + "_real_time_factor"] = tps / RACE_TICKS_PER_SECOND;
    state.counters[std::string(part[k]) + "_worst_tick_ms"] = worst[k] * 1e3;
  }
  race_end();
}
BENCHMARK(BM_RobotsRacingByLap)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);

// The first ticks of a race: every robot picks its first line at tick 0.
void BM_RaceStartWorstTick(benchmark::State &state) {
  if (!begin(40)) {
    state.SkipWithError("rabbithill does not load");
    return;
  }
  double worst = 0, first = 0;
  for (auto _ : state) {
    state.PauseTiming();
    race_restart("lines_expert", 3, 1);
    state.ResumeTiming();
    for (int t = 0; t < 2 * RACE_TICKS_PER_SECOND; t++) {
      bench_clock::time_point t0 = bench_clock::now();
      race_tick(nullptr);
      double s = std::chrono::duration<double>(bench_clock::now() - t0).count();
      if (t == 0)
        first = std::max(first, s);
      worst = std::max(worst, s);
    }
  }
  state.counters["first_tick_ms"] = first * 1e3;
  state.counters["worst_tick_ms"] = worst * 1e3;
  state.counters["worst_tick_of_60hz_frame"] = worst / (1.0 / 60);
  race_end();
}
BENCHMARK(BM_RaceStartWorstTick)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every section filled to its 45 lines (copies of the recorded ones shifted
// sideways, with made-up runs), written out, then read, pruned and planned
// as a race start does.
void BM_FullLinesFileReadPrunePlan(benchmark::State &state) {
  if (!begin(1)) {
    state.SkipWithError("rabbithill does not load");
    return;
  }
  for (int s = 0; s < loaded_track.line_sections; s++) {
    racing_line *slots = line_store_section(s);
    const racing_line src = slots[0];
    for (int i = 1; i < LINES_PER_SECTION && src.count > 0; i++) {
      racing_line &l = slots[i];
      racing_line_clear(&l);
      l.points = (line_point *)xmalloc(sizeof(line_point) * src.count);
      for (int k = 0; k < src.count; k++) {
        l.points[k] = src.points[k];
        l.points[k].x += 0.1f * i;
        l.points[k].z += 0.07f * (i % 7);
      }
      l.count = src.count;
      l.time = src.time + i;
      l.time2 = src.time2 + i;
      l.runs = 5 + i % 4;
      l.crashes = i % 3;
      l.sum = l.sum2 = (int64_t)l.time * l.runs;
      l.best = l.best2 = l.time;
      l.id = ++loaded_track.line_counter;
    }
  }
  char path[] = "/tmp/qv_bench_lines.XXXXXX";
  int fd = mkstemp(path);
  close(fd);
  stream *s = stream_new(path, "wb");
  racing_lines_write(s);
  stream_delete(s);
  double read = 0, prune = 0, plan = 0;
  int rounds = 0;
  for (auto _ : state) {
    line_store_empty();
    bench_clock::time_point t0 = bench_clock::now();
    racing_lines_load_file(path);
    bench_clock::time_point t1 = bench_clock::now();
    line_store_prune();
    bench_clock::time_point t2 = bench_clock::now();
    line_store_plan_laps();
    bench_clock::time_point t3 = bench_clock::now();
    read += std::chrono::duration<double>(t1 - t0).count();
    prune += std::chrono::duration<double>(t2 - t1).count();
    plan += std::chrono::duration<double>(t3 - t2).count();
    rounds++;
  }
  remove(path);
  state.counters["read_ms"] = read / rounds * 1e3;
  state.counters["prune_ms"] = prune / rounds * 1e3;
  state.counters["plan_ms"] = plan / rounds * 1e3;
  race_end();
}
BENCHMARK(BM_FullLinesFileReadPrunePlan)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
