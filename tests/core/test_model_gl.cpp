// Models drawn on a real context (Mesa under Xvfb in the test command): the
// frame is read back and the pixels each draw covers are counted.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "file_fixture.h"
#include "gl_fixture.h"
#include "core/model_fixture.h"
#include "core/render_camera.h"
#include "core/render_stats.h"
#include "platform/log.h"
#include "tools/datagen/model_data.h"

namespace {

const int width = 320, height = 240;

struct GlModels : Files {
  gl_test_window gl;
  void SetUp() override {
    Files::SetUp();
    ravn_log_start((dir / "log.txt").c_str());
    ASSERT_TRUE(gl.open(width, height));
    // One unit is one pixel; z is free within +-100.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // With this projection a rectangle in model coordinates covers the same rectangle of pixels,
    // so coverage can be compared exactly.
    glOrtho(0, width, 0, height, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // With lighting and textures off, pixels take the current colour, and without culling a square
    // shows whichever way it faces.
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
  }
  void TearDown() override {
    // Display lists live in the GL context, so the models must go while it is still open.
    model_reset();
    gl.close();
    Files::TearDown();
  }
  void clear() {
    // The background is black, so lit can treat a pixel with a nonzero channel as drawn.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor3f(1, 1, 1);
  }
  void read_back() { gl.read_back(); }
  const unsigned char *at(int x, int y) { return gl.at(x, y); }
  bool lit(int x, int y) { return at(x, y)[0] || at(x, y)[1] || at(x, y)[2]; }
  // Pixels lit inside the rectangle and outside it.
  void count(int x0, int y0, int x1, int y1, int *inside, int *outside) {
    *inside = *outside = 0;
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++)
        if (lit(x, y))
          (x >= x0 && x < x1 && y >= y0 && y < y1 ? *inside : *outside) += 1;
  }
  void expect_covers(int x0, int y0, int x1, int y1) {
    int inside, outside;
    count(x0, y0, x1, y1, &inside, &outside);
    // The upper bounds are exclusive, so x 40 to 120 and y 30 to 110 make 80 * 80 = 6400 pixels.
    // Having none lit outside rules out a shifted or larger shape.
    EXPECT_EQ(inside, (x1 - x0) * (y1 - y0));
    EXPECT_EQ(outside, 0);
  }
  std::string put_model(const std::string &name, const rq_model &m) {
    put("data/" + name, rq_text(m));
    file_layer_reset();
    return "@" + name;
  }
};

const float origin[3] = {0, 0, 0};

TEST_F(GlModels, ASquareCoversItsPixelsOnEveryDrawingPath) {
  // A material of 0 or more is drawn from a display list, even in immediate mode, as the second
  // row shows. A negative one is drawn directly, and there the switch chooses between vertex
  // arrays and immediate mode.
  struct path {
    const char *what;
    int version;
    float material;
    int immediate;
  } paths[] = {
      {"display list", 1, 32, 0},   {"headerless display list", 0, 32, 1},
      {"vertex arrays", 1, -2, 0},  {"immediate mode", 1, -2, 1},
  };
  for (const path &p : paths) {
    SCOPED_TRACE(p.what);
    // All paths write the same square.rq, so without the reset model_load would return the
    // previous path's model.
    model_reset();
    model_immediate_mode = p.immediate;
    model *m = model_load(put_model("square.rq", rq_of(p.version, {rq_square(40, 30, 120, 110, p.material)})).c_str());
    ASSERT_NE(m, nullptr);
    for (int frame = 0; frame < 2; frame++) { // the second draw calls the compiled list
      clear();
      model_draw_rigid(m, origin);
      read_back();
      expect_covers(40, 30, 120, 110);
    }
    EXPECT_EQ(m->display_list != 0, p.material >= 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    // Two triangles and four vertices in each of two frames: calling a compiled list counts like
    // drawing directly, and the counters start at 0 for each path.
    EXPECT_EQ(render_stats.model_polygons, 2 * 2);
    EXPECT_EQ(render_stats.model_vertices, 2 * 4);
  }
}

TEST_F(GlModels, FarDrawsUseTheCoarserLevel) {
  std::string base = put_model("thing.rq", rq_of(1, {rq_square(10, 10, 50, 50)}));
  // The coarser level sits in another place, so the pixels tell which one was drawn. Level 4
  // starts at a distance of 2^4 = 16, hence the eyes at 15 and 16.
  put_model("thing_lod4.rq", rq_of(1, {rq_square(200, 100, 260, 200)}));
  model *m = model_load(base.c_str());
  ASSERT_NE(m, nullptr);
  const float near_eye[3] = {0, 0, 15}, far_eye[3] = {0, 0, 16};
  memcpy(render_camera.eye, near_eye, sizeof near_eye);
  clear();
  model_draw_rigid(m, origin);
  read_back();
  expect_covers(10, 10, 50, 50);
  memcpy(render_camera.eye, far_eye, sizeof far_eye);
  clear();
  model_draw_rigid(m, origin);
  read_back();
  expect_covers(200, 100, 260, 200);
}

TEST_F(GlModels, SkinnedPartsFollowTheirBone) {
  model *m = model_load(put_model("skin.rq", rq_of(2, {rq_square(20, 20, 60, 60, 32, {1})}, 1)).c_str());
  ASSERT_NE(m, nullptr);
  const float pivot[3] = {20, 20, 0}, moved[3] = {120, 70, 0};
  const float turn[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1}; // a quarter turn about z
  // The corner (60, 20) is (40, 0) from the pivot, turns to (0, 40) and lands at (120, 110). The
  // corner (20, 60) turns to (-40, 0) and lands at (80, 70).
  model_bones bones = {1, pivot, moved, turn};
  clear();
  model_draw(m, origin, &bones);
  read_back();
  // The square's x axis now runs up: it spans x 80..120 and y 70..110.
  expect_covers(80, 70, 120, 110);
  EXPECT_EQ(m->display_list, 0u) << "skinned parts are drawn directly";
}

TEST_F(GlModels, EnvironmentPartsAreDrawnOnlyByTheirPass) {
  rq_part shine = rq_square(100, 50, 200, 150, -1);
  shine.strength = 0.5f;
  model *m = model_load(put_model("chrome.rq", rq_of(1, {rq_square(0, 0, 50, 50), shine})).c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(model_has_env_pass(m), 1);
  // The switch changes the answer of model_has_env_pass but does not block the pass itself:
  // model_draw_env_rigid below still draws while it is 0.
  reflections_on = 0;
  EXPECT_EQ(model_has_env_pass(m), 0);

  clear();
  model_draw_rigid(m, origin);
  read_back();
  // The ordinary draw skips the shining square, and the pass further down draws nothing else, so
  // no part is drawn twice.
  expect_covers(0, 0, 50, 50);

  clear();
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, eye[3] = {150, 100, 50};
  model_draw_env_rigid(m, eye, origin, identity);
  read_back();
  expect_covers(100, 50, 200, 150);
  // Half of 255 is 127.5; the tolerance allows for rounding.
  EXPECT_NEAR(at(150, 100)[0], 128, 2) << "strength times the colour";
}

TEST_F(GlModels, SelfLitPartsShowTheirColourAndRestoreTheLight) {
  rq_part lamp = rq_square(50, 50, 100, 100, -2);
  lamp.colour[0] = 1, lamp.colour[1] = 0.5f, lamp.colour[2] = 0;
  model *m = model_load(put_model("lamp.rq", rq_of(1, {lamp})).c_str());
  ASSERT_NE(m, nullptr);
  const float one[4] = {1, 1, 1, 1}, none[4] = {0, 0, 0, 1};
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  // With diffuse and specular black and the material's ambient at 1, the colour that arrives is
  // the scene's ambient light. The track's own value would give a dim pixel, so 255, 128, 0 has to
  // come from the lamp.
  glLightfv(GL_LIGHT0, GL_DIFFUSE, none);
  glLightfv(GL_LIGHT0, GL_SPECULAR, none);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, one);
  const float track_ambient[4] = {0.1f, 0.2f, 0.3f, 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, track_ambient);
  clear();
  model_draw_rigid(m, origin);
  read_back();
  EXPECT_NEAR(at(75, 75)[0], 255, 2);
  EXPECT_NEAR(at(75, 75)[1], 128, 2);
  EXPECT_NEAR(at(75, 75)[2], 0, 2);
  float ambient[4];
  // The draw may change the global ambient light but must put it back, or whatever is drawn next
  // would be lit by the lamp's colour.
  glGetFloatv(GL_LIGHT_MODEL_AMBIENT, ambient);
  EXPECT_FLOAT_EQ(ambient[2], 0.3f);
}

TEST_F(GlModels, TheGeneratedWheelShowsItsTyreAndHub) {
  ASSERT_TRUE(write_model_archive(data));
  file_layer_reset();
  model *wheel = model_load("@front_wheel.rq");
  ASSERT_NE(wheel, nullptr);
  // Seen from its right side, 60 pixels to the foot, centred in the frame.
  const float scale = 60;
  glPushMatrix();
  glTranslatef(width / 2.0f, height / 2.0f, 0);
  glScalef(scale, scale, scale);
  glRotatef(-90, 0, 1, 0); // the wheel's z axis to screen x, its y axis up
  clear();
  model_draw_rigid(wheel, origin);
  glPopMatrix();
  read_back();
  // That is 70 pixels. The tyre is sampled at its ring, 50 pixels out, and the empty space at 73.
  float outer = (0.83333f + 0.33333f) * scale;
  int cx = width / 2, cy = height / 2;
  EXPECT_TRUE(lit(cx, cy)) << "hub";
  for (int quarter = 0; quarter < 4; quarter++) {
    // The offset of 0.3 radians keeps the four samples off the horizontal and vertical axes.
    float a = (float)M_PI / 2 * (float)quarter + 0.3f;
    auto ring_at = [&](float r) { return lit(cx + (int)std::lround(r * std::cos(a)), cy + (int)std::lround(r * std::sin(a))); };
    EXPECT_TRUE(ring_at(0.83333f * scale)) << "tyre, quarter " << quarter;
    EXPECT_FALSE(ring_at(outer + 3)) << "outside, quarter " << quarter;
  }
}

} // namespace
