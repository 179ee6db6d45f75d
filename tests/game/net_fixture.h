// A client connected to a test server on loopback, with the generated data
// tree, the physics world and the game clock in the test's hands.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_index.h"
#include "core/game_clock.h"
#include "core/message_ring.h"
#include "core/settings.h"
#include "game/cameras.h"
#include "game/net_client.h"
#include "game/race_start.h"
#include "net_test_server.h"
#include "sim/bike_setup.h"
#include "sim/physics_world.h"
#include "sim/race_state.h"
#include "test_support.h"
#include "track/loaded_track.h"
#include "track/track_list.h"
#include "track/track_load.h"

struct net_fixture : ::testing::Test {
  temp_folder home;
  net_test_server server;
  uint8_t digest[20] = {};
  static constexpr uint32_t OWN = 1, TOKEN = 0x01020304, RACE = 2;

  void SetUp() override {
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("QV_HOME", QV_DATA_DIR, 1);
    file_layer_reset();
    file_index_build();
    settings_reset();
    setup_reset();
    race_state_reset();
    camera_state_reset();
    ASSERT_GE(track_list_build(0), 1);
    physics_init();
    ASSERT_EQ(physics_world_create(), 1);
    track_set_folder("testoval");
    ASSERT_EQ(track_load(), 1);
    memcpy(digest, loaded_track.track_digest, 20);
    message_ring_clear();
    game_clock = 1;
    net_reset();
    ASSERT_GE(server.socket, 0);
  }
  void TearDown() override {
    net_reset();
    race_free_bikes();
    track_free();
    physics_world_destroy();
    physics_close();
    track_list_free();
    file_layer_reset();
  }

  // One client tick after the clock moved on; what the server got.
  std::vector<net_bytes> tick(double seconds = 1.0 / 128) {
    game_clock += seconds;
    net_client_frame();
    return server.poll();
  }
  // Sends to the client and runs one tick.
  std::vector<net_bytes> answer(const net_bytes &b, double seconds = 1.0 / 128) {
    server.send(b);
    return tick(seconds);
  }
  void connect() {
    net_connect(server.address_text().c_str());
    ASSERT_EQ(tick().size(), 1u);
  }
  static bool printed(const char *text, int back = 40) {
    for (int i = 0; i < back; i++)
      if (strcmp(message_ring_line(i), text) == 0)
        return true;
    return false;
  }
  std::string rider(const char *number, const char *name) {
    return std::string("rmz250|@rider_body-alt1.png|@rmz250-alt1.png|@wheels-alt1.png|@rider_head-alt1.png\n") +
           number + "\n" + name;
  }
  // Connected, welcomed, track and two riders (slots 3 and 7) known, started, racing.
  void walk_to_racing() {
    connect();
    answer(server.welcome(OWN, TOKEN));
    answer(server.race_info(RACE, 0, 3, 1700, digest, "testoval"));
    answer(server.rider_info(RACE, 3, rider("12", "Ann")));
    answer(server.rider_info(RACE, 7, rider("34", "Bo")));
    answer(server.race_start(RACE, 0, rider("5", "Me")));
    answer(server.clock(RACE, 4000, 0));
    ASSERT_EQ(net_client.state, NET_RACING);
  }
};
