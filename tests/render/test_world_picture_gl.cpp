// The generated outdoor track drawn by the world renderer from a fixed camera
// facing a hay bale and a banner, 640x360, written as rabbithill.png in the
// folder the test runs in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/projection.h"
#include "core/render_camera.h"
#include "core/render_stats.h"
#include "core/settings.h"
#include "render/statue_draw.h"
#include "render/world_render.h"
#include "sim/race_state.h"
#include "track/lighting.h"
#include "track/loaded_track.h"
#include "track/terrain.h"
#include "track/track_load.h"
#include "world_gl_fixture.h"

namespace {

const int width = 640, height = 360;

struct RabbitHill : WorldGl {
  float eye[3], rotation[9];
  statue *bale = nullptr;
  billboard *banner = nullptr;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(open_world(width, height));
    setting_model_detail.value = 50;
    terrain_settings.terrain_detail = 50;
    track_set_folder("rabbithill");
    ASSERT_EQ(track_load(), 1);
    ASSERT_GT(track_objects.statues.count, track_objects.first_file_statue);
    ASSERT_GT(track_objects.billboards.count, track_objects.first_file_billboard);
    bale = dyn_array_item<statue>(&track_objects.statues, track_objects.first_file_statue);
    banner = dyn_array_item<billboard>(&track_objects.billboards, track_objects.first_file_billboard);
    // The banner stands beside the bale; the eye 40 ft off, looking at both.
    terrain *t = terrain_instance();
    banner->x = bale->x + 10, banner->z = bale->z;
    banner->y = terrain_height_at(t, banner->x, banner->z);
    eye[0] = bale->x + 5, eye[2] = bale->z + 40;
    eye[1] = terrain_height_at(t, eye[0], eye[2]) + 6;
    camera_matrix_from_yaw_pitch(rotation, -0.08f, 3.14159265f);
  }
  void TearDown() override {
    track_free();
    WorldGl::TearDown();
  }
  void frame() {
    glClearColor(0.25f, 0.5f, 0.75f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    render_world(eye, rotation, 90, -1);
    gl.read_back(GL_RGB);
  }
  const unsigned char *at(int x, int y) { return gl.at(x, y); }
  // Where a world point lands in the window (y from the bottom).
  void project(const float p[3], int *x, int *y) {
    float v[3] = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
    const float *m = rotation;
    float cx = v[0] * m[0] + v[1] * m[3] + v[2] * m[6], cy = v[0] * m[1] + v[1] * m[4] + v[2] * m[7],
          cz = v[0] * m[2] + v[1] * m[5] + v[2] * m[8];
    *x = (int)(width * ((-cx / cz) + render_camera.tan_x) / (2 * render_camera.tan_x));
    *y = (int)(height * ((-cy / cz) + render_camera.tan_y) / (2 * render_camera.tan_y));
  }
};

TEST_F(RabbitHill, SkyAboveTerrainBelowAndBothObjectsInPlace) {
  // The ground textures are composed a bounded amount per frame: once they
  // are all there, the same frame comes out byte for byte.
  std::vector<unsigned char> previous;
  bool settled = false;
  for (int i = 0; i < 200 && !settled; i++) {
    frame();
    settled = gl.pixels == previous;
    previous = gl.pixels;
  }
  EXPECT_TRUE(settled);
  EXPECT_GT(render_stats.ground_polygons, 100) << "the status column counts the terrain's fans";
  EXPECT_EQ(gl.write_png("rabbithill.png"), 1);
  std::vector<unsigned char> with_objects = gl.pixels;
  // Sky in the upper rows: blue over red.
  for (int x = 0; x < width; x += 64) {
    const unsigned char *c = at(x, height - 4);
    EXPECT_GT(c[2], c[0]) << "column " << x;
  }
  // Terrain in the lower rows: neither the clear colour nor a sky colour.
  for (int x = 0; x < width; x += 64) {
    const unsigned char *c = at(x, 4);
    EXPECT_FALSE(c[0] == 64 && c[1] == 128 && c[2] == 191) << "column " << x;
    EXPECT_LE(c[2], c[0] + 10) << "column " << x;
  }
  // Without the objects the pixels where they project change.
  int bale_x, bale_y, banner_x, banner_y;
  const float bale_centre[3] = {bale->x, bale->y + 1.5f, bale->z};
  const float banner_centre[3] = {banner->x, banner->y + banner->size / 2, banner->z};
  project(bale_centre, &bale_x, &bale_y);
  project(banner_centre, &banner_x, &banner_y);
  ASSERT_TRUE(bale_x > 0 && bale_x < width && bale_y > 0 && bale_y < height);
  ASSERT_TRUE(banner_x > 0 && banner_x < width && banner_y > 0 && banner_y < height);
  int statues = track_objects.statues.count;
  track_objects.statues.count = 0;
  uint8_t alpha = banner->a;
  banner->a = 0;
  frame();
  track_objects.statues.count = statues;
  banner->a = alpha;
  auto differs = [&](int x, int y) {
    for (int c = 0; c < 3; c++)
      if (with_objects[3 * (y * width + x) + c] != gl.pixels[3 * (y * width + x) + c])
        return true;
    return false;
  };
  EXPECT_TRUE(differs(bale_x, bale_y)) << "hay bale at " << bale_x << "," << bale_y;
  EXPECT_TRUE(differs(banner_x, banner_y)) << "banner at " << banner_x << "," << banner_y;
}

TEST_F(RabbitHill, WithoutSkyTheClearColourStaysAndFogTintsTheFarGround) {
  world_render_options.fugly = 1;
  frame();
  for (int x = 0; x < width; x += 64) {
    const unsigned char *c = at(x, height - 2);
    EXPECT_EQ(c[0], 64);
    EXPECT_EQ(c[1], 128);
    EXPECT_EQ(c[2], 191);
  }
  // Far ground with and without fog: with it, nearer the fog colour.
  world_render_options.fugly = 0;
  camera_matrix_from_yaw_pitch(rotation, -0.02f, 3.14159265f);
  eye[1] += 40;
  frame();
  std::vector<unsigned char> fogged = gl.pixels;
  float density = loaded_track.fog_density;
  loaded_track.fog_density = 0;
  frame();
  loaded_track.fog_density = density;
  const float *fog = loaded_track.fog_colour;
  double with = 0, without = 0;
  for (int y = height / 2 - 30; y < height / 2 - 5; y++)
    for (int x = 0; x < width; x += 8)
      for (int c = 0; c < 3; c++) {
        double target = fog[c] * 255;
        with += std::fabs(fogged[3 * (y * width + x) + c] - target);
        without += std::fabs(gl.pixels[3 * (y * width + x) + c] - target);
      }
  EXPECT_LT(with, without * 0.9);
}

TEST_F(RabbitHill, TheGeneratedSunFlaresUnlessABaleHidesIt) {
  const float *sun = track_lighting.sun;
  camera_matrix_from_yaw_pitch(rotation, std::asin(sun[1]), std::atan2(sun[0], sun[2]));
  frame();
  ASSERT_GT(loaded_track.flares.count, 0);
  flare *f = dyn_array_item<flare>(&loaded_track.flares, 0);
  EXPECT_GT(f->intensity, 0);
  // A bale 6 ft along the sun's direction covers it.
  bale->x = eye[0] + 6 * sun[0], bale->y = eye[1] + 6 * sun[1] - 1.5f, bale->z = eye[2] + 6 * sun[2];
  frame();
  EXPECT_EQ(f->intensity, 0);
}

} // namespace
