// The window of a GL test (Mesa under Xvfb in the test command): opened as
// start-up opens the game's, its frame read back, and that frame written as a
// PNG named after the test when the test has failed, to look at.
#pragma once
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <string>
#include <vector>

#include "core/gl_caps.h"
#include "core/image_png.h"
#include "platform/window.h"

struct gl_test_window {
  ravn_window *window = nullptr;
  int width = 0, height = 0;
  int channels = 4;                  // of the last read-back: 4 RGBA, 3 RGB
  std::vector<unsigned char> pixels; // bottom row first, rows packed

  // The window with a 16-bit depth buffer and the capabilities read, the
  // viewport covering it; false when it cannot be opened.
  bool open(int w, int h, int alpha_bits = 8) {
    width = w;
    height = h;
    window = ravn_open_gl_window("Quorvel test", w, h, 32, alpha_bits, 16, 0, 0);
    if (!window)
      return false;
    gl_init_extensions();
    glViewport(0, 0, w, h);
    return true;
  }

  // Writes the frame as "<suite>.<test>.png" when the test has failed, then
  // closes the window. Safe to call twice.
  void close() {
    if (!window)
      return;
    if (::testing::Test::HasFailure()) {
      if (pixels.empty())
        read_back();
      const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
      std::string name = t ? std::string(t->test_suite_name()) + "." + t->name() : "gl_test";
      for (char &c : name)
        if (c == '/')
          c = '_';
      write_png(name + ".png");
    }
    ravn_close_gl_window(window);
    window = nullptr;
  }
  ~gl_test_window() { close(); }

  // The whole frame, GL_RGBA or GL_RGB.
  const std::vector<unsigned char> &read_back(GLenum format = GL_RGBA) {
    channels = format == GL_RGB ? 3 : 4;
    pixels.assign((size_t)width * height * channels, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, format, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }
  // The pixel at (x, y) of the last read-back, counted from the bottom left.
  const unsigned char *at(int x, int y) const {
    return &pixels[(size_t)channels * ((size_t)y * width + x)];
  }

  // The last read-back as an RGB PNG, top row first; 1 when written.
  int write_png(const std::string &path) const {
    std::vector<unsigned char> rgb((size_t)width * height * 3);
    for (size_t i = 0; i < (size_t)width * height; i++)
      for (int k = 0; k < 3; k++)
        rgb[3 * i + k] = pixels[channels * i + k];
    return image_write_png_rgb_flipped(path.c_str(), rgb.data(), width, height);
  }
};
