// A physics world for each test case, and bikes freed before it goes.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "sim/bike.h"
#include "sim/physics_world.h"

struct PhysicsWorld : ::testing::Test {
  std::vector<bike_record *> bikes;
  void SetUp() override {
    physics_init();
    ASSERT_EQ(physics_world_create(), 1);
  }
  void TearDown() override {
    for (bike_record *b : bikes)
      bike_free(b);
    physics_world_destroy();
    physics_close();
  }
  bike_record *make(const char *model = "crf450(2011)", const char *number = "7") {
    bikes.push_back(bike_create(model, 3, number, nullptr, nullptr, nullptr, nullptr));
    return bikes.back();
  }
};

inline double body_mass(dBodyID b) {
  dMass m;
  dBodyGetMass(b, &m);
  return m.mass;
}

// The options the older rides were written for: direct steering, no arcade,
// no automatic shifting or foot-down. A new bike starts on the game's setup.
inline void set_direct_options(bike_record *b) {
  b->options = OPTION_STEER_IN_AIR | OPTION_STOPPIE_GUARD | OPTION_FRONT_ANTILOCK;
}
