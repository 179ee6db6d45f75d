// The racing-line store: offers, victims, costs, connections, chains and lap
// plans, the lines files and the prune.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_index.h"
#include "core/memory.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/gates.h"
#include "sim/line_store.h"
#include "sim/physics_world.h"
#include "sim/race_state.h"
#include "test_support.h"
#include "track/loaded_track.h"
#include "track/timing_gates.h"

namespace {

checkpoint gates[5];
int sequence[] = {0, 1, 2, 3, 0, 100001, 2, 3};

// Points along a circle of radius 50 about the origin, every 10 degrees from
// degree `from` for `count` points, at the given speed.
std::vector<line_point> arc(float from, int count, float speed, float radius = 50) {
  std::vector<line_point> out;
  for (int k = 0; k < count; k++) {
    float a = (from + 10.0f * k) * 3.14159265f / 180;
    out.push_back({radius * std::cos(a), 0, radius * std::sin(a), speed, 0});
  }
  return out;
}

struct Store : ::testing::Test {
  bike_record *rider = nullptr;
  void SetUp() override {
    physics_init();
    ASSERT_EQ(physics_world_create(), 1);
    race_state_reset();
    for (int k = 0; k < 5; k++)
      gates[k] = {{100.0f * k, 0, 0}, {1, 0, 0}, 10, 0};
    loaded_track = {};
    loaded_track.checkpoints = gates;
    loaded_track.checkpoint_count = 5;
    loaded_track.lap_sequence = sequence;
    loaded_track.first_lap_count = 4;
    loaded_track.normal_lap_count = 4;
    layout(4, 3);
    rider = (bike_record *)calloc(1, sizeof(bike_record));
    rider->gate_ticks = dyn_array_of(sizeof(int32_t));
    rider->path_a = dyn_array_of(sizeof(line_point));
    rider->path_b = dyn_array_of(sizeof(line_point));
    rider->robot_line = dyn_array_of(sizeof(line_point));
    rider->bodies[BODY_FRAME] = dBodyCreate(physics_world());
  }
  void TearDown() override {
    dyn_array_free(&rider->gate_ticks);
    dyn_array_free(&rider->path_a);
    dyn_array_free(&rider->path_b);
    dyn_array_free(&rider->robot_line);
    free(rider);
    loaded_track.checkpoints = nullptr;
    loaded_track.lap_sequence = nullptr;
    timing_gates_free();
    loaded_track = {};
    physics_world_destroy();
    physics_close();
  }
  void layout(int first_timed, int normal_timed) {
    loaded_track.checkpoints = nullptr; // keep the test's gates out of the free
    int *seq = loaded_track.lap_sequence;
    loaded_track.lap_sequence = nullptr;
    timing_gates_free();
    loaded_track.checkpoints = gates;
    loaded_track.checkpoint_count = 5;
    loaded_track.lap_sequence = seq;
    loaded_track.first_lap_count = 4;
    loaded_track.normal_lap_count = 4;
    loaded_track.first_lap_timed = first_timed;
    loaded_track.normal_lap_timed = normal_timed;
    line_store_make();
  }
  racing_line &slot(int section, int i) { return line_store_section(section)[i]; }
  racing_line &put(int section, int i, const std::vector<line_point> &pts, int64_t runs = 0,
                   int64_t crashes = 0, int64_t mean = 0, int time2 = 1000) {
    racing_line &l = slot(section, i);
    racing_line_clear(&l);
    l.points = (line_point *)xmalloc(sizeof(line_point) * pts.size());
    memcpy(l.points, pts.data(), sizeof(line_point) * pts.size());
    l.count = (int)pts.size();
    l.runs = runs;
    l.crashes = crashes;
    l.sum = l.sum2 = mean * runs;
    l.time = time2 / 2;
    l.time2 = time2;
    l.id = ++loaded_track.line_counter;
    return l;
  }
  int used(int section) {
    int n = 0;
    for (int i = 0; i < LINES_PER_SECTION; i++)
      n += slot(section, i).count > 0;
    return n;
  }
  // The rider has crossed positions 0..j at ticks 100, 300, 500, ... and
  // recorded `pts` for the section that ends at position j - 1.
  void offer(int j, const std::vector<line_point> &pts) {
    for (int k = 0; k <= j; k++)
      bike_set_gate_tick(rider, k, 100 + 200 * k);
    dyn_array *path = timed_gates_before(j - 1) % 2 ? &rider->path_b : &rider->path_a;
    path->count = 0;
    for (const line_point &p : pts)
      dyn_array_append(path, &p);
    line_store_offer(rider, j);
  }
};

TEST_F(Store, OffersFillSlotZeroAndRejectDuplicatesAndCancelledPaths) {
  std::vector<line_point> path = arc(0, 8, 30);
  // Crossing position 2 completes section 2 and offers section 1 (gate 0 to 1).
  offer(2, path);
  const racing_line &first = slot(1, 0);
  ASSERT_EQ(first.count, 8);
  EXPECT_EQ(first.time, 200);  // gate 1 - gate 0
  EXPECT_EQ(first.time2, 400); // gate 2 - gate 0
  EXPECT_EQ(first.id, 1);
  EXPECT_EQ(first.runs, 0);
  EXPECT_EQ(first.best, LINE_TIME_NONE);

  // The same path within 1/16 ft and 1/16 ft/s is a duplicate.
  for (line_point &p : path) {
    p.x += 0.05f;
    p.speed += 0.05f;
  }
  offer(2, path);
  EXPECT_EQ(used(1), 1);
  // A cancelled buffer offers nothing.
  rider->line_cancel_bits = 2;
  offer(2, arc(90, 8, 30));
  EXPECT_EQ(used(1), 1);
  // Nor does a crossing with a gate of the stretch missed.
  rider->line_cancel_bits = 0;
  rider->gate_ticks.count = 0;
  bike_set_gate_tick(rider, 0, 100);
  bike_set_gate_tick(rider, 2, 500);
  rider->path_b.count = 0;
  line_point p = {1, 2, 3, 4, 0};
  dyn_array_append(&rider->path_b, &p);
  line_store_offer(rider, 2);
  EXPECT_EQ(used(1), 1);
}

TEST_F(Store, AFullSectionReplacesItsVictimOnlyAtFiveQuarters) {
  struct {
    int time2_ticks; // of the new line's two sections
    bool replaced;
  } cases[] = {{400, true}, {399, true}, {401, false}};
  for (auto c : cases) {
    // Every stored line: no runs, time2 400, so expected 500; starts apart.
    for (int i = 0; i < LINES_PER_SECTION; i++)
      put(1, i, arc(8.0f * i, 4, 30), 0, 0, 0, 400);
    int old_id = slot(1, 0).id;
    bike_set_gate_tick(rider, 0, 0);
    bike_set_gate_tick(rider, 1, 0);
    bike_set_gate_tick(rider, 2, c.time2_ticks);
    rider->line_cancel_bits = 0;
    rider->path_b.count = 0;
    for (const line_point &p : arc(200, 5, 30))
      dyn_array_append(&rider->path_b, &p);
    line_store_offer(rider, 2);
    EXPECT_EQ(slot(1, 0).id != old_id, c.replaced) << c.time2_ticks;
    EXPECT_EQ(used(1), LINES_PER_SECTION);
  }
}

TEST_F(Store, VictimsSpareReliableLinesWhileFewerThan23) {
  for (int reliable : {22, 23}) {
    // All start together (no 3/4 for loners). Reliable lines are slow.
    for (int i = 0; i < LINES_PER_SECTION; i++) {
      bool r = i < reliable;
      put(2, i, arc(0, 4, 30), r ? 6 : 0, r ? 0 : 1, r ? 5000 : 0, 400 + i);
    }
    int victim = line_store_choose_victim(2);
    if (reliable == 22)
      EXPECT_EQ(victim, LINES_PER_SECTION - 1) << "the slowest unreliable line";
    else
      EXPECT_EQ(victim, 0) << "the first of the slow reliable lines";
  }
  // A loner's expected time counts 3/4: the crowded line goes first.
  line_store_empty();
  put(3, 0, arc(0, 4, 30), 0, 0, 0, 1000);   // expected 1250, alone: 937
  put(3, 1, arc(180, 4, 30), 0, 0, 0, 900);  // 1125, with a neighbour: 1125
  put(3, 2, arc(180.5f, 4, 30), 0, 0, 0, 800);
  EXPECT_EQ(line_store_choose_victim(3), 1);
}

TEST_F(Store, ExpectedTimesAndCostsByPlanType) {
  racing_line l = {};
  l.time2 = 400;
  EXPECT_EQ(racing_line_expected_time(&l), 500);
  l.crashes = 1;
  EXPECT_EQ(racing_line_expected_time(&l), 500 + 640);
  l.runs = 3;
  l.sum2 = 900;
  EXPECT_EQ(racing_line_expected_time(&l), 640 / 4 + 300);
  l.crashes = -3; // no division by runs + crashes = 0
  EXPECT_EQ(racing_line_expected_time(&l), 500);

  struct {
    int64_t runs, crashes, sum;
    int64_t cost[4];
  } cases[] = {
      {0, 3, 0, {1000000, 1000000, 1000000, (4 + 4) * 1000}}, // 3 crashes, no run
      {5, 0, 1000, {200, 200, 200, (3 + 4) * 1000}},
      {6, 2, 1200, {200 + 160, 200 + 182, 200 + 640, (4 + 4) * 1000}},
      {1, 5, 100, {1000000, 1000000, 100 + 640, 100000}},
      {0, 0, 0, {1000000, 1000000, 1000000, 0}},
  };
  for (auto c : cases) {
    racing_line m = {};
    m.runs = c.runs;
    m.crashes = c.crashes;
    m.sum = c.sum;
    for (int type = 0; type < 4; type++)
      EXPECT_EQ(racing_line_cost(&m, type), c.cost[type]) << c.runs << " " << c.crashes << " type " << type;
  }
}

TEST_F(Store, LinesConnectOnTheArcThatEndsTheFirst) {
  // l ends at degree 40 of the radius-50 circle at 30 ft/s.
  racing_line &l = put(0, 0, arc(0, 5, 30));
  float a = 40 * 3.14159265f / 180, b = 50 * 3.14159265f / 180;
  struct {
    float r0, r1, speed;
    bool connects;
  } cases[] = {
      {50, 50, 30, true},    {52.45f, 52.45f, 30, true}, {52.6f, 52.6f, 30, false}, // 2.5 ft off the arc
      {47.55f, 47.55f, 30, true}, {47.4f, 47.4f, 30, false},
      {50, 51.95f, 30, true}, {50, 52.05f, 30, false},                         // heading: 2 ft
      {50, 50, 15, true},    {50, 50, 14.9f, false},                            // not 15 ft/s slower
  };
  for (auto c : cases) {
    racing_line m = {};
    line_point pts[2] = {{c.r0 * std::cos(a), 0, c.r0 * std::sin(a), c.speed, 0},
                         {c.r1 * std::cos(b), 0, c.r1 * std::sin(b), c.speed, 0}};
    m.points = pts;
    m.count = 2;
    EXPECT_EQ(racing_lines_connect(&l, &m), c.connects) << c.r0 << " " << c.r1 << " " << c.speed;
  }
  // Too short to tell.
  racing_line two = {};
  line_point p2[2] = {l.points[0], l.points[1]};
  two.points = p2;
  two.count = 2;
  EXPECT_FALSE(racing_lines_connect(&two, &l));
}

TEST_F(Store, PlansTakeTheCheapestLoopOfARing) {
  layout(1, 3); // first-lap section 0, then a ring of sections 1, 2, 3
  // Section s of the ring covers degrees 120 (s - 1) .. 120 s; every line
  // of a section starts where those of the section before end.
  const int64_t means[3][2] = {{100, 200}, {300, 100}, {100, 100}};
  int ids[3][2];
  for (int s = 0; s < 3; s++)
    for (int v = 0; v < 2; v++)
      ids[s][v] = put(1 + s, v, arc(120.0f * s, 13, 30), 5, 0, means[s][v]).id;
  int first_slow = put(0, 0, arc(-120, 13, 30), 5, 0, 400).id;
  int first_quick = put(0, 1, arc(-120, 13, 30), 5, 0, 300).id;
  put(0, 2, arc(-120, 13, 30), 4, 0, 10); // too few runs for a plan
  // Not on the ring: connects to nothing and stays out.
  put(2, 2, arc(120, 13, 30, 80), 9, 0, 1);

  int plan[4];
  line_store_plan_lap(plan, 0);
  EXPECT_EQ(plan[1], ids[0][0]);
  EXPECT_EQ(plan[2], ids[1][1]);
  EXPECT_EQ(plan[3], ids[2][0]); // a tie keeps the lower slot
  EXPECT_EQ(plan[0], first_quick);
  EXPECT_NE(plan[0], first_slow);

  // A line nothing reaches keeps the unreached cost and no predecessor.
  static uint8_t pred[2 * LINES_PER_SECTION * LINES_PER_SECTION];
  static int64_t costs[LINES_PER_SECTION * LINES_PER_SECTION];
  line_store_connect_sections(pred, costs, 1, 3, 0);
  EXPECT_EQ(costs[0 * LINES_PER_SECTION + 0], 100 + 100 + 100);
  EXPECT_EQ(costs[0 * LINES_PER_SECTION + 2], LINE_UNREACHED);
  EXPECT_EQ(pred[1 * LINES_PER_SECTION * LINES_PER_SECTION + 0 * LINES_PER_SECTION + 2], LINE_NO_PREDECESSOR);
}

TEST_F(Store, SharedChainSearchesFollowChangesOfTheStore) {
  layout(1, 3);
  for (int s = 0; s < 3; s++)
    put(1 + s, 0, arc(120.0f * s, 13, 30), 5, 0, 100);
  int64_t first[LINES_PER_SECTION], again[LINES_PER_SECTION];
  line_store_chain_minima(4, 0, first); // folds onto section 1
  EXPECT_EQ(first[0], 8 * 100);
  EXPECT_EQ(first[1], LINE_UNREACHED);
  // A robot's credit changes the costs: the next search sees it.
  racing_line &l = slot(2, 0);
  l.runs++;
  l.sum += 1000;
  line_store_changed();
  line_store_chain_minima(1, 0, again);
  EXPECT_GT(again[0], first[0]);
}

TEST_F(Store, PruningAFullFirstLapSectionDropsTheMostCrossedLineAndAVictim) {
  // 43 short parallel lines and one that cuts across all of them.
  for (int i = 0; i < 43; i++)
    put(0, i, {{0, 0, 3.0f * i, 30, 0}, {10, 0, 3.0f * i, 30, 0}}, 6, 0, 100 + i);
  int diagonal = put(0, 43, {{5, 0, -1, 30, 0}, {6, 0, 200, 30, 0}}, 6, 0, 50).id;
  put(4, 0, {{0, 0, 0, 30, 0}, {1, 0, 0, 30, 0}}); // normal-lap sections are not pruned
  line_store_prune();
  EXPECT_EQ(used(0), 42);
  for (int i = 0; i < LINES_PER_SECTION; i++)
    EXPECT_NE(slot(0, i).id, diagonal);
  EXPECT_EQ(used(4), 1);
}

struct LinesFile : Store {
  temp_folder dir;
  std::string name() { return dir / "lines_expert"; }
};

TEST_F(LinesFile, WriteThenReadGivesTheSameLinesWithNewIds) {
  racing_line &a = put(0, 0, arc(0, 3, 30), 7, 2, 250, 600);
  a.best = 240;
  a.best2 = 580;
  put(0, 3, arc(40, 2, -20));
  put(6, 1, arc(90, 4, 12.5f), 1, 0, 99, 300);
  stream *s = stream_new(name().c_str(), "wb");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(racing_lines_write(s), 1);
  stream_delete(s);
  std::vector<racing_line> before;
  for (int k = 0; k < 7 * LINES_PER_SECTION; k++)
    before.push_back(loaded_track.line_store[k]);
  int last_id = loaded_track.line_counter;

  std::vector<std::vector<line_point>> points;
  for (auto &l : before)
    points.emplace_back(l.points, l.points + l.count);
  line_store_empty();
  ASSERT_EQ(racing_lines_load_file(name().c_str()), 1);
  // Slots are filled in order, so slot 3's line now sits in slot 1.
  const racing_line &r0 = slot(0, 0), &r1 = slot(0, 1), &r6 = slot(6, 0);
  EXPECT_EQ(r0.count, 3);
  EXPECT_EQ(r0.runs, 7);
  EXPECT_EQ(r0.crashes, 2);
  EXPECT_EQ(r0.sum2, 7 * 250);
  EXPECT_EQ(r0.best, 240);
  EXPECT_EQ(r0.best2, 580);
  EXPECT_EQ(r0.time2, 600);
  EXPECT_GT(r0.id, last_id);
  EXPECT_NE(r0.id, r1.id);
  EXPECT_EQ(r1.count, 2);
  EXPECT_FLOAT_EQ(r1.points[1].speed, -20);
  EXPECT_EQ(r6.count, 4);
  for (int k = 0; k < 3; k++)
    EXPECT_NEAR(r0.points[k].z, points[0][k].z, 1e-5f);
  EXPECT_EQ(used(0), 2);
}

TEST_F(LinesFile, BadFilesAreReadSafely) {
  // A good line of two points; section 1 holds one of them after each case.
  const std::string good = "2 1 1 0 0 0 0 0 0\n[0 0 0] 1 0\n[1 0 0] 1 0\n", next = "1\n" + good;
  struct {
    std::string text;
    int lines_in_section_0, lines_in_section_1;
    const char *what;
  } cases[] = {
      {"ct03 6\n1\n" + good, 0, 0, "another layout"},
      {"ct03 7\n1\n60000 1 1 0 0 0 0 0 0\n[0 0 0] 1 0\n", 0, 0, "a count the file does not back"},
      {"ct03 7\n2\n99999999 1 1 0 0 0 0 0 0\n[0 0 0] 1 0\n" + good + next, 1, 1, "an oversized count"},
      {"ct03 7\n2\n2 1 1 0 0 0 0 0 0\n[0 0 0] 1 0\n[1e99 0 0] 1 0\n" + good + next, 1, 1,
       "a non-finite point empties its slot only"},
      {"ct03 7\n2\n2 1 1 x\n[0 0 0] 1 0\n[1 0 0] 1 0\n" + good + next, 1, 1, "malformed statistics"},
      {"ct03 7\n2\n3 1 1 0 0 0 0 0 0\n[0 0 0] 1 0\n[1 zz 0] 1 0\n[2 0 0] 1 0\n" + good + next, 1, 1,
       "a malformed point"},
      {"ct03 7\n2\n3 1 1 0 0 0 0 0 0\n[0 0 0] 1 0\n" + good + next, 1, 1, "fewer points than said"},
  };
  for (auto c : cases) {
    line_store_empty();
    write_file(name(), c.text);
    racing_lines_load_file(name().c_str());
    EXPECT_EQ(used(0), c.lines_in_section_0) << c.what;
    EXPECT_EQ(used(1), c.lines_in_section_1) << c.what;
  }
  // Negative statistics read as 0, times are capped, huge counts are scaled.
  line_store_empty();
  write_file(name(), "ct03 7\n1\n2 -5 2000000000 200000 -1 3000000 2000000000 2000000000 -7\n[0 0 0] 1 0\n[1 0 0] 1 0\n");
  racing_lines_load_file(name().c_str());
  const racing_line &l = slot(0, 0);
  ASSERT_EQ(l.count, 2);
  EXPECT_EQ(l.time, 0);
  EXPECT_EQ(l.time2, LINE_TIME_NONE);
  EXPECT_EQ(l.best, 0);
  EXPECT_EQ(l.best2, LINE_TIME_NONE);
  EXPECT_EQ(l.crashes, 0);
  EXPECT_LE(l.runs, 65535);
  EXPECT_GT(l.runs, 0);
  EXPECT_LE(l.sum2, 100000000);
  EXPECT_EQ(racing_line_expected_time(&l), l.sum2 / l.runs);
}

} // namespace
