// Text drawn with the generated main font on a real context (Mesa under
// Xvfb in the test command), read back and compared with what the
// measuring says.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/font.h"
#include "core/number_plate.h"
#include "core/text_draw.h"
#include "core/texture.h"
#include "core/texture_upload.h"
#include "font_fixture.h"
#include "gl_fixture.h"

namespace {

const int width = 320, height = 240, unit = 16; // pixels per line height

struct GlText : FontFiles {
  gl_test_window gl;
  void SetUp() override {
    FontFiles::SetUp();
    ASSERT_TRUE(gl.open(width, height));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, (double)width / unit, 0, (double)height / unit, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    put_game_fonts();
    fonts_init();
    texture_gl_sync();
  }
  void TearDown() override {
    fonts_reset();
    gl.close();
    FontFiles::TearDown();
  }
  void clear(float grey = 0) {
    glClearColor(grey, grey, grey, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  void read_back() { gl.read_back(); }
  const unsigned char *at(int x, int y) { return gl.at(x, y); }
  // Lit pixels (any channel above the background) inside a box of units
  // and outside it.
  void count(float x0, float y0, float x1, float y1, int *inside, int *outside, int background = 0) {
    *inside = *outside = 0;
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) {
        const unsigned char *p = at(x, y);
        if (p[0] <= background + 8 && p[1] <= background + 8 && p[2] <= background + 8)
          continue;
        float ux = (x + 0.5f) / unit, uy = (y + 0.5f) / unit;
        (ux >= x0 && ux < x1 && uy >= y0 && uy < y1 ? *inside : *outside) += 1;
      }
  }
  // Draws at (x, y) units and reads the frame back.
  template <class F> void draw(float x, float y, F f, float grey = 0) {
    clear(grey);
    glLoadIdentity();
    glTranslatef(x, y, 0);
    f();
    read_back();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  }
};

TEST_F(GlText, MainFontIsUploadedAndItsPixelsFreed) {
  EXPECT_NE(font_main.texture, 0);
  EXPECT_EQ(font_main.pixels, nullptr);
  EXPECT_NE(font_numbers.pixels, nullptr); // painted from memory, never uploaded
  EXPECT_EQ(font_numbers.texture, 0);
  EXPECT_NE(font_numbers_condensed.pixels, nullptr);
  // A font that cannot be built is logged, and the others are built.
  fonts_reset();
  remove((data + "numbers.png").c_str());
  file_layer_reset();
  fonts_init();
  EXPECT_NE(font_main.texture, 0);
  EXPECT_EQ(font_numbers.pixels, nullptr);
  EXPECT_NE(font_numbers_condensed.pixels, nullptr);
  EXPECT_NE(log_text().find("Can't load font '@numbers.png'"), std::string::npos);
}

TEST_F(GlText, GlyphsLieWhereTheMeasuringSays) {
  const char *text = "Hello, World!";
  float w = text_width(text);
  ASSERT_GT(w, 4);
  draw(2, 3, [&] { text_draw(text); });
  int inside, outside;
  count(2, 3, 2 + w, 4, &inside, &outside);
  EXPECT_GT(inside, 200);
  EXPECT_EQ(outside, 0);
  // Every glyph has ink in its own cell.
  float x = 2;
  for (const char *p = text; *p; p++) {
    float advance = font_main.advance[(unsigned char)*p];
    if (*p != ' ') {
      count(x, 3, x + advance, 4, &inside, &outside);
      EXPECT_GT(inside, 3) << *p;
    }
    x += advance;
  }
  // Upright: the bar of a "T" is in the top quarter of its ink, that of an "L" in the bottom one.
  for (auto [glyph, top_heavy] : {std::pair{"T", true}, {"L", false}}) {
    draw(2, 3, [&] { text_draw(glyph); });
    int y0 = height, y1 = 0;
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++)
        if (at(x, y)[0] > 128)
          y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
    ASSERT_LT(y0, y1);
    int quarter = (y1 - y0) / 4, upper, lower, ignored;
    count(0, (float)(y1 - quarter) / unit, 20, (float)y1 / unit, &upper, &ignored);
    count(0, (float)y0 / unit, 20, (float)(y0 + quarter) / unit, &lower, &ignored);
    EXPECT_EQ(upper > lower, top_heavy) << glyph << ": " << upper << " " << lower;
  }
}

TEST_F(GlText, BlanksMoveThePenAndDrawNothing) {
  int inside, outside;
  for (const char *blank : {"", "   ", " \t\r\n "}) {
    draw(2, 3, [&] { text_draw(blank); });
    count(0, 0, 0, 0, &inside, &outside);
    EXPECT_EQ(outside, 0) << '"' << blank << '"';
  }
  // A leading blank puts the character one space advance to the right.
  float space = font_main.advance[' '], h = font_main.advance['H'];
  draw(2, 3, [&] { text_draw(" H"); });
  count(2 + space, 3, 2 + space + h, 4, &inside, &outside);
  EXPECT_GT(inside, 10);
  EXPECT_EQ(outside, 0);
  // A byte without a cell draws an invisible quad 2/3 wide.
  draw(2, 3, [&] { text_draw("\x01H"); });
  count(2 + 2.0f / 3, 3, 2 + 2.0f / 3 + h, 4, &inside, &outside);
  EXPECT_GT(inside, 10);
  EXPECT_EQ(outside, 0);
}

TEST_F(GlText, LinesGoDownAndBatchesCarryOn) {
  // 14 lines of 22 glyphs: more than one batch of 256.
  std::string text;
  for (int line = 0; line < 14; line++)
    text += std::string(22, 'M') + "\n";
  float w = text_width("MMMMMMMMMMMMMMMMMMMMMM");
  ASSERT_LT(w, (float)width / unit);
  draw(0, 14, [&] { text_draw(text.c_str()); });
  for (int line = 0; line < 14; line++) {
    int inside, outside;
    count(w - font_main.advance['M'], 14 - line, w, 15 - line, &inside, &outside);
    EXPECT_GT(inside, 10) << line;
  }
}

TEST_F(GlText, ShadowsAndAlignment) {
  const char *text = "Go";
  float w = text_width(text);
  int inside, outside;
  // Right-aligned ends at x right, centred sits in the middle of its span.
  draw(0, 3, [&] { text_draw_right_shadow_rgba(1, 1, 1, 1, 10, text); });
  count(10 - w, 3, 10, 4, &inside, &outside);
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);
  draw(0, 3, [&] { text_draw_centered_rgba(1, 0, 0, 1, 4, 14, text); });
  count(9 - w / 2, 3, 9 + w / 2, 4, &inside, &outside);
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);
  EXPECT_LT(at((int)(9 * unit), (int)(3.5f * unit))[1], 9); // red only
  // On grey the shadow darkens pixels below and to the right of the text.
  draw(2, 3, [&] { text_draw_shadow(text); }, 0.5f);
  int darker = 0;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      darker += at(x, y)[0] < 100;
  EXPECT_GT(darker, 10);
}

