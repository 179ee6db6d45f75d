/*
 * Builds fonts from sheet images and checks the result against cell layouts the tests know in
 * advance. Each sheet is put in the data folder, font_build turns it into glyph rectangles,
 * advances and pixels, and the tests read those back from the shared font globals. Rectangles are
 * fractions of the image, while an advance is a cell's width divided by its height. The last test
 * needs no image: it sets advances by hand and measures text with them.
 */
#include <cstring>

#include "core/font.h"
#include "font_fixture.h"

namespace {

using Font = FontFiles;

// Level 0 of a built font as a pixel of the image.
const unsigned char *font_pixel(const font &f, int x, int y) {
  // Four bytes per pixel with no padding between rows. The cast comes before the multiplication,
  // so the offset is computed in size_t rather than int.
  return f.pixels + 4 * ((size_t)y * f.width + x);
}

TEST_F(Font, GeneratedMainFontHasACellForEveryPrintableCharacter) {
  put_game_fonts();
  ASSERT_TRUE(font_build(&font_main, "@font.png", font_main_characters));
  glyph_cell_image cells = game_font_cells(0);
  ASSERT_EQ(cells.cell_widths.size(), 94u);
  ASSERT_EQ(font_main.width, cells.w);
  ASSERT_EQ(font_main.height, cells.h);
  int last_bottom = 0;
  for (int c = 33; c <= 126; c++) {
    SCOPED_TRACE(std::string(1, (char)c));
    const float *r = font_main.glyph[c];
    // The stored fractions are scaled back to pixels. Adding 0.5 before truncating absorbs float
    // error, so an edge that comes back as 11.9999 still counts as 12.
    int left = (int)(r[0] * cells.w + 0.5f), top = (int)(r[1] * cells.h + 0.5f);
    int right = (int)(r[2] * cells.w + 0.5f), bottom = (int)(r[3] * cells.h + 0.5f);
    ASSERT_EQ(right - left, cells.cell_widths[c - 33]);
    ASSERT_EQ(bottom - top, cells.band_height);
    EXPECT_FLOAT_EQ(font_main.advance[c], (float)cells.cell_widths[c - 33] / cells.band_height);
    last_bottom = std::max(last_bottom, bottom);
    // Something visible in the cell ("_" and "," sit low, "'" high).
    int visible = 0;
    for (int y = top; y < bottom; y++)
      for (int x = left; x < right; x++)
        visible += font_pixel(font_main, x, y)[3] > 0;
    EXPECT_GT(visible, 0);
  }
  EXPECT_LT(last_bottom, cells.h); // the bands do not run to the image's foot
  EXPECT_FLOAT_EQ(font_main.advance[' '], font_main.advance['-']);
  // Bytes without a cell keep a right edge of 0 and the default advance of 2/3, so text containing
  // them still takes up room.
  for (int c : {0, 9, 31, 127, 200, 255}) {
    EXPECT_FLOAT_EQ(font_main.advance[c], 2.0f / 3.0f) << c;
    EXPECT_EQ(font_main.glyph[c][2], 0.0f) << c;
  }
  // Separators are gone and the levels were rebuilt from the cleaned image.
  for (int y = 0; y < cells.h; y++)
    for (int x = 0; x < cells.w; x++)
      ASSERT_NE(memcmp(font_pixel(font_main, x, y), font_separator_colour, 4), 0) << x << "," << y;
  // The base level is copied first because take_chain is handed the font's own block, and the
  // pointer is cleared after it. The expected smaller levels are computed from this copy.
  pixels level0(font_main.pixels, font_main.pixels + (size_t)cells.w * cells.h * 4);
  EXPECT_EQ(take_chain(font_main.pixels, cells.w, cells.h, 4), chain_of(level0, cells.w, cells.h, 4));
  font_main.pixels = nullptr;
}

TEST_F(Font, NumberFontsHoldTheDigits) {
  build_game_fonts();
  for (const font *f : {&font_numbers, &font_numbers_condensed})
    for (char c : std::string("0123456789")) {
      EXPECT_GT(f->glyph[(unsigned char)c][2], f->glyph[(unsigned char)c][0]) << c;
      // 'A' is not among the digits, so it must show the default advance.
      EXPECT_FLOAT_EQ(f->advance[(unsigned char)'A'], 2.0f / 3.0f);
    }
  // The condensed digits are narrower at much the same height.
  EXPECT_LT(font_numbers_condensed.advance['0'], font_numbers.advance['0']);
}

struct rect {
  float left, top, right, bottom, advance;
};

// One sheet and the cells it must yield: cells[i] belongs to characters[i], and its advance is
// width over height, so a cell 3 wide and 4 high gives 0.75.
struct layout_case {
  const char *what;
  int w, h;
  std::vector<std::pair<int, int>> separators; // besides (0, 0)
  const char *characters;
  std::vector<rect> cells; // in pixels, per character
};

// A separator in column 0 starts a band, and the others in its row close one cell and open the
// next. In the 10 x 8 case, row 0 gives the cells 0-3 and 3-5; the stretch from 5 to 10 has no
// closing separator, so 'c' moves on to the band at row 4 and gets 0-4.
TEST_F(Font, CellsAreFoundFromTheSeparators) {
  const layout_case cases[] = {
      {"no separator but the corner: the whole image", 8, 4, {}, "ab",
       {{0, 0, 8, 4, 2}, {0, 0, 8, 4, 2}}},
      {"two bands; a cell open to the right edge is never used", 10, 8,
       {{3, 0}, {5, 0}, {0, 4}, {4, 4}}, "abc",
       {{0, 0, 3, 4, 0.75f}, {3, 0, 5, 4, 0.5f}, {0, 4, 4, 8, 1}}},
      {"no cell in row 0: the first character is in the second band, then back to band 0", 8, 6,
       {{0, 2}, {3, 2}}, "ab",
       {{0, 2, 3, 6, 0.75f}, {0, 0, 8, 2, 4}}},
      {"after the last band the cells start again at the top", 6, 4,
       {{2, 0}, {0, 2}, {3, 2}}, "abc",
       {{0, 0, 2, 2, 1}, {0, 2, 3, 4, 1.5f}, {0, 0, 2, 2, 1}}},
  };
  for (const layout_case &t : cases) {
    SCOPED_TRACE(t.what);
    cell_sketch s(t.w, t.h);
    for (auto [x, y] : t.separators)
      s.separator(x, y);
    s.set(1, 1, 10, 20, 30, 40); // content in column 1 stays
    // In column 0 a false match would start a new band at the last row and shift the expected
    // cells, so the colour has to match in all four bytes.
    s.set(0, t.h - 1, 255, 0, 255, 254); // nearly the separator colour: not one
    put("data/cells.png", s.png());
    file_layer_reset(); // the file changed since the index was built
    ASSERT_TRUE(font_build(&font_main, "@cells.png", t.characters));
    for (size_t i = 0; i < t.cells.size(); i++) {
      const float *r = font_main.glyph[(unsigned char)t.characters[i]];
      const rect &e = t.cells[i];
      SCOPED_TRACE(t.characters[i]);
      EXPECT_FLOAT_EQ(r[0], e.left / t.w);
      EXPECT_FLOAT_EQ(r[1], e.top / t.h);
      EXPECT_FLOAT_EQ(r[2], e.right / t.w);
      EXPECT_FLOAT_EQ(r[3], e.bottom / t.h);
      EXPECT_FLOAT_EQ(font_main.advance[(unsigned char)t.characters[i]], e.advance);
    }
    // Every separator, the corner last, is transparent white now.
    const unsigned char clear[4] = {255, 255, 255, 0};
    EXPECT_EQ(memcmp(font_pixel(font_main, 0, 0), clear, 4), 0);
    for (auto [x, y] : t.separators)
      EXPECT_EQ(memcmp(font_pixel(font_main, x, y), clear, 4), 0) << x << "," << y;
    const unsigned char kept[4] = {10, 20, 30, 40}, near[4] = {255, 0, 255, 254};
    EXPECT_EQ(memcmp(font_pixel(font_main, 1, 1), kept, 4), 0);
    EXPECT_EQ(memcmp(font_pixel(font_main, 0, t.h - 1), near, 4), 0);
    // Releases the image so that the next layout starts from an empty font.
    font_free(&font_main);
  }
}

// The good fonts are built first, so a failed build has to clear glyphs that were already there,
// not merely leave an empty font alone.
TEST_F(Font, UnreadableImageLeavesTheFontEmpty) {
  build_game_fonts();
  put("data/broken.png", "\x89PNG\r\n\x1a\n broken");
  for (const char *name : {"@missing.png", "@broken.png"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(font_build(&font_numbers, name, font_digit_characters));
    EXPECT_EQ(font_numbers.pixels, nullptr);
    EXPECT_EQ(font_numbers.texture, 0);
    for (int c = 0; c < 256; c++) {
      ASSERT_FLOAT_EQ(font_numbers.advance[c], 2.0f / 3.0f) << c;
      ASSERT_EQ(font_numbers.glyph[c][2], 0.0f) << c;
    }
  }
}

// Widths add up per line, and both \n and \r start again from 0. A tab moves to the next multiple
// of 8 spaces, here 2 units: 9 spaces reach 2.25 and the tab goes to 4, while "a\tb" runs 1, 2,
// 2.5.
TEST_F(Font, TextWidthIsTheLastLineInFontUnits) {
  font_main.advance['a'] = 1;
  font_main.advance['b'] = 0.5f;
  font_main.advance[' '] = 0.25f; // a tab stop every 2 units
  const struct {
    const char *text;
    float width;
  } cases[] = {
      {"", 0},
      {"ab", 1.5f},
      {"aaa\nab", 1.5f},
      {"aaa\rb", 0.5f},
      {"ab\n", 0},
      {"\t", 2},
      {"         \t", 4}, // 9 spaces
      {"        \t", 4},  // 8 spaces: the next stop is strictly beyond
      {"a\tb", 2.5f},
      {"\x01\xe9", 4.0f / 3.0f}, // bytes without a cell
  };
  for (const auto &c : cases)
    EXPECT_FLOAT_EQ(text_width(c.text), c.width) << '"' << c.text << '"';
}

} // namespace
