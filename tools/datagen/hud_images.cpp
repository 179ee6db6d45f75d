/*
 * Paints the HUD pictures pixel by pixel into an RGBA buffer and returns them as PNG bytes. The
 * shape helpers turn distances into coverage and pass each pixel to rgba_image::blend(), which
 * clips and mixes it, so later shapes lie over earlier ones. The dial and the gear sheet also draw
 * digits from FreeType coverage; when the font cannot be drawn they come out without numbers.
 */
#include "tools/datagen/hud_images.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "tools/datagen/font_writer.h"
#include "tools/datagen/image_writer.h"

// Fractions of the board's side: at 256 the paper fills columns 40 to 244 and rows 56 to 214.
const float pitboard_text_area[4] = {0.16f, 0.22f, 0.96f, 0.84f};

namespace {

struct rgba_image {
  int w, h;
  std::vector<unsigned char> p;
  rgba_image(int w, int h) : w(w), h(h), p((size_t)w * h * 4, 0) {}
  // Lays colour c over the pixel with coverage a (0..1).
  void blend(int x, int y, const unsigned char c[4], float a) {
    // Clipping here lets the shapes run over the image's edge. The negated test also turns away a
    // NaN coverage.
    if (x < 0 || y < 0 || x >= w || y >= h || !(a > 0))
      return;
    a = std::min(a, 1.0f) * c[3] / 255.0f;
    unsigned char *o = &p[((size_t)y * w + x) * 4];
    // Colours are stored without alpha multiplied in, so the mix is divided by the resulting
    // alpha. Opaque white at half coverage over an empty pixel stays 255 white with alpha 128,
    // rather than turning grey.
    float ao = o[3] / 255.0f, out = a + ao * (1 - a);
    for (int k = 0; k < 3; k++)
      o[k] = out > 0 ? (unsigned char)std::lround((c[k] * a + o[k] * ao * (1 - a)) / out) : 0;
    o[3] = (unsigned char)std::lround(out * 255);
  }
  std::string png() const { return png_bytes(p.data(), w, h, 4); }
};

// Digits for the HUD: the number font's face at a size of their own.
const font_face hud_digits = {"", "DejaVuSans-Bold.ttf", 22, "0123456789", 1};

// Writes text centred on (cx, cy), scaled by s from the glyphs' pixel size.
void draw_digits(rgba_image *im, const glyph_coverage &g, const char *text, float cx, float cy,
                 float s, const unsigned char c[4]) {
  float width = 0;
  for (const char *t = text; *t; t++)
    width += g.widths[*t - '0'] * s;
  // From here x0 and y0 are the text's top left corner, found from the scaled total width and
  // height.
  float x0 = cx - width / 2, y0 = cy - g.rows * s / 2;
  for (const char *t = text; *t; t++) {
    // Indexes the cells by digit value, which works because hud_digits lists "0123456789" in
    // order; text may hold nothing but digits.
    int i = *t - '0', cw = g.widths[i];
    const std::vector<unsigned char> &cell = g.cells[i];
    // Each target pixel samples its cell pixel (nearest; the digits are drawn
    // near their own size).
    for (int y = 0; y < (int)std::ceil(g.rows * s); y++)
      for (int x = 0; x < (int)std::ceil(cw * s); x++) {
        // Dividing by s maps a target pixel back to its source, so enlarging leaves no holes: at s
        // = 1.6, columns 0 and 1 both read source column 0.
        int sx = (int)(x / s), sy = (int)(y / s);
        if (sx < cw && sy < g.rows)
          im->blend((int)x0 + x, (int)y0 + y, c, cell[(size_t)sy * cw + sx] / 255.0f);
      }
    // x0 stays fractional between digits, so the rounding down to pixels does not add up along the
    // text.
    x0 += cw * s;
  }
}

// A filled disc or ring with a soft one-pixel edge.
void ring(rgba_image *im, float cx, float cy, float r0, float r1, const unsigned char c[4]) {
  for (int y = 0; y < im->h; y++)
    for (int x = 0; x < im->w; x++) {
      float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
      // Coverage falls from 1 to 0 across one pixel at either radius. Discs pass r0 = 0; their
      // centres here lie on pixel corners, so the nearest pixel is 0.71 away and still gets full
      // coverage.
      float a = std::min(d - r0 + 0.5f, r1 - d + 0.5f);
      im->blend(x, y, c, std::clamp(a, 0.0f, 1.0f));
    }
}

// A thick line from (x0, y0) to (x1, y1).
void line(rgba_image *im, float x0, float y0, float x1, float y1, float half,
          const unsigned char c[4]) {
  // The box is one pixel wider than the line so that its soft edge is not cut off.
  int xa = (int)std::floor(std::min(x0, x1) - half - 1), xb = (int)std::ceil(std::max(x0, x1) + half + 1);
  int ya = (int)std::floor(std::min(y0, y1) - half - 1), yb = (int)std::ceil(std::max(y0, y1) + half + 1);
  float dx = x1 - x0, dy = y1 - y0, l2 = dx * dx + dy * dy;
  for (int y = ya; y <= yb; y++)
    for (int x = xa; x <= xb; x++) {
      float px = x + 0.5f - x0, py = y + 0.5f - y0;
      // t is the nearest point along the segment. Clamping it rounds the ends, and a line of no
      // length becomes a dot.
      float t = l2 > 0 ? std::clamp((px * dx + py * dy) / l2, 0.0f, 1.0f) : 0;
      float d = std::hypot(px - t * dx, py - t * dy);
      im->blend(x, y, c, std::clamp(half - d + 0.5f, 0.0f, 1.0f));
    }
}

void rect(rgba_image *im, float x0, float y0, float x1, float y1, const unsigned char c[4]) {
  // Bounds are cut to whole pixels and the far ones are left out, so rectangles that meet do not
  // overlap.
  for (int y = (int)y0; y < (int)y1; y++)
    for (int x = (int)x0; x < (int)x1; x++)
      im->blend(x, y, c, 1);
}

const unsigned char dial_face[4] = {20, 20, 24, 230}, dial_rim[4] = {200, 200, 205, 255},
                    marks[4] = {240, 240, 240, 255}, red_zone[4] = {220, 30, 30, 255};

} // namespace

