/*
 * Measures and paints text by copying glyph cells from a font's RGBA pixels into an RGBA image.
 * Both functions get their cells from pixel_cell, so the measured width is the distance the pen
 * travels. Painting measures first, may switch to the condensed font and measure again, then
 * blends the glyphs pixel by pixel.
 */
#include "core/text_image.h"

#include <algorithm>

#include "core/font.h"

namespace {
struct cell {
  int x, y, w, h;
};
} // namespace

static cell pixel_cell(const font *f, unsigned char byte) {
  const float *r = f->glyph[byte];
  cell c;
  c.x = (int)(r[0] * f->width);
  c.y = (int)(r[1] * f->height);
  // Taken from the truncated edges, so cells that share an edge neither overlap nor leave a gap.
  c.w = (int)(r[2] * f->width) - c.x;
  c.h = (int)(r[3] * f->height) - c.y;
  return c;
}

void font_text_pixel_size(const font *f, const char *text, int *w, int *h) {
  *w = *h = 0;
  for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
    cell c = pixel_cell(f, *p);
    *w += c.w;
    *h = std::max(*h, c.h);
  }
}

static unsigned char to_byte(double v) { return (unsigned char)std::clamp(v, 0.0, 255.0); }

void text_render_to_image(unsigned char *pixels, int w, int h, float r, float g, float b, float a,
                          const char *text) {
  const font *f = &font_numbers;
  if (!f->pixels || !pixels || w <= 0 || h <= 0)
    return;
  int tw, th;
  font_text_pixel_size(f, text, &tw, &th);
  // Integer arithmetic: for w 64 the limit is 72, so 72 pixels keep the normal font and 73 change
  // it.
  if (tw > 9 * w / 8 && font_numbers_condensed.pixels) {
    f = &font_numbers_condensed;
    font_text_pixel_size(f, text, &tw, &th);
  }
  const double colour[3] = {r, g, b};
  // Negative when the text is larger than the image; the tests in the loops then clip it.
  int pen_x = w / 2 - tw / 2, pen_y = h / 2 - th / 2;
  for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
    cell c = pixel_cell(f, *p);
    for (int j = 0; j < c.h; j++) {
      int dy = pen_y + j, sy = c.y + j;
      if (dy < 0 || dy >= h || sy < 0 || sy >= f->height)
        continue;
      for (int i = 0; i < c.w; i++) {
        int dx = pen_x + i, sx = c.x + i;
        if (dx < 0 || dx >= w || sx < 0 || sx >= f->width)
          continue;
        const unsigned char *s = f->pixels + 4 * ((size_t)sy * f->width + sx);
        unsigned char *d = pixels + 4 * ((size_t)dy * w + dx);
        // On the 0..255 scale, so that an uncovered pixel keeps its value.
        double k = s[3] / 255.0 * a;
        for (int ch = 0; ch < 3; ch++)
          d[ch] = to_byte(d[ch] * (1 - k) + s[ch] * colour[ch] * k);
        // With k 0.5 over an alpha of 255 this gives 63.75 + 127.5, stored as 191.
        d[3] = to_byte(255 * k * k + d[3] * (1 - k));
      }
    }
    pen_x += c.w;
  }
}
