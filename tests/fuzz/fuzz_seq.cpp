// ".seq" texture animations: header, sequence and frames, inline Y7 images
// and PNG frames named by data name.
#include "core/texture.h"
#include "fuzz_support.h"
#include "tools/datagen/image_writer.h"
#include "tools/datagen/texture_data.h"

void fuzz_init() {
  std::vector<unsigned char> p = fuzz_pixels(4, 4, 4);
  fuzz_put("frames/f.png", png_bytes(p.data(), 4, 4, 4));
}

void fuzz_seeds(fuzz_seed_list &seeds) {
  std::vector<unsigned char> a = fuzz_pixels(4, 4, 4), b = fuzz_pixels(2, 2, 4);
  seeds.push_back({"y7", seq_bytes(8, true, {0, 1, 1, 0}, {seq_y7_frame(a.data(), 4, 4), seq_y7_frame(b.data(), 2, 2)})});
  seeds.push_back({"mixed", seq_bytes(2, false, {1, 0}, {seq_y7_frame(b.data(), 2, 2), seq_png_frame("@frames/f.png")})});
}

void fuzz_one(const uint8_t *data, size_t size) {
  fuzz_put("in.seq", data, size);
  texture_load("@in.seq");
  texture_reset();
}
