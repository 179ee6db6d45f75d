/*
 * Checks the decisions taken before anything is drawn: which picture a flagger shows, how far
 * riders fade and in what order they come, how camera matrices are built and which riders are
 * culled. No window is opened. The rider tests work through shared globals: the fixture resets the
 * race state and the views, bike_at fills a slot, and the fade and order functions then read slots
 * and views together. The other tests pass their input as arguments, except that finite_camera
 * remembers its last good camera between calls and the culling test sets the global view tangents
 * first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "core/render_camera.h"
#include "core/settings.h"
#include "render/bike_draw.h"
#include "render/world_render.h"
#include "sim/bike.h"
#include "sim/race_state.h"
#include "sim/rider_view.h"
#include "track/loaded_track.h"

namespace {

TEST(Flaggers, StartFlaggerWaitsRaisesAndWalks) {
  // Duration 2: still until 6 s of race time, walking 6..8 s, gone after.
  struct row {
    // The walk starts one second after the 5 passed in, so the walked share is (t - 6) / 2, held
    // between 0 and 1: at 7.99 it is 1.99 / 2 = 0.995.
    float t;
    int picture;
    float walked;
  } rows[] = {{0, 0, 0},   {5.05f, 0, 0}, {5.2f, 1, 0}, {5.5f, 2, 0},  {5.99f, 2, 0},
              {6, 3, 0},   {7, 3, 0.5f},  {7.99f, 3, 0.995f}, {8, 4, 1}, {20, 4, 1}};
  for (const row &r : rows) {
    EXPECT_EQ(start_flagger_picture(r.t, 5, 2), r.picture) << r.t;
    EXPECT_NEAR(start_flagger_walked(r.t, 5, 2), r.walked, 1e-5) << r.t;
  }
  // A walk of no length is never 0/0.
  EXPECT_EQ(start_flagger_walked(6, 5, 0), 1);
  // With no length the walk jumps from 0 to 1 at 6 s, so the time before it must still give 0.
  EXPECT_EQ(start_flagger_walked(5.5f, 5, 0), 0);
}

TEST(Flaggers, FinishFlaggerFollowsTheLeadersLaps) {
  // Two gates on the first lap and three on a normal lap: the leader has k
  // laps done with 2 + 3 (k - 1) - 1 gates crossed.
  auto gates_for = [](int laps) { return laps == 0 ? 0 : 1 + 3 * (laps - 1); };
  // Indexed by laps done. With 3 as the halfway lap of five, three laps done show the halfway
  // picture, four the last lap, and five or more the chequered flag.
  const int five[] = {FINISH_NORMAL, FINISH_NORMAL, FINISH_NORMAL, FINISH_HALFWAY, FINISH_LAST_LAP,
                      FINISH_CHEQUERED, FINISH_CHEQUERED};
  for (int k = 0; k <= 6; k++)
    EXPECT_EQ(finish_flagger_picture(gates_for(k), 2, 3, 5, 3), five[k]) << "5 laps, " << k;
  // In a race of three laps the halfway lap 2 is also the moment the last lap starts, and the
  // last-lap picture wins.
  const int three[] = {FINISH_NORMAL, FINISH_NORMAL, FINISH_LAST_LAP, FINISH_CHEQUERED};
  for (int k = 0; k <= 3; k++)
    EXPECT_EQ(finish_flagger_picture(gates_for(k), 2, 3, 3, 2), three[k]) << "3 laps, " << k;
  // A lap sequence with no normal lap divides by nothing.
  EXPECT_EQ(finish_flagger_picture(4, 2, 0, 3, 2), FINISH_NORMAL);
}

TEST(Flaggers, RiderDownCheckpointFoldsAndBounds) {
  // The first two entries are the first lap and the other three repeat on each normal lap. Five
  // gates crossed fold to 2 + (5 - 2) % 3 = 2, which is checkpoint 1; seven fold to entry 4, where
  // 100003 stands for checkpoint 3.
  const int sequence[] = {0, 100003, 1, 2, 100003};
  struct row {
    int gates, checkpoint;
  } rows[] = {{0, 0}, {1, 3}, {2, 1}, {4, 3}, {5, 1}, {7, 3}, {-1, -1}};
  for (const row &r : rows)
    EXPECT_EQ(rider_down_checkpoint(r.gates, sequence, 2, 3, 4), r.checkpoint) << r.gates;
  // Checkpoint 3 does not exist on a track of three; no normal lap: nothing past the first.
  EXPECT_EQ(rider_down_checkpoint(1, sequence, 2, 3, 3), -1);
  // Without a normal lap the fold would be a remainder by zero, so anything beyond the first lap
  // gives -1.
  EXPECT_EQ(rider_down_checkpoint(2, sequence, 2, 0, 4), -1);
  // A negative entry must be refused too, as the result is used to pick a checkpoint.
  const int bad[] = {0, -5};
  EXPECT_EQ(rider_down_checkpoint(1, bad, 2, 0, 4), -1);
}

TEST(Fades, GhostDistanceAndStaleStates) {
  // The fade rises from 0 at half the distance g to 1 at g: for 7.5 and 10 it is (7.5 - 5) / 5 =
  // 0.5. A g of zero turns fading off instead of dividing by it.
  struct row {
    float d, g, fade;
  } rows[] = {{2, 10, 0}, {5, 10, 0}, {7.5f, 10, 0.5f}, {10, 10, 1}, {30, 10, 1}, {0, 0, 1}, {3, 0, 1}};
  for (const row &r : rows)
    EXPECT_FLOAT_EQ(ghost_fade(r.d, r.g), r.fade) << r.d << " " << r.g;
  // Ticks run at 128 a second, so 127 of them are just under the limit and 128 reach it.
  EXPECT_FALSE(remote_state_stale(1000, 1000 - 127)) << "0.99 s";
  EXPECT_TRUE(remote_state_stale(1000, 1000 - 128)) << "1.0 s";
}

// Riders are placed in the frame's views; their bikes only fill the slots.
struct Riders : ::testing::Test {
  void SetUp() override {
    race_state_reset();
    memset(&rider_views, 0, sizeof rider_views);
  }
  // The distance between riders comes from the view's frame position, so only z is set there. The
  // empty bike marks the slot as taken and belongs to the fixture, which frees it.
  bike_record *bike_at(int slot, rider_slot_kind kind, float z) {
    bike_record *b = (bike_record *)calloc(1, sizeof(bike_record));
    rider_views.view[slot].bodies[BODY_FRAME].position[2] = z;
    rider_slots.slot[slot].bike = b;
    rider_slots.slot[slot].kind = kind;
    return b;
  }
  void TearDown() override {
    // The pointer is cleared along with the free, since the slots are global and outlive the test.
    for (rider_slot &s : rider_slots.slot)
      free(s.bike), s.bike = nullptr;
    setting_hide_rider.current = 0;
  }
};

TEST_F(Riders, FadesOfflineAndOnline) {
  float fades[MAX_RIDER_SLOTS];
  bike_at(0, RIDER_ROBOT, 0);
  bike_at(1, RIDER_STATE_DRIVEN, 3);
  rider_fades(fades);
  // Fading is measured from the local human, so without one there is no distance to judge by.
  EXPECT_EQ(fades[1], 1) << "no local human: everyone drawn";
  bike_at(2, RIDER_LOCAL_HUMAN, 0);
  bike_at(3, RIDER_STATE_DRIVEN, 7.5f);
  rider_fades(fades);
  EXPECT_EQ(fades[0], 1) << "robots never fade";
  EXPECT_EQ(fades[1], 0) << "a ghost within G/2";
  EXPECT_FLOAT_EQ(fades[3], 0.5f);
  EXPECT_EQ(fades[5], 1);

  // Online, the age of a rider's last state decides instead of the distance: slot 1, hidden a
  // moment ago for being close, is now drawn in full.
  race_client.online = 1;
  race_client.local_slot = 2;
  race_state.current_tick = 1000;
  race_client.newest_state_tick[1] = 1000 - 127;
  race_client.newest_state_tick[3] = 1000 - 128;
  rider_fades(fades);
  EXPECT_EQ(fades[1], 1) << "0.99 s old";
  EXPECT_EQ(fades[3], 0) << "1.0 s old";
  race_client.local_slot = NO_RIDER_SLOT;
  rider_fades(fades);
  EXPECT_EQ(fades[3], 1) << "spectating: no own bike to judge by";
}

TEST_F(Riders, DrawnOpaqueFirstThenFadedAndInvisibleGhostsNotAtAll) {
  bike_at(0, RIDER_LOCAL_HUMAN, 0);
  bike_at(1, RIDER_STATE_DRIVEN, 3);
  bike_at(2, RIDER_STATE_DRIVEN, 7.5f);
  bike_at(3, RIDER_ROBOT, 20);
  setting_ghost_fade_distance.value = 10;
  struct row {
    int slot, mode;
    float fade;
  };
  // Copies the order into a vector, so the test can also check how many entries were written.
  auto order = [](int viewed) {
    rider_draw out[MAX_RIDER_SLOTS];
    int n = rider_draw_order(viewed, out);
    std::vector<row> rows;
    for (int i = 0; i < n; i++)
      rows.push_back({out[i].slot, out[i].mode, out[i].fade});
    return rows;
  };
  // Slot 1 at 3 ft is within half the fade distance and drops out. The half-faded slot 2 comes
  // after slot 3 although its number is lower, because it has to blend over what is already drawn.
  std::vector<row> rows = order(0);
  ASSERT_EQ(rows.size(), 3u) << "the ghost on top of the rider is not drawn";
  EXPECT_EQ(rows[0].slot, 0);
  EXPECT_EQ(rows[0].mode, RIDER_DRAW_FIRST_PERSON) << "the viewed rider";
  EXPECT_EQ(rows[1].slot, 3);
  EXPECT_EQ(rows[1].mode, RIDER_DRAW_NORMAL);
  EXPECT_EQ(rows[1].fade, 1);
  EXPECT_EQ(rows[2].slot, 2) << "the faded ghost after the opaque riders";
  EXPECT_FLOAT_EQ(rows[2].fade, 0.5f);
  setting_hide_rider.current = 1;
  rows = order(0);
  EXPECT_EQ(rows[0].mode, RIDER_DRAW_HIDDEN);
  // Hiding is still switched on here, but it applies only to the viewed rider, and -1 views
  // nobody.
  rows = order(-1);
  EXPECT_EQ(rows[0].mode, RIDER_DRAW_NORMAL) << "no viewer";
}

TEST(Cameras, YawPitchIsARotationLookingAlongPlusZAtYawZero) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> angle(-3.1f, 3.1f);
  for (int i = 0; i < 50; i++) {
    // The first round uses zero angles for an exact base case. Halving the pitch keeps it within
    // ±1.55, just short of straight up or down.
    float m[9], p = i == 0 ? 0 : angle(rng) / 2, y = i == 0 ? 0 : angle(rng);
    camera_matrix_from_yaw_pitch(m, p, y);
    for (int a = 0; a < 3; a++)
      for (int b = 0; b < 3; b++) {
        // Dot products of columns a and b: 1 with itself and 0 with another means the columns are
        // unit length and at right angles.
        float dot = m[a] * m[b] + m[3 + a] * m[3 + b] + m[6 + a] * m[6 + b];
        EXPECT_NEAR(dot, a == b ? 1 : 0, 1e-5);
      }
    // Perpendicular unit columns could still form a mirror image; a determinant of +1 rules that
    // out.
    float det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                m[2] * (m[3] * m[7] - m[4] * m[6]);
    EXPECT_NEAR(det, 1, 1e-5);
    // The view direction is minus the back column.
    EXPECT_NEAR(-m[2], std::sin(y) * std::cos(p), 1e-5);
    EXPECT_NEAR(-m[5], std::sin(p), 1e-5);
    EXPECT_NEAR(-m[8], std::cos(y) * std::cos(p), 1e-5);
  }
}

TEST(Cameras, QuaternionMatchesThePhysicsLibrary) {
  std::mt19937 rng(7);
  std::normal_distribution<double> g;
  for (int i = 0; i < 50; i++) {
    // The physics library puts the scalar part first, and the camera function takes the same
    // order. Four normal random numbers scaled to length 1 favour no direction.
    dQuaternion q = {g(rng), g(rng), g(rng), g(rng)};
    dNormalize4(q);
    dMatrix3 r;
    dQtoR(q, r);
    float m[9];
    camera_matrix_from_quaternion(m, (float)q[0], (float)q[1], (float)q[2], (float)q[3]);
    // dMatrix3 pads each row to four numbers, hence the stride of 4 on one side and 3 on the
    // other.
    for (int row = 0; row < 3; row++)
      for (int col = 0; col < 3; col++)
        EXPECT_NEAR(m[3 * row + col], r[4 * row + col], 1e-5);
  }
}

TEST(Cameras, FirstPersonEyeAndTilt) {
  float low[3], high[3];
  first_person_eye_offset(0, low);
  first_person_eye_offset(1, high);
  EXPECT_FLOAT_EQ(low[1], 0.5f);
  EXPECT_FLOAT_EQ(high[2], -1.1933695f);
  // The identity looks along -z with y up, so both the view and the up direction can be read
  // straight from the columns after the tilt.
  float r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  first_person_tilt(r, (float)(M_PI / 2));
  // Tilted down a quarter turn: the view (minus back) points down.
  EXPECT_NEAR(-r[5], -1, 1e-6);
  EXPECT_NEAR(r[7], -1, 1e-6) << "up now points forward, along -z";
}

TEST(Cameras, ANonFiniteCameraKeepsTheLastFiniteOne) {
  world_render_reset();
  float eye[3], rot[9];
  const float good_eye[3] = {1, 2, 3}, good_rot[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  // This good camera has to come first, because after the reset there is none to fall back on.
  finite_camera(good_eye, good_rot, eye, rot);
  float bad_eye[3] = {NAN, 0, 0}, bad_rot[9] = {1, 0, 0, 0, INFINITY, 0, 0, 0, 1};
  finite_camera(bad_eye, good_rot, eye, rot);
  EXPECT_EQ(eye[0], 1);
  finite_camera(good_eye, bad_rot, eye, rot);
  EXPECT_EQ(rot[4], 1);
  // bad_rot holds a finite 0 here, so a 1 proves that the whole matrix was replaced and not just
  // its infinite element.
  EXPECT_EQ(rot[2], 1);
}

TEST(Culling, ARiderIsSeenUnlessItsSphereIsOutsideTheViewOrUnderAPixel) {
  // With tan_x 1 the side planes stand at 45 degrees. At depth 10 a rider at x = 13 is (13 - 10) /
  // sqrt(2) = 2.1 ft outside, less than its radius, while one at x = 40 is 21 ft outside.
  render_camera.tan_x = 1, render_camera.tan_y = 2;
  const float eye[3] = {0, 0, 0}, looking_down_z[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  struct {
    const char *what;
    float frame[3], rider[3];
    int seen;
  } cases[] = {
      {"ahead", {0, 0, -30}, {0, 1, -30}, 1},
      {"behind", {0, 0, 30}, {0, 1, 30}, 0},
      {"eye inside the sphere", {0, 0, 2}, {0, 1, 2}, 1},
      {"beside the view", {40, 0, -10}, {40, 1, -10}, 0},
      {"across the side plane by less than its radius", {13, 0, -10}, {13, 0, -10}, 1},
      {"above the view", {0, 50, -10}, {0, 50, -10}, 0},
      {"beyond the far plane", {0, 0, -5100}, {0, 0, -5100}, 0},
      {"thrown 20 ft back into the view", {0, 0, 12}, {0, 0, -8}, 1},
      // 10 ft across is 1800 / d pixels of 720 rows at tan_y 2.
      {"under a pixel", {0, 0, -2500}, {0, 0, -2500}, 0},
      {"over a pixel", {0, 0, -1500}, {0, 0, -1500}, 1},
  };
  for (const auto &c : cases) {
    // Frame and rider positions are set apart, because a thrown rider can be in view while the
    // bike is behind the eye.
    rider_view v{};
    memcpy(v.bodies[BODY_FRAME].position, c.frame, sizeof c.frame);
    memcpy(v.bodies[BODY_RIDER].position, c.rider, sizeof c.rider);
    EXPECT_EQ(rider_seen(&v, eye, looking_down_z, 720), c.seen) << c.what;
  }
}

} // namespace
