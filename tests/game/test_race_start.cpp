// The race start: the robots' order, the line-up, the grid, practice, the
// race clock, the track reload and the warp restart.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/file_index.h"
#include "core/message_ring.h"
#include "core/model.h"
#include "core/settings.h"
#include "core/texture.h"
#include "game/cameras.h"
#include "game/demo.h"
#include "game/race_start.h"
#include "sim/bike.h"
#include "sim/bike_collisions.h"
#include "sim/bike_setup.h"
#include "sim/bike_bodies.h"
#include "sim/gates.h"
#include "sim/physics_world.h"
#include "sim/race_order.h"
#include "sim/world_tick.h"
#include "test_support.h"
#include "tools/datagen/track_design.h"
#include "tools/datagen/track_writer.h"
#include "track/loaded_track.h"
#include "track/terrain.h"
#include "track/track_list.h"
#include "track/track_load.h"

namespace {

// Each entry holds the index of the robot that follows it. The order has to be one closed chain
// through the whole roster, repeatable for a given tick, so that following it from any robot
// reaches all the others before one comes round again.
TEST(RobotOrder, OneCycleThatDependsOnlyOnTheTick) {
  for (int tick : {0, 1, 38400}) {
    SCOPED_TRACE(tick);
    int a[ROBOT_ROSTER_SIZE], b[ROBOT_ROSTER_SIZE];
    robot_order(tick, a);
    robot_order(tick, b);
    EXPECT_EQ(memcmp(a, b, sizeof a), 0);
    int length = 0, i = 0;
    // Follows the chain from robot 0 until it returns there. The bound on length ends the walk if
    // the chain falls into a loop that leaves out 0, and the length check then fails.
    do {
      EXPECT_NE(a[i], i);
      i = a[i];
      length++;
    } while (i != 0 && length <= ROBOT_ROSTER_SIZE);
    EXPECT_EQ(length, ROBOT_ROSTER_SIZE);
  }
  // Two different ticks must give different orders, or the same robots would come up in every
  // race.
  int a[ROBOT_ROSTER_SIZE], b[ROBOT_ROSTER_SIZE];
  robot_order(0, a);
  robot_order(1, b);
  EXPECT_NE(memcmp(a, b, sizeof a), 0);
}

// Numbers run up from 20 in roster order, so entry 3 is number 23. A short model name is turned
// into its full one, and a name that is already full comes back unchanged.
TEST(RobotRoster, NumbersInOrderAndTheAliases) {
  for (int i = 0; i < ROBOT_ROSTER_SIZE; i++)
    EXPECT_EQ(std::string(robot_roster[i].number), std::to_string(20 + i));
  EXPECT_STREQ(robot_roster[3].bike_texture, "@kx125-alt1.png");
  EXPECT_STREQ(bike_model_alias("kx250f"), "kx250f(2008)");
  EXPECT_STREQ(bike_model_alias("yz250f_se(2006)"), "yz250f_se(2006)");
}

// The generated data tree, with extra tracks written by the generator's own
// writers into the home folder.
struct RaceStart : ::testing::Test {
  temp_folder home;
  // The order matters: the environment is set and the extra tracks are written before the file
  // index is built, and the track list is built from that index. Only then can a track be chosen
  // by folder. One extra track has twelve start slots, to make riders spill into further rows, and
  // the other has none.
  void SetUp() override {
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("QV_HOME", QV_DATA_DIR, 1);
    track_design grid = track_design_small();
    grid.folder = "grid12";
    grid.long_name = "Grid Twelve";
    grid.start_slots = 12;
    ASSERT_EQ(write_track(home / "Quorvel/", grid), 1);
    grid.folder = "noslots";
    grid.long_name = "No Slots";
    grid.start_slots = 0;
    ASSERT_EQ(write_track(home / "Quorvel/", grid), 1);
    file_layer_reset();
    file_index_build();
    settings_reset();
    setup_reset();
    race_state_reset();
    camera_state_reset();
    ASSERT_GE(track_list_build(0), 4);
    choose("testoval");
    physics_init();
    ASSERT_EQ(physics_world_create(), 1);
  }
  // Bikes go first, since their bodies live in the physics world, and the world is destroyed
  // before the physics library is closed.
  void TearDown() override {
    race_free_bikes();
    track_free();
    physics_world_destroy();
    physics_close();
    track_list_free();
    file_layer_reset();
  }
  // Only selects the track; the next start_race loads it. A failed ASSERT here returns from this
  // helper alone, so the calling test runs on.
  void choose(const char *folder) {
    setting_track.current = track_list_find(folder);
    ASSERT_GE(setting_track.current, 0) << folder;
  }
  // Copies sizeof lineup bytes, so entries must point to a full array of MAX_RIDER_SLOTS ints, not
  // a shorter list.
  void race(const int *entries, int time_limit = 0, int laps = 5) {
    memcpy(lineup, entries, sizeof lineup);
    start_race(lineup, 0, 0, time_limit, laps, 1);
  }
  // Static, like the two helpers below, so that the lambdas without captures in LineupRequests can
  // call it. Gives null for an empty slot.
  static bike_record *bike(int slot) { return rider_slots.slot[slot].bike; }
  // Reads through the bike without a check, so the slot must be filled. The pointer is to the
  // body's live position and follows it as the simulation runs.
  static const dReal *frame(int slot) { return dBodyGetPosition(bike(slot)->bodies[BODY_FRAME]); }
  static int bikes() {
    int n = 0;
    for (const rider_slot &s : rider_slots.slot)
      n += s.bike != nullptr;
    return n;
  }
};

// Each case fills a few slots with request numbers, starts a race and checks who got a bike. Here
// 1 asks for the player, 2 for a robot, 3 for a robot on a 125, and 1000 + n for the robot
// numbered n, so 1055 gives number 55.
TEST_F(RaceStart, LineupRequests) {
  struct c {
    const char *name;
    std::vector<std::pair<int, int>> entries; // slot, request
    std::function<void()> check;
  } cases[] = {
      {"two players keep the first", {{3, 1}, {7, 1}, {9, 2}},
       [] {
         // A second request for the player is dropped, not turned into a robot: slot 7 stays empty
         // and two bikes remain.
         EXPECT_EQ(rider_slots.viewed, 3);
         EXPECT_EQ(rider_slots.slot[3].kind, RIDER_LOCAL_HUMAN);
         EXPECT_EQ(bike(7), nullptr);
         EXPECT_EQ(rider_slots.slot[9].kind, RIDER_ROBOT);
         EXPECT_EQ(bikes(), 2);
       }},
      {"all empty gives one robot", {},
       [] {
         EXPECT_EQ(bikes(), 1);
         ASSERT_NE(bike(0), nullptr);
         EXPECT_EQ(rider_slots.slot[0].kind, RIDER_ROBOT);
         EXPECT_EQ(rider_slots.viewed, 0);
       }},
      {"three 125s", {{0, 3}, {1, 3}, {2, 3}},
       [] {
         std::set<std::string> numbers;
         for (int i = 0; i < 3; i++) {
           ASSERT_NE(bike(i), nullptr);
           int n = atoi(bike(i)->number);
           EXPECT_TRUE(n >= 20 && n <= 39) << n; // the 125s of the roster
           numbers.insert(bike(i)->number);
         }
         EXPECT_EQ(numbers.size(), 3u);
       }},
      {"a viewed slot that stays empty", {{4, 5}},
       [] {
         EXPECT_EQ(bikes(), 0); // offline nobody describes a network rider
         EXPECT_EQ(rider_slots.viewed, 4);
       }},
      {"numbered robots", {{0, 1055}, {1, 1150}, {2, 2}},
       [] {
         EXPECT_STREQ(bike(0)->number, "55");
         EXPECT_STREQ(bike(1)->number, "150"); // not on the roster: the number all the same
         EXPECT_STRNE(bike(2)->number, "55");
       }},
  };
  for (const c &k : cases) {
    SCOPED_TRACE(k.name);
    int entries[MAX_RIDER_SLOTS] = {};
    for (auto [slot, request] : k.entries)
      entries[slot] = request;
    // The viewed slot is global and the first case leaves it at 3, so without this reset the next
    // case could see a stale value where it expects 0.
    rider_slots.viewed = 0;
    race(entries);
    k.check();
  }
}

// The player rides in the riding gear, helmet, bike and wheel graphics chosen.
TEST_F(RaceStart, ThePlayerRidesInTheChosenGraphics) {
  // The choices have to be built before a value can be picked from them. The comparisons below
  // rely on texture_load giving the same number when a name is asked for again.
  setup_build_texture_choices();
  ASSERT_EQ(setup_set_value("bike", "kx125"), 1);
  for (const char *key : {"rider_texture", "head_texture", "bike_texture", "wheel_texture"})
    ASSERT_EQ(setup_set_value(key, "alt1"), 1) << key;
  int entries[MAX_RIDER_SLOTS] = {LINEUP_PLAYER};
  race(entries);
  ASSERT_NE(bike(0), nullptr);
  const bike_parts &p = bike(0)->parts;
  EXPECT_EQ(p.rider_texture, texture_load("@rider_body-alt1.png"));
  EXPECT_EQ(p.head_texture, texture_load("@rider_head-alt1.png"));
  EXPECT_EQ(p.bike_texture, texture_load("@kx125-alt1.png"));
  EXPECT_EQ(p.wheel_texture, texture_load("@wheels-alt1.png"));
  // Without this line the comparisons would also hold if every load had given 0.
  EXPECT_NE(p.rider_texture, 0u);
}

// The roster has 80 robots, so slots 80 to 99 start over: slot 80 has the number of slot 0, and
// slot 99 that of slot 19.
TEST_F(RaceStart, MoreRobotsThanTheRosterRepeatNumbers) {
  int entries[MAX_RIDER_SLOTS] = {};
  for (int i = 0; i < 100; i++)
    entries[i] = LINEUP_ROBOT;
  race(entries);
  EXPECT_EQ(bikes(), 100);
  std::set<std::string> first;
  for (int i = 0; i < ROBOT_ROSTER_SIZE; i++)
    first.insert(bike(i)->number);
  EXPECT_EQ(first.size(), 80u);
  for (int i = ROBOT_ROSTER_SIZE; i < 100; i++)
    EXPECT_STREQ(bike(i)->number, bike(i - ROBOT_ROSTER_SIZE)->number);
}

// Where the grid puts riders, whether they touch anything, and that they
// stand on the ground two seconds on.
TEST_F(RaceStart, GridRowsAndTheLineWithoutSlots) {
  int entries[MAX_RIDER_SLOTS] = {};
  for (int i = 0; i < 26; i++)
    entries[i] = LINEUP_ROBOT;

  choose("grid12");
  race(entries);
  ASSERT_EQ(loaded_track.start_slot_count, 12);
  // Distance over the ground only; the height is left out, as the terrain may differ between rows.
  auto apart = [](int a, int b) { return std::hypot(frame(a)[0] - frame(b)[0], frame(a)[2] - frame(b)[2]); };
  // With twelve slots, rider 12 stands in slot 0's column one row back, 10 ft away. Rider 25 is 2
  // * 12 + 1, so it stands two rows behind rider 1, 20 ft away.
  EXPECT_NEAR(apart(12, 0), 10, 1e-3);
  EXPECT_NEAR(apart(25, 1), 20, 1e-3);

  // Without start slots the riders stand in a single line from the middle of the world, 5 ft apart
  // along x and level in z.
  choose("noslots");
  race(entries);
  ASSERT_EQ(loaded_track.start_slot_count, 0);
  float w = terrain_instance()->world_size;
  EXPECT_NEAR(frame(0)[0], w / 2, 1e-3); // the frame sits behind the bike's origin
  for (int i = 1; i < 26; i++) {
    EXPECT_NEAR(frame(i)[0] - frame(0)[0], 5 * i, 1e-3);
    EXPECT_NEAR(frame(i)[2], frame(0)[2], 1e-3);
  }
}

TEST_F(RaceStart, BikesStartClearAndStayAboveTheGround) {
  int entries[MAX_RIDER_SLOTS] = {};
  for (int i = 0; i < 12; i++)
    entries[i] = LINEUP_ROBOT;
  race(entries);
  for (int i = 0; i < 12; i++) {
    // No contacts may be found at the start. The group is emptied after each bike so that joints
    // made by one check don't stay for the next, or for the simulation below.
    EXPECT_EQ(bike_collide_terrain(bike(i)), 0) << i;
    dJointGroupEmpty(physics_contact_group());
  }
  // Two seconds of ticks give the suspension and the wheels time to settle, so a bike that sinks
  // through the ground shows up below it.
  for (int t = 0; t < 2 * RACE_TICKS_PER_SECOND; t++)
    simulation_tick(nullptr);
  for (int i = 0; i < 12; i++) {
    const dReal *p = frame(i);
    EXPECT_GT(p[1], terrain_height_at(terrain_instance(), (float)p[0], (float)p[2])) << i;
  }
}

// The oval's lines were recorded from slot 0; slot 3 stands about 10 ft to
// the side of where they start. A robot there, on a 125 or a 250, must join
// the line and be racing, not stalled by the grid, within 30 s.
TEST_F(RaceStart, ARobotAwayFromWhereItsLineStartsLeavesTheGrid) {
  for (int kind : {LINEUP_ROBOT_125, LINEUP_ROBOT_250}) {
    SCOPED_TRACE(kind);
    int entries[MAX_RIDER_SLOTS] = {};
    entries[3] = kind;
    race(entries);
    ASSERT_NE(bike(3), nullptr);
    // The position is copied, because the pointer from frame() would move along with the bike and
    // the distance below would come out as zero.
    float start[3];
    body_vector(start, frame(3));
    for (int t = 0; t < 30 * RACE_TICKS_PER_SECOND; t++)
      simulation_tick(nullptr);
    const dReal *p = frame(3);
    // Distance alone could come from wandering off, so a crossed gate is asked for as well.
    EXPECT_GT(std::hypot(p[0] - start[0], p[2] - start[2]), 30);
    EXPECT_GE(bike_get_gates_crossed(bike(3)), 1) << bike(3)->info.name;
  }
}

TEST_F(RaceStart, ClockLapsAndTheTrackKeptAcrossStarts) {
  int entries[MAX_RIDER_SLOTS] = {LINEUP_PLAYER, LINEUP_ROBOT};
  race(entries, 0, 5);
  EXPECT_EQ(race_state.current_tick, 0);
  // The start is drawn from 256 ticks: 1664 is 13 s and 1919 just under 15 s.
  EXPECT_GE(race_state.start_tick, 1664);
  EXPECT_LE(race_state.start_tick, 1919);
  // For five laps the halfway lap is 3 and the final lap 5, both known from the start.
  EXPECT_EQ(race_state.halfway_lap, 3);
  EXPECT_EQ(race_state.final_lap, 5);
  EXPECT_EQ(race_state.practice, 0);
  EXPECT_EQ(loaded_track.start_bars[0], 1);
  // The free camera waits 5 ft over the viewed bike.
  EXPECT_NEAR(camera_state.free_eye[1], frame(0)[1] + 5, 1e-4);

  // The generation counters tell whether graphics were loaded anew: they stand still when the same
  // track is raced again and go up by one when another is loaded.
  int generation = texture_generation, models = model_generation;
  // With a time limit the given lap count doesn't fix the laps; both stay open until the clock
  // decides.
  race(entries, 3 * 60 * RACE_TICKS_PER_SECOND, 5);
  EXPECT_EQ(race_state.final_lap, RACE_LAP_NOT_FIXED);
  EXPECT_EQ(race_state.halfway_lap, RACE_LAP_NOT_FIXED);
  EXPECT_EQ(texture_generation, generation); // the same track stays loaded
  EXPECT_EQ(model_generation, models);

  choose("grid12");
  race(entries);
  EXPECT_EQ(texture_generation, generation + 1);
  EXPECT_EQ(model_generation, models + 1);
  EXPECT_STREQ(loaded_track.track_folder, "grid12");
  EXPECT_EQ(bikes(), 2);
}

// The track list is not rebuilt after the folder is removed, so the choice succeeds and the load
// itself fails. The bikes of the race before must be gone by then, as there is no ground left for
// them.
TEST_F(RaceStart, AFailedLoadLeavesNoBikesAndTheTitle) {
  int entries[MAX_RIDER_SLOTS] = {LINEUP_PLAYER, LINEUP_ROBOT};
  race(entries);
  ASSERT_EQ(bikes(), 2);
  std::filesystem::remove_all(home / "Quorvel/grid12");
  file_layer_reset();
  file_index_build();
  choose("grid12"); // still listed from before
  race(entries);
  EXPECT_EQ(bikes(), 0);
  EXPECT_EQ(terrain_instance()->heights, nullptr);
  EXPECT_EQ(camera_state.mode, CAMERA_TITLE);
}

// A null lineup with 1000 laps starts practice: one bike, ridden by the player. The clock begins
// at 38400 ticks, 300 s, well past the latest race start of 1919.
TEST_F(RaceStart, PracticeStartsLateAndTwoGatesBeforeTheLap) {
  start_race(nullptr, 0, 0, 0, 1000, 1);
  EXPECT_EQ(race_state.practice, 1);
  EXPECT_EQ(race_state.current_tick, 38400);
  EXPECT_EQ(bikes(), 1);
  ASSERT_NE(bike(0), nullptr);
  EXPECT_EQ(rider_slots.slot[0].kind, RIDER_LOCAL_HUMAN);
  int F = loaded_track.first_lap_count;
  ASSERT_GE(F, 2);
  // The bike is placed as if all but two gates of the first lap were crossed. With four gates in
  // that lap, two would count as crossed, position 2 would come next and position 3 would end the
  // lap.
  EXPECT_EQ(bike_get_gates_crossed(bike(0)), F - 2);
  EXPECT_EQ(bike_get_lap(bike(0)), 0);
  // A gate entry can carry LAP_ENTRY_UNTIMED on top of its checkpoint index; the remainder leaves
  // the index alone.
  const checkpoint &c = loaded_track.checkpoints[gate_entry_at(F - 2) % LAP_ENTRY_UNTIMED];
  // On the gate, facing through it: the frame lies just behind the centre.
  double bx = frame(0)[0] - c.centre[0], bz = frame(0)[2] - c.centre[2];
  // The direction's length over the ground turns the cross product below into a sideways distance
  // from the line through the gate. The dot product after it only needs its sign: negative means
  // behind the gate.
  double d = std::hypot(c.direction[0], c.direction[2]);
  EXPECT_LT(std::hypot(bx, bz), 5);
  EXPECT_NEAR((bx * c.direction[2] - bz * c.direction[0]) / d, 0, 1e-3);
  EXPECT_LT(bx * c.direction[0] + bz * c.direction[2], 0);
  // The lap ends at the gate after next.
  EXPECT_FALSE(gate_completes_lap(F - 2));
  EXPECT_TRUE(gate_completes_lap(F - 1));
}

// Placing the bike two gates before the end of the lap has no meaning when the lap has fewer
// gates. With a first lap of 1 the count would be -1, and with 0 there is no gate to stand on. The
// reset must still leave the player a bike.
TEST_F(RaceStart, PracticeResetWithoutLapGates) {
  start_race(nullptr, 0, 0, 0, 1000, 1);
  ASSERT_NE(bike(0), nullptr);
  struct c {
    int first, normal;
  } cases[] = {{0, 0}, {1, 0}, {0, 2}};
  int F = loaded_track.first_lap_count, P = loaded_track.normal_lap_count;
  for (const c &k : cases) {
    loaded_track.first_lap_count = k.first;
    loaded_track.normal_lap_count = k.normal;
    practice_reset();
    EXPECT_NE(bike(0), nullptr);
  }
  // The track's own counts are put back before TearDown frees the track.
  loaded_track.first_lap_count = F;
  loaded_track.normal_lap_count = P;
}

// The last slot and one in the middle are filled to show both the wrap from 159 to 0 and the plain
// step from 4 to 5.
TEST_F(RaceStart, WarpRestartMovesEveryEntryOneSlotOn) {
  setting_laps.value = 1;
  memset(lineup, 0, sizeof lineup);
  lineup[159] = LINEUP_ROBOT;
  lineup[4] = LINEUP_ROBOT_125;
  start_race(lineup, 0, 0, 0, 1, 0);
  EXPECT_EQ(race_warp_restart(), 0); // nobody has a lap yet
  // The leader's first lap is written by hand instead of being ridden: one tick for each gate and
  // then the count of gates crossed. In a one-lap race this puts the rider at the final lap.
  bike_reset_gates(bike(159), 0);
  for (int k = 0; k < loaded_track.first_lap_count; k++)
    bike_set_gate_tick(bike(159), k, 100 + k);
  bike(159)->gates_crossed = loaded_track.first_lap_count;
  update_race_results();
  ASSERT_EQ(race_leader_at_final_lap(), 1);
  EXPECT_EQ(race_warp_restart(), 1);
  EXPECT_EQ(lineup[0], LINEUP_ROBOT);
  EXPECT_EQ(lineup[5], LINEUP_ROBOT_125);
  // Slot 159 receives the entry of 158, which was empty, so the robot has moved and not been
  // copied.
  EXPECT_EQ(lineup[159], 0);
  EXPECT_NE(bike(0), nullptr);
  EXPECT_NE(bike(5), nullptr);
  EXPECT_EQ(bikes(), 2);
}

} // namespace

