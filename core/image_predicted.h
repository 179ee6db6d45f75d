// The program's own predicted images: "Y6" stores R, G, B and "Y7" R, G, B, A.
// A text header (token, width, height, each number optionally after "#"
// comment lines, then one separator byte) and then, for every pixel from the
// top row down and each stored channel, the difference modulo 256 between the
// value and its prediction: 0 for the first pixel, the left one in the first
// row, the one above in the first column, elsewhere left + above - above-left
// clamped to 0..255.
#pragma once

struct stream;
struct image_expect;

// The caller has read the token. The chain has the asked channel count (3 or
// 4): a Y7 read with 3 drops its alpha, a Y6 read with 4 is opaque. With
// expect, a header of another size fails at once (see image_size_expected).
int image_read_predicted(const char *token, stream *s, unsigned char **pixels, int *w, int *h, int channels,
                         const image_expect *expect = nullptr);

// The prediction of one channel from its decoded neighbours.
inline int predicted_value(int x, int y, int left, int above, int above_left) {
  if (y == 0)
    return x == 0 ? 0 : left;
  if (x == 0)
    return above;
  int p = left + above - above_left;
  return p < 0 ? 0 : p > 255 ? 255 : p;
}
