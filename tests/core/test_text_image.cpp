#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/font.h"
#include "core/mip_chain.h"
#include "core/number_plate.h"
#include "core/text_image.h"
#include "font_fixture.h"

namespace {

using TextImage = FontFiles;

struct image {
  int w, h;
  pixels rgba;
  image(int w_, int h_, std::initializer_list<unsigned char> fill = {255, 255, 255, 0})
      : w(w_), h(h_), rgba((size_t)w_ * h_ * 4) {
    for (size_t i = 0; i < rgba.size(); i++)
      rgba[i] = fill.begin()[i % 4];
  }
  unsigned char *at(int x, int y) { return &rgba[4 * ((size_t)y * w + x)]; }
  // Columns and rows with any alpha: x0, y0, x1, y1 (exclusive); x0 = w when none.
  void painted(int box[4]) {
    box[0] = w, box[1] = h, box[2] = box[3] = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        if (at(x, y)[3]) {
          box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
          box[2] = std::max(box[2], x + 1), box[3] = std::max(box[3], y + 1);
        }
  }
};

TEST_F(TextImage, CoverageBlendsTheColourAndSquaresIntoAlpha) {
  // Digit "0" is a 2 x 3 cell with half coverage at (1, 1) and full at (1, 2).
  cell_sketch s(6, 3);
  s.separator(2, 0);
  s.set(1, 1, 255, 255, 255, 128);
  s.set(1, 2, 255, 255, 255, 255);
  put("data/numbers.png", s.png());
  ASSERT_TRUE(font_build(&font_numbers, "@numbers.png", "0"));

  image plate(4, 4, {200, 100, 50, 200});
  text_render_to_image(plate.rgba.data(), 4, 4, 0.5f, 1, 0, 1, "0");
  // The cell lands at (1, 1): pen at 4/2 - 2/2 and 4/2 - 3/2.
  const unsigned char *half = plate.at(2, 2), *full = plate.at(2, 3);
  double k = 128 / 255.0;
  EXPECT_NEAR(half[0], 200 * (1 - k) + 255 * 0.5 * k, 1);
  EXPECT_NEAR(half[1], 100 * (1 - k) + 255 * k, 1);
  EXPECT_NEAR(half[2], 50 * (1 - k), 1);
  EXPECT_NEAR(half[3], 255 * k * k + 200 * (1 - k), 1); // 163, not the 227 of plain k
  const unsigned char full_expected[4] = {127, 255, 0, 255};
  EXPECT_EQ(memcmp(full, full_expected, 4), 0);
  // Uncovered pixels inside and outside the cell keep their exact value.
  for (auto [x, y] : {std::pair{1, 1}, {2, 1}, {1, 2}, {0, 0}, {3, 3}}) {
    const unsigned char same[4] = {200, 100, 50, 200};
    EXPECT_EQ(memcmp(plate.at(x, y), same, 4), 0) << x << "," << y;
  }
  // Into transparent white a half-covered pixel gets a quarter of the alpha.
  image clear(4, 4);
  text_render_to_image(clear.rgba.data(), 4, 4, 0, 0, 0, 1, "0");
  EXPECT_NEAR(clear.at(2, 2)[3], 64, 1);
  // Without the number font nothing is painted.
  font_free(&font_numbers);
  image untouched(4, 4);
  text_render_to_image(untouched.rgba.data(), 4, 4, 0, 0, 0, 1, "0");
  EXPECT_EQ(untouched.rgba, image(4, 4).rgba);
}

TEST_F(TextImage, PlateWithOneTwoThreeIsAsWideAsMeasured) {
  build_game_fonts();
  int tw, th;
  font_text_pixel_size(&font_numbers, "123", &tw, &th);
  ASSERT_LE(tw, 9 * 128 / 8); // the normal digits
  EXPECT_EQ(tw, [] {
    int sum = 0;
    for (char c : std::string("123"))
      sum += (int)(font_numbers.glyph[(unsigned char)c][2] * font_numbers.width) -
             (int)(font_numbers.glyph[(unsigned char)c][0] * font_numbers.width);
    return sum;
  }());
  image plate(128, 128);
  text_render_to_image(plate.rgba.data(), 128, 128, 0, 0, 0, 1, "123");
  int box[4];
  plate.painted(box);
  int x = 64 - tw / 2, y = 64 - th / 2;
  EXPECT_GE(box[0], x);
  EXPECT_LE(box[2], x + tw);
  EXPECT_GE(box[1], y);
  EXPECT_LE(box[3], y + th);
  // The ink spans the measured width but the two outer side bearings.
  EXPECT_GE(box[2] - box[0], tw * 8 / 10);
  EXPECT_GE(box[3] - box[1], th / 2);
  // Fully covered ink is black.
  int opaque = 0;
  for (int py = 0; py < 128; py++)
    for (int px = 0; px < 128; px++) {
      const unsigned char *p = plate.at(px, py);
      if (p[3] == 255) {
        opaque++;
        EXPECT_EQ(p[0] + p[1] + p[2], 0);
      }
    }
  EXPECT_GT(opaque, 200);
}

TEST_F(TextImage, WideNumbersTakeTheCondensedDigitsWhenThereAreAny) {
  build_game_fonts();
  int normal, condensed, th;
  font_text_pixel_size(&font_numbers, "1234", &normal, &th);
  font_text_pixel_size(&font_numbers_condensed, "1234", &condensed, &th);
  ASSERT_GT(normal, 9 * 128 / 8);
  ASSERT_LE(condensed, 128);
  image plate(128, 128);
  text_render_to_image(plate.rgba.data(), 128, 128, 0, 0, 0, 1, "1234");
  int box[4];
  plate.painted(box);
  EXPECT_GE(box[0], 64 - condensed / 2);
  EXPECT_LE(box[2], 64 - condensed / 2 + condensed);

  // Without the condensed font the normal digits are clipped at both edges.
  font_free(&font_numbers_condensed);
  for (const char *text : {"1234", "8888888"}) {
    image clipped(128, 128);
    text_render_to_image(clipped.rgba.data(), 128, 128, 0, 0, 0, 1, text);
    clipped.painted(box);
    EXPECT_LE(box[0], 2) << text;
    EXPECT_GE(box[2], 126) << text;
  }
}

TEST_F(TextImage, NumberPlateIsForegroundOnBackgroundWithClearEdges) {
  build_game_fonts();
  const unsigned char background[3] = {200, 0, 30}, foreground[3] = {0, 50, 255};
  unsigned char *chain = number_plate_image("8", 128, 128, background, foreground);
  ASSERT_NE(chain, nullptr);
  int ink = 0;
  for (int i = 0; i < 128 * 128; i++) {
    const unsigned char *p = chain + 4 * i;
    int x = i % 128, y = i / 128;
    if (x == 0 || y == 0 || x == 127 || y == 127)
      continue;
    if (p[3] == 255) {
      ink++;
      EXPECT_TRUE(p[0] == 0 && p[1] == 50 && p[2] == 255) << x << "," << y;
    }
  }
  EXPECT_GT(ink, 100);
  // Far from the digit the plate is the background, transparent.
  for (int i = 1; i < 10; i++) {
    const unsigned char *p = chain + 4 * (i * 128 + i);
    EXPECT_TRUE(p[0] == 200 && p[1] == 0 && p[2] == 30 && p[3] == 0) << i;
  }
  // The outermost pixels of every level are transparent white.
  const unsigned char clear[4] = {255, 255, 255, 0};
  int w = 128, h = 128, inner_alpha = 0;
  for (int level = 0; level < mip_level_count(128, 128); level++) {
    const unsigned char *p = chain + mip_level_offset(128, 128, 4, level);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        const unsigned char *q = p + 4 * (y * w + x);
        if (x == 0 || y == 0 || x == w - 1 || y == h - 1)
          ASSERT_EQ(memcmp(q, clear, 4), 0) << level << ": " << x << "," << y;
        else if (level == 3)
          inner_alpha += q[3];
      }
    w = std::max(1, w / 2), h = std::max(1, h / 2);
  }
  EXPECT_GT(inner_alpha, 0); // the number is still there in the smaller levels
  free(chain);
  EXPECT_EQ(number_plate_image("8", 0, 128, background, foreground), nullptr);
  EXPECT_EQ(number_plate_image("8", 128, 1 << 20, background, foreground), nullptr);
}

} // namespace
