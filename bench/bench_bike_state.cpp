// Bike state records: packs, unpacks and history lookups per second, on the
// generated test oval with a bike that has ridden a little.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/file_index.h"
#include "sim/bike_state.h"
#include "sim/race_state.h"
#include "sim/state_history.h"
#include "tools/ride/ride.h"

static ride *start_ride() {
  setenv("QV_HOME", QV_DATA_DIR, 0);
  file_layer_reset();
  race_state_reset();
  rider_state_histories_reset();
  ride *r = ride_start_track("crf450(2011)", "testoval");
  if (!r)
    return nullptr;
  ride_controls c = ride_controls_idle();
  c.throttle = 1;
  c.steer = 0.2f;
  ride_run(r, &c, 256);
  return r;
}

static void BM_Pack(benchmark::State &state) {
  ride *r = start_ride();
  if (!r)
    return state.SkipWithError("no ride");
  uint8_t out[BIKE_STATE_BYTES];
  for (auto _ : state) {
    bike_state_pack(r->bike, out);
    benchmark::DoNotOptimize(out);
  }
  state.counters["packs_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  ride_end(r);
}
BENCHMARK(BM_Pack);

// Two records a tick apart applied in turn, with velocities.
static void BM_Unpack(benchmark::State &state) {
  ride *r = start_ride();
  if (!r)
    return state.SkipWithError("no ride");
  uint8_t a[BIKE_STATE_BYTES], b[BIKE_STATE_BYTES];
  bike_state_pack(r->bike, a);
  ride_controls c = ride_controls_idle();
  c.throttle = 1;
  ride_tick(r, &c);
  bike_state_pack(r->bike, b);
  bike_record *other = bike_create("crf450(2011)", 1, "2", nullptr, nullptr, nullptr, nullptr);
  race_state.current_tick = 1000;
  long n = 0;
  for (auto _ : state)
    bike_state_unpack(other, n++ & 1 ? b : a, 5, 1);
  state.counters["unpacks_per_s"] = benchmark::Counter((double)n, benchmark::Counter::kIsRate);
  bike_free(other);
  ride_end(r);
}
BENCHMARK(BM_Unpack);

// A full history of records every 4 ticks, looked up 127 ticks behind the
// newest as warm-up does, at every tick in turn.
static void BM_HistoryLookup(benchmark::State &state) {
  ride *r = start_ride();
  if (!r)
    return state.SkipWithError("no ride");
  rider_slots.slot[1].bike = r->bike;
  ride_controls c = ride_controls_idle();
  c.throttle = 1;
  uint8_t s[BIKE_STATE_BYTES], out[BIKE_STATE_BYTES];
  for (int i = 0; i < STATE_HISTORY_ENTRIES; i++) {
    ride_run(r, &c, 4);
    bike_state_pack(r->bike, s);
    state_history_push(&rider_state_history[1], 4 * i, s);
  }
  long n = 0;
  for (auto _ : state) {
    rider_history_state_at(1, out, 4 * STATE_HISTORY_ENTRIES - 127 + (int)(n++ % 127));
    benchmark::DoNotOptimize(out);
  }
  state.counters["lookups_per_s"] = benchmark::Counter((double)n, benchmark::Counter::kIsRate);
  rider_slots.slot[1].bike = nullptr;
  ride_end(r);
}
BENCHMARK(BM_HistoryLookup);
