/*
 * Cuts an image into glyph cells, taking the colour of its top-left pixel as the separator, and
 * measures text with the resulting advances. font_build finds the cells along the top of each row
 * and down column 0, then wipes the separators and makes the smaller levels. fonts_init runs it
 * for three shared fonts. A font whose image fails to load keeps its default advances, so
 * measuring still works.
 */
#include "core/font.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/image.h"
#include "core/mip_chain.h"
#include "core/texture.h"
#include "platform/log.h"

const char font_main_characters[] =
    "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
const char font_digit_characters[] = "0123456789";

static void font_clear(font *f) {
  f->texture = 0;
  f->pixels = nullptr;
  f->width = f->height = 0;
  memset(f->glyph, 0, sizeof f->glyph);
  for (float &a : f->advance)
    a = 2.0f / 3.0f;
}

static font empty_font() {
  font f;
  font_clear(&f);
  return f;
}

font font_main = empty_font(), font_numbers = empty_font(), font_numbers_condensed = empty_font();

void font_free(font *f) {
  free(f->pixels);
  font_clear(f);
}

static bool same(const unsigned char *p, const unsigned char *m) { return !memcmp(p, m, 4); }

int font_build(font *f, const char *image_name, const char *characters) {
  font_free(f); // a font built again does not keep its old pixels
  unsigned char *pixels;
  int w, h;
  if (!image_read_rgba(image_name, &pixels, &w, &h))
    return 0;
  auto at = [&](int x, int y) { return pixels + 4 * ((size_t)y * w + x); };
  unsigned char m[4];
  memcpy(m, pixels, 4);
  // The first separator at or after x in row y, else w; likewise down column 0.
  auto next_x = [&](int x, int y) {
    for (; x < w; x++)
      if (same(at(x, y), m))
        return x;
    return w;
  };
  auto next_y = [&](int y) {
    for (; y < h; y++)
      if (same(at(0, y), m))
        return y;
    return h;
  };

  int y0 = 0, x0 = 0;
  // Both searches start at 1 because pixel (0, 0) is itself a separator.
  int x1 = next_x(1, y0), y1 = next_y(1);
  for (const char *c = characters; *c; c++) {
    // A row ends when no separator follows. With w 32 and separators at 0, 10 and 20, the cells
    // span 0 to 10 and 10 to 20, and the third character starts the next row; after the last row
    // it wraps to the top.
    if (x1 == w) {
      y0 = y1 == h ? 0 : y1;
      x0 = 0;
      x1 = next_x(1, y0);
      y1 = next_y(y0 + 1);
    }
    unsigned char byte = (unsigned char)*c;
    float *r = f->glyph[byte];
    r[0] = (float)x0 / w;
    r[1] = (float)y0 / h;
    r[2] = (float)x1 / w;
    r[3] = (float)y1 / h;
    // Width over height, separator lines included: a cell 12 wide and 16 high advances 0.75.
    f->advance[byte] = (float)(x1 - x0) / (float)(y1 - y0);
    x0 = x1;
    x1 = next_x(x0 + 1, y0);
  }
  // Space is in neither character list, so it borrows the hyphen's advance; in the digit fonts
  // that is still 2/3.
  f->advance[(unsigned char)' '] = f->advance[(unsigned char)'-'];

  // Separators become transparent white; (0, 0) last, as it is the colour
  // every comparison uses.
  static const unsigned char clear[4] = {255, 255, 255, 0};
  // Only rows that begin with the separator colour are wiped, so the same colour inside a glyph on
  // other rows survives.
  for (int y = 0; y < h; y++) {
    if (y > 0 && !same(at(0, y), m))
      continue;
    for (int x = 1; x < w; x++)
      if (same(at(x, y), m))
        memcpy(at(x, y), clear, 4);
    if (y > 0)
      memcpy(at(0, y), clear, 4);
  }
  memcpy(at(0, 0), clear, 4);

  image_build_mips_rgba(pixels, w, h);
  f->pixels = pixels;
  f->width = w;
  f->height = h;
  return 1;
}

float font_tab_stop(float x, float space) {
  // The result is strictly past x: with space 0.5 the stops are 4 apart, so 3 goes to 4 and 4 goes
  // to 8.
  float stop = 8 * space;
  return (std::floor(x / stop) + 1) * stop;
}

float font_text_width(const font *f, const char *text) {
  float x = 0;
  for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
    if (*p == '\r' || *p == '\n')
      x = 0;
    else if (*p == '\t')
      x = font_tab_stop(x, f->advance[(unsigned char)' ']);
    else
      x += f->advance[*p];
  }
  return x;
}

float text_width(const char *text) { return font_text_width(&font_main, text); }

static void build_or_log(font *f, const char *name, const char *characters) {
  if (!font_build(f, name, characters))
    ravn_log("Can't load font '%s'\n", name);
}

void fonts_init() {
  build_or_log(&font_main, "@font.png", font_main_characters);
  if (font_main.pixels) { // the texture manager takes the pixels over
    font_main.texture = (int)texture_add_pixels(font_main.pixels, font_main.width, font_main.height, 4, 0);
    // Cleared so that font_free does not free pixels the manager now owns.
    font_main.pixels = nullptr;
  }
  build_or_log(&font_numbers, "@numbers.png", font_digit_characters);
  build_or_log(&font_numbers_condensed, "@numbers-condensed.png", font_digit_characters);
}

void fonts_reset() {
  // Must precede font_free, which zeroes the texture name.
  texture_release((texture_id)font_main.texture);
  font_free(&font_main);
  font_free(&font_numbers);
  font_free(&font_numbers_condensed);
}
