// Fonts for the font tests: the generated font images, and small hand-made
// glyph-cell images, in a data folder of their own.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/font.h"
#include "image_fixture.h"
#include "tools/datagen/font_writer.h"
#include "tools/datagen/image_writer.h"

struct FontFiles : ImageFiles {
  void SetUp() override {
    ImageFiles::SetUp();
    fonts_reset();
  }
  void TearDown() override {
    fonts_reset();
    ImageFiles::TearDown();
  }

  // The generated images of the game's fonts in the data folder.
  void put_game_fonts() { ASSERT_TRUE(write_fonts(data)); }
  // Layout of one of them as the generator made it (0 main, 1 numbers, 2 condensed).
  glyph_cell_image game_font_cells(int which) {
    glyph_cell_image cells;
    EXPECT_TRUE(draw_glyph_cells(game_fonts[which], &cells));
    return cells;
  }
  void build_game_fonts() {
    put_game_fonts();
    ASSERT_TRUE(font_build(&font_main, "@font.png", font_main_characters));
    ASSERT_TRUE(font_build(&font_numbers, "@numbers.png", font_digit_characters));
    ASSERT_TRUE(font_build(&font_numbers_condensed, "@numbers-condensed.png", font_digit_characters));
  }
};

// A w x h RGBA image of transparent white with separator pixels at the given
// places and any other pixels set.
struct cell_sketch {
  int w, h;
  pixels rgba;
  cell_sketch(int w_, int h_) : w(w_), h(h_), rgba((size_t)w_ * h_ * 4) {
    for (size_t i = 0; i < rgba.size(); i++)
      rgba[i] = i % 4 == 3 ? 0 : 255;
    separator(0, 0);
  }
  unsigned char *at(int x, int y) { return &rgba[4 * ((size_t)y * w + x)]; }
  void set(int x, int y, unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    unsigned char *p = at(x, y);
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
  }
  void separator(int x, int y) {
    const unsigned char *m = font_separator_colour;
    set(x, y, m[0], m[1], m[2], m[3]);
  }
  std::string png() { return png_bytes(rgba.data(), w, h, 4); }
};
