// The HUD drawn under a real context and read back: the tachometer, its
// needle on the rpm's angle, the leader's minimap dot and the texts where
// the font's measuring puts them. The frame is also written as a PNG.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/file_index.h"
#include "core/font.h"
#include "core/projection.h"
#include "core/render_camera.h"
#include "core/settings.h"
#include "core/texture.h"
#include "core/texture_upload.h"
#include "gl_fixture.h"
#include "render/hud.h"
#include "sim/bike.h"
#include "sim/bike_setup.h"
#include "sim/rider_view.h"
#include "sim/race_state.h"
#include "test_support.h"
#include "tools/ride/ride.h"
#include "track/loaded_track.h"
#include "track/terrain.h"

namespace {

const int W = 640, H = 480;

struct HudGl : ::testing::Test {
  temp_folder home;
  gl_test_window gl;
  void SetUp() override {
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("QV_HOME", QV_DATA_DIR, 1);
    file_layer_reset();
    ASSERT_TRUE(gl.open(W, H));
    texture_gl_begin();
    fonts_init();
    texture_gl_begin();
  }
  void TearDown() override {
    fonts_reset();
    texture_reset();
    gl.close();
    file_layer_reset();
  }
  void read_back() { gl.read_back(GL_RGB); }
  // Pixel at window x, y counted from the bottom.
  const unsigned char *at(int x, int y) { return gl.at(x, y); }
  // Overlay coordinates at z = -1 to pixels.
  float px(float x) { return (x / render_camera.tan_x + 1) / 2 * W; }
  float py(float y) { return (y / render_camera.tan_y + 1) / 2 * H; }
};

} // namespace

TEST_F(HudGl, TachNeedleMinimapAndTexts) {
  ride_flat_terrain();
  ride *r = ride_start_terrain("crf450(2011)", 200, 300, 0);
  ASSERT_NE(r, nullptr);
  const float S = terrain_instance()->world_size;
  bike_record *second = bike_create("crf450(2011)", 1, "77", nullptr, nullptr, nullptr, nullptr);
  ride_place_bike(second, 300, 150, 0, 0);
  rider_slots.slot[1].bike = second;
  rider_slots.viewed = 0;
  race_state.live_order_count = 2;
  race_state.live_order[0] = {1, 0, -1};
  race_state.live_order[1] = {0, 0, -1};
  race_state.current_tick = 10 * 128; // after the title
  const float rpm = 4000;
  r->bike->engine_speed = rpm * 2 * 3.14159265f / 60;

  // A dark-blue map.
  GLuint map = texture_name_new(); // never one the manager gave
  glBindTexture(GL_TEXTURE_2D, map);
  std::vector<unsigned char> blue(16 * 16 * 4, 0);
  for (size_t i = 0; i < blue.size(); i += 4)
    blue[i + 2] = 96, blue[i + 3] = 255;
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, blue.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  loaded_track.minimap_texture = map;

  set_projection(W, H, 90);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  setting_draw_fps = 1;
  hud_add_frame_time(0.02);
  rider_views_update();
  hud_draw_race_status(0);
  hud_draw_results_and_stats(0);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  read_back();
  EXPECT_TRUE(gl.write_png("hud_frame.png"));

  const float tx = render_camera.tan_x, ty = render_camera.tan_y;
  // The dial: its square almost all drawn.
  float s = 0.23340251f * ty, cx = px(tx - s), cy = py(-ty + s), rp = px(tx) - px(tx - s);
  int drawn = 0, total = 0, needle = 0, off_angle = 0;
  for (int y = (int)(cy - rp); y < (int)(cy + rp); y++)
    for (int x = (int)(cx - rp); x < (int)(cx + rp); x++) {
      const unsigned char *p = at(x, y);
      float dx = x + 0.5f - cx, dy = y + 0.5f - cy, d = std::hypot(dx, dy) / rp;
      total++;
      drawn += d < 0.9f && (p[0] || p[1] || p[2]);
      // Needle red near its tip, where it is narrow.
      if (d > 0.66f && d < 0.74f && p[0] > 150 && p[1] < 20 && p[2] < 20) {
        needle++;
        float a = atan2f(dx, dy) * 180 / 3.14159265f;
        off_angle += fabsf(a - (rpm * 3 / 64000 - 0.375f) * 360) > 2;
      }
    }
  EXPECT_GT(drawn, total / 2);
  EXPECT_GT(needle, 3);
  EXPECT_EQ(off_angle, 0);

  // The leader's dot on the map, green.
  float m = 0.46680503f * ty;
  float lx = px(tx + m * (300 / S - 1)), ly = py(ty - m * (150 / S));
  // The dot is under two pixels wide: the greenest pixel around its centre.
  int green = 0;
  for (int y = (int)ly - 1; y <= (int)ly + 1; y++)
    for (int x = (int)lx - 1; x <= (int)lx + 1; x++) {
      const unsigned char *p = at(x, y);
      if (p[0] < 60 && p[2] < 60)
        green = std::max(green, (int)p[1]);
    }
  EXPECT_GT(green, 200);

  // "FPS - 50" in the status column's first line, no farther than measured.
  float line = 2 * ty / 50, w = text_width("FPS - 50");
  auto lit_in = [&](float x0, float x1, float y0, float y1, bool dark) {
    int n = 0;
    for (int y = (int)py(y0); y < (int)py(y1); y++)
      for (int x = (int)px(x0); x < (int)px(x1); x++) {
        const unsigned char *p = at(x, y);
        n += dark ? p[0] < 160 && p[1] < 160 && p[2] < 160 : p[0] > 120 && p[1] > 120 && p[2] > 120;
      }
    return n;
  };
  EXPECT_GT(lit_in(-tx, -tx + w * line, ty - line, ty, false), 5);
  EXPECT_EQ(lit_in(-tx + (w + 0.5f) * line, -tx + (w + 6) * line, ty - line, ty, false), 0);

  // The rider's number, black on the pit board's light writing area.
  float b = 0.62271790f * ty, u = 0.0703125f * b, x0 = -tx + 0.37109375f * b,
        y0 = -ty + 0.6796875f * b;
  float nw = text_width(r->bike->number);
  EXPECT_GT(lit_in(x0, x0 + nw * u, y0, y0 + u, true), 5);
  EXPECT_EQ(lit_in(x0 + (nw + 0.5f) * u, x0 + (nw + 3) * u, y0, y0 + u, true), 0);

  glDeleteTextures(1, &map);
  loaded_track.minimap_texture = 0;
  setting_draw_fps = 0;
  rider_slots.slot[1].bike = nullptr;
  bike_free(second);
  ride_end(r);
}

