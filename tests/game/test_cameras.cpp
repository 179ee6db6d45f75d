// Camera modes: the mode rules and Tab, the chase, orbit, free and keyframe
// cameras, the rotation matrices and the mean ground height.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/message_ring.h"
#include "core/settings.h"
#include "game/cameras.h"
#include "render/camera_matrix.h"
#include "sim/bike.h"
#include "sim/bike_collisions.h"
#include "sim/physics_world.h"
#include "sim/race_state.h"
#include "tools/ride/ride.h"
#include "track/loaded_track.h"
#include "track/terrain.h"

namespace {

const float PI = (float)M_PI;

// Column c of a row-major rotation.
std::vector<float> column(const float m[9], int c) { return {m[c], m[3 + c], m[6 + c]}; }

void expect_near(const std::vector<float> &a, const std::vector<float> &b, float tolerance = 1e-5f) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t k = 0; k < a.size(); k++)
    EXPECT_NEAR(a[k], b[k], tolerance) << "element " << k;
}

TEST(CameraMatrix, YawAndPitchLookWhereTheyShould) {
  struct c {
    float pitch, yaw;
    std::vector<float> look, right;
  } cases[] = {
      {0, 0, {0, 0, 1}, {-1, 0, 0}},
      {0, PI / 2, {1, 0, 0}, {0, 0, 1}},
      {PI / 2, 0, {0, 1, 0}, {-1, 0, 0}},
      {-PI / 4, PI, {0, -0.70710678f, -0.70710678f}, {1, 0, 0}},
  };
  for (const c &k : cases) {
    SCOPED_TRACE(testing::Message() << k.pitch << " " << k.yaw);
    float m[9];
    camera_matrix_from_yaw_pitch(m, k.pitch, k.yaw);
    std::vector<float> back = column(m, 2);
    expect_near({-back[0], -back[1], -back[2]}, k.look);
    expect_near(column(m, 0), k.right);
  }
}

TEST(CameraMatrix, QuaternionMatchesThePhysicsLibrary) {
  const float quaternions[][4] = {{1, 0, 0, 0}, {0.70710678f, 0, 0.70710678f, 0}, {0.5f, 0.5f, -0.5f, 0.5f},
                                  {0.9f, 0.1f, 0.3f, -0.3f}};
  for (const auto &q : quaternions) {
    float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    dQuaternion dq = {q[0] / n, q[1] / n, q[2] / n, q[3] / n};
    dMatrix3 r;
    dRfromQ(r, dq);
    float m[9];
    camera_matrix_from_quaternion(m, (float)dq[0], (float)dq[1], (float)dq[2], (float)dq[3]);
    for (int row = 0; row < 3; row++)
      for (int col = 0; col < 3; col++)
        EXPECT_NEAR(m[row * 3 + col], r[row * 4 + col], 1e-6);
  }
}

// One bike on the ride harness's flat ground, in rider slot 0.
struct Cameras : ::testing::Test {
  ride *r = nullptr;
  void SetUp() override {
    settings_reset();
    camera_state_reset();
    camera_options = {};
    r = ride_start("crf450(2011)");
    ASSERT_NE(r, nullptr);
    rider_slots.viewed = 0;
    loaded_track.track_name = name;
  }
  void TearDown() override {
    loaded_track.track_name = nullptr;
    ride_end(r);
  }
  char name[5] = "flat";
  dBodyID frame() { return r->bike->bodies[BODY_FRAME]; }
  void tab() {
    camera_tab();
    camera_choose_mode();
  }
};

