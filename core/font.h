// Bitmap fonts made from an image of glyph cells. One font unit is one line
// height: a glyph is drawn 1 unit high and its advance wide.
#pragma once

struct font {
  int texture;           // OpenGL texture name, 0 = none (only the main font has one)
  unsigned char *pixels; // RGBA MIP chain, or null
  int width, height;
  // Per byte: left, top, right, bottom in texture coordinates, top and
  // bottom counted down the image; all 0 for bytes without a cell.
  float glyph[256][4];
  float advance[256]; // in line heights; 2/3 for bytes without a cell
};

// All text; the race numbers on plates; plates whose number is too wide.
extern font font_main, font_numbers, font_numbers_condensed;

// The characters of the font files, in cell order.
extern const char font_main_characters[]; // "!" to "~"
extern const char font_digit_characters[]; // "0" to "9"

// Fills f from the glyph cells of an RGBA image; when the image cannot be
// read, f stays empty (no pixels, every advance 2/3) and 0 is returned.
int font_build(font *f, const char *image_name, const char *characters);
// Frees the pixels and empties the record (the texture is the caller's).
void font_free(font *f);

// Builds the three fonts at start-up: the main font becomes a clamped texture
// with every level, its pixels handed to the texture manager (uploaded by the
// next texture_gl_sync); the number fonts keep their pixels.
void fonts_init();
// Frees and empties the three fonts, deleting the main font's texture.
void fonts_reset();

// Width of the text's last line in units of f: a tab goes to the next
// multiple of 8 space advances, CR and LF start again at 0.
float font_text_width(const font *f, const char *text);
// The same in the main font.
float text_width(const char *text);
// x after a tab at x for a font whose space is space wide.
float font_tab_stop(float x, float space);
