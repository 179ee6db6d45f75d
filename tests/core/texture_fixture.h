// Texture files in a data folder of their own, written with the generator's
// writers, and a manager that is reset after every case.
#pragma once
#include "core/texture.h"
#include "image_fixture.h"
#include "tools/datagen/image_writer.h"
#include "tools/datagen/texture_data.h"

// w x h of one colour.
inline pixels solid(int w, int h, std::vector<unsigned char> colour) {
  pixels p;
  for (int i = 0; i < w * h; i++)
    p.insert(p.end(), colour.begin(), colour.end());
  return p;
}

struct TextureFiles : ImageFiles {
  void TearDown() override {
    texture_reset();
    ImageFiles::TearDown();
  }
  // A loose data file; its "@" name.
  std::string put_data(const std::string &name, const std::string &bytes) {
    put("data/" + name, bytes);
    file_layer_reset();
    return "@" + name;
  }
  std::string put_png(const std::string &name, int w, int h, std::vector<unsigned char> colour,
                      const char *text = nullptr) {
    pixels p = solid(w, h, colour);
    return put_data(name, png_bytes(p.data(), w, h, (int)colour.size(), text));
  }
  size_t count_in_log(const std::string &text) {
    std::string log = log_text();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
      n++;
    return n;
  }
};
