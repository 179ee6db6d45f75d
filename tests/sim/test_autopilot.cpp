// Robot riders: the geometric helpers, throttle and brakes, traffic, the
// start, getting unstuck and the choice of plan type by the lead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sim/autopilot.h"
#include "sim/autopilot_drive.h"
#include "sim/bike_command.h"
#include "sim/bike_controls.h"
#include "sim/drivetrain.h"
#include "sim/gates.h"
#include "sim/line_store.h"
#include "sim/robot_line.h"
#include "track/timing_gates.h"
#include "world_fixture.h"

namespace {

const float REST_AXES[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // heading -z

struct Robot : World {
  bike_record *b = nullptr;
  float F[3];
  void SetUp() override {
    World::SetUp();
    b = r->bike;
    b->robot_personality = 1;
    rider_slots.slot[0].kind = RIDER_ROBOT;
    body_vector(F, dBodyGetPosition(b->bodies[BODY_FRAME]));
  }
  void TearDown() override {
    timing_gates_free();
    World::TearDown();
  }
  // A straight own line from the frame toward -z, a point every `step` ft,
  // starting `from` ft ahead.
  void straight_line(int count, float step, float from = 0, float speed = 30) {
    b->robot_line.count = 0;
    for (int k = 0; k < count; k++) {
      line_point p = {F[0], F[1], F[2] - from - step * k, speed, 0};
      dyn_array_append(&b->robot_line, &p);
    }
  }
  void think_at(int tick) {
    race_state.current_tick = tick;
    bike_command c;
    if (autopilot_think(b, &c))
      bike_apply_command(b, c);
  }
  void throttle_brake(float v, float V) {
    bike_command c = bike_current_command(b);
    autopilot_throttle_brake(b, v, V, &c);
    bike_apply_command(b, c);
  }
  void drive() {
    bike_command c = bike_current_command(b);
    autopilot_drive(b, &c);
    bike_apply_command(b, c);
  }
};

TEST_F(Robot, CircleCentresTurnRadiiAndRectangles) {
  float c[3];
  const float a[3] = {10, 2, 0}, p[3] = {0, 5, 10}, q[3] = {-10, 0, 0};
  circle_center_xz(c, a, p, q);
  EXPECT_NEAR(c[0], 0, 1e-4f);
  EXPECT_NEAR(c[2], 0, 1e-4f);
  EXPECT_EQ(c[1], 2);
  const float l0[3] = {0, 0, 0}, l1[3] = {0, 0, 10}, l2[3] = {0, 0, 20};
  circle_center_xz(c, l0, l1, l2);
  EXPECT_NEAR(std::hypot(c[0], c[2] - 5), 1e6f, 1.0f) << "collinear points: a far centre";

  struct {
    float dx, dz, c, radius, tolerance;
  } cases[] = {
      {3, 5, 20, 10, 0},      // behind, to the right: the tightest right turn
      {-3, 5, 20, -10, 0},    // behind, to the left
      {0, 0, 0, 10, 0},       // at the frame: not ahead
      {10, -10, 0, 30, 1e-3f}, // c = 0: through 3 (x, y)
      {-10, -10, 0, -30, 1e-3f},
  };
  for (auto k : cases) {
    float P[3] = {F[0] + k.dx, F[1], F[2] + k.dz};
    EXPECT_NEAR(turn_radius_to_point(b, P, k.c, REST_AXES), k.radius, k.tolerance) << k.dx << " " << k.dz;
  }
  float ahead[3] = {F[0], F[1], F[2] - 20};
  float straight = turn_radius_to_point(b, ahead, 0, REST_AXES);
  EXPECT_TRUE(std::isfinite(straight));
  EXPECT_GT(straight, 1e7f);

  float corners[4][3];
  const float centre[3] = {1, 0, 2};
  rectangle_corners(corners, centre, REST_AXES, -2, -7, 2, 4);
  const float want[4][3] = {{-1, 0, -5}, {-1, 0, 6}, {3, 0, 6}, {3, 0, -5}};
  for (int k = 0; k < 4; k++)
    for (int i = 0; i < 3; i++)
      EXPECT_FLOAT_EQ(corners[k][i], want[k][i]);
}

TEST_F(Robot, ThrottleBrakesAndClutchTowardATargetSpeed) {
  b->rear_contact.depth = 0.1f;
  struct {
    float v, V;
    float throttle, brake;
  } ground[] = {{5, 10, 1, 0}, {9.5f, 10, 0.5f, 0}, {10.5f, 10, 0, 0.5f}, {14, 10, 0, 1}};
  b->gear = 2;
  for (auto c : ground) {
    throttle_brake(c.v, c.V);
    EXPECT_FLOAT_EQ(b->throttle_input, c.throttle) << c.v;
    EXPECT_FLOAT_EQ(b->front_brake_input, c.brake) << c.v;
    EXPECT_FLOAT_EQ(b->rear_brake_input, c.brake) << c.v;
    EXPECT_EQ(b->clutch_input, 1);
  }
  // First gear: the clutch takes up over the 1000 rpm below the downshift point.
  b->gear = 0;
  b->engine_speed = 1;
  float per_rpm = bike_get_rpm(b);
  b->engine_speed = (b->info.downshift_rpm - 500) / per_rpm;
  throttle_brake(5, 10);
  EXPECT_NEAR(b->clutch_input, 0.5f, 1e-3f);
  b->crash_timer = 5;
  throttle_brake(5, 10);
  EXPECT_EQ(b->throttle_input, 0);
  b->crash_timer = 0;

  // In the air.
  b->rear_contact.depth = 0;
  dBodyID front = b->bodies[BODY_FRONT_WHEEL], rear = b->bodies[BODY_REAR_WHEEL];
  const dReal *fp = dBodyGetPosition(front), *rp = dBodyGetPosition(rear);
  float yr = (float)rp[1];
  dBodySetPosition(front, fp[0], yr + 2, fp[2]); // nose high
  throttle_brake(30, 30);
  EXPECT_EQ(b->throttle_input, 0);
  EXPECT_EQ(b->rear_brake_input, 1);
  EXPECT_EQ(b->clutch_input, 0);
  dBodySetPosition(front, fp[0], yr - 2, fp[2]); // nose low, pitching down fast
  dBodySetAngularVel(b->bodies[BODY_FRAME], -1.0, 0, 0);
  throttle_brake(30, 30);
  EXPECT_EQ(b->throttle_input, 1);
  EXPECT_EQ(b->rear_brake_input, 0);
  EXPECT_EQ(b->clutch_input, 1.0f / 8);
}

TEST_F(Robot, TrafficAheadLimitsTheTargetSpeed) {
  bike_record *o = add_bike(1, RIDER_ROBOT, F[0], F[2] - 10);
  set_bike_velocity(o, 0, -20);
  race_state.start_tick = 1000;
  struct {
    float seconds_after_start, want;
  } near_cases[] = {{1, 20}, {10, 15}, {100, 20 * (1 - 0.2f / 4)}};
  for (auto c : near_cases) {
    race_state.current_tick = 1000 + (int)(c.seconds_after_start * 128);
    EXPECT_NEAR(autopilot_avoidance_factor(b, 1e6f, REST_AXES, 25, 30, o), c.want, 1e-3f)
        << c.seconds_after_start;
  }
  // Further ahead and slower: the robot eases off in time and the lines it
  // picked no longer count either way.
  ride_place_bike(o, F[0], F[2] - 40, 0, 0);
  set_bike_velocity(o, 0, -10);
  race_state.current_tick = 1000 + 10 * 128;
  b->picked_lines[2] = 7;
  float Vt = autopilot_avoidance_factor(b, 1e6f, REST_AXES, 30, 30, o);
  EXPECT_LT(Vt, 30);
  EXPECT_GE(Vt, 10);
  EXPECT_EQ(b->picked_lines[2], 0);
  // Moving away faster: no limit.
  set_bike_velocity(o, 0, -40);
  EXPECT_EQ(autopilot_avoidance_factor(b, 1e6f, REST_AXES, 30, 30, o), 30);
}

TEST_F(Robot, TheClutchEngagesWithinTheReactionRangeAfterTheDrop) {
  race_state.start_tick = 13 * 128;
  for (uint32_t seed : {1u, 2u, 3u, 77u}) {
    autopilot_seed(seed);
    bike_reset(b);
    b->robot_personality = 1; // tern: 0.2 .. 0.4 s
    straight_line(400, 2, 62);
    int first_clutch = -1, full_clutch = -1;
    bool revs = false;
    for (int t = 0; t < 16 * 128; t++) {
      think_at(t);
      if (t < race_state.start_tick) {
        ASSERT_EQ(b->clutch_input, 0) << t;
        ASSERT_EQ(b->front_brake_input, 1);
        revs |= b->throttle_input > 0;
      }
      if (first_clutch < 0 && b->clutch_input > 0)
        first_clutch = t;
      if (full_clutch < 0 && b->clutch_input >= 1)
        full_clutch = t;
    }
    EXPECT_TRUE(revs) << "the throttle blips on the grid";
    float after = (first_clutch - race_state.start_tick) / 128.0f;
    EXPECT_GE(after, 0.2f) << seed;
    EXPECT_LE(after, 0.4f + 1.0f / 128) << seed;
    EXPECT_NEAR((full_clutch - first_clutch) / 128.0f, 0.25f, 2.0f / 128) << seed;
  }
}

TEST_F(Robot, AStuckRobotRecoversThenWalksThenMovesItsTarget) {
  race_state.start_tick = 0;
  const int base = 2000;
  straight_line(50, 2, 80); // beyond reach: the target never advances
  b->robot_last_advance = base;
  b->robot_target = 0;
  for (int t = base; t <= base + 3 * 128; t++)
    think_at(t);
  EXPECT_EQ(b->robot_recovery, 0);
  think_at(base + 3 * 128 + 1);
  EXPECT_EQ(b->robot_recovery, 3);
  think_at(base + 19 * 128);
  EXPECT_NE(b->dab_input, 0);
  EXPECT_GT(b->clutch_input, 0) << "still riding back, not walking";
  think_at(base + 19 * 128 + 1);
  EXPECT_EQ(b->clutch_input, 0) << "walking the bike";
  EXPECT_EQ(b->throttle_input, 0);
  EXPECT_EQ(b->dab_input, 1);
  EXPECT_EQ(b->robot_target, 0);
  int jump = base + 40 * 128 + 1;
  think_at(jump);
  EXPECT_EQ(b->robot_last_advance, jump);
  EXPECT_EQ(b->robot_target, jump % 50);
  EXPECT_EQ(b->robot_recovery, 3);
}

// Riding back to its line, a robot slows for a slow bike just ahead as it
// does when it drives, instead of riding into it at the recovery's pace; a
// bike it is already caught in gives no reason to brake, which would only
// hold that one back.
TEST_F(Robot, ARecoveringRobotSlowsForTheBikeAhead) {
  race_state.start_tick = 0;
  const int now = 10 * 128;
  struct {
    float ahead; // ft to the other bike, 0 none
    bool brakes;
  } cases[] = {{0, false}, {10, true}, {2, false}};
  for (auto k : cases) {
    if (k.ahead > 0) {
      bike_record *o = add_bike(1, RIDER_ROBOT, F[0], F[2] - k.ahead);
      set_bike_velocity(o, 0, -3);
    }
    straight_line(60, 8, 40);
    b->robot_target = 0;
    b->robot_recovery = 3;
    b->robot_last_advance = now - 128;
    b->rear_contact.depth = 0.1f;
    b->gear = 2;
    set_bike_velocity(b, 0, -12);
    think_at(now);
    EXPECT_EQ(b->robot_recovery, 3) << k.ahead;
    EXPECT_EQ(b->throttle_input > 0, !k.brakes) << k.ahead;
    EXPECT_EQ(b->front_brake_input, k.brakes ? 1 : 0) << k.ahead;
  }
}

// Turns the whole bike about the frame's position by `angle` about world z
// (a roll, the bike facing -z).
void roll_bike(bike_record *b, float angle) {
  dMatrix3 turn, rot;
  dRFromAxisAndAngle(turn, 0, 0, 1, angle);
  const dReal *c = dBodyGetPosition(b->bodies[BODY_FRAME]);
  dReal cx = c[0], cy = c[1], cz = c[2];
  for (dBodyID body : b->bodies) {
    const dReal *p = dBodyGetPosition(body);
    dReal d[3] = {p[0] - cx, p[1] - cy, p[2] - cz};
    dBodySetPosition(body, cx + turn[0] * d[0] + turn[1] * d[1] + turn[2] * d[2],
                     cy + turn[4] * d[0] + turn[5] * d[1] + turn[6] * d[2],
                     cz + turn[8] * d[0] + turn[9] * d[1] + turn[10] * d[2]);
    dMultiply0_333(rot, turn, dBodyGetRotation(body));
    dBodySetRotation(body, rot);
    dBodySetLinearVel(body, 0, 0, 0);
    dBodySetAngularVel(body, 0, 0, 0);
  }
}

// Turns the whole bike, moving as it is, about the frame's position by
// `angle` about world y.
void yaw_moving_bike(bike_record *b, float angle) {
  dMatrix3 turn, rot;
  dRFromAxisAndAngle(turn, 0, 1, 0, angle);
  const dReal *c = dBodyGetPosition(b->bodies[BODY_FRAME]);
  dReal cx = c[0], cy = c[1], cz = c[2];
  auto turned = [&](const dReal *v, dReal out[3]) {
    for (int i = 0; i < 3; i++)
      out[i] = turn[4 * i] * v[0] + turn[4 * i + 1] * v[1] + turn[4 * i + 2] * v[2];
  };
  for (dBodyID body : b->bodies) {
    const dReal *p = dBodyGetPosition(body);
    dReal d[3] = {p[0] - cx, p[1] - cy, p[2] - cz}, q[3], v[3], w[3];
    turned(d, q);
    turned(dBodyGetLinearVel(body), v);
    turned(dBodyGetAngularVel(body), w);
    dBodySetPosition(body, cx + q[0], cy + q[1], cz + q[2]);
    dMultiply0_333(rot, turn, dBodyGetRotation(body));
    dBodySetRotation(body, rot);
    dBodySetLinearVel(body, v[0], v[1], v[2]);
    dBodySetAngularVel(body, w[0], w[1], w[2]);
  }
}

// A robot whose bike lies on its side puts a foot down, lifts it and rides
// on; lying there a second without coming up, or two seconds in all, it has
// come off.
TEST_F(Robot, ARobotLyingOnItsSideStandsTheBikeUpBeforeRidingOn) {
  race_state.start_tick = 0;
  for (float side : {1.0f, -1.0f}) {
    race_state.current_tick = 2000;
    ride_place(r, 0); // a fresh bike, no robot yet
    b->robot_personality = 1;
    straight_line(60, 8, 10);
    b->robot_target = 1;
    b->robot_last_advance = race_state.current_tick;
    roll_bike(b, side * 1.55f);
    int t = 0;
    float least = 10;
    for (; t < 3 * 128 && b->crash_timer == 0; t++) {
      ticks(1);
      least = std::min(least, std::fabs(body_roll_angle(b->bodies[BODY_FRAME])));
    }
    EXPECT_EQ(b->crash_timer, 0) << side;
    EXPECT_LT(least, 0.2f) << side << ": upright";
    EXPECT_GT(b->robot_target, 3) << side << ": rides on";
  }
  // The rule alone, the bike lying still or coming up (the frame's roll rate
  // about its backward axis, positive when the roll grows). A bike lifted in
  // pushes (the rate dropping to `dip` every other eighth of a second) is
  // coming up all the same.
  struct {
    float side, roll_rate, dip;
    int crash_after;
  } cases[] = {{1, 0, 0, 128},        {-1, 0, 0, 128},      {1, 0.1f, 0.1f, 128},
               {1, -0.3f, -0.3f, 256}, {-1, 0.3f, 0.3f, 256}, {1, -0.6f, -0.1f, 256},
               {-1, 0.6f, 0.1f, 256},  {1, -0.25f, 0.1f, 128}};
  for (auto c : cases) {
    ride_place(r, 0);
    b->robot_personality = 1;
    straight_line(60, 8, 10);
    b->robot_target = 1;
    roll_bike(b, c.side * 1.55f);
    const dReal *m = dBodyGetRotation(b->bodies[BODY_FRAME]);
    int t = 0;
    for (; t < 3 * 128 && b->crash_timer == 0; t++) {
      float rate = (t / 16) % 2 ? c.dip : c.roll_rate;
      dBodySetAngularVel(b->bodies[BODY_FRAME], rate * m[2], rate * m[6], rate * m[10]);
      b->robot_last_advance = 5000 + t;
      think_at(5000 + t);
    }
    EXPECT_NEAR(t, c.crash_after, 2) << c.side << " " << c.roll_rate << " " << c.dip;
  }
}

// Off the gate a robot with a bike alongside holds the line it left on: a
// bike knocked off its heading comes back to its column of the grid. Alone,
// the rider lets the bike run where it points.
TEST_F(Robot, ALaunchingRobotWithABikeAlongsideHoldsItsColumn) {
  for (bool neighbour : {false, true}) {
    race_state.current_tick = 0;
    race_state.start_tick = 6 * 128;
    autopilot_seed(3);
    ride_place(r, 0);
    body_vector(F, dBodyGetPosition(b->bodies[BODY_FRAME]));
    b->robot_personality = 1;
    straight_line(400, 2, 62);
    if (neighbour) {
      bike_record *o = add_bike(1, RIDER_ROBOT, F[0] + 3.3f, F[2]);
      o->robot_personality = 1;
    }
    bool kicked = false;
    while (race_state.current_tick < race_state.start_tick + 2 * 128 + 32) {
      ticks(1);
      if (!kicked && bike_speed(b) > 5) {
        kicked = true; // turned a few degrees, as by a rut
        yaw_moving_bike(b, 0.07f);
      }
    }
    ASSERT_TRUE(kicked);
    float aside = std::fabs(frame_at(b, 0) - F[0]);
    EXPECT_GT(F[2] - frame_at(b, 2), 35) << neighbour << ": under way";
    if (neighbour)
      EXPECT_LT(aside, 1.5f) << "held toward its column (the next is 3.3 ft off)";
    else
      EXPECT_GT(aside, 2) << "let run";
  }
}

TEST_F(Robot, WithoutALineTheRobotStandsWithItsBrakesOn) {
  race_state.start_tick = 0;
  think_at(3000);
  EXPECT_EQ(b->front_brake_input, 1);
  EXPECT_EQ(b->rear_brake_input, 1);
  EXPECT_EQ(b->throttle_input, 0);
  EXPECT_EQ(b->dab_input, 1);
  // Any name outside the table is the first robot.
  autopilot_set_personality(b, "Plover");
  EXPECT_EQ(b->robot_personality, 1);
  autopilot_set_personality(b, "wren");
  EXPECT_EQ(b->robot_personality, 3);
}

TEST_F(Robot, BelowWalkingPaceTheRobotDoesNotLeanIntoTheTurn) {
  race_state.start_tick = 0;
  // A line bending hard to the right ahead.
  b->robot_line.count = 0;
  for (int k = 0; k < 12; k++) {
    float a = 0.15f * k;
    line_point p = {F[0] + 30 * (1 - std::cos(a)), F[1], F[2] - 30 * std::sin(a), 20, 0};
    dyn_array_append(&b->robot_line, &p);
  }
  struct {
    float speed;
    bool steers;
  } cases[] = {{5, false}, {7.4f, false}, {12, true}};
  for (auto c : cases) {
    set_bike_velocity(b, 0, -c.speed);
    b->front_contact.depth = 0.1f;
    b->rear_contact.depth = 0.1f;
    memset(b->front_contact.point_velocity, 0, sizeof b->front_contact.point_velocity);
    b->robot_target = 2;
    b->robot_last_advance = race_state.current_tick = 5000;
    drive();
    if (c.steers)
      EXPECT_GT(std::fabs(b->steer_input), 0.5f) << c.speed;
    else
      EXPECT_LT(std::fabs(b->steer_input), 0.05f) << c.speed;
  }
}

// Points on a circle of radius 50 about (cx, cz), every 10 degrees.
std::vector<line_point> ring_arc(float cx, float cz, float from, int count) {
  std::vector<line_point> out;
  for (int k = 0; k < count; k++) {
    float a = (from + 10.0f * k) * 3.14159265f / 180;
    out.push_back({cx + 50 * std::cos(a), 0, cz + 50 * std::sin(a), 30, 0});
  }
  return out;
}

void store_line(racing_line &l, const std::vector<line_point> &pts, int64_t runs, int64_t mean) {
  l.points = (line_point *)xmalloc(sizeof(line_point) * pts.size());
  memcpy(l.points, pts.data(), sizeof(line_point) * pts.size());
  l.count = (int)pts.size();
  l.runs = runs;
  l.sum = l.sum2 = runs * mean;
  l.time = l.time2 = 500;
  l.id = ++loaded_track.line_counter;
}

// Section 0: two identical arcs, one run once (only plan type 2 and a tern's
// five-run rule tell them apart), one run five times; section 1: a whole
// circle that closes on itself; all round a centre 50 ft beyond
// the frame's position f.
void two_arcs_then_a_circle(const float *f, racing_line **s0, racing_line **s1) {
  loaded_track.first_lap_timed = loaded_track.normal_lap_timed = 1;
  line_store_make();
  float cx = f[0], cz = f[2] + 50;
  *s0 = line_store_section(0), *s1 = line_store_section(1);
  store_line((*s0)[0], ring_arc(cx, cz, -120, 13), 1, 100);
  store_line((*s0)[1], ring_arc(cx, cz, -120, 13), 5, 300);
  store_line((*s1)[0], ring_arc(cx, cz, 0, 37), 5, 10);
}

TEST_F(Robot, APloverFarAheadSwitchesToItsSecondPlanType) {
  racing_line *s0, *s1;
  two_arcs_then_a_circle(F, &s0, &s1);
  bike_record *second = add_bike(1, RIDER_ROBOT, F[0] + 50, F[2]);
  race_state.live_order[0] = {0, 1, 0};
  race_state.live_order[1] = {1, 1, 0};
  race_state.live_order_count = 2;
  race_state.start_tick = 0;
  struct {
    int second_tick;
    int slot;
  } cases[] = {{1000 + 10 * 128, 0}, {1000 + 10 * 128 + 2, 1}};
  for (auto c : cases) {
    b->gate_ticks.count = second->gate_ticks.count = 0;
    bike_set_gate_tick(b, 0, 1000);
    bike_set_gate_tick(second, 0, c.second_tick);
    second->gates_crossed = 1;
    b->robot_personality = 2; // plover: type 2, type 1 when over 10 s ahead
    b->robot_line.count = 0;
    b->robot_target = b->robot_next_section = 0;
    for (int i = 0; i < LINES_PER_SECTION; i++)
      s0[i].last_picked = s1[i].last_picked = -100000;
    b->robot_last_advance = 3000;
    think_at(3000);
    EXPECT_EQ(b->picked_lines[0], s0[c.slot].id) << c.second_tick;
    EXPECT_EQ(b->robot_next_section, 1);
    EXPECT_GE(b->robot_line.count, 13);
  }
}

TEST_F(Robot, ALinePickedInAnEarlierRaceKeepsItsScore) {
  racing_line *s0, *s1;
  two_arcs_then_a_circle(F, &s0, &s1);
  race_state.start_tick = 0;
  struct {
    int last_picked, slot;
  } cases[] = {{2900, 0}, {40000, 1}}; // a second ago; at tick 40000 of the race before
  for (auto c : cases) {
    s0[0].last_picked = s1[0].last_picked = 0;
    s0[1].last_picked = c.last_picked;
    b->robot_line.count = 0;
    b->robot_target = b->robot_next_section = 0;
    b->robot_last_advance = 3000;
    think_at(3000);
    EXPECT_EQ(b->picked_lines[0], s0[c.slot].id) << c.last_picked;
  }
}

} // namespace