TEST_F(Cameras, ModeRulesAndTab) {
  camera_choose_mode();
  EXPECT_EQ(camera_state.mode, CAMERA_FIRST_PERSON);
  // One's own bike: first person, chase, and the free mode replaced at once.
  tab();
  EXPECT_EQ(camera_state.mode, CAMERA_CHASE);
  tab();
  EXPECT_EQ(camera_state.mode, CAMERA_FIRST_PERSON);
  camera_options.editor = 1;
  tab();
  EXPECT_EQ(camera_state.mode, CAMERA_EDITOR);
  tab();
  EXPECT_EQ(camera_state.mode, CAMERA_CHASE);

  // Another rider can be watched from the free camera; an empty slot only so.
  rider_slots.slot[0].kind = RIDER_ROBOT;
  tab();
  EXPECT_EQ(camera_state.mode, CAMERA_FREE);
  rider_slots.viewed = 7;
  camera_state.mode = CAMERA_CHASE;
  camera_choose_mode();
  EXPECT_EQ(camera_state.mode, CAMERA_FREE);

  // No track: the title whatever the mode; a load brings first person back.
  rider_slots.viewed = 0;
  rider_slots.slot[0].kind = RIDER_LOCAL_HUMAN;
  loaded_track.track_name = nullptr;
  camera_choose_mode();
  EXPECT_EQ(camera_state.mode, CAMERA_TITLE);
  tab();
  EXPECT_EQ(camera_state.mode, CAMERA_TITLE);
  loaded_track.track_name = name;
  camera_choose_mode();
  EXPECT_EQ(camera_state.mode, CAMERA_FIRST_PERSON);
}

TEST_F(Cameras, LeavingTheEditorLiftsBuriedBikes) {
  ride_place(r, 0);
  float rest = (float)dBodyGetPosition(frame())[1];
  bike_move(r->bike, 0, -1.5f, 0); // the editor raised the ground under it
  ASSERT_NE(bike_collide_terrain(r->bike), 0);
  dJointGroupEmpty(physics_contact_group());
  camera_state.mode = CAMERA_EDITOR;
  camera_tab();
  EXPECT_EQ(camera_state.mode, CAMERA_CHASE);
  // Back up to where the tyres touch, within one step, and clear 0.125 ft higher.
  EXPECT_NEAR(dBodyGetPosition(frame())[1], rest, 0.25);
  bike_move(r->bike, 0, 0.125f, 0);
  EXPECT_EQ(bike_collide_terrain(r->bike), 0);
  dJointGroupEmpty(physics_contact_group());
}

TEST_F(Cameras, ChaseSwingsFromHeadingToTravelBetween10And30) {
  // Facing -z, moving along +x.
  struct c {
    float speed;
    float dir_x, dir_z; // the direction the camera sits ahead of (unnormalised)
  } cases[] = {{5, 0, -1}, {20, 10, -0.5f}, {40, 1, 0}};
  for (const c &k : cases) {
    SCOPED_TRACE(k.speed);
    dBodySetLinearVel(frame(), k.speed, 0, 0);
    float eye[3], rot[9];
    chase_camera_view(r->bike, 1, eye, rot);
    const dReal *p = dBodyGetPosition(frame());
    float l = std::hypot(k.dir_x, k.dir_z), D = (float)setting_third_person_distance.value;
    const float *cp = camera_state.chase_point;
    EXPECT_NEAR(eye[0], p[0] + cp[0] - D * k.dir_x / l, 1e-3);
    EXPECT_NEAR(eye[2], p[2] + cp[2] - D * k.dir_z / l, 1e-3);
    // Looking at the chase point, level right axis.
    EXPECT_NEAR(rot[3], 0, 1e-6);
  }
}

TEST_F(Cameras, ChaseEyeFloorAndABikeOnItsNose) {
  setting_third_person_height.value = 0;
  float eye[3], rot[9];
  chase_camera_view(r->bike, 1, eye, rot);
  EXPECT_FLOAT_EQ(eye[1], CAMERA_CHASE_CLEARANCE); // flat ground at 0

  float before[3];
  setting_third_person_height.value = 5;
  chase_camera_view(r->bike, 1, before, rot);
  bike_rotate(r->bike, 1, 0, 0, PI / 2); // standing on its nose, still
  dBodySetLinearVel(frame(), 0, 0, 0);
  chase_camera_view(r->bike, 1, eye, rot);
  for (float v : rot)
    EXPECT_TRUE(std::isfinite(v));
  const dReal *p = dBodyGetPosition(frame());
  // The camera stays on the side it was on.
  EXPECT_GT(eye[2] - p[2], 5);
  EXPECT_TRUE(std::isfinite(eye[0]) && std::isfinite(eye[1]));
}

