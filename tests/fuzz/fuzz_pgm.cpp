// PGM images, text and raw, as the shadow map is read.
#include <cstdlib>

#include "core/image_ppm.h"
#include "core/stream.h"
#include "fuzz_support.h"
#include "tools/datagen/image_writer.h"

// Decodes the input as a PGM through the file layer; the pixels are freed only after a successful
// read, and the stream is closed either way.
void fuzz_init() {}

void fuzz_seeds(fuzz_seed_list &seeds) {
  std::vector<unsigned char> gray = fuzz_pixels(5, 3, 1);
  seeds.push_back({"raw", pgm_bytes(gray.data(), 5, 3, true)});
  seeds.push_back({"text", pgm_bytes(gray.data(), 5, 3, false)});
  // Comments stand both after the magic and before the maximum value, the two places between
  // header fields.
  seeds.push_back({"comments", "P2\n# by hand\n2 2\n# max\n255\n0 64 128 255\n"});
}

void fuzz_one(const uint8_t *data, size_t size) {
  fuzz_put("in.pgm", data, size);
  stream *s = stream_new("@in.pgm", "rb");
  if (!s)
    return;
  unsigned char *pixels = nullptr;
  int w, h;
  if (image_read_pgm(s, &pixels, &w, &h))
    free(pixels);
  stream_delete(s);
}
