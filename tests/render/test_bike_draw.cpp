// Which parts a bike draws in each mode, and the rider's drawing-only lean.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/model.h"
#include "render/bike_draw.h"
#include "render/rider_pose.h"
#include "sim/bike_info.h"
#include "sim/rider_view.h"

namespace {

// A view whose twelve parts all have a model with an environment pass. The view points into this
// object's own models array, so a fake_bike must stay where it was built.
struct fake_bike {
  std::unique_ptr<rider_view> view{new rider_view()};
  model models[DRAW_PART_COUNT] = {};
  fake_bike() {
    bike_parts *p = &view->parts;
    // The fields must stand in the order of the DRAW_ constants, because the tests pick models[i]
    // by those constants.
    model **fields[DRAW_PART_COUNT] = {
        &p->frame_model,       &p->fork_upper_model, &p->fork_lower_model, &p->swingarm_model,
        &p->front_wheel_model, &p->rear_wheel_model, &p->rider_body_model, &p->rider_body_fp_model,
        &p->head_model,        &p->front_plate_model, &p->side_plates_model, &p->rider_plate_model};
    for (int i = 0; i < DRAW_PART_COUNT; i++) {
      models[i].env = 1;
      *fields[i] = &models[i];
    }
  }
};

// bike_draw_parts fills the front of the array and returns how many entries it wrote; the rest of
// it is uninitialised and is left out of the copy.
std::vector<int> parts_of(const rider_view *b, int mode, int env) {
  int out[DRAW_PART_COUNT];
  int n = bike_draw_parts(b, mode, env, out);
  return std::vector<int>(out, out + n);
}

} // namespace

TEST(BikeDrawParts, ModesCrashesAndMissingModelsChooseThePartsInOrder) {
  enum { F = DRAW_FRAME, FU = DRAW_FORK_UPPER, FL = DRAW_FORK_LOWER, SA = DRAW_SWINGARM,
         FW = DRAW_FRONT_WHEEL, RW = DRAW_REAR_WHEEL, RB = DRAW_RIDER_BODY,
         FP = DRAW_RIDER_BODY_FP, HD = DRAW_HEAD, PF = DRAW_FRONT_PLATE, PS = DRAW_SIDE_PLATES,
         PR = DRAW_RIDER_PLATE };
  // drawn is the expected list for env 0 and reflected the one for env 1, both in drawing order.
  struct parts_case {
    const char *what;
    int mode, crashed, missing; // missing: a part without a model, -1 none
    std::vector<int> drawn, reflected;
  };
  // In modes 1 and 2 an upright bike loses its swing-arm and rear wheel, and its reflection also
  // loses the lower fork and front wheel; a crash brings them all back. First person falls back to
  // the full rider body when its own model is missing, but without the full body it draws none,
  // even though the first-person model is there.
  const parts_case cases[] = {
      {"normal", 0, 0, -1, {F, FU, FL, SA, FW, RW, RB, HD, PF, PS, PR},
       {F, FU, FL, SA, FW, RW, RB, HD, PF, PS, PR}},
      {"normal crashed", 0, 1, -1, {F, FU, FL, SA, FW, RW, RB, HD, PF, PS, PR},
       {F, FU, FL, SA, FW, RW, RB, HD, PF, PS, PR}},
      {"rider hidden", 1, 0, -1, {F, FU, FL, FW, PF, PS}, {F, FU, PF, PS}},
      {"rider hidden crashed", 1, 1, -1, {F, FU, FL, SA, FW, RW, PF, PS},
       {F, FU, FL, SA, FW, RW, PF, PS}},
      {"first person", 2, 0, -1, {F, FU, FL, FW, FP, PF, PS}, {F, FU, FP, PF, PS}},
      {"first person crashed", 2, 1, -1, {F, FU, FL, SA, FW, RW, FP, PF, PS},
       {F, FU, FL, SA, FW, RW, FP, PF, PS}},
      {"first person without its model", 2, 0, FP, {F, FU, FL, FW, RB, PF, PS},
       {F, FU, RB, PF, PS}},
      {"no rider body: no body in any mode", 2, 0, RB, {F, FU, FL, FW, PF, PS}, {F, FU, PF, PS}},
      {"no head", 0, 0, HD, {F, FU, FL, SA, FW, RW, RB, PF, PS, PR},
       {F, FU, FL, SA, FW, RW, RB, PF, PS, PR}},
      {"no swing-arm", 0, 0, SA, {F, FU, FL, FW, RW, RB, HD, PF, PS, PR},
       {F, FU, FL, FW, RW, RB, HD, PF, PS, PR}},
  };
  // reflections_on is global, so its value is put back at the end for the tests that follow.
  int saved = reflections_on;
  reflections_on = 1;
  for (const parts_case &c : cases) {
    SCOPED_TRACE(c.what);
    fake_bike f;
    f.view->crashed = c.crashed;
    if (c.missing == FP)
      f.view->parts.rider_body_fp_model = nullptr;
    if (c.missing == RB)
      f.view->parts.rider_body_model = nullptr;
    if (c.missing == HD)
      f.view->parts.head_model = nullptr;
    if (c.missing == SA)
      f.view->parts.swingarm_model = nullptr;
    EXPECT_EQ(parts_of(f.view.get(), c.mode, 0), c.drawn);
    EXPECT_EQ(parts_of(f.view.get(), c.mode, 1), c.reflected);
  }
  // Only parts with an environment pass are reflected, and none with
  // reflections off.
  fake_bike f;
  // Mode 0 would draw eleven parts here, but only the frame and head keep an environment pass, so
  // the reflected list shrinks to those two.
  for (int i = 0; i < DRAW_PART_COUNT; i++)
    f.models[i].env = i == DRAW_FRAME || i == DRAW_HEAD;
  EXPECT_EQ(parts_of(f.view.get(), 0, 1), (std::vector<int>{F, HD}));
  reflections_on = 0;
  EXPECT_TRUE(parts_of(f.view.get(), 0, 1).empty());
  reflections_on = saved;
}

