// The world renderer's frame with a bike and rider on the ground, read back:
// the bike's pixels lie inside its projected box over the sky, and the
// viewed rider with the figure hidden shows the bike but no rider.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/file_index.h"
#include "core/model.h"
#include "core/render_camera.h"
#include "core/settings.h"
#include "core/texture.h"
#include "core/texture_upload.h"
#include "gl_fixture.h"
#include "render/rider_pose.h"
#include "render/statue_draw.h"
#include "render/world_render.h"
#include "sim/race_state.h"
#include "sim/rider_view.h"
#include "test_support.h"
#include "tools/ride/ride.h"
#include "track/lighting.h"
#include "track/loaded_track.h"
#include "track/track_objects.h"

namespace {

const int W = 320, H = 240;

texture_id solid(unsigned char r, unsigned char g, unsigned char b) {
  std::vector<unsigned char> texels(4 * 4 * 4);
  for (size_t i = 0; i < texels.size(); i += 4)
    texels[i] = r, texels[i + 1] = g, texels[i + 2] = b, texels[i + 3] = 255;
  return texture_upload_level0(texels.data(), 4, 4, 4);
}

struct RiderPicture : ::testing::Test {
  temp_folder home;
  gl_test_window gl;
  ride *r = nullptr;
  float eye[3], rotation[9];
  void SetUp() override {
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("QV_HOME", QV_DATA_DIR, 1);
    file_layer_reset();
    ASSERT_TRUE(gl.open(W, H));
    texture_gl_begin();
    render_window_width = W, render_window_height = H;
    ride_flat_terrain();
    r = ride_start_terrain("crf450(2011)", 100, 100, 0);
    ASSERT_NE(r, nullptr);
    world_render_reset();
    track_objects_create();
    loaded_track.flares = dyn_array_of(sizeof(flare));
    track_lighting = lighting_defaults();
    for (int f = 0; f < 5; f++)
      loaded_track.sky_textures[f] = solid(40, 60, 200); // a blue sky on every side
    world_render_options = {};
    // From 8 ft to the bike's right, level with the frame, looking at it.
    const dReal *p = dBodyGetPosition(r->bike->bodies[BODY_FRAME]);
    eye[0] = (float)p[0] + 8, eye[1] = (float)p[1] + 0.5f, eye[2] = (float)p[2];
    const float m[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0}; // right -z, up +y, back +x
    memcpy(rotation, m, sizeof m);
  }
  void TearDown() override {
    dyn_array_free(&loaded_track.flares);
    track_objects_free();
    if (r)
      ride_end(r);
    model_reset();
    texture_reset();
    gl.close();
    file_layer_reset();
  }
  std::vector<unsigned char> frame(int viewed) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    rider_views_update();
    render_world(eye, rotation, 90, viewed);
    return gl.read_back(GL_RGB);
  }
  // A world point in window pixels (y from the bottom).
  void project(const float p[3], float *x, float *y) {
    float d[3] = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]}, c[3];
    for (int j = 0; j < 3; j++)
      c[j] = rotation[j] * d[0] + rotation[3 + j] * d[1] + rotation[6 + j] * d[2];
    *x = (c[0] / -c[2] / render_camera.tan_x + 1) / 2 * W;
    *y = (c[1] / -c[2] / render_camera.tan_y + 1) / 2 * H;
  }
};

int changed(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b, int x, int y) {
  const unsigned char *p = &a[3 * (y * W + x)], *q = &b[3 * (y * W + x)];
  return abs(p[0] - q[0]) + abs(p[1] - q[1]) + abs(p[2] - q[2]) > 24;
}

} // namespace

TEST_F(RiderPicture, BikeInsideItsBoxAndHiddenRiderLeavesNoFigure) {
  bike_record *bike = r->bike;
  rider_slots.slot[0].bike = nullptr;
  std::vector<unsigned char> empty = frame(-1);
  rider_slots.slot[0].bike = bike;
  std::vector<unsigned char> shown = frame(-1);
  EXPECT_TRUE(gl.write_png("rider_picture.png"));
  setting_hide_rider.current = 1;
  std::vector<unsigned char> hidden = frame(0);
  setting_hide_rider.current = 0;

  // The box of every body, 2.5 ft round each (the wheels' and the rider's reach).
  float x0 = W, x1 = 0, y0 = H, y1 = 0;
  for (int b = 0; b < BIKE_BODIES; b++) {
    const dReal *p = dBodyGetPosition(bike->bodies[b]);
    for (int corner = 0; corner < 8; corner++) {
      float q[3] = {(float)p[0] + (corner & 1 ? 2.5f : -2.5f), (float)p[1] + (corner & 2 ? 2.5f : -2.5f),
                    (float)p[2] + (corner & 4 ? 2.5f : -2.5f)}, x, y;
      project(q, &x, &y);
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  }
  int inside = 0, outside = 0, hidden_inside = 0;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      bool in = x >= x0 && x <= x1 && y >= y0 && y <= y1;
      int c = changed(empty, shown, x, y);
      (in ? inside : outside) += c;
      hidden_inside += in && changed(empty, hidden, x, y);
      EXPECT_TRUE(in || !changed(empty, hidden, x, y)) << x << "," << y;
    }
  EXPECT_GT(inside, 500);
  EXPECT_EQ(outside, 0);
  // The hidden rider: the bike is drawn, less of it than with its rider.
  EXPECT_GT(hidden_inside, 200);
  EXPECT_LT(hidden_inside, inside);
  // Where the head and the chest are drawn in the full frame, the hidden
  // frame keeps the sky.
  rider_view view;
  rider_view_fill(bike, &view);
  rider_pose_input in;
  rider_pose_input_of(&view, &in);
  float head[3], head_rotation[9], hx, hy;
  rider_head_pose(&in, head, head_rotation);
  project(head, &hx, &hy);
  int head_shown = 0, head_hidden = 0;
  for (int y = (int)hy - 2; y <= (int)hy + 2; y++)
    for (int x = (int)hx - 2; x <= (int)hx + 2; x++) {
      head_shown += changed(empty, shown, x, y);
      head_hidden += changed(empty, hidden, x, y);
    }
  EXPECT_GT(head_shown, 15);
  EXPECT_EQ(head_hidden, 0);
}
