// Pixels and chains for the image tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/mip_chain.h"
#include "file_fixture.h"
#include "platform/log.h"

using pixels = std::vector<unsigned char>;

// w x h noise with every alpha from transparent to opaque.
inline pixels noise_image(int w, int h, int channels, uint32_t seed = 7) {
  pixels p((size_t)w * h * channels);
  for (unsigned char &b : p) {
    seed = seed * 1103515245u + 12345u;
    b = (unsigned char)(seed >> 16);
  }
  return p;
}

// The first `to` channels of each pixel; a fourth channel that was not there is 255.
inline pixels with_channels(const pixels &p, int from, int to) {
  pixels out;
  for (size_t i = 0; i < p.size() / from; i++)
    for (int c = 0; c < to; c++)
      out.push_back(c < from ? p[i * from + c] : 255);
  return out;
}

// The chain the readers must give for a level 0.
inline pixels chain_of(const pixels &level0, int w, int h, int channels, int flags = 0) {
  pixels chain(mip_chain_bytes(w, h, channels));
  memcpy(chain.data(), level0.data(), level0.size());
  image_build_mips(chain.data(), w, h, channels, flags);
  return chain;
}

// Takes over a chain a reader returned.
inline pixels take_chain(unsigned char *p, int w, int h, int channels) {
  pixels out(p, p + mip_chain_bytes(w, h, channels));
  free(p);
  return out;
}

// Image files in a data folder of their own, with the log in the test folder.
struct ImageFiles : Files {
  void SetUp() override {
    Files::SetUp();
    ravn_log_start((dir / "log.txt").c_str());
  }
  std::string log_text() { return read_file(dir / "log.txt"); }
};
