#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/settings.h"
#include "core/widgets.h"
#include "game/console.h"
#include "loop_fixture.h"
#include "platform/bindings.h"
#include "platform/window.h"

namespace {

struct Input : Loop {
  void SetUp() override {
    Loop::SetUp();
    settings_reset();
    controls_resolve_bindings(game.window);
  }
  void TearDown() override {
    controls_reset();
    controls_close_bindings();
    Loop::TearDown();
  }
  int code_of(int binding) { return key_bindings[binding].key_code; }
  void push(int code, int pressed, uint64_t ms) { ASSERT_EQ(ravn_test_push_event(game.window, code, pressed, ms), 1); }
  // One tick that takes everything queued.
  input_requests tick() { return controls_tick_input(game.window, loop.now_us, loop.now_us); }
};

TEST_F(Input, EveryDefaultBindingReachesItsChannelWithItsSign) {
  for (control_mapping_entry *e = control_mapping; e->binding; e++) {
    ASSERT_NE(e->binding->key_code, 0) << e->binding->label;
    push(e->binding->key_code, 1, fake_ms);
    tick();
    for (int c = 0; c < CHANNELS; c++)
      EXPECT_EQ(control_channels[c], c == e->channel ? e->sign : 0) << e->binding->label << " " << c;
    push(e->binding->key_code, 0, fake_ms);
    tick();
    EXPECT_EQ(control_channels[e->channel], 0);
  }
  push(code_of(BIND_LEFT), 1, fake_ms);
  push(code_of(BIND_RIGHT), 1, fake_ms);
  tick();
  EXPECT_EQ(control_channels[CHANNEL_STEER], 0);
}

TEST_F(Input, AReleaseUnderAMenuStillLetsGo) {
  push(code_of(BIND_THROTTLE), 1, fake_ms);
  tick();
  menu_screen = MENU_MAIN; // an invisible menu eats the keys
  push(code_of(BIND_THROTTLE), 0, fake_ms);
  push(code_of(BIND_PAUSE), 1, fake_ms);
  tick();
  EXPECT_EQ(control_channels[CHANNEL_THROTTLE], 0);
  EXPECT_EQ(loop.paused, 0);
}

TEST_F(Input, EventsGoToTheTickTheyFallIn) {
  int64_t start = loop.now_us;
  push(code_of(BIND_THROTTLE), 1, start / 1000 + 3);
  push(code_of(BIND_THROTTLE), 0, start / 1000 + 12);
  int64_t frame_us = start + 20000;
  controls_tick_input(game.window, start + 7812, frame_us);
  EXPECT_EQ(control_channels[CHANNEL_THROTTLE], 1);
  controls_tick_input(game.window, start + 15625, frame_us);
  EXPECT_EQ(control_channels[CHANNEL_THROTTLE], 0);
}

TEST_F(Input, AxesScaleBetweenTheirLimits) {
  ravn_input_device *stick = ravn_test_add_device(game.window, "Stick", 2, 2);
  key_binding &t = key_bindings[BIND_THROTTLE];
  t.key_name = nullptr;
  t.axis_name = "Stick.axis[0]";
  t.axis_min = 0.0625f;
  t.axis_max = 0.9375f;
  controls_resolve_bindings(game.window);
  ASSERT_NE(t.axis, nullptr);
  const struct {
    double share, value;
  } rows[] = {{0.05, 0}, {0.5, 0.5}, {0.95, 1}};
  for (const auto &r : rows) {
    ravn_test_set_axis(stick, 0, (int)(r.share * 32768));
    tick();
    EXPECT_NEAR(control_channels[CHANNEL_THROTTLE], r.value, 1e-4) << r.share;
  }
  t.axis_min = t.axis_max = 0.5f; // no range: no position, never a division by 0
  tick();
  EXPECT_EQ(control_channels[CHANNEL_THROTTLE], 0);
}

TEST(Controls, StickyDabTogglesOncePerPress) {
  controls_reset();
  const float presses[] = {0, 1, 1, 1, 0, 0, 1, 0};
  const float sticky[] = {0, 1, 1, 1, 1, 1, 0, 0};
  for (int i = 0; i < 8; i++)
    EXPECT_EQ(dab_input(presses[i], 1), sticky[i]) << i;
  EXPECT_EQ(dab_input(0.7f, 0), 0.7f);
}

TEST(Controls, WithoutStickySitDabPressesLeaveTheStickyStateAlone) {
  controls_reset();
  // A press and a release with Sticky Sit/Dab No: the input follows the key.
  EXPECT_EQ(dab_input(1, 0), 1);
  EXPECT_EQ(dab_input(0, 0), 0);
  // Turned on, it starts off and the next press turns it on.
  EXPECT_EQ(dab_input(0, 1), 0);
  EXPECT_EQ(dab_input(1, 1), 1);
  EXPECT_EQ(dab_input(0, 1), 1);
}

TEST(Controls, TheClutchComesInOverThirtyTwoTicks) {
  float clutch = 0;
  int ticks = 0;
  while (clutch < 1 && ticks < 100) {
    clutch = clutch_step(0, clutch);
    ticks++;
  }
  EXPECT_EQ(ticks, 32);
  EXPECT_EQ(clutch_step(1, 1), 0);          // pulled in at once
  EXPECT_EQ(clutch_step(0.875f, 0.5f), 0);  // past 7/8: fully out
  EXPECT_NEAR(clutch_step(0.4375f, 0.2f), 0.2f + 4.0f / 128, 1e-6);
}

TEST_F(Input, PauseStepAndEsc) {
  menu_keys[MENU_KEY_ESC] = RAVN_KEY_BASE + 1;
  loop.camera = CAMERA_CHASE;
  push(code_of(BIND_STEP), 1, fake_ms); // not paused: nothing
  push(code_of(BIND_PAUSE), 1, fake_ms);
  EXPECT_EQ(tick().steps, 0);
  EXPECT_EQ(loop.paused, 1);
  push(code_of(BIND_STEP), 1, fake_ms);
  push(code_of(BIND_STEP), 0, fake_ms);
  push(code_of(BIND_STEP), 1, fake_ms);
  EXPECT_EQ(tick().steps, 2); // paused: one world tick per press
  loop.server_address_set = 1;
  push(code_of(BIND_PAUSE), 1, fake_ms); // online there is no pause
  tick();
  EXPECT_EQ(loop.paused, 1);
  loop.server_address_set = 0;
  push('\t', 1, fake_ms);
  tick();
  EXPECT_EQ(loop.camera, CAMERA_FREE);
  menu_screen = MENU_MAIN;
  push(RAVN_KEY_BASE + 1, 1, fake_ms); // Esc closes an open menu
  tick();
  EXPECT_EQ(menu_screen, MENU_NONE);
  EXPECT_EQ(quit_request, 0);
}

// The Chat key opens the console; what comes in the same frame does not
// reach it, later keys edit and run its line, and Esc closes it.
TEST_F(Input, ChatOpensTheConsoleWhichTakesTheKeysUntilEsc) {
  console_reset();
  loop.camera = CAMERA_CHASE;
  push(code_of(BIND_CHAT), 1, fake_ms);
  push('t', 1, fake_ms); // the character of the same key
  push(code_of(BIND_CHAT), 0, fake_ms);
  tick();
  EXPECT_EQ(menu_screen, MENU_CONSOLE);
  EXPECT_STREQ(console_line.text, "");
  loop.menu_changed = 0; // the next frame
  for (char c : std::string("/togglefps"))
    push(c, 1, fake_ms);
  push(code_of(BIND_PAUSE), 1, fake_ms);
  tick();
  EXPECT_STREQ(console_line.text, "/togglefps");
  EXPECT_EQ(loop.paused, 0); // keys under the console do not pause
  push(menu_keys[MENU_KEY_ENTER], 1, fake_ms);
  tick();
  EXPECT_EQ(setting_draw_fps, 1);
  EXPECT_STREQ(console_line.text, "");
  push(menu_keys[MENU_KEY_ESC], 1, fake_ms);
  tick();
  EXPECT_EQ(menu_screen, MENU_NONE);
  // In the editor view the Chat key is the editor's.
  loop.camera = CAMERA_EDITOR;
  push(code_of(BIND_CHAT), 1, fake_ms);
  tick();
  EXPECT_EQ(menu_screen, MENU_NONE);
  console_reset();
}

TEST_F(Input, ACaptureEndsOnAKeyEscOrTheLargestAxis) {
  menu_keys[MENU_KEY_ESC] = RAVN_KEY_BASE + 1;
  key_binding &b = key_bindings[BIND_CLUTCH];
  start_binding_capture(game.window, &b);
  push(RAVN_KEY_BASE + 1, 1, fake_ms);
  tick();
  EXPECT_FALSE(binding_capture_running());
  EXPECT_EQ(menu_screen, MENU_NONE); // Esc went to the capture only
  EXPECT_EQ(quit_request, 0);
  EXPECT_STREQ(b.key_name, "z");

  start_binding_capture(game.window, &b);
  push(0x7fff, 1, fake_ms); // a code without a name
  tick();
  EXPECT_TRUE(binding_capture_running());
  push(code_of(BIND_THROTTLE), 1, fake_ms);
  tick();
  EXPECT_FALSE(binding_capture_running());
  EXPECT_STREQ(b.key_name, ravn_binding_name(game.window, code_of(BIND_THROTTLE)));
  EXPECT_EQ(b.key_code, code_of(BIND_THROTTLE));

  ravn_input_device *stick = ravn_test_add_device(game.window, "Stick", 2, 3);
  for (const char *name : {"Stick axis 0", "Stick axis 1", "Stick axis 2"})
    ravn_add_axis_name(game.window, name); // as the roll call does
  start_binding_capture(game.window, &b);
  ravn_test_set_axis(stick, 0, 20000);
  ravn_test_set_axis(stick, 2, -30000);
  tick();
  ASSERT_FALSE(binding_capture_running());
  EXPECT_EQ(b.key_name, nullptr);
  ASSERT_NE(b.axis, nullptr);
  EXPECT_EQ(b.axis->number, 2);
  EXPECT_EQ(b.axis_min, -0.0625f);
  EXPECT_EQ(b.axis_max, -0.9375f);
  EXPECT_STREQ(b.axis_name, "Stick axis 2");
}

} // namespace
