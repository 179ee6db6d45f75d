// Gate crossings, laps, the finish, the off-course test and the race order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/file_index.h"
#include "core/model.h"
#include "core/shape.h"
#include "core/texture.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/gates.h"
#include "sim/line_store.h"
#include "sim/physics_world.h"
#include "sim/race_order.h"
#include "sim/race_state.h"
#include "tools/datagen/track_design.h"
#include "tools/ride/ride.h"
#include "track/loaded_track.h"
#include "track/timing_gates.h"
#include "track/track_load.h"

namespace {

// Five gates 100 ft apart along +x. The first lap is gates 0 to 3; every
// further lap is 0, 1 (untimed), 2, 3. Position F - 1 = 3 completes lap 1.
checkpoint line_gates[5];
int line_sequence[] = {0, 1, 2, 3, 0, 100001, 2, 3};

struct Gates : ::testing::Test {
  std::vector<bike_record *> riders;
  void SetUp() override {
    physics_init();
    ASSERT_EQ(physics_world_create(), 1);
    race_state_reset();
    race_state.start_tick = 100;
    for (int k = 0; k < 5; k++)
      line_gates[k] = {{100.0f * k, 0, 0}, {1, 0, 0}, 10, 0};
    loaded_track.checkpoints = line_gates;
    loaded_track.checkpoint_count = 5;
    loaded_track.lap_sequence = line_sequence;
    loaded_track.first_lap_count = 4;
    loaded_track.normal_lap_count = 4;
    loaded_track.first_lap_timed = 4;
    loaded_track.normal_lap_timed = 3;
  }
  void TearDown() override {
    for (bike_record *b : riders) {
      dyn_array_free(&b->gate_ticks);
      dyn_array_free(&b->path_a);
      dyn_array_free(&b->path_b);
      dyn_array_free(&b->robot_line);
      free(b);
    }
    loaded_track = {};
    physics_world_destroy();
    physics_close();
  }
  // A rider of just what the gate code reads, in a slot of the race.
  bike_record *rider(int slot) {
    bike_record *b = (bike_record *)calloc(1, sizeof(bike_record));
    b->gate_ticks = dyn_array_of(sizeof(int32_t));
    b->path_a = dyn_array_of(sizeof(line_point));
    b->path_b = dyn_array_of(sizeof(line_point));
    b->robot_line = dyn_array_of(sizeof(line_point));
    b->bodies[BODY_FRAME] = dBodyCreate(physics_world());
    b->bodies[BODY_FRONT_WHEEL] = dBodyCreate(physics_world());
    b->slot = slot;
    rider_slots.slot[slot].bike = b;
    riders.push_back(b);
    return b;
  }
  // The front wheel just beyond the gate of position k (a checkpoint index
  // when k is negative: -1 - index), at tick t.
  void ride(bike_record *b, int checkpoint_index, int t, float beyond = 1) {
    const checkpoint &c = line_gates[checkpoint_index];
    dBodySetPosition(b->bodies[BODY_FRONT_WHEEL], c.centre[0] + beyond, 0, c.centre[2]);
    race_state.current_tick = t;
    bike_update_gates_and_lines(b);
  }
  std::vector<int> ticks(const bike_record *b) {
    std::vector<int> out;
    for (int k = 0; k < b->gate_ticks.count; k++)
      out.push_back(bike_get_gate_tick(b, k));
    return out;
  }
  // Through positions from..to (inclusive), one every 100 ticks from t.
  int laps(bike_record *b, int from, int to, int t) {
    for (int k = from; k <= to; k++, t += 100)
      ride(b, gate_entry_at(k) % LAP_ENTRY_UNTIMED, t);
    return t;
  }
};

TEST_F(Gates, CrossingsSkipsAndRidingBack) {
  bike_record *b = rider(0);
  struct step {
    int checkpoint; // where the front wheel is
    float beyond;   // ft past the gate's line (negative: before it)
    int tick;
    int gates;      // crossed afterwards
    std::vector<int> ticks;
  } steps[] = {
      {0, -1, 10, 0, {}},             // short of the line
      {0, 0, 20, 1, {20}},            // on the line counts
      {0, 5, 30, 1, {20}},            // still in the gate: no second crossing
      {1, 11, 40, 1, {20}},           // beyond the radius
      {2, 1, 50, 3, {20, -1, 50}},    // two ahead: the skipped one is -1
      {0, 1, 60, 3, {20, -1, 50}},    // back through a timed gate: nothing
      {1, 1, 70, 2, {20, 70, 50}},    // back through the missed one: taken
      {0, 1, 80, 2, {20, 70, 50}},    // position 4 (gate 0 again) lies past the lap's last gate
      {3, 1, 90, 4, {20, 70, 50, 90}}, // the lap's last gate
  };
  for (const step &s : steps) {
    SCOPED_TRACE(s.tick);
    ride(b, s.checkpoint, s.tick, s.beyond);
    EXPECT_EQ(bike_get_gates_crossed(b), s.gates);
    EXPECT_EQ(ticks(b), s.ticks);
  }
  EXPECT_EQ(bike_get_lap(b), 1);
}

// Staying in the finish gate is no further lap however few gates a lap has;
// leaving it and coming back through it is.
TEST_F(Gates, StayingInTheFinishIsNoSecondLap) {
  static int one[] = {0, 0, 0}, two[] = {0, 1, 0, 1}, three[] = {0, 1, 2, 0, 1, 2};
  struct lap {
    int *sequence, gates;
  } laps[] = {{one, 1}, {two, 2}, {three, 3}};
  for (const lap &l : laps) {
    SCOPED_TRACE(l.gates);
    loaded_track.lap_sequence = l.sequence;
    loaded_track.first_lap_count = loaded_track.normal_lap_count = l.gates;
    loaded_track.first_lap_timed = loaded_track.normal_lap_timed = l.gates;
    bike_record *b = rider(l.gates);
    int t = 10;
    for (int k = 0; k < l.gates; k++, t += 10)
      ride(b, k, t);
    int last = l.gates - 1;
    for (int k = 0; k < 5; k++)
      ride(b, last, t++, 1 + k); // riding on through the gate
    EXPECT_EQ(bike_get_gates_crossed(b), l.gates);
    EXPECT_EQ(bike_get_lap(b), 1);
    ride(b, last, t++, 20); // out of it
    ride(b, 0, t + 100);     // and round again
    EXPECT_EQ(bike_get_gates_crossed(b), l.gates + 1);
  }
}

TEST_F(Gates, LapsLapTimesAndTheFinish) {
  race_state.final_lap = 3;
  bike_record *b = rider(0);
  laps(b, 0, 2, 200);
  EXPECT_EQ(bike_get_lap(b), 0);
  EXPECT_EQ(bike_get_lap_time(b, -1), 0);
  laps(b, 3, 3, 500); // lap 1, from the start tick 100
  EXPECT_EQ(bike_get_lap(b), 1);
  EXPECT_FLOAT_EQ(bike_get_lap_time(b, 1), 400.0f / 128);
  laps(b, 4, 7, 600); // lap 2 ends at 900
  EXPECT_EQ(bike_get_lap(b), 2);
  EXPECT_FLOAT_EQ(bike_get_lap_time(b, 2), 400.0f / 128);
  EXPECT_FLOAT_EQ(bike_get_lap_time(b, -1), 400.0f / 128);
  EXPECT_EQ(bike_get_lap_time(b, 3), 0);
  EXPECT_EQ(bike_get_lap_time(b, 0), 0);
  EXPECT_EQ(b->finished, 0);
  // The live order follows every crossing.
  EXPECT_EQ(race_state.live_order_count, 1);
  EXPECT_EQ(race_state.live_order[0].gates_crossed, 8);
  EXPECT_EQ(race_state.live_order[0].last_gate_tick, 900);
  laps(b, 8, 11, 1000);
  EXPECT_EQ(b->finished, 1);
  EXPECT_EQ(bike_get_lap(b), 3);
  // Finished: nothing changes any more.
  laps(b, 12, 12, 1500);
  EXPECT_EQ(bike_get_gates_crossed(b), 12);
  // A missing tick makes that lap's time unknown.
  *dyn_array_item<int32_t>(&b->gate_ticks, 7) = -1;
  EXPECT_EQ(bike_get_lap_time(b, 2), 0);
  EXPECT_EQ(bike_get_lap_time(b, 3), 0);
}

TEST_F(Gates, ALappedRiderFinishesAtItsNextLapAfterTheLeader) {
  race_state.final_lap = 3;
  bike_record *leader = rider(0), *lapped = rider(1);
  laps(lapped, 0, 3, 200); // lap 1
  laps(leader, 0, 11, 100); // three laps
  EXPECT_EQ(leader->finished, 1);
  EXPECT_EQ(race_state.live_order[0].slot, 0);
  laps(lapped, 4, 6, 2000);
  EXPECT_EQ(lapped->finished, 0);
  laps(lapped, 7, 7, 2400); // its second lap ends after the leader finished
  EXPECT_EQ(lapped->finished, 1);
  EXPECT_EQ(bike_get_lap(lapped), 2);
}

TEST_F(Gates, TimedGatesBeforeFoldsTheLaps) {
  // Four timed gates on the first lap, three of four on the others.
  struct c {
    int k, timed;
  } cases[] = {{-2, 0}, {0, 0}, {2, 2}, {4, 4}, {5, 5}, {6, 5}, {7, 6}, {8, 7}, {12, 10}, {13, 11}};
  for (const c &k : cases)
    EXPECT_EQ(timed_gates_before(k.k), k.timed) << k.k;
  loaded_track.checkpoint_count = 0;
  EXPECT_EQ(timed_gates_before(6), 0);
  EXPECT_EQ(bike_get_lap(rider(0)), 0);
}

TEST_F(Gates, AverageSectionTicksOverTheField) {
  EXPECT_EQ(average_section_ticks(0, 2), 7680); // nobody
  bike_record *a = rider(0), *b = rider(1), *c = rider(2);
  laps(a, 0, 7, 100);  // every 100 ticks: 100 .. 800
  laps(b, 0, 11, 200); // 200 .. 1300
  laps(c, 0, 5, 300);
  *dyn_array_item<int32_t>(&c->gate_ticks, 1) = -1; // a hole: not a clean run
  race_order_rebuild();
  EXPECT_EQ(average_section_ticks(0, 2), 200);      // c is left out
  EXPECT_EQ(average_section_ticks(-1, 0), (100 + 200 + 300) / 3); // from the race clock's 0
  EXPECT_EQ(average_section_ticks(2, 3), 100);
  // From the normal laps on, every lap of each rider is a sample of its own.
  *dyn_array_item<int32_t>(&b->gate_ticks, 9) = 1300; // b's second normal lap: 300 from position 8 to 9
  EXPECT_EQ(average_section_ticks(4, 5), (100 + (100 + 300) / 2 + 100) / 3);
  EXPECT_EQ(average_section_ticks(8, 9), (100 + (100 + 300) / 2 + 100) / 3); // folded onto the first normal lap
  EXPECT_EQ(average_section_ticks(2, 2 + 200), 7680);
}

TEST_F(Gates, OffCourseAfterTheBiasAndTheLeadersSectionTime) {
  bike_record *leader = rider(0), *slow = rider(1);
  laps(leader, 0, 2, 1000); // 1000, 1100, 1200: 100 ticks from gate 1 to gate 2
  laps(slow, 0, 1, 1000);   // last gate at 1100
  race_order_rebuild();
  int limit = 1100 + 10 * 128 + (int)std::ceil(100 * 1.5); // bias + 1.5 x the leader's section
  struct c {
    int now, off;
  } cases[] = {{1100, 0}, {1100 + 10 * 128 - 1, 0}, {limit - 1, 0}, {limit, 1}, {limit + 5000, 1}};
  for (const c &k : cases) {
    race_state.current_tick = k.now;
    EXPECT_EQ(rider_off_course(slow), k.off) << k.now;
  }
  // Nobody ahead has finished the section: not off course however late.
  race_state.current_tick = 100000;
  EXPECT_EQ(rider_off_course(leader), 0);
  // Alone in the race: never.
  rider_slots.slot[0].bike = nullptr;
  race_order_rebuild();
  EXPECT_EQ(rider_off_course(slow), 0);
  // Before the first gate the bias counts from the start tick.
  bike_record *fresh = rider(2);
  race_state.current_tick = 100 + 10 * 128 - 1;
  EXPECT_EQ(rider_off_course(fresh), 0);
}

TEST_F(Gates, RaceOrderComparison) {
  struct c {
    race_order_entry a, b;
    int sign; // < 0: a goes first
  } cases[] = {
      {{3, 10, 500}, {1, 9, 100}, -1},  // more gates first
      {{3, 10, 400}, {1, 10, 500}, -1}, // equal gates: who got there first
      {{3, 10, 500}, {1, 10, 500}, 1},  // equal ticks: the lower slot
      {{1, 10, 500}, {1, 10, 500}, 0},
  };
  for (const c &k : cases) {
    int r = race_order_compare(&k.a, &k.b);
    EXPECT_EQ((r > 0) - (r < 0), k.sign);
  }
  bike_record *x = rider(5), *y = rider(2), *z = rider(7);
  laps(x, 0, 1, 100);
  laps(y, 0, 1, 100);
  laps(z, 0, 2, 300);
  race_order_rebuild();
  ASSERT_EQ(race_state.live_order_count, 3);
  EXPECT_EQ(race_state.live_order[0].slot, 7);
  EXPECT_EQ(race_state.live_order[1].slot, 2);
  EXPECT_EQ(race_state.live_order[2].slot, 5);
}

TEST_F(Gates, SetAndResetRefuseOutOfRangePositions) {
  bike_record *b = rider(0);
  bike_set_gate_tick(b, 3, 77);
  EXPECT_EQ(ticks(b), (std::vector<int>{-1, -1, -1, 77}));
  for (int k : {-1, GATE_POSITIONS_MAX, 1 << 30}) {
    bike_set_gate_tick(b, k, 5);
    bike_reset_gates(b, k);
    EXPECT_EQ(b->gate_ticks.count, 4) << k;
    EXPECT_EQ(b->gates_crossed, 0) << k;
  }
  bike_set_gate_tick(b, GATE_POSITIONS_MAX - 1, 9);
  EXPECT_EQ(bike_get_gate_tick(b, GATE_POSITIONS_MAX - 1), 9);
  b->gates_crossed = 10;
  b->finished = 1;
  b->stopped = 1;
  bike_reset_gates(b, 12); // forward: still finished
  EXPECT_EQ(b->finished, 1);
  EXPECT_EQ(b->stopped, 0);
  bike_reset_gates(b, 2);
  EXPECT_EQ(b->finished, 0);
  EXPECT_EQ(ticks(b), (std::vector<int>{-1, -1}));
  EXPECT_EQ(b->gates_crossed, 2);
}

TEST_F(Gates, RidersLeaveAPathRobotsDoNot) {
  bike_record *human = rider(0), *robot = rider(1);
  robot->robot_personality = 2;
  for (bike_record *b : {human, robot}) // away from the gates
    dBodySetPosition(b->bodies[BODY_FRONT_WHEEL], 50, 0, 50);
  dBodySetLinearVel(human->bodies[BODY_FRAME], 3, 0, 4);
  human->front_contact.depth = 0.1f;
  for (int t = 0; t < 96; t++) {
    race_state.current_tick = t;
    if (t == 64)
      human->front_contact.depth = 0; // in the air
    bike_update_gates_and_lines(human);
    bike_update_gates_and_lines(robot);
  }
  ASSERT_EQ(human->path_a.count, 3);
  EXPECT_FLOAT_EQ(dyn_array_item<line_point>(&human->path_a, 0)->speed, 5);
  EXPECT_FLOAT_EQ(dyn_array_item<line_point>(&human->path_a, 2)->speed, -5);
  EXPECT_EQ(robot->path_a.count + robot->path_b.count, 0);
  // A stop before a crossing marks the path of that section.
  human->stopped = 1;
  ride(human, 0, 100);
  EXPECT_EQ(human->stopped, 0);
  EXPECT_EQ(bike_get_gates_crossed(human), 1);
}

// A rider moved along a generated track's centre line crosses every gate in
// order, and laps.
struct GeneratedTrackRide : Gates {
  void SetUp() override {
    Gates::SetUp();
    loaded_track = {};
    setenv("QV_HOME", QV_DATA_DIR, 1);
    file_layer_reset();
  }
  void TearDown() override {
    track_free();
    track_set_folder(nullptr);
    free(loaded_track.track_name);
    shape_cache_reset();
    model_reset();
    texture_reset();
    file_layer_reset();
    Gates::TearDown();
  }
};

TEST_F(GeneratedTrackRide, TheCentreLineCrossesEveryGateInOrder) {
  for (const track_design &d : {track_design_outdoor(), track_design_small()}) {
    SCOPED_TRACE(d.folder);
    track_free();
    track_set_folder(d.folder.c_str());
    ASSERT_EQ(track_load(), 1);
    race_state_reset();
    race_state.final_lap = 2;
    for (bike_record *b : riders)
      rider_slots.slot[b->slot].bike = nullptr;
    bike_record *b = rider(0);
    std::vector<centre_sample> line = track_centre_line(d, 0.5f);
    float lap = track_lap_length(d);
    int t = 0;
    // From the grid to the finish of lap 2, half a foot a tick.
    for (int l = 0; l < 3 && !b->finished; l++)
      for (const centre_sample &c : line) {
        if (l == 0 && c.s < d.grid_at)
          continue;
        dBodySetPosition(b->bodies[BODY_FRONT_WHEEL], c.x, 0, c.z);
        race_state.current_tick = ++t;
        bike_update_gates_and_lines(b);
      }
    int F = loaded_track.first_lap_count, P = loaded_track.normal_lap_count;
    EXPECT_EQ(b->finished, 1);
    EXPECT_EQ(bike_get_lap(b), 2);
    ASSERT_EQ(bike_get_gates_crossed(b), F + P);
    std::vector<int> all = ticks(b);
    for (int k = 0; k < F + P; k++) {
      EXPECT_NE(all[k], -1) << "position " << k;
      if (k) {
        EXPECT_GT(all[k], all[k - 1]);
      }
    }
    EXPECT_NEAR(bike_get_lap_time(b, 2), lap / 0.5f / 128, 0.5f);
  }
}

} // namespace

