/*
 * Turns the difference bytes of a Y6 or Y7 stream back into pixels, row by row, then fills the
 * smaller levels behind them. The size checks come before the first allocation, so a damaged
 * header costs no memory. Each row is predicted from the one decoded just before it, so rows
 * cannot be skipped or taken out of order.
 */
#include "core/image_predicted.h"

#include <cstdlib>
#include <cstring>

#include "core/image_ppm.h"
#include "core/memory.h"
#include "core/mip_chain.h"
#include "core/stream.h"
#include "platform/log.h"

int image_read_predicted(const char *token, stream *s, unsigned char **pixels, int *w, int *h, int channels,
                         const image_expect *expect) {
  int stored = strcmp(token, "Y6") == 0 ? 3 : strcmp(token, "Y7") == 0 ? 4 : 0;
  if (!stored || (channels != 3 && channels != 4))
    return 0;
  int width, height;
  if (!image_header_number(s, &width) || !image_header_number(s, &height) || width <= 0 || height <= 0)
    return 0;
  if (!image_size_expected(expect, width, height, w, h))
    return 0;
  if (!image_size_ok(width, height, 4)) {
    ravn_log("Image size %d x %d refused\n", width, height);
    return 0;
  }
  stream_getc(s); // the separator
  // Decoded rows keep all four channels; a file without alpha is opaque
  // rather than left at its prediction of 0.
  size_t row4 = (size_t)width * 4;
  // One block holds two decoded rows of four channels and one row of file bytes, so one free
  // releases all three.
  unsigned char *work = (unsigned char *)xmalloc(2 * row4 + (size_t)width * stored);
  memset(work, 0, 2 * row4);
  unsigned char *above = work, *current = work + row4, *input = work + 2 * row4;
  unsigned char *chain = mip_chain_new(width, height, channels);
  for (int y = 0; y < height; y++) {
    if (stream_read(s, input, width * stored) != width * stored) {
      ravn_log("Image data cut short\n");
      free(work);
      free(chain);
      return 0;
    }
    unsigned char *out = chain + (size_t)y * width * channels;
    for (int x = 0; x < width; x++) {
      for (int c = 0; c < 4; c++) {
        unsigned char *v = current + 4 * x + c;
        if (c >= stored) {
          *v = 255;
          continue;
        }
        // With left 250, above 20 and above-left 10 the prediction is 260, clamped to 255; a
        // stored 6 then makes 261, which the cast wraps to 5.
        int p = predicted_value(x, y, x ? v[-4] : 0, above[4 * x + c], x ? above[4 * x - 4 + c] : 0);
        *v = (unsigned char)(p + input[stored * x + c]);
      }
      memcpy(out + (size_t)x * channels, current + 4 * x, channels);
    }
    // The finished row becomes the one above. The other is reused without clearing because all
    // four channels of every pixel are overwritten.
    unsigned char *t = above;
    above = current;
    current = t;
  }
  free(work);
  image_build_mips(chain, width, height, channels, 0);
  *pixels = chain;
  *w = width;
  *h = height;
  return 1;
}