namespace {

// A bike whose ground sample lies far below the ground under its wheels
// gives up rising after a bound, with a line, instead of climbing for ever.
TEST_F(RaceStart, RaisingOutOfTheGroundIsBounded) {
  int entries[MAX_RIDER_SLOTS] = {LINEUP_ROBOT};
  choose("noslots");
  race(entries);
  // Only the sample in the middle of the world, where the track without slots puts its first
  // rider, is at height 0. All others are at 1000, so the bike is set down low while its wheels
  // touch ground that rises steeply around it.
  terrain *t = terrain_instance();
  int n = t->samples, mid = (int)(t->world_size / 2 / t->spacing);
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++)
      t->heights[(size_t)j * n + i] = i == mid && j == mid ? 0 : 1000;
  race(entries); // the same track: not reloaded
  ASSERT_NE(bike(0), nullptr);
  bool told = false;
  // Looks through the eight newest messages, as other lines may follow the one wanted.
  for (int back = 0; back < 8; back++)
    told |= std::string(message_ring_line(back)).find("still touches the ground") != std::string::npos;
  EXPECT_TRUE(told);
  // Well under the 1000 of the surrounding ground: the bike stopped rising and did not climb out.
  EXPECT_LT(frame(0)[1], 500);
}

} // namespace

namespace {

// A demo names its own track: only one of the track list is taken.
TEST_F(RaceStart, ADemoTrackIsTakenOnlyFromTheList) {
  int entries[MAX_RIDER_SLOTS] = {LINEUP_ROBOT};
  // The listed track comes first, so that the fallback to testoval in the later cases shows the
  // chosen track being used and not the one last loaded. The name with a path in it must not lead
  // out of the list either.
  struct c {
    const char *demo, *raced;
  } cases[] = {{"grid12", "grid12"}, {"nowhere", "testoval"}, {"../testoval", "testoval"}, {nullptr, "testoval"}};
  for (const c &k : cases) {
    SCOPED_TRACE(k.demo ? k.demo : "none");
    // Drops the file name of the case before, which matters for the last case, where no demo is
    // named.
    demo_reset();
    if (k.demo) {
      // A small demo file: a header line and then the name of its track on a line of its own.
      std::string file = home / "named.qvdemo";
      write_file(file, std::string("QV05 0 0 1 1792\n") + k.demo + "\n");
      snprintf(demo_state.file, sizeof demo_state.file, "%s", file.c_str());
    }
    memcpy(lineup, entries, sizeof lineup);
    start_race(lineup, 1, 0, 0, 5, 1);
    EXPECT_STREQ(loaded_track.track_folder, k.raced);
  }
  // The demo state is global, so the last case must not leave it set for other tests.
  demo_reset();
}

} // namespace