namespace {

// The ride harness starts where a race start puts the first rider, and its
// world tick times the gates.
TEST(RideOnTheGrid, StartsBehindSlotZeroAndTakesTheFirstGate) {
  setenv("QV_HOME", QV_DATA_DIR, 1);
  file_layer_reset();
  ride *r = ride_start_track("crf450(2011)", "rabbithill");
  ASSERT_NE(r, nullptr);
  const loaded_track_record &t = loaded_track;
  ASSERT_EQ(t.start_slot_count, 10);
  float h = t.start_angles[0];
  EXPECT_FLOAT_EQ(r->heading, h);
  EXPECT_NEAR(r->start[0], t.start_slots[0][0] + 0.625f * std::sin(h), 1e-3);
  EXPECT_NEAR(r->start[1], t.start_slots[0][2] + 0.625f * std::cos(h), 1e-3);
  // Rider 10 stands a row behind rider 0.
  float x, z, h10;
  start_grid_position(10, &x, &z, &h10);
  EXPECT_NEAR(std::hypot(x - r->start[0], z - r->start[1]), 10, 1e-3);
  bike_command c = ride_idle_command();
  c.throttle = 0.6f;
  ride_run(r, &c, 5 * 128);
  EXPECT_GE(bike_get_gates_crossed(r->bike), 1);
  EXPECT_NE(bike_get_gate_tick(r->bike, 0), -1);
  ride_end(r);
  free(loaded_track.track_name);
  loaded_track.track_name = nullptr;
  file_layer_reset();
}

} // namespace
