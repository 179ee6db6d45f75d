// The world tick online with the client's fields set by hand: remote bikes
// posed from their histories in warm-up, extrapolated from old states while
// racing, and their velocities kept across the world step.
#include "world_fixture.h"

#include "sim/bike_state.h"
#include "sim/state_history.h"

namespace {

typedef std::vector<uint8_t> record;

struct OnlineTick : World {
  bike_record *remote = nullptr;
  void SetUp() override {
    World::SetUp();
    rider_state_histories_reset();
    remote = add_bike(1, RIDER_STATE_DRIVEN, 40, 0);
    race_client.online = 1;
    race_client.local_slot = 0;
    race_client.grid_position = 0;
  }
  void TearDown() override {
    rider_state_histories_reset();
    World::TearDown();
  }
  record pack(const bike_record *b) {
    record out(BIKE_STATE_BYTES);
    bike_state_pack(b, out.data());
    return out;
  }
};

float frame_x(const record &r) {
  uint32_t q = r[0] | r[1] << 8 | r[2] << 16;
  return (float)q / 16777215 * terrain_instance()->world_size;
}

TEST_F(OnlineTick, WarmUpShowsRemoteRidersTheirState127TicksOldAndNoOneCollides) {
  // States of a rider creeping along x through the local bike.
  for (int tick = 100; tick <= 300; tick += 4) {
    ride_place_bike(remote, 126 + 0.01f * (float)tick, 128, 0, 0);
    state_history_push(&rider_state_history[1], tick, pack(remote).data());
  }
  ride_place_bike(remote, 60, 60, 0, 0);
  bike_disable(remote); // as after any online tick
  race_client.grid_position = NO_RIDER_SLOT;
  race_client.newest_state_tick[1] = 300;
  race_state.current_tick = 300;
  record expected(BIKE_STATE_BYTES);
  rider_history_state_at(1, expected.data(), 300 - 127);
  simulation_tick(nullptr);

  record shown = pack(remote);
  EXPECT_NEAR(frame_x(shown), frame_x(expected), 1e-3f);
  EXPECT_GT(frame_x(expected), frame_x(pack(r->bike)) - 1); // right inside the local bike
  EXPECT_NE(r->bike->last_hit_tick, 300);
  EXPECT_NE(remote->last_hit_tick, 300);
}

TEST_F(OnlineTick, AnOldStateIsExtrapolatedAtMost64Ticks) {
  struct c {
    int age, moved; // ticks
  } cases[] = {{100, 64}, {64, 64}, {10, 10}, {0, 0}, {-3, 0}};
  for (const c &k : cases) {
    ride_place_bike(remote, 40, 0, 0, 0);
    bike_state_unpack(remote, pack(remote).data(), 5, 0);
    for (dBodyID b : remote->bodies)
      dBodySetLinearVel(b, 6, 0, -2);
    bike_disable(remote);
    race_state.current_tick = 1000;
    race_client.newest_state_tick[1] = 1000 - k.age;
    simulation_tick(nullptr);
    float dt = (float)k.moved * BIKE_DT;
    for (int i = 0; i < BIKE_BODIES; i++) {
      const dReal *p = dBodyGetPosition(remote->bodies[i]);
      const float *was = remote->previous_positions[i];
      EXPECT_NEAR(p[0] - was[0], 6 * dt, 1e-3) << k.age << " body " << i;
      EXPECT_NEAR(p[1] - was[1], 0, 1e-3) << k.age << " body " << i;
      EXPECT_NEAR(p[2] - was[2], -2 * dt, 1e-3) << k.age << " body " << i;
    }
    // The velocity stays the record's, across the step too.
    EXPECT_EQ(dBodyGetLinearVel(remote->bodies[BODY_FRAME])[0], 6) << k.age;
  }
}

// The local rider's states, 40 ft aside, applied to the remote bike each
// tick as the client would as they arrive.
TEST_F(OnlineTick, RecordsOfARidingBikeGiveItsVelocitiesAcrossTheWorldStep) {
  bike_record *local = r->bike;
  race_client.online = 0;
  r->start[1] = 450; // room to ride along -z
  ride_place(r, 0);
  bike_command c = ride_idle_command();
  ride_run(r, &c, 8); // past the start: no false start once online
  race_client.online = 1;
  const uint32_t shift = (uint32_t)(40 / terrain_instance()->world_size * 16777215);
  int compared = 0;
  for (int t = 0; t < 700; t++) {
    record s = pack(local);
    uint32_t x = (s[0] | s[1] << 8 | s[2] << 16) + shift;
    s[0] = (uint8_t)x;
    s[1] = (uint8_t)(x >> 8);
    s[2] = (uint8_t)(x >> 16);
    bike_state_unpack(remote, s.data(), 5, 1);
    race_client.newest_state_tick[1] = race_state.current_tick;
    float sent[3], speed = bike_speed(local);
    for (int k = 0; k < 3; k++)
      sent[k] = (float)dBodyGetLinearVel(local->bodies[BODY_FRAME])[k];
    const dReal *v = dBodyGetLinearVel(remote->bodies[BODY_FRAME]);
    float before[3] = {(float)v[0], (float)v[1], (float)v[2]};

    c.throttle = t < 400 ? 1 : 0;
    c.steer = t > 150 && t < 300 ? 0.3f : 0;
    c.front_brake = c.rear_brake = t >= 400 ? 0.6f : 0;
    ride_tick(r, &c);
    for (int k = 0; k < 3; k++)
      ASSERT_EQ((float)v[k], before[k]) << "tick " << t;
    EXPECT_FALSE(dBodyIsEnabled(remote->bodies[BODY_FRAME]));
    if (speed < 10)
      continue;
    compared++;
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(v[k], sent[k], 0.05f * speed) << "tick " << t << " axis " << k;
  }
  EXPECT_GT(compared, 300);
  EXPECT_NE(local->last_hit_tick, race_state.current_tick - 1);
}

} // namespace
