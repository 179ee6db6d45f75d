/*
 * Covers the list of display modes, the choice of one for a requested size, switching to and from
 * full screen, and the frames drawn in a window. The mode cases feed the test back end a fixed
 * system list and read the resulting display state back from it. A requested switch takes effect
 * only when messages are dispatched, so the cases look at the state on both sides of that call.
 */
#include <gtest/gtest.h>

#include "input_fixture.h"
#include "platform/display_modes.h"

// Two sizes appear again with another refresh rate, and one mode has only 4 bits, to exercise the
// filtering.
static const ravn_mode_info system_modes[] = {
    {640, 480, 32, 60},  {800, 600, 32, 60}, {800, 600, 32, 75}, {1024, 768, 8, 60},
    {1024, 768, 32, 60}, {320, 200, 4, 60},  {1024, 768, 32, 85},
};

// Opens no window itself: the system modes are set first, and the cases that need a window open
// and close their own.
struct DisplayModes : ::testing::Test {
  void SetUp() override {
    ravn_test_backend_install();
    ravn_test_set_modes(system_modes, 7);
  }
  void TearDown() override { ravn_test_backend_remove(); }
};

TEST_F(DisplayModes, EachModeOnceAfterTheDesktop) {
  const ravn_display_mode *m = ravn_display_modes();
  // The desktop mode leads and is not repeated; the rest keep the system's order, without the
  // 4-bit mode. The zero entry ends the list.
  const ravn_display_mode expected[] = {
      {1024, 768, 32}, {640, 480, 32}, {800, 600, 32}, {1024, 768, 8}, {0, 0, 0}};
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(m[i].width, expected[i].width) << i;
    EXPECT_EQ(m[i].height, expected[i].height) << i;
    EXPECT_EQ(m[i].bits, expected[i].bits) << i;
  }
  EXPECT_EQ(ravn_display_modes(), m); // built once
}

TEST_F(DisplayModes, ChooserTakesTheSmallestThatFits) {
  // At 801 wide, 800x600 is one pixel short, so 1024x768 is taken. Nothing holds 1200x1000, which
  // gets 1024x768 as well, and so does a width of 0, although 800x600 would be tall enough.
  struct {
    int w, h, chosen_w, chosen_h;
  } cases[] = {
      {700, 500, 800, 600},  {640, 480, 640, 480},   {801, 100, 1024, 768},
      {1200, 1000, 1024, 768}, {0, 600, 1024, 768},
  };
  for (auto &c : cases) {
    int w, h;
    ravn_choose_display_mode(c.w, c.h, &w, &h);
    EXPECT_EQ(w, c.chosen_w) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.chosen_h) << c.w << "x" << c.h;
  }
}

TEST_F(DisplayModes, NoDesktopModeMeans640x480) {
  ravn_test_set_desktop(nullptr);
  int w, h;
  ravn_desktop_size(&w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(ravn_display_modes()[0].width, 640); // the first listed mode
}

TEST_F(DisplayModes, RequestedSwitchesHappenAtDispatch) {
  ravn_window *window = ravn_open_gl_window("t", 640, 480, 32, 0, 16, 0, 0);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(ravn_request_display_mode(window, 700, 500, RAVN_OPEN_FULLSCREEN), 1);
  // The request has been accepted, but the display must not change before the dispatch below.
  EXPECT_EQ(ravn_test_display_state()->fullscreen, 0);
  ravn_dispatch_messages(window);
  EXPECT_EQ(ravn_test_display_state()->fullscreen, 1);
  // 700x500 was asked for, and 800x600 is the smallest mode that holds it.
  EXPECT_EQ(ravn_test_display_state()->width, 800);
  EXPECT_EQ(window->fullscreen_width, 800);
  EXPECT_TRUE(window->flags & RAVN_WINDOW_FULLSCREEN);

  ravn_request_display_mode(window, 0, 0, 0); // windowed at the desktop size
  ravn_dispatch_messages(window);
  EXPECT_EQ(ravn_test_display_state()->fullscreen, 0);
  EXPECT_FALSE(window->flags & RAVN_WINDOW_FULLSCREEN);
  ravn_dispatch_messages(window);
  ravn_frame *frame = ravn_begin_frame(window);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width, 1024);
  EXPECT_EQ(frame->height, 768);
  ravn_end_frame(window);
  ravn_close_gl_window(window);
}

TEST_F(DisplayModes, FullScreenOpeningUsesTheChosenMode) {
  // The full-screen flag travels in the same argument as the colour depth.
  ravn_window *window = ravn_open_gl_window("t", 700, 500, 32 | RAVN_OPEN_FULLSCREEN, 0, 16, 0, 0);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(ravn_test_display_state()->fullscreen, 1);
  EXPECT_EQ(ravn_test_display_state()->width, 800);
  EXPECT_EQ(ravn_test_display_state()->height, 600);
  ravn_close_gl_window(window);
}

using Frames = test_window;

TEST_F(Frames, HiddenWindowsAndLostContexts) {
  ravn_frame *frame = ravn_begin_frame(window);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width, 640);
  EXPECT_EQ(frame->height, 480);
  EXPECT_EQ(frame->pixels, nullptr);
  // The refused call must leave the first frame open, so that it can still be ended below.
  EXPECT_EQ(ravn_begin_frame(window), nullptr); // one frame at a time
  EXPECT_EQ(ravn_end_frame(window), 1);

  ravn_test_resize(window, 300, 200);
  ravn_dispatch_messages(window);
  frame = ravn_begin_frame(window);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width, 300);
  EXPECT_EQ(frame->height, 200);
  EXPECT_EQ(ravn_end_frame(window), 1);

  ravn_test_set_visible(0);
  // A refused frame needs no matching end: drawing resumes below once the window is visible.
  EXPECT_EQ(ravn_begin_frame(window), nullptr);
  ravn_test_set_visible(1);
  ravn_test_fail_swap(1);
  ASSERT_NE(ravn_begin_frame(window), nullptr);
  EXPECT_EQ(ravn_end_frame(window), 0);
  ravn_test_fail_swap(0);
  ASSERT_NE(ravn_begin_frame(window), nullptr); // the lock was released
  EXPECT_EQ(ravn_end_frame(window), 1);
}

// Uses no window fixture, since that fixture requires its window to open.
TEST(WindowOpen, FailedCreationGivesNoWindow) {
  ravn_test_backend_install();
  ravn_test_fail_create(1);
  EXPECT_EQ(ravn_open_gl_window("t", 640, 480, 32, 0, 16, 0, 0), nullptr);
  ravn_test_backend_remove();
}
