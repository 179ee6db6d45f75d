// The world tick: which bikes collide with what and in which order, the
// rotating roost, the start-gate bars, the false-start rule, broken bikes
// kept apart and repeatable rides.
#include "world_fixture.h"

#include "core/ripemd160.h"
#include "sim/bike_controls.h"
#include "track/statues.h"
#include "track/terrain_fixture.h"

namespace {

struct Tick : World {};

TEST_F(Tick, OfflineEverySimulatedBikeMeetsTheTrackAndEachOtherFastestFirst) {
  bike_record *player = r->bike;
  bike_record *robot1 = add_bike(1, RIDER_ROBOT, 60, 128);
  bike_record *robot2 = add_bike(2, RIDER_ROBOT, 190, 128);
  bike_record *ghost = add_bike(3, RIDER_STATE_DRIVEN, 128, 60);
  set_bike_velocity(player, 0, -5);
  set_bike_velocity(robot1, 0, -9);
  set_bike_velocity(robot2, 0, -2);
  set_bike_velocity(ghost, 0, -20);
  bike_record *list[MAX_RIDER_SLOTS];
  ASSERT_EQ(world_simulated_bikes(list), 3);
  EXPECT_EQ(list[0], robot1);
  EXPECT_EQ(list[1], player);
  EXPECT_EQ(list[2], robot2);
  // The three meet the ground, the state-driven bike does not.
  roost_rate = 0; // no probing for the ghost's roost either
  ticks(8);
  for (bike_record *b : {player, robot1, robot2})
    EXPECT_GT(b->rear_contact.depth, 0);
  EXPECT_EQ(ghost->rear_contact.depth, 0);
  EXPECT_EQ(race_state.current_tick, 8);
}

TEST_F(Tick, TwoBikesRiddenAtEachOtherCollideAndAreProtected) {
  bike_record *a = r->bike;
  const dReal *fw = dBodyGetPosition(a->bodies[BODY_FRONT_WHEEL]);
  float reach = 2 * (frame_at(a, 2) - (float)fw[2]);
  bike_record *b = add_bike(1, RIDER_ROBOT, 128, frame_at(a, 2) - reach - 2, 3.14159265f);
  set_bike_velocity(a, 0, -12);
  set_bike_velocity(b, 0, 12);
  bool hit = false;
  for (int i = 0; i < 128; i++) {
    simulation_tick(nullptr);
    ASSERT_FALSE(bike_has_non_finite_state(a));
    ASSERT_FALSE(bike_has_non_finite_state(b));
    if (a->last_hit_tick > 0 && !hit) {
      hit = true;
      EXPECT_GT(a->protection_timer, 150);
      EXPECT_GT(b->protection_timer, 150);
    }
    // Never through each other.
    ASSERT_GT(frame_at(a, 2), frame_at(b, 2)) << i;
  }
  EXPECT_TRUE(hit);
}

// With room for one particle only, the first emitter takes it: the first
// emitter changes with the tick.
TEST_F(Tick, TheFirstRoostEmitterRotatesWithTheTick) {
  t->roost_types[0][0] = test_roost(2, 1);
  add_bike(1, RIDER_ROBOT, 60, 128);
  roost_type still = test_roost(1, 1);
  const float high[3] = {0, 500, 0}, up[3] = {0, 100, 0};
  std::vector<int> served;
  ticks(8); // settled on the ground
  for (int tick = 0; tick < 4; tick++) {
    particles_reset();
    for (int i = 0; i < PARTICLE_POOL - 1; i++)
      particle_spawn(high, up, &still);
    // The last free particle's billboard shows where it was thrown, even
    // after it has landed.
    billboard *last = dyn_array_item<billboard>(&track_objects.billboards, PARTICLE_POOL - 1);
    last->x = -1;
    simulation_tick(nullptr);
    if (last->x >= 0)
      served.push_back(last->x < 100 ? 1 : 0);
  }
  EXPECT_EQ(served, (std::vector<int>{0, 1, 0, 1}));
}

TEST_F(Tick, StartBarsDropAfterTheStartTickUnlessTouched) {
  statue s = {};
  s.x = 100;
  s.z = 100;
  s.heading = 0.5f;
  for (int i = 0; i < 2; i++)
    dyn_array_append(&track_objects.statues, &s);
  loaded_track.start_slot_count = 3;
  loaded_track.start_statues[0] = 0;
  loaded_track.start_statues[1] = 1;
  loaded_track.start_statues[2] = -1;
  for (float &bar : loaded_track.start_bars)
    bar = 1;
  race_state.start_tick = 20;
  statue *free_bar = dyn_array_item<statue>(&track_objects.statues, 0);
  statue *held_bar = dyn_array_item<statue>(&track_objects.statues, 1);
  for (int tick = 0; tick <= 20 + 17; tick++) {
    ASSERT_EQ(race_state.current_tick, tick);
    if (tick >= 25)
      held_bar->last_contact_tick = tick; // leaned on from tick 25 on
    simulation_tick(nullptr);
    float expect = tick <= 20 ? 1 : fmaxf(1 - (tick - 20) / 16.0f, 0);
    ASSERT_FLOAT_EQ(loaded_track.start_bars[0], expect) << tick;
    ASSERT_FLOAT_EQ(loaded_track.start_bars[1], tick < 25 ? expect : 1 - 4 / 16.0f) << tick;
  }
  EXPECT_EQ(loaded_track.start_bars[0], 0);
  EXPECT_EQ(loaded_track.start_bars[2], 1);
  // Flat: the statue's own terrain-aligned rotation; the held bar still raised.
  float flat[9];
  terrain_aligned_orientation(flat, 100, 100, 0.5f);
  for (int k = 0; k < 9; k++)
    EXPECT_NEAR(free_bar->rotation[k], flat[k], 1e-6f) << k;
  float a = 0.75f * 0.5890486f;
  EXPECT_NEAR(held_bar->rotation[1], flat[1] * cosf(a) - flat[2] * sinf(a), 1e-6f);
  EXPECT_NEAR(held_bar->rotation[2], flat[1] * sinf(a) + flat[2] * cosf(a), 1e-6f);
}

TEST_F(Tick, CommandsDriveOnlyTheLocalRidersAndNoneLeavesTheirInputs) {
  bike_record *robot = add_bike(1, RIDER_ROBOT, 140, 128); // no personality: no command of its own
  commands[0] = {.throttle = 0.5f, .clutch = 1, .lean = -2};
  commands[1] = {.throttle = 1, .clutch = 1};
  command_tick();
  EXPECT_EQ(r->bike->throttle_input, 0.5f);
  EXPECT_EQ(r->bike->lean_input, -1); // clamped on the way in
  EXPECT_EQ(robot->throttle_input, 0);
  ticks(1);
  EXPECT_EQ(r->bike->throttle_input, 0.5f);
  EXPECT_EQ(r->bike->clutch_input, 1);
}

TEST_F(Tick, OnlineAFalseStartHoldsTheBikeUntil15sAfterTheStart) {
  bike_record *b = r->bike;
  race_client.online = 1;
  race_client.local_slot = 0;
  race_client.grid_position = 0;
  race_state.start_tick = 256;
  for (int k = 0; k < 3; k++)
    race_state.start_position[k] = frame_at(b, k);
  auto inputs_forced = [&] {
    commands[0] = {.throttle = 1, .clutch = 1};
    command_tick();
    return b->throttle_input == 0 && b->clutch_input == 0 && b->front_brake_input == 1 &&
           b->rear_brake_input == 1 && b->dab_input == 1;
  };
  // 2.5 ft (and the settling of the suspension) is still on the grid.
  bike_move(b, 0, 0, -2.5f);
  ticks(99);
  EXPECT_EQ(race_state.false_start_hold, 0);
  EXPECT_FALSE(printed("15 second false start penalty"));
  bike_move(b, 0, 0, -1.0f);
  EXPECT_FALSE(inputs_forced()); // the penalty starts with this tick
  EXPECT_TRUE(printed("15 second false start penalty"));
  int end = 256 + 15 * 128; // the last tick held
  EXPECT_EQ(race_state.false_start_hold, 15 * 128 + 256 - 99);
  bike_move(b, 0, 0, 3.4f); // back on the grid: the hold stays
  message_ring_clear();
  while (race_state.current_tick <= end)
    ASSERT_TRUE(inputs_forced()) << race_state.current_tick;
  EXPECT_FALSE(inputs_forced());
  EXPECT_FALSE(printed("15 second false start penalty"));
}

// Online only the local bike meets the remote ones: not in warm-up, and not
// those whose newest state is a second old.
TEST_F(Tick, OnlineTheLocalBikeMeetsRecentRemoteBikesOutsideWarmUp) {
  struct c {
    const char *name;
    int grid_position, state_age; // ticks
    bool meets;
  } cases[] = {
      {"racing, fresh state", 0, 0, true},
      {"racing, state just under 1 s old", 0, 127, true},
      {"racing, state 1 s old", 0, 128, false},
      {"warm-up", NO_RIDER_SLOT, 0, false},
  };
  bike_record *local = r->bike;
  bike_record *remote = add_bike(1, RIDER_STATE_DRIVEN, 128, 128);
  race_client.online = 1;
  race_client.local_slot = 0;
  for (const c &k : cases) {
    ride_place(r, 0);
    ride_place_bike(remote, frame_at(local, 0) + 0.9f, frame_at(local, 2), 0, 0);
    local->last_hit_tick = remote->last_hit_tick = -1;
    race_state.current_tick = 1000;
    race_client.grid_position = k.grid_position;
    race_client.newest_state_tick[1] = 1000 - k.state_age;
    simulation_tick(nullptr);
    EXPECT_EQ(local->last_hit_tick == 1000, k.meets) << k.name;
    EXPECT_EQ(remote->last_hit_tick == 1000, k.meets) << k.name;
    // The remote bike is moved by its states alone.
    EXPECT_FALSE(dBodyIsEnabled(remote->bodies[BODY_FRAME])) << k.name;
    bike_enable(remote);
  }
}

TEST_F(Tick, ABrokenBikeIsKeptOutOfBikeContactsAndRoost) {
  t->roost_types[0][0] = test_roost(2, 1);
  bike_record *good = r->bike;
  bike_record *broken = add_bike(1, RIDER_ROBOT, frame_at(good, 0) + 0.9f, frame_at(good, 2));
  dBodySetLinearVel(broken->bodies[BODY_RIDER], NAN, 0, 0);
  bike_record *list[MAX_RIDER_SLOTS];
  ASSERT_EQ(world_simulated_bikes(list), 1);
  EXPECT_EQ(list[0], good);
  for (int i = 0; i < 16; i++) {
    simulation_tick(nullptr);
    ASSERT_FALSE(bike_has_non_finite_state(good)) << i;
  }
  EXPECT_FALSE(dBodyIsEnabled(broken->bodies[BODY_FRAME]));
  // Only the good bike's wheels threw roost: every particle billboard used
  // has a finite place.
  int used = 0;
  for (int i = 0; i < PARTICLE_POOL; i++) {
    const billboard *b = dyn_array_item<billboard>(&track_objects.billboards, i);
    ASSERT_TRUE(std::isfinite(b->x) && std::isfinite(b->y) && std::isfinite(b->z)) << i;
    used += b->x != 0;
  }
  EXPECT_GT(used, 0);
  // Put right again, it takes part again.
  bike_reset(broken);
  bike_move(broken, 60, 0, 0);
  simulation_tick(nullptr);
  EXPECT_TRUE(dBodyIsEnabled(broken->bodies[BODY_FRAME]));
  EXPECT_EQ(world_simulated_bikes(list), 2);
}

// Rides through the world tick with roost on and erosion digging.
static std::vector<double> ride_twice_state(World *w) {
  std::vector<double> out;
  bike_record *b = w->r->bike;
  for (dBodyID body : b->bodies)
    for (const dReal *v : {dBodyGetPosition(body), dBodyGetLinearVel(body), dBodyGetAngularVel(body)})
      out.insert(out.end(), v, v + 3);
  for (const particle *p = particles_live(); p; p = p->next)
    out.insert(out.end(), p->position, p->position + 3);
  int n = w->t->samples;
  out.insert(out.end(), w->t->heights, w->t->heights + n * n);
  return out;
}

TEST_F(Tick, TheSameRideTwiceIsBitIdentical) {
  std::vector<double> runs[2];
  for (int run = 0; run < 2; run++) {
    if (run) { // from scratch: a new world, terrain, pool and clock
      TearDown();
      SetUp();
    }
    t->roost_types[0][0] = test_roost(1, 2.5f);
    t->roost_types[0][0].randomize = 15;
    t->roost_types[0][1] = test_roost(2, 1);
    erosion_amount = 50;
    add_bike(1, RIDER_ROBOT, 120, 128);
    bike_set_auto_shift(r->bike, 1);
    for (int i = 0; i < 3 * 128; i++) {
      commands[0] = {.steer = i > 200 ? 0.3f : 0, .throttle = 1, .clutch = 1};
      command_tick();
    }
    runs[run] = ride_twice_state(this);
    EXPECT_GT(particles_live_count(), 0);
  }
  ASSERT_EQ(runs[0].size(), runs[1].size());
  EXPECT_EQ(memcmp(runs[0].data(), runs[1].data(), runs[0].size() * sizeof(double)), 0);
}

} // namespace