TEST(RiderLeanBack, ShouldersNearTheBarsTipTheUpperBodyBackAboutTheLeftHip) {
  const bike_info *info = bike_info_find("crf450(2011)");
  ASSERT_NE(info, nullptr);
  const bike_rider_figure *fig = &info->rider_figure;
  rider_pose_input in;
  memset(&in, 0, sizeof in);
  in.info = info;
  const float I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // With identity rotations and the rider at the origin, the figure's local points are also world
  // points, which is what place_bars counts on.
  memcpy(in.rider.rotation, I, sizeof I);
  memcpy(in.fork_upper.rotation, I, sizeof I);
  // The fork's grip line put `gap` ft in front of the shoulder line.
  auto place_bars = [&](float gap) {
    // The fork is moved so that its left grip lands at shoulder height and gap ft further along
    // -z, the forward direction. For gap 2 the grip's z is the shoulder's z minus 2.
    in.fork_upper.position[1] = fig->left_shoulder[1] - fig->left_grip[1];
    in.fork_upper.position[2] = fig->left_shoulder[2] - fig->left_grip[2] - gap;
  };
  body_transform out;
  place_bars(2);
  // Bars 2 ft ahead give a factor of 0, and the result must then be the rider's transform byte for
  // byte, not merely close to it.
  EXPECT_EQ(rider_lean_back(&in, &out), 0);
  EXPECT_EQ(memcmp(&out, &in.rider, sizeof out), 0);

  place_bars(0.25f);
  EXPECT_FLOAT_EQ(rider_lean_back(&in, &out), 1);
  // The up axis tips toward the back axis by the full factor.
  float up[3] = {out.rotation[1], out.rotation[4], out.rotation[7]};
  // The tipped axis is (0, 1, 0.375) scaled to unit length: l is about 1.068, which gives about
  // 0.936 for up and 0.351 for back.
  float l = sqrtf(1 + 0.375f * 0.375f);
  EXPECT_NEAR(up[0], 0, 1e-6f);
  EXPECT_NEAR(up[1], 1 / l, 1e-5f);
  EXPECT_NEAR(up[2], 0.375f / l, 1e-5f);
  // A turn about the hip has to move the position along with the rotation. Mapping the hip through
  // both transforms shows that it stayed in place.
  float before[3], after[3];
  body_transform_point(&in.rider, fig->left_hip, before);
  body_transform_point(&out, fig->left_hip, after);
  for (int k = 0; k < 3; k++)
    EXPECT_NEAR(after[k], before[k], 1e-5f);
}