TEST_F(Cameras, OrbitAndFreeSteering) {
  rider_slots.slot[0].kind = RIDER_ROBOT;
  camera_state.mode = CAMERA_CHASE;
  camera_steering in = {};
  in.throttle = 1;
  in.steer = 1;
  for (int t = 0; t < 1024; t++)
    camera_steer(&in, 0);
  EXPECT_FLOAT_EQ(camera_state.orbit_distance, CAMERA_ORBIT_MIN_DISTANCE);
  EXPECT_NEAR(camera_state.orbit_yaw, 0, 1e-3); // 1024 steps of 2 pi / 1024, wrapped
  EXPECT_LE(std::fabs(camera_state.orbit_yaw), PI);

  // The orbit camera goes round the other rider.
  float eye[3], rot[9];
  camera_state.orbit_yaw = PI / 2;
  camera_state.orbit_distance = 10;
  chase_camera_view(r->bike, 0, eye, rot);
  EXPECT_NEAR(eye[0] - dBodyGetPosition(frame())[0], 10, 1e-3);

  // Flying the free camera down into the ground stops 2 ft over it.
  camera_state.mode = CAMERA_FREE;
  camera_state.free_eye[0] = 100, camera_state.free_eye[1] = 20, camera_state.free_eye[2] = 100;
  camera_state.free_pitch = -PI / 2;
  in = {};
  in.throttle = 1;
  for (int t = 0; t < 5 * 128; t++)
    camera_steer(&in, 0);
  EXPECT_FLOAT_EQ(camera_state.free_eye[1], CAMERA_FREE_CLEARANCE);
  EXPECT_GE(camera_state.free_pitch, -PI / 2);
  EXPECT_LE(camera_state.free_speed, 100);

  // One's own bike: no steering at all.
  rider_slots.slot[0].kind = RIDER_LOCAL_HUMAN;
  float speed = camera_state.free_speed;
  camera_steer(&in, 0);
  EXPECT_EQ(camera_state.free_speed, speed);
}

TEST_F(Cameras, FollowingFreeCameraTurnsTowardTheBikeAlsoPaused) {
  rider_slots.slot[0].kind = RIDER_ROBOT;
  camera_state.mode = CAMERA_FREE;
  const dReal *p = dBodyGetPosition(frame());
  camera_state.free_eye[0] = (float)p[0] - 50, camera_state.free_eye[1] = (float)p[1];
  camera_state.free_eye[2] = (float)p[2];
  camera_state.free_yaw = 0; // looking along +z, the bike is along +x
  camera_steering in = {};
  in.dab = 1;
  for (int paused : {0, 1}) {
    camera_state.free_yaw = 0, camera_state.free_yaw_rate = 0;
    for (int t = 0; t < 8 * 128; t++)
      camera_steer(&in, paused);
    EXPECT_NEAR(camera_state.free_yaw, PI / 2, 0.01) << paused;
  }
}

TEST(KeyframeCamera, HalfwayAndClampedOutside) {
  camera_state_reset();
  float s = std::sqrt(0.5f);
  camera_state.keyframes[0] = {{0, 0, 0}, {0, 0, 0, 1}, 60, 100};
  camera_state.keyframes[1] = {{10, 20, 30}, {0, s, 0, s}, 90, 200};
  camera_state.keyframe_count = 2;
  struct c {
    int tick;
    std::vector<float> eye;
    float fov, angle; // about +y, before the half turn
  } cases[] = {{150, {5, 10, 15}, 75, PI / 4}, {0, {0, 0, 0}, 60, 0}, {100, {0, 0, 0}, 60, 0},
               {200, {10, 20, 30}, 90, PI / 2}, {5000, {10, 20, 30}, 90, PI / 2}};
  for (const c &k : cases) {
    SCOPED_TRACE(k.tick);
    float eye[3], rot[9], fov;
    keyframe_camera_view(k.tick, eye, rot, &fov);
    expect_near({eye[0], eye[1], eye[2]}, k.eye);
    EXPECT_FLOAT_EQ(fov, k.fov);
    float ca = std::cos(k.angle), sa = std::sin(k.angle);
    // The rotation about +y with its first and third rows negated.
    expect_near(std::vector<float>(rot, rot + 9), {-ca, 0, -sa, 0, 1, 0, sa, 0, -ca});
  }
  // A zero quaternion is no turn.
  camera_state.keyframes[0].orientation[3] = 0;
  float eye[3], rot[9], fov;
  keyframe_camera_view(0, eye, rot, &fov);
  expect_near(std::vector<float>(rot, rot + 9), {-1, 0, 0, 0, 1, 0, 0, 0, -1});
}

