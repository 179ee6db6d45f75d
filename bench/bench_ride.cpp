// One bike riding: ticks per second of the bike simulation, on flat ground
// and on the generated test oval. The real-time factor is ticks per second
// over the 128 the game needs.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/file_index.h"
#include "tools/ride/ride.h"

static void ride_loop(benchmark::State &state, ride *r) {
  if (!r) {
    state.SkipWithError("no ride");
    return;
  }
  r->bike->options |= OPTION_AUTO_SHIFT;
  bike_command c = ride_idle_command();
  long ticks = 0;
  for (auto _ : state) {
    // Accelerate, steer a little and brake, then start again.
    int phase = (int)(ticks % 2048);
    if (phase == 0)
      ride_place(r, 0);
    c.throttle = phase < 1400 ? 1.0f : 0.0f;
    c.steer = phase > 600 && phase < 700 ? 0.2f : 0.0f;
    c.front_brake = c.rear_brake = phase >= 1400 ? 1.0f : 0.0f;
    ride_tick(r, &c);
    ticks++;
  }
  state.counters["ticks_per_s"] = benchmark::Counter((double)ticks, benchmark::Counter::kIsRate);
  state.counters["real_time_factor"] =
      benchmark::Counter((double)ticks / 128, benchmark::Counter::kIsRate);
  ride_end(r);
}

static void BM_OneBikeRiding(benchmark::State &state) { ride_loop(state, ride_start("crf450(2011)")); }
BENCHMARK(BM_OneBikeRiding);

// With the part shapes of the data tree, against the terrain's triangles.
static void BM_OneBikeRidingTheTestOval(benchmark::State &state) {
  setenv("QV_HOME", QV_DATA_DIR, 0);
  file_layer_reset();
  ride_loop(state, ride_start_track("crf450(2011)", "testoval"));
}
BENCHMARK(BM_OneBikeRidingTheTestOval);
