// Bike state records: packs, unpacks and history lookups per second, on the
// generated test oval with a bike that has ridden a little; and the online
// world tick with one local bike and 39 remote ones driven by records that
// arrive every 4 ticks, as a real-time factor (ticks per second over the 128
// the game needs).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "core/file_index.h"
#include "sim/bike_state.h"
#include "sim/race_state.h"
#include "sim/roost.h"
#include "sim/state_history.h"
#include "sim/world_tick.h"
#include "track/track_objects.h"
#include "tools/ride/ride.h"

static ride *start_ride() {
  setenv("QV_HOME", QV_DATA_DIR, 0);
  file_layer_reset();
  race_state_reset();
  rider_state_histories_reset();
  ride *r = ride_start_track("crf450(2011)", "testoval");
  if (!r)
    return nullptr;
  bike_command c = ride_idle_command();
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
  bike_command c = ride_idle_command();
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
  bike_command c = ride_idle_command();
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

// The local rider's script: away, round a bend and braking, then back to the
// start.
static void script(ride *r, long tick, bike_command *c) {
  int phase = (int)(tick % 1024);
  if (phase == 0)
    ride_place(r, 0);
  c->throttle = phase < 700 ? 1.0f : 0.0f;
  c->steer = phase > 300 && phase < 400 ? 0.2f : 0.0f;
  c->front_brake = c->rear_brake = phase >= 700 ? 1.0f : 0.0f;
}

enum { REMOTE_BIKES = 39, ARRIVAL_TICKS = 4 };

static void BM_OnlineWorldTick(benchmark::State &state) {
  ride *r = start_ride();
  if (!r)
    return state.SkipWithError("no ride");
  // The particle billboards, so that roost flies as in a race.
  if (track_objects.billboards.element_size == 0)
    track_objects_create();
  billboard none = {};
  while (track_objects.billboards.count < PARTICLE_POOL)
    if (!dyn_array_append(&track_objects.billboards, &none))
      return state.SkipWithError("no billboards");
  particles_reset();
  roost_rate = 1000;
  // What the remote riders will send: the script ridden once, every 4th tick.
  bike_command c = ride_idle_command();
  std::vector<uint8_t> sent;
  for (long t = 0; t < 4096; t++) {
    script(r, t, &c);
    ride_tick(r, &c);
    if (t % ARRIVAL_TICKS == 0) {
      sent.resize(sent.size() + BIKE_STATE_BYTES);
      bike_state_pack(r->bike, &sent[sent.size() - BIKE_STATE_BYTES]);
    }
  }
  int records = (int)(sent.size() / BIKE_STATE_BYTES);
  bike_record *remote[REMOTE_BIKES];
  for (int i = 0; i < REMOTE_BIKES; i++) {
    remote[i] = bike_create("crf450(2011)", i + 1, "2", nullptr, nullptr, nullptr, nullptr);
    rider_slots.slot[i + 1] = {remote[i], RIDER_STATE_DRIVEN, 0};
  }
  ride_place(r, 0);
  race_client.online = 1;
  race_client.local_slot = 0;
  race_client.grid_position = 0;
  race_state.current_tick = 1;
  long ticks = 0;
  for (auto _ : state) {
    int now = race_state.current_tick;
    // Each remote rider's state arrives on its own tick of every four.
    for (int i = 0; i < REMOTE_BIKES; i++) {
      if ((now + i) % ARRIVAL_TICKS != 0)
        continue;
      int k = (int)((now / ARRIVAL_TICKS + 25 * i) % records);
      const uint8_t *s = &sent[(size_t)k * BIKE_STATE_BYTES];
      state_history_push(&rider_state_history[i + 1], now, s);
      bike_state_unpack(remote[i], s, BIKE_STATE_VERSION, ARRIVAL_TICKS);
      race_client.newest_state_tick[i + 1] = now;
    }
    script(r, ticks, &c);
    r->tick = now;
    ride_tick(r, &c);
    ticks++;
  }
  state.counters["ticks_per_s"] = benchmark::Counter((double)ticks, benchmark::Counter::kIsRate);
  state.counters["real_time_factor"] = benchmark::Counter((double)ticks / 128, benchmark::Counter::kIsRate);
  for (int i = 0; i < REMOTE_BIKES; i++) {
    rider_slots.slot[i + 1] = {nullptr, RIDER_STATE_DRIVEN, 0};
    bike_free(remote[i]);
  }
  track_objects_free();
  ride_end(r);
}
BENCHMARK(BM_OnlineWorldTick)->Unit(benchmark::kMicrosecond);