// Keyframes go in after those of their tick; a full list refuses with a line.
TEST(KeyframeCamera, InsertKeepsTickOrderAndRefusesWhenFull) {
  camera_state_reset();
  message_ring_clear();
  for (int tick : {200, 100, 300, 100}) {
    camera_keyframe k = {{(float)camera_state.keyframe_count}, {0, 0, 0, 1}, 60, tick};
    ASSERT_EQ(camera_keyframe_insert(&k), 1);
  }
  std::vector<std::pair<int, float>> order;
  for (int i = 0; i < camera_state.keyframe_count; i++)
    order.push_back({camera_state.keyframes[i].tick, camera_state.keyframes[i].position[0]});
  EXPECT_EQ(order, (std::vector<std::pair<int, float>>{{100, 1}, {100, 3}, {200, 0}, {300, 2}}));
  while (camera_state.keyframe_count < CAMERA_KEYFRAMES_MAX) {
    camera_keyframe k = {{0, 0, 0}, {0, 0, 0, 1}, 60, 50};
    ASSERT_EQ(camera_keyframe_insert(&k), 1);
  }
  camera_keyframe late = {{9, 9, 9}, {0, 0, 0, 1}, 60, 400};
  EXPECT_EQ(camera_keyframe_insert(&late), 0);
  EXPECT_EQ(camera_state.keyframe_count, CAMERA_KEYFRAMES_MAX);
  EXPECT_EQ(camera_state.keyframes[CAMERA_KEYFRAMES_MAX - 1].tick, 300);
  EXPECT_NE(std::string(message_ring_line(0)).find("Keyframe not added"), std::string::npos);
}

// A terrain record of n x n samples at spacing s with height h(x, z).
struct ground {
  std::unique_ptr<terrain> record{new terrain()};
  terrain &t = *record;
  std::vector<float> heights;
  ground(int n, float s, float (*h)(float, float)) {
    heights.resize((size_t)n * n);
    for (int j = 0; j < n; j++)
      for (int i = 0; i < n; i++)
        heights[(size_t)j * n + i] = h(i * s, j * s);
    t.heights = heights.data();
    t.samples = n;
    t.spacing = s;
    t.world_size = (n - 1) * s;
  }
};

TEST(AverageGroundHeight, FlatRampEdgesAndBadPoints) {
  ground flat(65, 2, [](float, float) { return 7.0f; });
  ground ramp(65, 2, [](float x, float) { return x; });
  EXPECT_FLOAT_EQ(average_ground_height(&flat.t, 64, 64, 10), 7);
  EXPECT_FLOAT_EQ(average_ground_height(&flat.t, 1e30f, -1e30f, 10), 7);
  // Symmetric weights on a ramp give the height at the point.
  EXPECT_NEAR(average_ground_height(&ramp.t, 64, 64, 10), 64, 1e-3);
  EXPECT_NEAR(average_ground_height(&ramp.t, 63, 41, 10), 63, 1e-3);
  // At the low edge the samples beyond it read the border: more weight on 0.
  float edge = average_ground_height(&ramp.t, 0, 64, 10);
  EXPECT_GE(edge, 0);
  EXPECT_LT(edge, 5);
  float high = average_ground_height(&ramp.t, 128, 64, 10);
  EXPECT_GT(high, 123);
  EXPECT_LE(high, 128);
  // No samples inside the circle: the first one's height.
  EXPECT_FLOAT_EQ(average_ground_height(&ramp.t, 64, 64, 0), 64);

  for (float bad : {NAN, INFINITY, -INFINITY, 3e38f}) {
    float v = average_ground_height(&ramp.t, bad, bad, 10);
    EXPECT_TRUE(v >= 0 && v <= 128) << bad << " gives " << v;
    v = average_ground_height(&ramp.t, 64, 64, bad);
    EXPECT_TRUE(v >= 0 && v <= 128) << bad << " gives " << v;
  }
  // A very fine grid is averaged over a bounded window, quickly.
  ground fine(65, 1e-6f, [](float, float) { return 3.0f; });
  auto start = std::chrono::steady_clock::now();
  EXPECT_FLOAT_EQ(average_ground_height(&fine.t, 0, 0, 10), 3);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

} // namespace
