// A full field of 40 riders on the generated outdoor track's starting grid,
// seen by the chase camera from behind the last of them at 640x360: the
// frame drawn with riders batched by texture set, shared parts drawn for
// many riders at once and the unseen left out matches the frame with every
// rider drawn on its own; the frame with the models' coarser levels matches
// the one with every model at full detail. Written as field.png and
// field_lod.png (with field_full_detail.png) in the folder the test runs in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/file_index.h"
#include "core/font.h"
#include "core/model.h"
#include "core/projection.h"
#include "core/render_camera.h"
#include "core/render_stats.h"
#include "core/settings.h"
#include "core/texture.h"
#include "core/texture_upload.h"
#include "platform/log.h"
#include "render/statue_draw.h"
#include "render/terrain_draw.h"
#include "render/world_render.h"
#include "sim/race_state.h"
#include "sim/rider_view.h"
#include "tools/ride/ride.h"
#include "track/loaded_track.h"
#include "track/terrain.h"
#include "track/timing_gates.h"
#include "track/track_list.h"
#include "world_gl_fixture.h"

namespace {

const int width = 640, height = 360, riders = 40;

struct Field : WorldGl {
  ride *r = nullptr;
  std::vector<bike_record *> extra;
  float eye[3], rotation[9];

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(open_world(width, height));
    glEnable(GL_CULL_FACE); // as the game's start-up leaves it
    reflections_on = 1;
    model_lod_scale = 1, model_lod_bias = 0;
    r = ride_start_track("crf450(2011)", "rabbithill");
    ASSERT_NE(r, nullptr);
    // The player (slot 0) at the back of the grid, the robots ahead.
    float x, z, heading;
    start_grid_position(riders - 1, &x, &z, &heading);
    ride_place_bike(r->bike, x, z, heading, 0);
    for (int i = 1; i < riders; i++) {
      char number[8];
      snprintf(number, sizeof number, "%d", i + 1);
      bike_record *b = bike_create("crf450(2011)", i, number, nullptr, nullptr, nullptr, nullptr);
      ASSERT_NE(b, nullptr);
      extra.push_back(b);
      start_grid_position(i - 1, &x, &z, &heading);
      ride_place_bike(b, x, z, heading, 0);
      rider_slots.slot[i] = {b, RIDER_ROBOT, 0};
    }
    // 10 ft behind the player and 5 ft up, looking along its heading.
    const dReal *p = dBodyGetPosition(r->bike->bodies[BODY_FRAME]);
    const dReal *m = dBodyGetRotation(r->bike->bodies[BODY_FRAME]);
    float fx = -(float)m[2], fz = -(float)m[10], l = std::hypot(fx, fz);
    fx /= l, fz /= l;
    eye[0] = (float)p[0] - 10 * fx, eye[1] = (float)p[1] + 5, eye[2] = (float)p[2] - 10 * fz;
    camera_matrix_from_yaw_pitch(rotation, -0.25f, std::atan2(fx, fz));
  }
  void TearDown() override {
    for (bike_record *b : extra)
      bike_free(b);
    for (int i = 1; i < riders; i++)
      rider_slots.slot[i] = {};
    if (r)
      ride_end(r); // frees the track with it
    model_reset();
    WorldGl::TearDown();
  }
  const std::vector<unsigned char> &frame() {
    render_stats = {};
    rider_views_update();
    render_world(eye, rotation, 110, -1);
    return gl.read_back(GL_RGB);
  }
  // Frames until the ground textures are all composed and one frame equals
  // the one before.
  bool settle() {
    std::vector<unsigned char> previous;
    for (int i = 0; i < 200; i++) {
      if (frame() == previous)
        return true;
      previous = gl.pixels;
    }
    return false;
  }
};

double mean_difference(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); i++)
    sum += std::abs(a[i] - b[i]);
  return sum / (255.0 * (double)a.size());
}

TEST_F(Field, BatchedAndCulledRidersLookAsEachDrawnAlone) {
  world_render_options.each_rider_alone = 1;
  ASSERT_TRUE(settle());
  std::vector<unsigned char> alone = gl.pixels;
  int alone_binds = render_stats.texture_changes, alone_triangles = render_stats.model_polygons;
  world_render_options.each_rider_alone = 0;
  frame();
  EXPECT_EQ(gl.write_png("field.png"), 1);
  EXPECT_LT(mean_difference(alone, gl.pixels), 0.01);
  // The same riders are drawn, with fewer texture binds.
  EXPECT_EQ(render_stats.model_polygons, alone_triangles);
  EXPECT_LT(render_stats.texture_changes, alone_binds);
}

TEST_F(Field, CoarserLevelsLookAsFullDetail) {
  // A scale of 0 keeps every model at its base level.
  model_lod_scale = 0;
  ASSERT_TRUE(settle());
  std::vector<unsigned char> full = gl.pixels;
  int full_triangles = render_stats.model_polygons;
  EXPECT_EQ(gl.write_png("field_full_detail.png"), 1);
  model_lod_scale = 1;
  frame();
  EXPECT_EQ(gl.write_png("field_lod.png"), 1);
  EXPECT_LT(mean_difference(full, gl.pixels), 0.01);
  EXPECT_LT(render_stats.model_polygons, full_triangles / 2);
}

TEST_F(Field, RidersBehindTheCameraAreLeftOut) {
  frame();
  int ahead = render_stats.model_polygons;
  // Turned round: the whole field is behind the eye.
  float yaw = std::atan2(-rotation[2], -rotation[8]) + 3.14159265f;
  camera_matrix_from_yaw_pitch(rotation, -0.25f, yaw);
  frame();
  int behind = render_stats.model_polygons;
  world_render_options.each_rider_alone = 1;
  frame();
  EXPECT_LT(behind, render_stats.model_polygons);
  EXPECT_LT(behind, ahead);
}

} // namespace