namespace {

// A pack of eight bikes riding off the test oval's start line into each
// other, hashed every tick. Kept as a fixed value like the one-bike ride
// digest: the exact early outs of the contact searches must not change it.
const char *const expected_pack_digest = "10e931451961a7230f23ab8d7849578882285aba";

TEST(PackDigest, EightBikesRidingIntoEachOtherKeepTheirDigest) {
  temp_folder home;
  setenv("XDG_DATA_HOME", home.path.c_str(), 1);
  setenv("QV_HOME", QV_DATA_DIR, 1);
  file_layer_reset();
  ride *r = ride_start_track("crf450(2011)", "testoval");
  ASSERT_NE(r, nullptr);
  std::vector<bike_record *> bikes = {r->bike};
  float fx = -sinf(r->heading), fz = -cosf(r->heading);
  for (int i = 1; i < 8; i++) {
    bike_record *b = bike_create("crf450(2011)", i, "2", nullptr, nullptr, nullptr, nullptr);
    rider_slots.slot[i] = {b, RIDER_LOCAL_HUMAN, 0};
    bikes.push_back(b);
  }
  for (int i = 0; i < 8; i++) {
    float across = (float)(i % 4) * 3.5f - 5.25f, back = (float)(i / 4) * 8;
    ride_place_bike(bikes[i], r->start[0] - fz * across - fx * back,
                    r->start[1] + fx * across - fz * back, r->heading, 0);
  }
  erosion_amount = 100;
  ripemd160_ctx ctx;
  ripemd160_init(&ctx);
  for (int t = 0; t < 6 * 128; t++) {
    bike_command commands[MAX_RIDER_SLOTS] = {};
    for (int i = 0; i < 8; i++)
      commands[i] = {.steer = (i % 4 < 2 ? -0.15f : 0.15f) * (t > 128 && t < 384),
                     .throttle = 1,
                     .clutch = t < 32 ? t / 32.0f : 1.0f};
    simulation_tick(commands);
    for (const bike_record *b : bikes)
      for (dBodyID body : b->bodies) {
        ripemd160_update(&ctx, dBodyGetPosition(body), 3 * sizeof(dReal));
        ripemd160_update(&ctx, dBodyGetQuaternion(body), 4 * sizeof(dReal));
        ripemd160_update(&ctx, dBodyGetLinearVel(body), 3 * sizeof(dReal));
        ripemd160_update(&ctx, dBodyGetAngularVel(body), 3 * sizeof(dReal));
      }
  }
  ripemd160_final(&ctx);
  int hits = 0;
  for (const bike_record *b : bikes)
    hits += b->last_hit_tick > 0;
  EXPECT_GE(hits, 4); // the bikes did meet
  char hex[41];
  for (int i = 0; i < 20; i++)
    snprintf(hex + 2 * i, 3, "%02x", ctx.digest[i]);
  EXPECT_STREQ(hex, expected_pack_digest);
  erosion_amount = 0;
  for (int i = 1; i < 8; i++) {
    rider_slots.slot[i] = {nullptr, RIDER_STATE_DRIVEN, 0};
    bike_free(bikes[i]);
  }
  ride_end(r);
  file_layer_reset();
}

} // namespace
