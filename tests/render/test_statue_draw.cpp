/*
 * Checks the pure arithmetic behind statues and flares with hand-built values, so no window or GL
 * context is opened. The statue half covers culling by distance and turning toward the eye. The
 * flare half follows the steps that decide a flare's visibility: depth made linear, direction or
 * point projected to a pixel, read-back colour and depth tested, then the fade at the screen's
 * edge. Expected values are worked out by hand or by inverting the projection in the test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/model.h"
#include "core/projection.h"
#include "render/statue_draw.h"

namespace {

// Starts from the identity, so a statue that has not been turned still has rotation[0] equal to 1.
statue at(float x, float y, float z, float facing = 0) {
  statue s{};
  s.x = x, s.y = y, s.z = z, s.facing_distance = facing;
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; i++)
    s.rotation[i] = identity[i];
  return s;
}

TEST(Statues, DetailTenAndBelowCullByDistance) {
  const float eye[3] = {0, 0, 0};
  struct row {
    int detail;
    float distance;
    int drawn;
  } rows[] = {{10, 2000, 1}, {10, 2001, 0}, {11, 1e6f, 1}, {5, 499, 1}, {5, 501, 0},
              {0, 0, 1},     {0, 0.01f, 0}};
  for (const row &r : rows) {
    // 0.6 and 0.8 form a 3-4-5 triangle, so the statue is r.distance from the eye. The rows fit a
    // limit of 20 * detail * detail: 2000 at 10, 500 at 5, 0 at 0; at 11 even 1e6 is drawn.
    statue s = at(0, r.distance * 0.6f, r.distance * 0.8f);
    EXPECT_EQ(statue_in_detail_range(s, eye, r.detail), r.drawn) << r.detail << " " << r.distance;
  }
}

TEST(Statues, FacingStatuesTurnOnlyBeyondTheirDistance) {
  model_lod_bias = 0, model_lod_scale = 1;
  statue s = at(10, 0, 10, 8);
  const float near_eye[3] = {10, 0, 3}, far_eye[3] = {10 + 9 * 0.6f, 0, 10 + 9 * 0.8f};
  statue_face_eye(s, near_eye);
  EXPECT_EQ(s.rotation[0], 1) << "7 ft: keeps its orientation";
  statue_face_eye(s, far_eye);
  // Local +z (the third column) points at the eye, y stays up.
  EXPECT_NEAR(s.rotation[2], 0.6f, 1e-6);
  EXPECT_NEAR(s.rotation[8], 0.8f, 1e-6);
  EXPECT_EQ(s.rotation[4], 1);
  // The checks above would also pass for a mirrored x axis; only the determinant's sign tells them
  // apart.
  EXPECT_NEAR(s.rotation[0] * s.rotation[8] - s.rotation[2] * s.rotation[6], 1, 1e-6) << "det +1";
  // Straight above: no heading; the last rotation stays (and stays finite).
  const float above[3] = {10, 50, 10};
  // Here the horizontal offset to the eye is zero, so normalising it would divide by zero.
  float before[9];
  for (int i = 0; i < 9; i++)
    before[i] = s.rotation[i];
  statue_face_eye(s, above);
  for (int i = 0; i < 9; i++)
    EXPECT_EQ(s.rotation[i], before[i]);
}

TEST(Flares, DepthBufferToLinearInvertsTheProjection) {
  const double n = PROJECTION_NEAR, f = PROJECTION_FAR;
  for (double d : {0.25, 1.0, 10.0, 300.0, 2500.0, 5000.0}) {
    double ndc = (f + n) / (f - n) - 2 * f * n / ((f - n) * d);
    float window_z = (float)((ndc + 1) / 2);
    // The tolerance covers float depth crowding near 1: at 5000 one float step is about 6 units,
    // or 0.0012 of the linear range.
    EXPECT_NEAR(depth_buffer_to_linear(window_z), (d - 0.25) / 4999.75, 2e-3) << d;
  }
  EXPECT_NEAR(depth_buffer_to_linear(1), 1, 1e-4);
  EXPECT_NEAR(depth_buffer_to_linear(0), 0, 1e-6);
}

TEST(Flares, LocateNeedsTheFlareStrictlyInFront) {
  const float eye[3] = {0, 0, 0}, rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  flare f{};
  f.is_direction = 1;
  float screen[2] = {0, 0}, cz;
  int pixel[2];
  struct row {
    float x, y, z;
    int in;
  } rows[] = {{0, 0, -1, 1}, {0, 0, 0, 0}, {0, 0, 1, 0}, {2, 0, -1, 0}, {0.99f, 0.7f, -1, 1}};
  for (const row &r : rows) {
    f.position[0] = r.x, f.position[1] = r.y, f.position[2] = r.z;
    EXPECT_EQ(flare_locate(f, eye, rot, 1, 0.75f, 640, 480, screen, pixel, &cz), r.in) << r.x << r.z;
  }
  f.position[0] = 0.5f, f.position[1] = 0, f.position[2] = -1;
  ASSERT_TRUE(flare_locate(f, eye, rot, 1, 0.75f, 640, 480, screen, pixel, &cz));
  // x: (0.5 / 1 + 1) / 2 * 640 = 480.
  EXPECT_EQ(pixel[0], 480);
  EXPECT_EQ(pixel[1], 240);
  // A point flare is measured from the eye.
  f.is_direction = 0;
  // Relative to this eye the flare is at (0, 0, -1), the centre column; taken as a direction, its
  // z of 3 would be behind the eye.
  const float moved[3] = {0.5f, 0, 4};
  f.position[2] = 3;
  ASSERT_TRUE(flare_locate(f, moved, rot, 1, 0.75f, 640, 480, screen, pixel, &cz));
  EXPECT_EQ(pixel[0], 320);
}

TEST(Flares, ReadBackAndEdgeFade) {
  flare sun{};
  sun.is_direction = 1;
  const unsigned char white[3] = {255, 255, 255}, dim_red[3] = {223, 255, 255};
  EXPECT_TRUE(flare_unblocked(sun, white, 1, -1)) << "open sky";
  EXPECT_FALSE(flare_unblocked(sun, dim_red, 1, -1)) << "223 in one channel";
  // A tree at linear depth 0.3 hides the sun.
  float tree = 0.3f * 4999.75f + 0.25f;
  // Inverse of the linear depth, for a surface about 1500 away. The pixel stays white, so depth
  // alone must hide the sun.
  float tree_z = (float)(((5000.25 / 4999.75 - 2 * 5000 * 0.25 / (4999.75 * tree)) + 1) / 2);
  EXPECT_FALSE(flare_unblocked(sun, white, tree_z, -1));
  // A point flare 100 ft away: hidden by something at 50 ft, not by the sky.
  flare lamp{};
  float z50 = (float)(((5000.25 / 4999.75 - 2 * 5000 * 0.25 / (4999.75 * 50)) + 1) / 2);
  EXPECT_FALSE(flare_unblocked(lamp, white, z50, -100));
  EXPECT_TRUE(flare_unblocked(lamp, white, 1, -100));

  const float tx = 1, ty = 0.75f;
  // The top point fits a linear ramp 1/64 of the height wide, half of it crossed at 1/128.
  float middle[2] = {0, 0}, top[2] = {0, ty - 2 * ty / 128}, corner[2] = {tx, -ty};
  EXPECT_FLOAT_EQ(flare_edge_fade(middle, tx, ty), 1);
  EXPECT_NEAR(flare_edge_fade(top, tx, ty), 0.5f, 1e-5) << "1/128 of the height below the top";
  EXPECT_FLOAT_EQ(flare_edge_fade(corner, tx, ty), 0);
}

} // namespace
