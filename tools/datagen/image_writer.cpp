/*
 * Turns pixel arrays into the bytes of image files, held in strings that may contain zero bytes.
 * The PPM and PGM functions differ only in the magic and channel count they pass to
 * netpbm_bytes(). predicted_bytes() stores differences from neighbouring pixels, and png_bytes()
 * wraps the PNG encoder.
 */
#include "tools/datagen/image_writer.h"

#include <cstdlib>

#include "core/image_png.h"
#include "core/image_predicted.h"

static std::string netpbm_bytes(const char *magic, const unsigned char *p, int w, int h, int channels,
                                bool raw) {
  std::string out = std::string(magic) + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  size_t n = (size_t)w * h * channels;
  if (raw)
    return out.append((const char *)p, n);
  for (size_t i = 0; i < n; i++)
    out += std::to_string(p[i]) + ((i + 1) % 12 ? " " : "\n");
  return out + "\n";
}

std::string ppm_bytes(const unsigned char *rgb, int w, int h, bool raw) {
  return netpbm_bytes(raw ? "P6" : "P3", rgb, w, h, 3, raw);
}

std::string pgm_bytes(const unsigned char *gray, int w, int h, bool raw) {
  return netpbm_bytes(raw ? "P5" : "P2", gray, w, h, 1, raw);
}

std::string predicted_bytes(const unsigned char *p, int w, int h, int channels) {
  std::string out = std::string(channels == 4 ? "Y7" : "Y6") + "\n" + std::to_string(w) + " " +
                    std::to_string(h) + "\n";
  auto at = [&](int x, int y, int c) { return (int)p[((size_t)y * w + x) * channels + c]; };
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (int c = 0; c < channels; c++) {
        // Neighbours outside the image count as 0.
        int prediction = predicted_value(x, y, x ? at(x - 1, y, c) : 0, y ? at(x, y - 1, c) : 0,
                                         x && y ? at(x - 1, y - 1, c) : 0);
        // The difference is kept modulo 256: a value of 3 predicted as 250 is stored as 9, and 250
        // + 9 wraps back to 3.
        out += (char)(unsigned char)(at(x, y, c) - prediction);
      }
  return out;
}

std::string png_bytes(const unsigned char *pixels, int w, int h, int channels, const char *text) {
  unsigned char *bytes;
  size_t size;
  if (!image_encode_png(pixels, w, h, channels, text, &bytes, &size))
    return "";
  std::string out((const char *)bytes, size);
  // The encoder's buffer belongs to the caller, so it is released once copied.
  free(bytes);
  return out;
}
