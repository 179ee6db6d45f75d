// The multiplayer client's per-tick step with a full field: 159 riders of a
// test server on loopback, each sending 32 states a second (40 one-record
// datagrams a tick), received, checked, applied to the bikes and kept in
// their histories. Time per tick, and its share of the 1/128 s a tick may
// take; compare with the 40-bike world tick of bench_world_tick.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "core/file_index.h"
#include "core/game_clock.h"
#include "core/settings.h"
#include "game/net_client.h"
#include "game/race_start.h"
#include "net_test_server.h"
#include "sim/bike_setup.h"
#include "sim/bike_state.h"
#include "sim/physics_world.h"
#include "sim/race_state.h"
#include "track/loaded_track.h"
#include "track/track_list.h"
#include "track/track_load.h"

namespace {

constexpr int REMOTE = NET_SLOTS - 1;
constexpr int STATES_PER_SECOND = 32;

void step(net_test_server &server) {
  game_clock += 1.0 / 128;
  net_client_frame();
  server.poll();
}

void BM_NetReceiveFullField(benchmark::State &state) {
  setenv("QV_HOME", QV_DATA_DIR, 1);
  file_index_build();
  settings_reset();
  setup_reset();
  race_state_reset();
  track_list_build(0);
  physics_init();
  physics_world_create();
  track_set_folder("testoval");
  if (!track_load()) {
    state.SkipWithError("no track");
    return;
  }
  net_test_server server;
  game_clock = 1;
  net_connect(server.address_text().c_str());
  step(server);
  const uint32_t race = 1;
  server.send(server.welcome(0, 7));
  step(server);
  server.send(server.race_info(race, 0, 3, 64, loaded_track.track_digest, "testoval"));
  step(server);
  for (int s = 1; s <= REMOTE; s++) {
    server.send(server.rider_info(race, (uint32_t)s, "rmz250||||\n" + std::to_string(s) + "\nR"));
    step(server);
  }
  server.send(server.race_start(race, 0, "rmz250||||\n5\nMe"));
  step(server);
  server.send(server.clock(race, 1000, 0));
  step(server);
  if (net_client.state != NET_RACING) {
    state.SkipWithError("the client did not reach the race");
    return;
  }
  net_bytes record(BIKE_STATE_BYTES);
  bike_state_pack(rider_slots.slot[1].bike, record.data());
  // Each slot sends every 128 / 32 = 4 ticks; a quarter of the field a tick.
  const int per_tick = REMOTE * STATES_PER_SECOND / 128;
  uint32_t tick = 1000;
  int next_slot = 1;
  for (auto _ : state) {
    state.PauseTiming();
    tick++;
    race_state.current_tick = (int)tick;
    for (int i = 0; i < per_tick; i++) {
      server.send(server.states(race, tick, tick - 8, {{(uint32_t)next_slot, 5, tick, record}}));
      next_slot = next_slot % REMOTE + 1;
    }
    state.ResumeTiming();
    game_clock += 1.0 / 128;
    net_client_frame();
    state.PauseTiming();
    server.poll();
    state.ResumeTiming();
  }
  state.counters["states_per_tick"] = per_tick;
  // The time column is per tick; as a share of a tick's 1/128 s:
  state.counters["tick_budget_share"] = benchmark::Counter(
      1.0 / 128, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  net_reset();
  race_free_bikes();
  track_free();
  physics_world_destroy();
  physics_close();
}

BENCHMARK(BM_NetReceiveFullField)->Unit(benchmark::kMicrosecond)->Iterations(4000)->UseRealTime();

} // namespace
