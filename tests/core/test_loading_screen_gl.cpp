// The loading screen and a framed text box on a real context (Mesa under
// Xvfb in the test command), read back.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <string>
#include <vector>

#include "core/font.h"
#include "core/loading_screen.h"
#include "core/projection.h"
#include "core/render_camera.h"
#include "core/texture.h"
#include "core/texture_upload.h"
#include "core/widgets.h"
#include "font_fixture.h"
#include "gl_fixture.h"
#include "tools/datagen/texture_data.h"

namespace {

const int width = 640, height = 480;

struct GlOverlay : FontFiles {
  gl_test_window gl;
  void SetUp() override {
    FontFiles::SetUp();
    put("data/title.ppm", title_ppm());
    ASSERT_TRUE(gl.open(width, height));
    texture_gl_begin();
    put_game_fonts();
    fonts_init();
    loading_screen_title = texture_load("!@title.ppm");
    ASSERT_NE(loading_screen_title, 0u);
    widget_window_width = width;
    widget_window_height = height;
  }
  void TearDown() override {
    fonts_reset();
    texture_reset();
    gl.close();
    FontFiles::TearDown();
  }
  void frame(const char *message) {
    glClearColor(0.2f, 0.6f, 0.2f, 1); // not what the screen leaves
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    set_projection(width, height, 110);
    draw_loading_screen(message);
    gl.read_back();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  }
  // (x, y) counted from the top-left corner.
  const unsigned char *at(int x, int y) { return gl.at(x, height - 1 - y); }
  bool black(int x, int y) {
    const unsigned char *p = at(x, y);
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
  }
  int lit(int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++)
        n += !black(x, y);
    return n;
  }
};

TEST_F(GlOverlay, LoadingScreenWithoutAMessage) {
  std::string log_before = log_text();
  frame("");
  for (auto [x, y] : {std::pair{1, 1}, {width - 2, 1}, {1, height - 2}, {width / 2, 5}, {5, height / 2}})
    EXPECT_TRUE(black(x, y)) << x << "," << y;
  // The title fills a square half the window high in the middle, and no more.
  int side = height / 2, x0 = (width - side) / 2, y0 = (height - side) / 2;
  EXPECT_EQ(lit(x0 + 2, y0 + 2, x0 + side - 2, y0 + side - 2), (side - 4) * (side - 4));
  EXPECT_EQ(lit(x0 - 20, y0 + 2, x0 - 2, y0 + side - 2), 0);
  EXPECT_EQ(lit(x0 + side + 2, y0 + 2, x0 + side + 20, y0 + side - 2), 0);
  // Its sky above its ground: the picture is upright.
  EXPECT_GT(at(width / 2, y0 + 10)[2], at(width / 2, y0 + side - 10)[2]);
  // The build text: grey, within the bottom line (1/32 of the height) at the right.
  int line = height / 32;
  EXPECT_GT(lit(width - 220, height - line, width, height), 50);
  EXPECT_EQ(lit(0, height - line, width / 2, height), 0);
  EXPECT_EQ(lit(width - 220, height - 3 * line, width, height - line - 1), 0);
  const unsigned char *brightest = nullptr;
  for (int y = height - line; y < height; y++)
    for (int x = width - 220; x < width; x++)
      if (!brightest || at(x, y)[0] > brightest[0])
        brightest = at(x, y);
  EXPECT_GE(brightest[0], 150); // 0.75 grey, less where a glyph's edge is smoothed
  EXPECT_LE(brightest[0], 192);
  EXPECT_EQ(brightest[0], brightest[2]);
  // Nothing is logged, and the message corner stays black.
  EXPECT_EQ(log_text(), log_before);
  EXPECT_EQ(lit(0, 0, width / 3, height / 25), 0);
}

