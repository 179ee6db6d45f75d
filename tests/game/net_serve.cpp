// A scripted game server for the end-to-end test: welcomes one client on
// loopback, gives it the test oval with two riders of its own (slots 1 and 2,
// numbers 21 and 22), starts the race with the client watching, streams the
// two riders' states at 32 a second and sends their lap times so that both
// finish. Prints its port first and, when the client has left, what it saw.
//   net_serve DATA_DIR
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/file_index.h"
#include "net_test_server.h"
#include "sim/physics_world.h"
#include "track/loaded_track.h"
#include "track/track_list.h"
#include "track/track_load.h"

using clock_type = std::chrono::steady_clock;

static net_bytes lap_times(uint32_t race, int gates, uint32_t start) {
  net_bytes p;
  net_test_server::put32(p, race);
  net_test_server::put32(p, (uint32_t)(2 * gates));
  for (uint32_t slot : {1u, 2u})
    for (int g = 0; g < gates; g++) {
      net_test_server::put32(p, slot);
      net_test_server::put32(p, (uint32_t)g);
      net_test_server::put32(p, start + 64 * (g + 1) + 10 * slot);
    }
  return p;
}

int main(int argc, char **argv) {
  if (argc < 2)
    return 2;
  setenv("QV_HOME", argv[1], 1);
  file_index_build();
  track_list_build(0);
  physics_init();
  physics_world_create();
  track_set_folder("testoval");
  if (!track_load())
    return 3;
  const int gates = loaded_track.first_lap_count + 1; // one lap and the gate after
  const uint32_t race = 1, start_tick = 64, token = 0x55AA1234;

  net_test_server server;
  printf("%d\n", udp_address_port(&server.address));
  fflush(stdout);

  // A level bike in the middle of the map, as a state record.
  net_bytes state(BIKE_STATE_BYTES, 0);
  for (int i : {0, 3, 6})
    state[i + 2] = 0x80;
  state[9] = state[10] = 0xFF;
  for (int i : {11, 13, 15})
    state[i + 1] = 0x80;

  const std::string rider = "rmz250||||\n";
  int proof_seen = 0, disconnected = 0, lap_reports = 0;
  bool started = false, laps_acked = false;
  uint32_t echo = 0;
  clock_type::time_point t0 = clock_type::now(), heard = t0, last_states = t0, last_laps = t0;
  // A client that stays silent this long has gone (or never came).
  while (clock_type::now() - heard < std::chrono::seconds(20) && !disconnected) {
    for (const net_bytes &m : server.poll()) {
      heard = clock_type::now();
      switch (m[0]) {
      case MSG_CONNECT: server.send(server.welcome(0, token)); break;
      case MSG_CLIENT_INFO:
        proof_seen |= m[9] | m[10] | m[11] | m[12];
        server.send(server.race_info(race, 0, 1, start_tick, loaded_track.track_digest, "testoval"));
        break;
      case MSG_TRACK_ACK:
        server.send(server.rider_info(race, 1, rider + "21\nAnn"));
        server.send(server.rider_info(race, 2, rider + "22\nBo"));
        break;
      case MSG_BIKE_ACK:
        if (m.size() >= 17 && m[13] == 2)
          server.send(server.race_start(race, NET_SLOTS, rider + "5\nMe"));
        break;
      case MSG_START_ACK:
        if (!started)
          t0 = clock_type::now();
        started = true;
        break;
      case MSG_CLIENT_STATE:
        echo = net_get_u32(m.data() + 17);
        break;
      case MSG_RELIABLE:
        lap_reports += m.size() > 13 && m[13] == REL_LAP_REPORT;
        server.send(server.ack(net_get_u32(m.data() + 9)));
        break;
      case MSG_ACK:
        laps_acked |= m.size() >= 13 && net_get_u32(m.data() + 9) == 0;
        break;
      case MSG_DISCONNECT:
        server.send({MSG_DISCONNECTED});
        disconnected = 1;
        break;
      }
    }
    clock_type::time_point now = clock_type::now();
    if (started && now - last_states >= std::chrono::milliseconds(31)) {
      last_states = now;
      uint32_t tick = 100 + (uint32_t)(std::chrono::duration<double>(now - t0).count() * 128);
      server.send(server.states(race, tick, echo, {{1, 3, tick, state}, {2, 4, tick, state}}));
      // Once the gates have dropped the two riders finish their lap.
      if (tick > start_tick + 128 && !laps_acked && now - last_laps >= std::chrono::milliseconds(500)) {
        last_laps = now;
        server.send(server.reliable(0, REL_LAP_REPORT, lap_times(race, gates, start_tick)));
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  printf("proof=%d laps_acked=%d disconnected=%d\n", proof_seen != 0, laps_acked ? 1 : 0, disconnected);
  track_free();
  physics_world_destroy();
  physics_close();
  return 0;
}
