// The drawn rider's pose: the limb solver, the arms and legs on a real bike
// at rest and riding, the bone frames and the head's look.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "render/rider_pose.h"
#include "sim/bike.h"
#include "sim/bike_info.h"
#include "sim/bike_step.h"
#include "sim/rider_view.h"
#include "tools/ride/ride.h"

static float dist(const float *a, const float *b) {
  float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

static bool finite3(const float *v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

TEST(TwoBoneIk, KeepsBoneLengthsBendsTowardTheHintAndStaysFinite) {
  struct ik_case {
    const char *what;
    float root[3], a, target[3], b, hint[3];
    bool in_reach;
  };
  const ik_case cases[] = {
      {"within reach", {0, 0, 0}, 1, {1.5f, 0, 0}, 1, {0.75f, 1, 0}, true},
      {"uneven bones", {1, 2, 3}, 0.9f, {1, 2, 4.5f}, 1.15f, {1, 1, 4}, true},
      {"beyond reach", {0, 0, 0}, 1, {5, 0, 0}, 1, {0, 0, 1}, false},
      {"target on the root", {0, 0, 0}, 1, {0, 0, 0}, 1, {0, 1, 0}, false},
      {"closer than |a - b|", {0, 0, 0}, 2, {0.5f, 0, 0}, 1, {0, 1, 0}, false},
      {"hint on the line", {0, 0, 0}, 1, {1, 0, 0}, 1, {3, 0, 0}, true},
      {"hint on the root", {0, 0, 0}, 1, {1, 0, 0}, 1, {0, 0, 0}, true},
  };
  for (const ik_case &c : cases) {
    SCOPED_TRACE(c.what);
    float j[3];
    solve_two_bone_ik(c.root, c.a, c.target, c.b, c.hint, j);
    ASSERT_TRUE(finite3(j));
    EXPECT_NEAR(dist(j, c.root), c.a, 1e-4f);
    if (c.in_reach) {
      EXPECT_NEAR(dist(j, c.target), c.b, 1e-4f);
    }
  }
  // Within reach the joint lies on the hint's side of the root-target line.
  float j[3];
  const float root[3] = {0, 0, 0}, target[3] = {1.5f, 0, 0};
  const float up[3] = {0.75f, 1, 0}, down[3] = {0.75f, -1, 0};
  solve_two_bone_ik(root, 1, target, 1, up, j);
  EXPECT_GT(j[1], 0.5f);
  solve_two_bone_ik(root, 1, target, 1, down, j);
  EXPECT_LT(j[1], -0.5f);
  // Beyond 0.95 of the reach it points at the target, bent at that reach.
  const float far[3] = {0, 0, -10}, side[3] = {1, 0, -1};
  float end[3];
  solve_two_bone_ik(root, 1, far, 1, side, j);
  float n[3] = {0, 0, -1}, x = j[0] * n[0] + j[1] * n[1] + j[2] * n[2];
  EXPECT_NEAR(x, 0.95f, 1e-4f); // x = D/2 for equal bones at D = 1.9
  for (int k = 0; k < 3; k++)
    end[k] = 1.9f * n[k];
  EXPECT_NEAR(dist(j, end), 1, 1e-4f);
}

// The bone frames' rows are orthonormal and right-handed.
static void expect_proper_rotation(const float *R, int bone) {
  SCOPED_TRACE(bone);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      float d = R[3 * i] * R[3 * j] + R[3 * i + 1] * R[3 * j + 1] + R[3 * i + 2] * R[3 * j + 2];
      EXPECT_NEAR(d, i == j ? 1 : 0, 1e-4f);
    }
  float det = R[0] * (R[4] * R[8] - R[5] * R[7]) - R[1] * (R[3] * R[8] - R[5] * R[6]) +
              R[2] * (R[3] * R[7] - R[4] * R[6]);
  EXPECT_NEAR(det, 1, 1e-4f);
}

struct pose {
  rider_pose_input in;
  float elbows[2][3], shoulders[2][3], knees[2][3], hips[2][3];
  rider_bones bones;
};

static void pose_of(const bike_record *bike, pose *p) {
  memset(p, 0, sizeof *p);
  rider_view view;
  rider_view_fill(bike, &view);
  rider_pose_input_of(&view, &p->in);
  rider_arm_pose(&p->in, p->elbows, p->shoulders, &p->bones);
  rider_leg_pose(&p->in, p->knees, p->hips, &p->bones);
}

static bool within_reach(const float *root, const float *target, float a, float b) {
  float d = dist(root, target);
  return d <= 0.95f * (a + b) && d >= fabsf(a - b);
}

// Every limb of a pose within reach ends where it must; 0 when out of reach.
static bool check_pose(const pose &p) {
  const bike_rider_figure *f = &p.in.info->rider_figure;
  float grips[2][3];
  body_transform_point(&p.in.fork_upper, f->left_grip, grips[0]);
  body_transform_point(&p.in.fork_upper, f->right_grip, grips[1]);
  for (int s = 0; s < 2; s++)
    if (!within_reach(p.shoulders[s], grips[s], f->upper_arm, f->forearm) ||
        !within_reach(p.hips[s], p.in.feet[s], f->thigh, f->shin)) {
      return false;
    }
  for (int s = 0; s < 2; s++) {
    SCOPED_TRACE(s ? "right" : "left");
    // The left arm's x axis points inward, the right arm's outward.
    const float *X = p.bones.rotations + 9 * s;
    float sign = s ? 1.0f : -1.0f, hand[3], foot[3];
    for (int k = 0; k < 3; k++)
      hand[k] = p.elbows[s][k] + sign * f->forearm * X[k];
    EXPECT_LT(dist(hand, grips[s]), 0.01f);
    const float *Y = p.bones.rotations + 9 * (4 + s) + 3;
    for (int k = 0; k < 3; k++)
      foot[k] = p.knees[s][k] - f->shin * Y[k];
    EXPECT_LT(dist(foot, p.in.feet[s]), 0.01f);
  }
  for (int b = 0; b < RIDER_BONES; b++)
    expect_proper_rotation(p.bones.rotations + 9 * b, b);
  return true;
}

struct RiderPose : ::testing::Test {
  ride *r = nullptr;
  void SetUp() override {
    r = ride_start("crf450(2011)");
    ASSERT_NE(r, nullptr);
  }
  void TearDown() override { ride_end(r); }
};

// The bike as built, feet on the pegs (standing still for long puts a foot
// down beyond the leg's reach).
TEST_F(RiderPose, AtRestLimbsReachGripsAndPegsAndMirror) {
  pose p;
  pose_of(r->bike, &p);
  ASSERT_TRUE(check_pose(p));
  // In the rider's own coordinates the right side mirrors the left: exactly
  // for the legs, nearly for the arms (the throttle hand's elbow drops less).
  auto local = [&](const float *w, float *out) {
    const float *R = p.in.rider.rotation, *o = p.in.rider.position;
    float d[3] = {w[0] - o[0], w[1] - o[1], w[2] - o[2]};
    for (int j = 0; j < 3; j++)
      out[j] = R[j] * d[0] + R[3 + j] * d[1] + R[6 + j] * d[2];
  };
  float l[3], rr[3];
  local(p.knees[0], l);
  local(p.knees[1], rr);
  EXPECT_NEAR(l[0], -rr[0], 2e-3f);
  EXPECT_NEAR(l[1], rr[1], 2e-3f);
  EXPECT_NEAR(l[2], rr[2], 2e-3f);
  local(p.elbows[0], l);
  local(p.elbows[1], rr);
  EXPECT_NEAR(l[0], -rr[0], 0.15f);
  EXPECT_NEAR(l[1], rr[1], 0.15f);
  EXPECT_NEAR(l[2], rr[2], 0.15f);
}

TEST_F(RiderPose, RidingPosesReachGripsAndFeet) {
  bike_command c = ride_idle_command();
  int checked = 0;
  for (int t = 0; t < 40 * 64 && checked < 20; t++) {
    c.throttle = t % 256 < 160 ? 0.8f : 0;
    c.front_brake = t % 256 < 160 ? 0 : 0.5f;
    c.steer = 0.3f * sinf(t * 0.02f);
    ride_tick(r, &c);
    if (t % 64 != 63)
      continue;
    pose p;
    pose_of(r->bike, &p);
    if (check_pose(p))
      checked++;
  }
  EXPECT_EQ(checked, 20);
  EXPECT_GT(ride_forward_speed(r), 5);
}

// A rider body at the origin with the body axes on the world's.
static rider_pose_input still_rider(float vx, float vz) {
  rider_pose_input in;
  memset(&in, 0, sizeof in);
  in.info = bike_info_find("crf450(2011)");
  float I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  memcpy(in.rider.rotation, I, sizeof I);
  in.rider_velocity[0] = vx;
  in.rider_velocity[2] = vz;
  return in;
}

TEST(RiderHead, LooksAlongTheBikeAtRestAndAlongTravelWhenFast) {
  struct head_case {
    const char *what;
    float vx, vz, look_x, look_z;
  };
  const head_case cases[] = {
      {"at rest", 0, 0, 0, -1},
      {"60 ft/s sideways", 60, 0, 1, 0},
      {"60 ft/s backwards", 0, 60, 0, -1},
  };
  for (const head_case &c : cases) {
    SCOPED_TRACE(c.what);
    rider_pose_input in = still_rider(c.vx, c.vz);
    ASSERT_NE(in.info, nullptr);
    float pos[3], R[9];
    rider_head_pose(&in, pos, R);
    EXPECT_NEAR(dist(pos, in.info->rider_figure.neck), 0, 1e-6f);
    expect_proper_rotation(R, 9);
    float look[2] = {-R[2], -R[8]}, l = sqrtf(look[0] * look[0] + look[1] * look[1]);
    ASSERT_GT(l, 0.1f);
    EXPECT_GT((look[0] * c.look_x + look[1] * c.look_z) / l, cosf(30 * 3.14159265f / 180));
  }
}
