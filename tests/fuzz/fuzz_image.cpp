// One image format as the texture manager and the image cache read it: the
// format comes from the file's first token, PNG otherwise. QV_FUZZ_FORMAT
// picks the seeds: 1 PPM, 2 Y6, 3 Y7, 4 PNG.
#include "core/texture.h"
#include "fuzz_support.h"
#include "tools/datagen/image_writer.h"
#include "tools/datagen/track_writer.h"

// Stores the input under one name and reads it through both texture_load and image_load, so that
// both see the same bytes. QV_FUZZ_FORMAT is fixed when compiling and changes only the seeds;
// fuzz_one is the same for every format. The textures are reset after each input, since the name
// stays the same while the bytes change.
void fuzz_init() {}

void fuzz_seeds(fuzz_seed_list &seeds) {
  // Each image is one row taller than it is wide (1x2, 3x4, 8x9), so a reader that swaps width and
  // height does not go unnoticed on a square.
  for (int side : {1, 3, 8}) {
    std::string n = std::to_string(side);
    std::vector<unsigned char> rgb = fuzz_pixels(side, side + 1, 3), rgba = fuzz_pixels(side, side + 1, 4);
#if QV_FUZZ_FORMAT == 1
    seeds.push_back({"raw" + n, ppm_bytes(rgb.data(), side, side + 1, true)});
    seeds.push_back({"text" + n, ppm_bytes(rgb.data(), side, side + 1, false)});
#elif QV_FUZZ_FORMAT == 2
    seeds.push_back({"y6_" + n, predicted_bytes(rgb.data(), side, side + 1, 3)});
#elif QV_FUZZ_FORMAT == 3
    seeds.push_back({"y7_" + n, predicted_bytes(rgba.data(), side, side + 1, 4)});
#else
    // This branch also serves an unset or unlisted QV_FUZZ_FORMAT, while the tagged and 16-bit
    // seeds further down need exactly 4.
    for (int channels = 1; channels <= 4; channels++) {
      std::vector<unsigned char> p = fuzz_pixels(side, side + 1, channels);
      seeds.push_back({"c" + std::to_string(channels) + "_" + n, png_bytes(p.data(), side, side + 1, channels)});
    }
#endif
  }
#if QV_FUZZ_FORMAT == 1
  seeds.push_back({"comments", "P3\n# made by hand\n2 1\n# max\n255\n0 10 20 30 40 50\n"});
#elif QV_FUZZ_FORMAT == 4
  std::vector<unsigned char> custom = fuzz_pixels(4, 6, 4);
  seeds.push_back({"mip_custom", png_bytes(custom.data(), 4, 6, 4, "[mip_custom]")});
  // The same pixels taken as 4 by 4, which uses the first 64 of their 96 bytes.
  seeds.push_back({"mip_max_alpha", png_bytes(custom.data(), 4, 4, 4, "[mip_max_alpha] [compress]")});
  std::vector<uint16_t> heights(9 * 9);
  // The last of the 81 samples is 80 * 811 = 64880, so the values rise without wrapping at 65536.
  for (size_t i = 0; i < heights.size(); i++)
    heights[i] = (uint16_t)(i * 811);
  seeds.push_back({"gray16", height_png_bytes(heights, 9, fuzz_data_folder() + "scratch.png")});
#endif
}

void fuzz_one(const uint8_t *data, size_t size) {
  fuzz_put("in.img", data, size);
  texture_load("@in.img");
  unsigned char *pixels;
  int w, h;
  image_load("@in.img", &pixels, &w, &h);
  texture_reset();
}
