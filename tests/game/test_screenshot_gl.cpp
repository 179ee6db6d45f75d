// Screenshots of a real window (Xvfb in the test command).
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <string>
#include <sys/stat.h>

#include "core/message_ring.h"
#include "file_fixture.h"
#include "game/frame_loop.h"
#include "game/startup.h"
#include "gl_fixture.h"

namespace {

struct ScreenshotGl : Files {
  gl_test_window gl;
  void SetUp() override {
    Files::SetUp();
    file_index_build();
    frame_loop_reset();
    game = {};
    quit_request = 0;
    menu_screen = MENU_NONE;
    ASSERT_TRUE(gl.open(96, 64, 0));
    // The window stays owned by gl; game only borrows the pointer, and TearDown clears it after
    // closing the window.
    game.window = gl.window;
    message_ring_clear();
    frame_loop_begin();
  }
  void TearDown() override {
    gl.close();
    game.window = nullptr;
    Files::TearDown();
  }
};

// Width and height from a PNG's header chunk.
void png_size(const std::string &png, int *w, int *h) {
  auto be32 = [&](size_t at) {
    // PNG numbers are big-endian: 96 is stored as 0, 0, 0, 96. The unsigned casts keep bytes above
    // 127 from being sign-extended into the higher ones. Width starts at byte 16, height at 20,
    // and a file of 24 bytes or fewer gives 0 for both.
    return (int)((unsigned char)png[at] << 24 | (unsigned char)png[at + 1] << 16 | (unsigned char)png[at + 2] << 8 |
                 (unsigned char)png[at + 3]);
  };
  *w = png.size() > 24 ? be32(16) : 0;
  *h = png.size() > 24 ? be32(20) : 0;
}

TEST_F(ScreenshotGl, TheFrameIsSavedBeforeTheSwapAndAFailedSaveSaysSo) {
  save_screenshot();
  ASSERT_EQ(frame_loop_pass(), 1);
  std::string png = read_file(home + "screenshot001.png");
  int w, h;
  png_size(png, &w, &h);
  EXPECT_EQ(w, 96);
  EXPECT_EQ(h, 64);
  EXPECT_STREQ(message_ring_line(0), "Saved \"screenshot001.png\"");

  mkdir((home + "screenshot002.png").c_str(), 0755); // in the way of the next one
  save_screenshot();
  // A directory can't be opened as a file, so this save fails, yet the pass must still return 1.
  ASSERT_EQ(frame_loop_pass(), 1);
  EXPECT_STREQ(message_ring_line(0), "Can't save screenshot002.png");
}

} // namespace