TEST_F(GlOverlay, LoadingScreenMessageIsDrawnAndLoggedAsText) {
  frame("");
  std::string before = log_text();
  frame("Loading %s %n track...");
  std::string after = log_text();
  ASSERT_GT(after.size(), before.size());
  std::string added = after.substr(before.size());
  EXPECT_NE(added.find("Loading %s %n track...\n"), std::string::npos) << added;
  EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1);
  // White text in the first of 25 lines at the top left.
  int line = height / 25;
  EXPECT_GT(lit(0, 0, width / 2, line), 50);
  EXPECT_EQ(lit(0, line + 2, width / 4, 2 * line + 2), 0);
}

TEST_F(GlOverlay, TextBoxBorderShowsTheBoxColourTwice) {
  set_projection(width, height, 110);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_DEPTH_TEST);
  // 20 units high: one unit is 24 pixels, a border 3.
  overlay_pen pen = overlay_begin_menu(20, 2, -5);
  overlay_color box = {1, 1, 1, 0.25f}, text = {1, 1, 1, 1};
  widget_draw_text_box("", text, box, 6, 0);
  overlay_end();
  gl.read_back();
  int unit = 24;
  // The text area spans the pen's rectangle; the border lies outside it.
  int x0 = (int)(pen.x * pen.sx) + 0, y0 = (int)((pen.y + 1) * pen.sy);
  int inside = at(x0 + 3 * unit, y0 + unit / 2)[0];
  int border = at(x0 - 1, y0 + unit / 2)[0];
  int top = at(x0 + 3 * unit, y0 - 2)[0];
  EXPECT_NEAR(inside, 64, 2);
  EXPECT_NEAR(border, 112, 2); // one more quarter of what is left
  EXPECT_NEAR(top, 112, 2);
  EXPECT_EQ(at(x0 - 5, y0 + unit / 2)[0], 0);
  EXPECT_EQ(at(x0 + 6 * unit + 4, y0 + unit / 2)[0], 0);
}

// Widgets store where they were drawn; a click on the drawn bar sets the
// slider; a choice without options draws its label only.
TEST_F(GlOverlay, DrawnWidgetsKnowWhereTheyAre) {
  set_projection(width, height, 110);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_DEPTH_TEST);
  menu_keys[MENU_KEY_CURSOR_LEFT] = 0x2000;
  overlay_pen pen = overlay_begin_menu(20, 1, -2); // 24 pixels a unit, no bars at 4:3
  slider_option s = {"Laps", 5, 0.5, 0, 10, {}, 0, 0};
  widget_draw_slider(&s, 1, &pen, 20, 0, 0.5f);
  overlay_advance(&pen, 0, -2);
  static const char *const none[] = {nullptr};
  choice_option empty = {"Nothing", none, 0, 3, {}};
  widget_draw_choice(&empty, 0, &pen, 20, 0, 0.5f);
  overlay_end();
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

  EXPECT_EQ(s.rect.x0, 24);
  EXPECT_EQ(s.rect.y0, 24);
  EXPECT_EQ(s.rect.x1, 21 * 24);
  EXPECT_EQ(s.rect.y1, 48);
  EXPECT_EQ(s.bar_start, (int)((1 + 10 + 0.125f) * 24));
  EXPECT_EQ(s.bar_end, 21 * 24);
  EXPECT_EQ(empty.rect.y0, 72);
  // Half the bar is filled in the highlighted pair's text colour (black),
  // the rest shows its box colour.
  gl.read_back();
  int y = 36, quarter = (s.bar_end - s.bar_start) / 4;
  EXPECT_LT(at(s.bar_start + quarter, y)[0], 10);
  EXPECT_GT(at(s.bar_end - quarter, y)[0], 150);

  widget_mouse_x = s.bar_start + (int)(0.37 * (s.bar_end - s.bar_start) + 0.5);
  widget_mouse_y = y;
  widget_slider_handle_input(&s, 0x2000);
  EXPECT_DOUBLE_EQ(s.value, 3.5);
}

} // namespace
