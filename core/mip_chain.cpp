/*
 * Computes the layout of mip chains and fills them. The sizes, offsets and builders all step
 * through mip_next_side, so they agree on where a level starts, and a change to the halving must
 * go through it. Levels are made in order, each from the one just before it, inside a buffer
 * already large enough for the whole chain. Two further routines make a chain from an image that
 * carries its own levels and widen an RGB chain to RGBA.
 */
#include "core/mip_chain.h"

#include <cstdlib>
#include <cstring>

#include "core/memory.h"


int image_size_ok(int w, int h, int bytes_per_pixel) {
  if (w <= 0 || h <= 0 || w > IMAGE_MAX_SIDE || h > IMAGE_MAX_SIDE || bytes_per_pixel <= 0)
    return 0;
  // Dividing the limit avoids an overflowing product. At 4 bytes per pixel 2^26 pixels are
  // allowed, so 8192 x 8192 just fits and 16384 x 8192 does not.
  return (size_t)w * (size_t)h <= IMAGE_MAX_BYTES / (size_t)bytes_per_pixel;
}

int image_size_expected(const image_expect *expect, int w, int h, int *w_out, int *h_out) {
  if (!expect || ((!expect->w || expect->w == w) && (!expect->h || expect->h == h)))
    return 1;
  *w_out = w;
  *h_out = h;
  return 0;
}

int mip_level_count(int w, int h) {
  // For example 8 x 2 goes to 4 x 1, 2 x 1 and 1 x 1, which makes 4 levels.
  int n = 1;
  for (; w > 1 || h > 1; n++) {
    w = mip_next_side(w);
    h = mip_next_side(h);
  }
  return n;
}

size_t mip_level_offset(int w, int h, int channels, int level) {
  size_t offset = 0;
  for (int i = 0; i < level; i++) {
    offset += (size_t)w * (size_t)h * (size_t)channels;
    // Nothing follows 1 x 1, so a level past the end gives the chain's full size: 15 bytes for 2 x
    // 2 RGB.
    if (w == 1 && h == 1)
      break;
    w = mip_next_side(w);
    h = mip_next_side(h);
  }
  return offset;
}

size_t mip_chain_bytes(int w, int h, int channels) {
  return mip_level_offset(w, h, channels, mip_level_count(w, h));
}

unsigned char *mip_chain_new(int w, int h, int channels) {
  return (unsigned char *)xmalloc(mip_chain_bytes(w, h, channels));
}

// Colour weighted by alpha, except when all are transparent or all opaque.
static void blend(const unsigned char *const *p, int n, unsigned char *out, int flags) {
  int t = 0, top = 0;
  for (int i = 0; i < n; i++) {
    t += p[i][3];
    if (p[i][3] > top)
      top = p[i][3];
  }
  // Weighting keeps the colour of transparent pixels from bleeding in: red 200 at alpha 255 beside
  // red 0 at alpha 0 gives 200, where a plain mean gives 100. The plain mean is needed when t is
  // 0, which would otherwise be the divisor.
  bool plain = t == 0 || t == 255 * n;
  for (int c = 0; c < 3; c++) {
    int sum = 0;
    for (int i = 0; i < n; i++)
      sum += plain ? p[i][c] : p[i][c] * p[i][3];
    out[c] = (unsigned char)(sum / (plain ? n : t));
  }
  out[3] = (unsigned char)((flags & MIP_MAX_ALPHA) ? top : t / n);
}

void image_mip_halve_line(const unsigned char *line, int n, unsigned char *out, int flags) {
  for (int i = 0; i < n / 2; i++) {
    const unsigned char *pair[2] = {line + 8 * i, line + 8 * i + 4};
    blend(pair, 2, out + 4 * i, flags);
  }
}

