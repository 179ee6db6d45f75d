/*
 * Draws characters with FreeType and packs them into glyph-cell images. draw_glyph_coverage()
 * renders each character into an alpha cell with a common baseline, layout_glyph_cells() places
 * those cells in bands and marks their ends, and write_fonts() encodes the result as PNG. Widths
 * and cells are parallel lists in the order of the face's characters, which is the only link from
 * a cell back to its character.
 */
#include "tools/datagen/font_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "core/font.h"
#include "tools/datagen/data_tree.h"
#include "tools/datagen/image_writer.h"

const unsigned char font_separator_colour[4] = {255, 0, 255, 255};

static const char dejavu_folder[] = "/usr/share/fonts/truetype/dejavu/";

const font_face game_fonts[3] = {
    {"font.png", "DejaVuSans.ttf", 26, font_main_characters, 0},
    {"numbers.png", "DejaVuSans-Bold.ttf", 63, font_digit_characters, 1},
    {"numbers-condensed.png", "DejaVuSansCondensed-Bold.ttf", 50, font_digit_characters, 1},
};

static const int font_image_width = 512;

glyph_cell_image layout_glyph_cells(const std::vector<int> &widths,
                                    const std::vector<std::vector<unsigned char>> &coverage,
                                    int band_height, int w) {
  glyph_cell_image out;
  out.w = w;
  out.band_height = band_height;
  out.cell_widths = widths;
  // Where each cell goes; a band ends where the next closing separator
  // would fall off the image.
  std::vector<int> xs, bands;
  int x = 0, band = 0;
  for (int cw : widths) {
    // The separator stands at column x + cw, so that must stay below w: at w = 512, a 12-wide cell
    // at x = 500 moves to the next band. The first cell of a band stays even if it is too wide,
    // and put() then clips it.
    if (x > 0 && x + cw >= w) {
      band++;
      x = 0;
    }
    xs.push_back(x);
    bands.push_back(band);
    x += cw;
  }
  // The height doubles until the bands fit: three bands of 31 rows use 93 rows and give an image
  // of 128.
  int used = (band + 1) * band_height;
  out.h = 1;
  while (out.h < used)
    out.h *= 2;
  out.rgba.assign((size_t)out.w * out.h * 4, 0);
  for (size_t i = 0; i < out.rgba.size(); i += 4)
    out.rgba[i] = out.rgba[i + 1] = out.rgba[i + 2] = 255;
  auto put = [&](int px, int py, const unsigned char *c) {
    if (px >= 0 && px < out.w && py >= 0 && py < out.h)
      memcpy(&out.rgba[4 * ((size_t)py * out.w + px)], c, 4);
  };
  // Marks column 0 of each band, and once more just below the last band if rows are left there.
  for (int b = 0; b <= band || (b == band + 1 && used < out.h); b++)
    put(0, b * band_height, font_separator_colour);
  for (size_t i = 0; i < widths.size(); i++) {
    int top = bands[i] * band_height;
    // The closing separator shares its column with the start of the next cell, but only in the
    // separator row, so no glyph pixel is overwritten.
    put(xs[i] + widths[i], top, font_separator_colour);
    if (i >= coverage.size() || coverage[i].empty())
      continue;
    for (int row = 0; row < band_height - 1; row++)
      for (int col = 0; col < widths[i]; col++) {
        unsigned char alpha = coverage[i][(size_t)row * widths[i] + col];
        unsigned char c[4] = {255, 255, 255, alpha};
        if (alpha)
          put(xs[i] + col, top + 1 + row, c);
      }
  }
  return out;
}

int draw_glyph_coverage(const font_face &face, glyph_coverage *out) {
  FT_Library library;
  if (FT_Init_FreeType(&library))
    return 0;
  FT_Face ft;
  std::string path = std::string(dejavu_folder) + face.font_file;
  int ok = 0;
  if (!FT_New_Face(library, path.c_str(), 0, &ft)) {
    // FreeType calls return 0 on success, hence the negations.
    ok = !FT_Set_Pixel_Sizes(ft, 0, face.pixel_size);
    // Band rows below the separator row: the line, or the glyphs' own height
    // with a margin; baseline is the row of the baseline within them.
    int rows = 0, baseline = 0;
    if (face.tight) {
      // Both start at the baseline, so the span includes it. A top of 20 and a bottom of 0 give 24
      // rows with the baseline at row 22.
      int top = 0, bottom = 0;
      for (const char *c = face.characters; ok && *c; c++) {
        ok = !FT_Load_Char(ft, (unsigned char)*c, FT_LOAD_RENDER);
        if (ok) {
          top = std::max(top, ft->glyph->bitmap_top);
          bottom = std::min(bottom, ft->glyph->bitmap_top - (int)ft->glyph->bitmap.rows);
        }
      }
      const int margin = 2;
      rows = top - bottom + 2 * margin;
      baseline = margin + top;
    } else {
      // These metrics are in 64ths of a pixel, and the descender is normally negative. Rounding
      // both outwards keeps part rows: 1540 and -390 become 25 and -7, so 32 rows.
      int ascender = (int)std::ceil(ft->size->metrics.ascender / 64.0);
      int descender = (int)std::floor(ft->size->metrics.descender / 64.0);
      rows = ascender - descender;
      baseline = ascender;
    }
    out->rows = rows;
    out->widths.clear();
    out->cells.clear();
    for (const char *c = face.characters; ok && *c; c++) {
      ok = !FT_Load_Char(ft, (unsigned char)*c, FT_LOAD_RENDER);
      if (!ok)
        break;
      const FT_GlyphSlot g = ft->glyph;
      // The advance is in 64ths too; adding 32 rounds to the nearest pixel, so 1000 gives 16. The
      // minimum of 1 keeps a cell from having no width.
      int cw = std::max(1, (int)((g->advance.x + 32) >> 6));
      std::vector<unsigned char> cell((size_t)cw * rows, 0);
      for (int y = 0; y < (int)g->bitmap.rows; y++)
        for (int x = 0; x < (int)g->bitmap.width; x++) {
          // Moves the bitmap from its own corner to the cell's; whatever reaches beyond the
          // advance width or the rows is cut off.
          int cx = g->bitmap_left + x, cy = baseline - g->bitmap_top + y;
          if (cx >= 0 && cx < cw && cy >= 0 && cy < rows)
            cell[(size_t)cy * cw + cx] = g->bitmap.buffer[y * g->bitmap.pitch + x];
        }
      out->widths.push_back(cw);
      out->cells.push_back(std::move(cell));
    }
    FT_Done_Face(ft);
  }
  // The library goes last because closing it also frees its faces.
  FT_Done_FreeType(library);
  return ok;
}

// The band is one row taller than the coverage to hold the separator row. On failure out is left
// as it was.
int draw_glyph_cells(const font_face &face, glyph_cell_image *out) {
  glyph_coverage g;
  if (!draw_glyph_coverage(face, &g))
    return 0;
  *out = layout_glyph_cells(g.widths, g.cells, g.rows + 1, font_image_width);
  return 1;
}

int write_fonts(const std::string &folder) {
  int ok = 1;
  for (const font_face &face : game_fonts) {
    glyph_cell_image image;
    // A face that cannot be drawn makes the result 0, but the remaining fonts are still written.
    if (!draw_glyph_cells(face, &image)) {
      ok = 0;
      continue;
    }
    std::string bytes = png_bytes(image.rgba.data(), image.w, image.h, 4);
    ok &= !bytes.empty() && write_data_file(folder + face.name, bytes);
  }
  return ok;
}