std::string tach_png() {
  rgba_image im(TACH_SIDE, TACH_SIDE);
  float c = TACH_SIDE / 2.0f, r = c - 2;
  ring(&im, c, c, 0, r, dial_face);
  ring(&im, c, c, r - 6, r, dial_rim);
  glyph_coverage digits;
  bool have_digits = draw_glyph_coverage(hud_digits, &digits);
  // Steps are 16.875 degrees, so k = 8 points straight up. Rows grow downwards, which is why the
  // cosine is subtracted.
  for (int k = 0; k <= 16; k++) {
    // Clockwise from straight up, as the needle turns.
    float a = (float)((-135 + k * 270.0 / 16) * M_PI / 180), s = std::sin(a), co = std::cos(a);
    const unsigned char *colour = k >= 13 ? red_zone : marks;
    // With r = 126, even ticks run from radius 96 to 118 and odd ones only from 104; the numbers
    // sit inside them at 78.
    float r_in = r - (k % 2 ? 22 : 30), r_out = r - 8;
    line(&im, c + r_in * s, c - r_in * co, c + r_out * s, c - r_out * co, k % 2 ? 1.5f : 2.5f, colour);
    if (have_digits) {
      char text[4];
      snprintf(text, sizeof text, "%d", k);
      float rn = r - 48;
      draw_digits(&im, digits, text, c + rn * s, c - rn * co, 0.9f, colour);
    }
  }
  return im.png();
}

std::string shifter_png() {
  rgba_image im(SHIFTER_SIDE, SHIFTER_SIDE);
  const int cell = SHIFTER_SIDE / 3;
  const unsigned char plate[4] = {40, 40, 60, 230};
  glyph_coverage digits;
  bool have_digits = draw_glyph_coverage(hud_digits, &digits);
  // Only two of the three rows are drawn; the last stays transparent. Row 1, column 2 gives '1' +
  // 5, the digit 6.
  for (int row = 0; row < 2; row++)
    for (int col = 0; col < 3; col++) {
      float cx = col * cell + cell / 2.0f, cy = row * cell + cell / 2.0f;
      ring(&im, cx, cy, 0, cell / 2.0f - 3, plate);
      char text[2] = {(char)('1' + row * 3 + col), 0};
      if (have_digits)
        draw_digits(&im, digits, text, cx, cy, 1.6f, marks);
    }
  return im.png();
}

std::string pitboard_png() {
  rgba_image im(PITBOARD_SIDE, PITBOARD_SIDE);
  const float S = PITBOARD_SIDE;
  const unsigned char frame[4] = {30, 30, 34, 255}, edge[4] = {250, 200, 0, 255},
                      paper[4] = {235, 235, 225, 255};
  // The order matters, as each rectangle covers the one before: the edge over rows 48 to 223, the
  // frame 4 pixels further in, then the paper.
  rect(&im, 0, 0.1875f * S, S, 0.875f * S, edge);
  rect(&im, 4, 0.1875f * S + 4, S - 4, 0.875f * S - 4, frame);
  const float *a = pitboard_text_area;
  rect(&im, a[0] * S, a[1] * S, a[2] * S, a[3] * S, paper);
  return im.png();
}
