// The game's fonts: glyph-cell images drawn from DejaVu with FreeType.
// Each band of cells has separator pixels in its top row where a cell ends,
// and one in column 0 where it starts; glyphs are white with their coverage
// as alpha on transparent white.
#pragma once
#include <string>
#include <vector>

extern const unsigned char font_separator_colour[4];

struct glyph_cell_image {
  std::vector<unsigned char> rgba; // level 0 only
  int w = 0, h = 0;
  int band_height = 0;          // rows per band, the separator row included
  std::vector<int> cell_widths; // per character, in order
};

// Lays out cells of the given widths in bands of band_height rows across an
// image width w, into an image of the next power of two of rows. Each
// coverage (width x (band_height - 1) alpha bytes, or empty) fills the cell
// below its separator row.
glyph_cell_image layout_glyph_cells(const std::vector<int> &widths,
                                    const std::vector<std::vector<unsigned char>> &coverage,
                                    int band_height, int w);

struct font_face {
  const char *name;      // data file
  const char *font_file; // below the DejaVu folder
  int pixel_size;
  const char *characters;
  int tight; // bands fit the glyphs' own height (digits), not the line height
};
// The main font, the number font and the condensed number font.
extern const font_face game_fonts[3];

// Each character's coverage (width x rows alpha bytes, the baseline at the
// same row in all) drawn with FreeType; 0 when the font file or a character
// cannot be drawn.
struct glyph_coverage {
  int rows = 0;
  std::vector<int> widths;
  std::vector<std::vector<unsigned char>> cells;
};
int draw_glyph_coverage(const font_face &face, glyph_coverage *out);

// The cells of a face drawn with FreeType; 0 when the font file or a
// character cannot be drawn.
int draw_glyph_cells(const font_face &face, glyph_cell_image *out);

// The three font images as loose PNG files in folder.
int write_fonts(const std::string &folder);