TEST_F(GlText, NumberPlateTexture) {
  const unsigned char background[3] = {255, 255, 255}, foreground[3] = {0, 0, 0};
  long long before = texture_memory_used;
  texture_id plate = texture_make_text("123", 128, 128, background, foreground);
  ASSERT_NE(plate, 0u);
  EXPECT_EQ(texture_memory_used, before); // uploaded where drawing starts
  texture_gl_sync();
  EXPECT_EQ(texture_memory_used - before, 87380); // the whole chain of 128 x 128 x 4
  // Drawn 8 units wide: black digits on white in the middle.
  draw(0, 0, [&] {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, plate);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1), glVertex2f(0, 0);
    glTexCoord2f(1, 1), glVertex2f(8, 0);
    glTexCoord2f(1, 0), glVertex2f(8, 8);
    glTexCoord2f(0, 0), glVertex2f(0, 8);
    glEnd();
    glDisable(GL_TEXTURE_2D);
  });
  texture_release(plate);
  EXPECT_EQ(texture_memory_used, before);
  int white = 0, black = 0;
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) {
      const unsigned char *p = at(x, y);
      white += p[0] > 240 && p[1] > 240 && p[2] > 240;
      black += p[0] < 16 && p[1] < 16 && p[2] < 16;
    }
  EXPECT_GT(white, 1000);
  EXPECT_GT(black, 500); // the digits and the clear border over the black frame
}

} // namespace