unsigned char *image_mip_next_level(unsigned char *level, int w, int h, int channels, int flags) {
  unsigned char *out = level + (size_t)w * h * channels;
  if (w == 1 && h == 1)
    return out;
  int nw = mip_next_side(w), nh = mip_next_side(h);
  size_t row = (size_t)w * channels;
  // Each pixel averages a 2 x 2 block. The last column or row of an odd side is left out: a width
  // of 5 gives 2 pixels, read from columns 0 to 3.
  if (w > 1 && h > 1) {
    for (int y = 0; y < nh; y++) {
      const unsigned char *top = level + 2 * y * row, *bottom = top + row;
      unsigned char *o = out + (size_t)y * nw * channels;
      for (int x = 0; x < nw; x++, o += channels) {
        const unsigned char *block[4] = {top + 2 * x * channels, top + (2 * x + 1) * channels,
                                         bottom + 2 * x * channels, bottom + (2 * x + 1) * channels};
        if (channels == 4) {
          blend(block, 4, o, flags);
        } else {
          for (int c = 0; c < channels; c++)
            o[c] = (unsigned char)((block[0][c] + block[1][c] + block[2][c] + block[3][c]) / 4);
        }
      }
    }
    return out;
  }
  // One side is 1: the level is a single line (a row, or a column stored the same way).
  int n = w > 1 ? w : h;
  if (channels == 4) {
    image_mip_halve_line(level, n, out, flags);
  } else {
    for (int i = 0; i < n / 2; i++)
      for (int c = 0; c < channels; c++)
        out[i * channels + c] = (unsigned char)((level[2 * i * channels + c] + level[(2 * i + 1) * channels + c]) / 2);
  }
  return out;
}

void image_build_mips(unsigned char *pixels, int w, int h, int channels, int flags) {
  while (w > 1 || h > 1) {
    // The returned start of the new level is the source of the next round.
    pixels = image_mip_next_level(pixels, w, h, channels, flags);
    w = mip_next_side(w);
    h = mip_next_side(h);
  }
}

void image_build_mips_rgb(unsigned char *pixels, int w, int h) { image_build_mips(pixels, w, h, 3, 0); }
void image_build_mips_rgba(unsigned char *pixels, int w, int h) { image_build_mips(pixels, w, h, 4, 0); }

unsigned char *mip_chain_from_custom(const unsigned char *image, int w, int h, int channels) {
  if (w <= 0 || h <= 0 || (2 * h) % 3 != 0)
    return nullptr;
  int h0 = 2 * h / 3;
  int levels = mip_level_count(w, h0);
  // Every level must lie inside the image before anything is copied.
  int x = 0, y = 0, lw = w, lh = h0;
  // This walk only checks positions. A 4 x 6 image has level 0 of 4 x 4 at (0, 0), 2 x 2 at (0, 4)
  // and 1 x 1 at (2, 4).
  for (int k = 0; k < levels; k++) {
    if (x + lw > w || y + lh > h)
      return nullptr;
    if (y + lh < h)
      y += lh;
    else
      x += lw;
    lw = mip_next_side(lw);
    lh = mip_next_side(lh);
  }
  unsigned char *chain = mip_chain_new(w, h0, channels);
  unsigned char *out = chain;
  x = y = 0;
  lw = w;
  lh = h0;
  size_t row = (size_t)w * channels;
  // The steps must match the checking walk exactly, because the copy has no bounds checks of its
  // own.
  for (int k = 0; k < levels; k++) {
    for (int r = 0; r < lh; r++) {
      memcpy(out, image + (size_t)(y + r) * row + (size_t)x * channels, (size_t)lw * channels);
      out += (size_t)lw * channels;
    }
    if (y + lh < h)
      y += lh;
    else
      x += lw;
    lw = mip_next_side(lw);
    lh = mip_next_side(lh);
  }
  return chain;
}

unsigned char *mip_chain_to_rgba(unsigned char *rgb, int w, int h) {
  if (!image_size_ok(w, h, 4)) {
    free(rgb);
    return nullptr;
  }
  size_t n = mip_chain_bytes(w, h, 3) / 3;
  // Widened within the grown block from the last pixel back: no RGBA copy is
  // made beside the RGB chain (a large block grows without moving its pages).
  unsigned char *rgba = (unsigned char *)xrealloc(rgb, n * 4);
  // Pixel i is written from byte 4i on, at or past its source at 3i, so going backwards never
  // destroys a pixel still to be read.
  for (size_t i = n; i-- > 0;) {
    unsigned char *out = rgba + 4 * i;
    const unsigned char *in = rgba + 3 * i;
    // Source and target of one pixel can overlap: for pixel 1, out[0] is the same byte as in[1].
    // All three values are therefore read before the first write.
    unsigned char r = in[0], g = in[1], b = in[2];
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = 255;
  }
  return rgba;
}
