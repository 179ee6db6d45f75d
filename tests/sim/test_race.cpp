// Headless races through the race harness on the generated tracks with the
// racing lines the build rode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/file_index.h"
#include "sim/autopilot.h"
#include "sim/bike_bodies.h"
#include "sim/robot_line.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/gates.h"
#include "sim/line_store.h"
#include "sim/race_state.h"
#include "test_support.h"
#include "tools/datagen/track_design.h"
#include "tools/lines/lines.h"
#include "tools/race/race.h"
#include "track/loaded_track.h"

namespace {

struct Race : ::testing::Test {
  temp_folder home;
  void SetUp() override {
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("QV_HOME", QV_DATA_DIR, 1);
    file_layer_reset();
    racing_lines_learning = 0;
  }
  void TearDown() override {
    race_end();
    racing_lines_learning = 0;
    file_layer_reset();
  }
};

bool no_gate_missed(const bike_record *b) {
  for (int k = 0; k < b->gates_crossed; k++)
    if (bike_get_gate_tick(b, k) == -1)
      return false;
  return true;
}

// The normal lap the store's quickest recorded lines make, seconds.
float planned_normal_lap() {
  int ticks = 0;
  for (int s = loaded_track.first_lap_timed; s < loaded_track.line_sections; s++) {
    int best = LINE_TIME_NONE;
    for (int i = 0; i < LINES_PER_SECTION; i++) {
      const racing_line &l = line_store_section(s)[i];
      if (l.count > 0 && l.time < best)
        best = l.time;
    }
    ticks += best;
  }
  return ticks / 128.0f;
}

TEST_F(Race, OneRobotLapsEachGeneratedTrackCleanlyInItsPlannedTime) {
  for (const char *track : {"testoval", "rabbithill"}) {
    race_entry robot = {"tern"};
    ASSERT_EQ(race_begin(track, &robot, 1, "lines_expert", 2, 7), 1) << track;
    float planned = planned_normal_lap();
    bike_record *b = race_bike(0);
    bool crashed = false;
    for (int t = 0; t < 400 * 128 && !b->finished; t++) {
      race_tick(nullptr);
      crashed |= b->crash_timer != 0;
    }
    EXPECT_EQ(b->finished, 1) << track << " at gate " << b->gates_crossed;
    EXPECT_FALSE(crashed) << track;
    EXPECT_TRUE(no_gate_missed(b)) << track;
    float lap = bike_get_lap_time(b, 2);
    EXPECT_GT(lap, 0) << track;
    EXPECT_LE(lap, 1.5f * planned) << track << ": planned " << planned;
    race_end();
  }
}

// Brought to a stop in the whoops (in a race a fallen bike ahead does it;
// here its own line says so from some way in): the robot waits there upright
// with a foot down, and rides on when the line does.
TEST_F(Race, ARobotStoppedInTheWhoopsWaitsThereUpright) {
  track_design d = track_design_outdoor();
  const track_feature *w = nullptr;
  for (const track_feature &f : d.features)
    if (f.kind == FEATURE_WHOOPS)
      w = &f;
  ASSERT_NE(w, nullptr);
  std::vector<centre_sample> c = track_centre_line(d, 1);
  for (float into : {40.0f, 104.0f}) {
    const centre_sample *stop = &c[0];
    for (const centre_sample &q : c)
      if (std::fabs(q.s - (w->at + into)) < std::fabs(stop->s - (w->at + into)))
        stop = &q;
    race_entry robot = {"tern"};
    ASSERT_EQ(race_begin("rabbithill", &robot, 1, "lines_expert", 1, 7), 1);
    bike_record *b = race_bike(0);
    auto distance = [&] {
      const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
      return std::hypot((float)p[0] - stop->x, (float)p[2] - stop->z);
    };
    for (int t = 0; t < 200 * 128 && distance() > 20; t++)
      race_tick(nullptr);
    ASSERT_LE(distance(), 20) << into;
    // The line ahead says stop. New sections are appended and old points
    // trimmed while it waits, so the speeds are kept by the points' places.
    std::map<std::pair<float, float>, float> speeds;
    auto point = [&](int k) { return dyn_array_item<line_point>(&b->robot_line, k); };
    float most_roll = 0;
    int foot_down = 0, still = 0;
    for (int t = 0; t < 5 * 128 / 2; t++) {
      for (int k = (int)autopilot_line_progress(b) + 1; k < b->robot_line.count; k++) {
        speeds.try_emplace({point(k)->x, point(k)->z}, point(k)->speed);
        point(k)->speed = 0;
      }
      race_tick(nullptr);
      most_roll = std::max(most_roll, std::fabs(body_roll_angle(b->bodies[BODY_FRAME])));
      if (bike_speed(b) < 1) {
        still++;
        foot_down += b->dab_input == 1;
      }
    }
    EXPECT_GT(still, 0) << into << ": stops";
    EXPECT_EQ(foot_down, still) << into;
    EXPECT_LT(most_roll, 0.6f) << into << ": falls over while it waits";
    EXPECT_EQ(b->crash_timer, 0) << into;
    for (int k = 0; k < b->robot_line.count; k++)
      if (auto i = speeds.find({point(k)->x, point(k)->z}); i != speeds.end())
        point(k)->speed = i->second;
    const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
    float x = (float)p[0], z = (float)p[2];
    race_run(3 * 128);
    EXPECT_GT(std::hypot((float)p[0] - x, (float)p[2] - z), 15) << into << ": rides on";
    EXPECT_EQ(b->crash_timer, 0) << into;
    race_end();
  }
}

TEST_F(Race, EightMixedRobotsFinishThreeLaps) {
  const race_entry field[8] = {{"tern"}, {"plover"}, {"wren"}, {"tester"},
                               {"tern"}, {"plover"}, {"wren"}, {"tester"}};
  ASSERT_EQ(race_begin("testoval", field, 8, "lines_amateur", 3, 11), 1);
  race_run(300 * 128);
  ASSERT_EQ(race_state.live_order_count, 8);
  // The winner rode all three laps; a lapped rider finishes at its next lap.
  EXPECT_EQ(bike_get_lap(race_bike(race_state.live_order[0].slot)), 3);
  std::vector<int> seen(8, 0);
  for (int r = 0; r < 8; r++)
    seen[race_state.live_order[r].slot]++;
  for (int s = 0; s < 8; s++) {
    EXPECT_EQ(seen[s], 1) << s;
    EXPECT_EQ(race_bike(s)->finished, 1) << "slot " << s << " at gate " << race_bike(s)->gates_crossed;
  }
}

TEST_F(Race, WithoutALinesFileARobotWaitsOnTheGridBrakesOn) {
  race_entry robot = {"wren"};
  ASSERT_EQ(race_begin("testoval", &robot, 1, "lines_nobody_rode", 1, 3), 1);
  bike_record *b = race_bike(0);
  const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
  float x = (float)p[0], z = (float)p[2];
  race_run(20 * 128);
  EXPECT_EQ(b->robot_line.count, 0);
  EXPECT_EQ(b->front_brake_input, 1);
  EXPECT_EQ(b->rear_brake_input, 1);
  EXPECT_LT(std::hypot((float)p[0] - x, (float)p[2] - z), 1.0f);
}

TEST_F(Race, ALearnedLapIsOfferedSavedAndReadBackAndTheToolRidesTheSameLinesTwice) {
  // The lines tool's planner is a rider of personality 0: its laps go
  // through the game's recording and offer.
  std::string why = lines_record(track_design_small(), line_skills[0], nullptr);
  ASSERT_EQ(why, "");
  int stored = 0;
  for (int k = 0; k < loaded_track.line_sections * LINES_PER_SECTION; k++)
    stored += loaded_track.line_store[k].count > 0;
  ASSERT_GT(stored, 0);
  racing_lines_learning = 1;
  ASSERT_EQ(racing_lines_save("lines_learned"), 1);
  EXPECT_TRUE(file_exists(home / "Quorvel/testoval/lines_learned"));
  line_store_empty();
  ASSERT_EQ(racing_lines_load("lines_learned"), 1);
  int read = 0;
  for (int k = 0; k < loaded_track.line_sections * LINES_PER_SECTION; k++)
    read += loaded_track.line_store[k].count > 0;
  EXPECT_EQ(read, stored);
  lines_record_end();
  // A second run writes the same bytes as the build's own file.
  ASSERT_EQ(lines_record(track_design_small(), line_skills[0], nullptr), "");
  ASSERT_EQ(lines_save(home.path.c_str(), "again"), 1);
  lines_record_end();
  EXPECT_EQ(read_file(home / "again"), read_file(std::string(QV_DATA_DIR) + "testoval/" + line_skills[0].file));
}

// Sideways spread of the lines' first points in a section, ft, across the
// direction of its first line.
float first_points_spread(int section) {
  const racing_line *slots = line_store_section(section);
  const racing_line *ref = nullptr;
  for (int i = 0; i < LINES_PER_SECTION && !ref; i++)
    if (slots[i].count >= 2)
      ref = &slots[i];
  if (!ref)
    return 0;
  float dx = ref->points[1].x - ref->points[0].x, dz = ref->points[1].z - ref->points[0].z;
  float len = std::hypot(dx, dz);
  if (len <= 0)
    return 0;
  float lo = 1e30f, hi = -1e30f;
  for (int i = 0; i < LINES_PER_SECTION; i++) {
    if (slots[i].count < 1)
      continue;
    float side = ((slots[i].points[0].x - ref->points[0].x) * dz - (slots[i].points[0].z - ref->points[0].z) * dx) / len;
    lo = std::min(lo, side);
    hi = std::max(hi, side);
  }
  return hi - lo;
}

TEST_F(Race, EveryGeneratedLinesFileHoldsVariedLinesWithRuns) {
  // Lanes keep 6 ft from the edges: the small track's 20 ft leaves 8 ft of
  // them, the outdoor track's narrowest 26 ft leaves 14.
  const struct {
    const char *track;
    float spread;
  } tracks[] = {{"testoval", 6}, {"rabbithill", 10}};
  for (const auto &t : tracks)
    for (const line_skill &k : line_skills) {
      race_entry robot = {"tern"};
      ASSERT_EQ(race_begin(t.track, &robot, 1, k.file, 1, 1), 1) << t.track;
      SCOPED_TRACE(std::string(t.track) + " " + k.file);
      int spread_sections = 0;
      for (int s = 0; s < loaded_track.line_sections; s++) {
        int lines = 0, run = 0;
        for (int i = 0; i < LINES_PER_SECTION; i++) {
          const racing_line &l = line_store_section(s)[i];
          lines += l.count > 0;
          run += l.count > 0 && l.runs > 0;
        }
        EXPECT_GE(lines, 8) << "section " << s;
        EXPECT_GE(run, 1) << "section " << s;
        spread_sections += first_points_spread(s) >= t.spread;
      }
      EXPECT_GE(spread_sections, loaded_track.line_sections * 3 / 4);
      race_end();
    }
}

// Positions of every bike after some ticks, exactly.
std::vector<double> race_positions(uint32_t seed) {
  const race_entry field[3] = {{"tern"}, {"plover"}, {"wren"}};
  race_begin("testoval", field, 3, "lines_novice", 1, seed);
  race_run(25 * 128);
  std::vector<double> out;
  for (int s = 0; s < 3; s++) {
    const dReal *p = dBodyGetPosition(race_bike(s)->bodies[BODY_FRAME]);
    out.insert(out.end(), p, p + 3);
  }
  // A second race in a row: the store is saved, emptied and read again.
  race_restart("lines_novice", 1, seed);
  race_run(2 * 128);
  race_end();
  return out;
}

TEST_F(Race, TheSameRaceTwiceIsIdenticalAndTwoRacesInARowLeakNothing) {
  racing_lines_learning = 0;
  std::vector<double> a = race_positions(5);
  std::vector<double> b = race_positions(5);
  EXPECT_EQ(a, b);
}

TEST_F(Race, ARobotInTheSecondRowWaitsForTheBikeAheadToMoveOff) {
  // The small oval has four slots: slot 4 stands 10 ft behind slot 0. A
  // wren reacts to the drop up to 0.4 s before a tern and would launch
  // into it; it waits until the tern is 12 ft ahead instead.
  const race_entry field[5] = {{"tern"}, {"tern"}, {"tern"}, {"tern"}, {"wren"}};
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    ASSERT_EQ(race_begin("testoval", field, 5, "lines_expert", 1, seed), 1);
    bike_record *front = race_bike(0), *back = race_bike(4);
    float nearest = 1e9f;
    int front_goes = -1, back_goes = -1;
    for (int t = 0; race_state.current_tick < race_state.start_tick + 3 * 128; t++) {
      race_tick(nullptr);
      const dReal *p = dBodyGetPosition(front->bodies[BODY_FRAME]);
      const dReal *q = dBodyGetPosition(back->bodies[BODY_FRAME]);
      nearest = std::min(nearest, std::hypot((float)(p[0] - q[0]), (float)(p[2] - q[2])));
      if (front_goes < 0 && front->clutch_input > 0)
        front_goes = race_state.current_tick;
      if (back_goes < 0 && back->clutch_input > 0)
        back_goes = race_state.current_tick;
    }
    EXPECT_GT(nearest, 9.5f) << "seed " << seed;
    EXPECT_EQ(back->crash_timer, 0) << "seed " << seed;
    // It goes as soon as the way is clear, not a moment later.
    ASSERT_GE(front_goes, 0);
    EXPECT_GT(back_goes, front_goes) << "seed " << seed;
    EXPECT_LT(back_goes - front_goes, 128) << "seed " << seed;
    race_end();
  }
}

} // namespace