// The lean arc follows its setting: a bike leaned 45 degrees on flat ground
// shows it red beside the screen centre, and nothing with the setting off.
TEST_F(HudGl, LeanIndicatorFollowsItsSetting) {
  ride_flat_terrain();
  ride *r = ride_start_terrain("crf450(2011)", 200, 300, 0);
  ASSERT_NE(r, nullptr);
  dMatrix3 lean;
  dRFromAxisAndAngle(lean, 0, 0, 1, 0.785398);
  dBodySetRotation(r->bike->bodies[BODY_FRAME], lean);
  set_projection(W, H, 90);
  auto red_near_centre = [&](const char *setting) {
    EXPECT_EQ(setup_set_value("lean_indicator", setting), 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    rider_view view;
    rider_view_fill(r->bike, &view);
    hud_draw_lean_indicator(&view);
    read_back();
    int n = 0;
    for (int y = H / 4; y < 3 * H / 4; y++)
      for (int x = W / 4; x < 3 * W / 4; x++)
        n += at(x, y)[0] > 20 && at(x, y)[1] == 0 && at(x, y)[2] == 0;
    return n;
  };
  EXPECT_EQ(red_near_centre("No"), 0);
  EXPECT_GT(red_near_centre("Yes"), 2000);
  EXPECT_TRUE(gl.write_png("hud_lean.png"));
  ride_end(r);
}

// Spectating online: the viewed rider's name, white, centred across the
// window two lines above its bottom edge; offline nothing is written there.
TEST_F(HudGl, SpectatedRidersNameAcrossTheBottom) {
  ride_flat_terrain();
  ride *r = ride_start_terrain("crf450(2011)", 200, 300, 0);
  ASSERT_NE(r, nullptr);
  memset(&hud_network, 0, sizeof hud_network);
  const char *name = "Spectated Rider";
  snprintf(hud_network.names[0], HUD_NAME_SIZE, "%s", name);
  set_projection(W, H, 90);
  race_state.current_tick = 10 * 128; // after the title
  const float ty = render_camera.tan_y, line = 2 * ty / 30;
  const float half = text_width(name) * line / 2;
  // White pixels in the name's line: within its measured width, and beside it.
  auto white_in_name_line = [&](int online, int *beside) {
    race_client.online = online;
    race_client.local_slot = 7; // the own slot is another one
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    rider_views_update();
    hud_draw_race_status(0);
    read_back();
    int in = 0;
    *beside = 0;
    for (int y = (int)py(ty - 29 * line); y < (int)py(ty - 28 * line); y++)
      for (int x = (int)px(-half - 4 * line); x < (int)px(half + 4 * line); x++) {
        const unsigned char *p = at(x, y);
        bool white = p[0] > 200 && p[1] > 200 && p[2] > 200;
        bool inside = x >= (int)px(-half - 0.5f * line) && x < (int)px(half + 0.5f * line);
        (inside ? in : *beside) += white;
      }
    return in;
  };
  int beside = 0;
  EXPECT_EQ(white_in_name_line(0, &beside), 0);
  EXPECT_GT(white_in_name_line(1, &beside), 20);
  EXPECT_EQ(beside, 0);
  EXPECT_TRUE(gl.write_png("hud_spectated.png"));
  race_state_reset();
  memset(&hud_network, 0, sizeof hud_network);
  ride_end(r);
}
