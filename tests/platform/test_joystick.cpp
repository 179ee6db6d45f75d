// Joysticks through SDL's virtual joysticks, no display needed.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/bindings.h"
#include "platform/input_devices.h"
#include "platform/options.h"
#include "platform/test_backend.h"
#include "platform/window.h"

// Attaches two virtual joysticks with the same name before each case. The cases open the window
// themselves, after the sticks and any options are in place.
struct Joysticks : ::testing::Test {
  std::vector<SDL_Joystick *> sticks;
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    ravn_test_backend_install();
    for (int i = 0; i < 2; i++) {
      SDL_VirtualJoystickDesc desc;
      // Clears the whole description first, so the fields not set below are zero.
      SDL_zero(desc);
      desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
      desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
      desc.naxes = 3;
      desc.nbuttons = 4;
      desc.name = "Joystick 1";
      int index = SDL_JoystickAttachVirtualEx(&desc);
      ASSERT_GE(index, 0) << SDL_GetError();
      // The handles are kept because the cases set axes and buttons through them, and TearDown
      // must close them.
      sticks.push_back(SDL_JoystickOpen(index));
      ASSERT_NE(sticks.back(), nullptr);
    }
  }
  void TearDown() override {
    for (SDL_Joystick *s : sticks)
      SDL_JoystickClose(s);
    // Detaching index 0 each time works because the remaining devices move down.
    while (SDL_NumJoysticks() > 0)
      SDL_JoystickDetachVirtual(0);
    ravn_test_backend_remove();
    unsetenv("RAVN_OPTIONS");
    // The variable is cleared before the reset, so that one case's options do not carry over to
    // the next.
    ravn_options_reset();
  }
};

TEST_F(Joysticks, TwoOfOneNameTheirAxesAndButtons) {
  ravn_window *window = ravn_open_gl_window("t", 640, 480, 32, 0, 16, 0, 0);
  ASSERT_NE(window, nullptr);
  ravn_input_device *first = ravn_find_device(window, "Joystick1");
  ravn_input_device *second = ravn_find_device(window, "Joystick1#2");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->axis_count, 3);
  EXPECT_EQ(first->button_count, 4);

  std::vector<std::string> names;
  // The list ends with a null pointer.
  for (const char **n = ravn_axis_names(window); *n; n++)
    names.push_back(*n);
  EXPECT_EQ(names, (std::vector<std::string>{"Joystick1 axis 0", "Joystick1 axis 1",
                                             "Joystick1 axis 2", "Joystick1#2 axis 0",
                                             "Joystick1#2 axis 1", "Joystick1#2 axis 2"}));

  SDL_JoystickSetVirtualAxis(sticks[0], 0, 12345);
  SDL_JoystickSetVirtualAxis(sticks[0], 1, -32768);
  SDL_JoystickSetVirtualAxis(sticks[1], 1, 32767);
  // The alias leads to axis 0 of the first stick, the one set to 12345 above.
  ravn_axis *a_x = ravn_open_axis(window, "joystick-a-x");
  ravn_axis *a_y = ravn_open_axis(window, "Joystick1 axis 1");
  ravn_axis *b_y = ravn_open_axis(window, "Joystick1#2.axis[1]");
  ASSERT_TRUE(a_x && a_y && b_y);
  EXPECT_EQ(ravn_read_axis(a_x), 12345);
  // SDL's lowest value, -32768, is raised to -32767.
  EXPECT_EQ(ravn_read_axis(a_y), -0x7fff); // the range is symmetric
  EXPECT_EQ(ravn_read_axis(b_y), 0x7fff);
  // The stick has three axes, so 2 is the last valid number.
  EXPECT_EQ(ravn_open_axis(window, "Joystick1.axis[3]"), nullptr);
  ravn_close_axis(a_x);
  ravn_close_axis(a_y);
  ravn_close_axis(b_y);

  int code = 0, second_code = 0;
  ASSERT_EQ(ravn_parse_binding(window, &code, "joystick-a-2"), 1);
  ASSERT_EQ(ravn_parse_binding(window, &second_code, "Joystick1#2 button 0"), 1);
  // The alias counts buttons from 1 while codes count from 0, so "joystick-a-2" is button 1.
  EXPECT_EQ(code, first->id | 1);
  // The buttons are pressed only after both have been bound, since an unbound device is not
  // polled.
  SDL_JoystickSetVirtualButton(sticks[1], 0, 1);
  SDL_JoystickSetVirtualButton(sticks[0], 1, 1);
  std::vector<std::pair<int, int>> got;
  int c, p;
  while (ravn_next_event(window, &c, &p))
    got.push_back({c, p});
  ASSERT_EQ(got.size(), 2u);
  // Either order is accepted, because the two presses come from different devices; what matters is
  // that each arrives exactly once.
  EXPECT_TRUE((got[0] == std::pair<int, int>{code, 1} && got[1] == std::pair<int, int>{second_code, 1}) ||
              (got[1] == std::pair<int, int>{code, 1} && got[0] == std::pair<int, int>{second_code, 1}));
  SDL_JoystickSetVirtualButton(sticks[0], 1, 0);
  ASSERT_EQ(ravn_next_event(window, &c, &p), 1);
  EXPECT_EQ(c, code);
  EXPECT_EQ(p, 0);
  EXPECT_STREQ(ravn_binding_name(window, second_code), "Joystick1#2 button 0");
  ravn_close_gl_window(window);
}

TEST_F(Joysticks, SwitchedOffByTheOption) {
  // The option must be set and the stored options reset before the window opens and looks for
  // devices.
  setenv("RAVN_OPTIONS", "[dinput:no]", 1);
  ravn_options_reset();
  ravn_window *window = ravn_open_gl_window("t", 640, 480, 32, 0, 16, 0, 0);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(ravn_find_device(window, "Joystick1"), nullptr);
  // Only the joysticks go away: the cursor device remains, though its axes are not listed for
  // capture.
  EXPECT_NE(ravn_find_device(window, "cursor"), nullptr);
  EXPECT_EQ(ravn_axis_names(window)[0], nullptr);
  ravn_close_gl_window(window);
}
