// A flat track for the world-tick, roost and erosion tests: a terrain record
// with one tile type, the particle billboards, the first bike through the
// ride harness and more bikes in further rider slots.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/file_index.h"
#include "core/memory.h"
#include "core/message_ring.h"
#include "core/rng.h"
#include "sim/bike_bodies.h"
#include "sim/bike_collisions.h"
#include "sim/bike_command.h"
#include "sim/erosion.h"
#include "sim/physics_world.h"
#include "sim/race_state.h"
#include "sim/roost.h"
#include "sim/world_tick.h"
#include "test_support.h"
#include "tools/ride/ride.h"
#include "track/loaded_track.h"
#include "track/terrain.h"
#include "track/track_objects.h"

// The ride harness's flat terrain with the default erosion of tile type 0
// and no roost.
inline terrain *flat_terrain() {
  terrain *t = ride_flat_terrain();
  const float erosion[TILE_EROSION] = {1, 50, 150, 2, 4, 0.25f, 10, 15};
  memcpy(t->erosion[0], erosion, sizeof erosion);
  memset(t->roost_types, 0, sizeof t->roost_types);
  return t;
}

// A roost slot with fixed, easily checked numbers.
inline roost_type test_roost(int kind, float count) {
  roost_type r = {};
  r.kind = kind;
  r.texture = 5;
  r.count = count;
  r.slip_threshold = 1;
  r.slow_angle = 1.5707964f;
  r.fast_angle = 0.19634955f;
  r.fast_speed = 64;
  r.size = 0.25f;
  r.vscale = 1;
  r.r = r.g = r.b = r.a = 200;
  return r;
}

struct World : ::testing::Test {
  temp_folder home;
  ride *r = nullptr;
  terrain *t = nullptr;
  std::vector<bike_record *> extra;

  void SetUp() override {
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("QV_HOME", QV_DATA_DIR, 1);
    file_layer_reset();
    message_ring_clear();
    race_state_reset();
    world_tick_reset();
    rng_seed(5489);
    roost_rate = 1000;
    erosion_amount = 0;
    memset(&loaded_track, 0, sizeof loaded_track);
    t = flat_terrain();
    r = ride_start_terrain("crf450(2011)", 128, 128, 0);
    ASSERT_NE(r, nullptr);
    track_objects_create();
    billboard b = {};
    for (int i = 0; i < PARTICLE_POOL; i++)
      dyn_array_append(&track_objects.billboards, &b);
    particles_reset();
  }
  void TearDown() override {
    for (int i = 0; i < track_objects.statues.count; i++)
      dyn_array_item<statue>(&track_objects.statues, i)->shape = nullptr; // the test's own
    track_objects_free();
    particles_reset();
    bike_collisions_reset();
    race_state_reset();
    for (bike_record *b : extra)
      bike_free(b);
    extra.clear();
    ride_end(r);
    file_layer_reset();
  }
  // A further bike in the slot, standing at (x, z) turned by heading.
  bike_record *add_bike(int slot, rider_slot_kind kind, float x, float z, float heading = 0) {
    bike_record *b = bike_create("crf450(2011)", slot, "2", nullptr, nullptr, nullptr, nullptr);
    extra.push_back(b);
    if (heading != 0)
      bike_rotate(b, 0, 1, 0, heading);
    const dReal *p = dBodyGetPosition(r->bike->bodies[BODY_FRAME]);
    const dReal *q = dBodyGetPosition(b->bodies[BODY_FRAME]);
    bike_move(b, x - (float)q[0], (float)(p[1] - q[1]), z - (float)q[2]);
    rider_slots.slot[slot] = {b, kind, 0};
    return b;
  }
  void ticks(int n) {
    for (int i = 0; i < n; i++)
      simulation_tick(nullptr);
  }
  // The commands of the local riders' slots for command_tick.
  bike_command commands[MAX_RIDER_SLOTS] = {};
  void command_tick() { simulation_tick(commands); }
};

inline float frame_at(const bike_record *b, int k) { return (float)dBodyGetPosition(b->bodies[BODY_FRAME])[k]; }

inline void set_bike_velocity(bike_record *b, float vx, float vz) {
  for (dBodyID body : b->bodies) {
    dBodySetLinearVel(body, vx, 0, vz);
    dBodySetAngularVel(body, 0, 0, 0);
  }
}
