// The ".info" side file of a PNG, whose tags change how its levels are built.
#include "core/texture.h"
#include "fuzz_support.h"
#include "tools/datagen/image_writer.h"

void fuzz_init() {
  std::vector<unsigned char> p = fuzz_pixels(4, 6, 4);
  fuzz_put("in.png", png_bytes(p.data(), 4, 6, 4, "[mip_max_alpha]"));
}

void fuzz_seeds(fuzz_seed_list &seeds) {
  seeds.push_back({"custom", "[mip_custom]\n"});
  seeds.push_back({"tags", "[compress] [mip_max_alpha]\nsomething else\n"});
}

void fuzz_one(const uint8_t *data, size_t size) {
  fuzz_put("in.png.info", data, size);
  texture_load("@in.png");
  texture_reset();
}
