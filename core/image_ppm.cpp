/*
 * Reads PPM and PGM images, in raw or text form, into 8-bit samples. Both readers pass through
 * read_header, which validates the size before anything is allocated, and then read_samples, which
 * fills the buffer. The PPM reader adds mip levels, while the PGM reader returns a single gray
 * level.
 */
#include "core/image_ppm.h"

#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/mip_chain.h"
#include "core/stream.h"
#include "platform/log.h"

// The leading blank skips white space, the set takes one '#', and the rest of that line is
// dropped. An empty comment still counts as 1, since the dropped part is not counted. Without a
// '#' the next character stays for the caller.
static void skip_comments(stream *s) {
  char hash[2];
  while (stream_scanf(s, " %1[#]%*[^\n]", hash) == 1) {
  }
}

int image_header_number(stream *s, int *value) {
  skip_comments(s);
  return stream_scanf(s, "%d", value) == 1;
}

// Width, height and maximum; the size is checked, also against what the
// file still holds (a raw sample is a byte, a text one a digit and a blank),
// before the caller allocates.
static int read_header(stream *s, int channels, int raw, const image_expect *expect, int *w, int *h,
                       int *maximum, int *w_out, int *h_out) {
  if (!image_header_number(s, w) || !image_header_number(s, h) || !image_header_number(s, maximum))
    return 0;
  if (*w < 0 || *h < 0 || *maximum <= 0)
    return 0;
  if (!image_size_expected(expect, *w, *h, w_out, h_out))
    return 0;
  if (!image_size_ok(*w, *h, channels)) {
    ravn_log("Image size %d x %d refused\n", *w, *h);
    return 0;
  }
  long long samples = (long long)*w * *h * channels;
  // A 2 x 2 RGB image has 12 samples: raw needs 13 bytes with the separator after the maximum,
  // text at least 23, as the last digit needs no blank.
  if ((raw ? samples + 1 : 2 * samples - 1) > stream_bytes_left_most(s)) {
    ravn_log("Image data cut short\n");
    return 0;
  }
  return 1;
}

// Samples into out (n bytes), scaled to 0..255.
static int read_samples(stream *s, int raw, int maximum, unsigned char *out, int n) {
  if (raw) {
    if (maximum > 255)
      return 0; // two bytes per sample are not read
    // Exactly one separator byte is taken, because the first sample may itself have the value of a
    // blank.
    stream_getc(s);
    if (stream_read(s, out, n) != n) {
      ravn_log("Image data cut short\n");
      return 0;
    }
    // With a maximum of 15, sample 7 becomes 7 * 255 / 15 = 119.
    if (maximum != 255)
      for (int i = 0; i < n; i++)
        out[i] = (unsigned char)(out[i] * 255 / maximum);
    return 1;
  }
  for (int i = 0; i < n; i++) {
    skip_comments(s);
    int v, got = stream_scanf(s, "%d", &v);
    if (got != 1) {
      // Data that ends, or stops being numbers, ends the image.
      ravn_log("Image data cut short\n");
      return 0;
    }
    // The product is formed in 64 bits because a text sample can be any int.
    out[i] = (unsigned char)((long long)v * 255 / maximum);
  }
  return 1;
}

int image_read_ppm(const char *token, stream *s, unsigned char **pixels, int *w, int *h,
                   const image_expect *expect) {
  int raw = strcmp(token, "P6") == 0;
  if (!raw && strcmp(token, "P3") != 0)
    return 0;
  int width, height, maximum;
  if (!read_header(s, 3, raw, expect, &width, &height, &maximum, w, h))
    return 0;
  // Refused before allocating; text images may have a larger maximum, as their samples are scaled
  // down.
  if (raw && maximum > 255)
    return 0;
  unsigned char *chain = mip_chain_new(width, height, 3);
  if (!read_samples(s, raw, maximum, chain, width * height * 3)) {
    free(chain);
    return 0;
  }
  image_build_mips_rgb(chain, width, height);
  *pixels = chain;
  *w = width;
  *h = height;
  return 1;
}

// Unlike image_read_ppm, this reads the format token itself, so the stream must still be at its
// start. On success the caller owns the gray buffer.
int image_read_pgm(stream *s, unsigned char **pixels, int *w, int *h, const image_expect *expect) {
  char token[16];
  if (stream_scanf(s, "%15s", token) != 1)
    return 0;
  int raw = strcmp(token, "P5") == 0;
  if (!raw && strcmp(token, "P2") != 0)
    return 0;
  int width, height, maximum;
  if (!read_header(s, 1, raw, expect, &width, &height, &maximum, w, h))
    return 0;
  if (raw && maximum > 255)
    return 0;
  unsigned char *gray = (unsigned char *)xmalloc((size_t)width * height);
  if (!read_samples(s, raw, maximum, gray, width * height)) {
    free(gray);
    return 0;
  }
  *pixels = gray;
  *w = width;
  *h = height;
  return 1;
}
