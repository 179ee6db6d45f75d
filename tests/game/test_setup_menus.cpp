// The setup screens headless on the fake back end: keys through the per-tick
// input, a real bike from the ride harness standing in the rider slot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "core/file_index.h"
#include "core/message_ring.h"
#include "core/model.h"
#include "core/settings.h"
#include "core/texture_lists.h"
#include "game/config.h"
#include "game/menus.h"
#include "game/net_client.h"
#include "game/setup_menus.h"
#include "loop_fixture.h"
#include "platform/bindings.h"
#include "sim/bike_controls.h"
#include "sim/bike_info.h"
#include "sim/bike_setup.h"
#include "sim/roost.h"
#include "test_support.h"
#include "tools/ride/ride.h"

namespace {

// Runs the setup screens on the loop harness with a folder of its own for user data. The tests
// open a screen at a given row, send keys, and then read the settings, the bike or the fake
// display.
struct Setup : Loop {
  temp_folder home;
  void SetUp() override {
    // User data goes to the temporary folder, so the configuration that a test writes lands in
    // home/Quorvel, while QV_HOME supplies the game's own data.
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("QV_HOME", QV_DATA_DIR, 1);
    std::filesystem::create_directories(home / "Quorvel");
    file_layer_reset();
    Loop::SetUp();
    settings_reset();
    setup_reset();
    menus_reset();
    message_ring_clear();
    // Needs the window that Loop::SetUp has put in game.window.
    controls_resolve_bindings(game.window);
    widget_window_width = 1280;
    widget_window_height = 720;
    net_client.rider_info_changed = 0;
  }
  void TearDown() override {
    controls_reset();
    controls_close_bindings();
    menus_reset();
    Loop::TearDown();
    file_layer_reset();
  }
  // Press and release carry the same time and are both handled by one input tick. The menu_changed
  // flag is cleared afterwards, so a screen change caused by one key is not still pending at the
  // next. A failed ASSERT here leaves only this helper, not the calling test.
  void key(int code) {
    ASSERT_EQ(ravn_test_push_event(game.window, code, 1, fake_ms), 1);
    ASSERT_EQ(ravn_test_push_event(game.window, code, 0, fake_ms), 1);
    controls_tick_input(game.window, loop.now_us, loop.now_us);
    loop.menu_changed = 0;
  }
  void tick() { controls_tick_input(game.window, loop.now_us, loop.now_us); }
  int mk(int which) { return menu_keys[which]; }
  // The item is set after the jump, so the wanted row holds whatever row the jump itself selects.
  void open_at(int screen, int item) {
    menu_goto(screen);
    menu_item = item;
  }
  // The key must be one that setup_find knows, and of the right kind, because the result is used
  // without a check.
  slider_option *slider(const char *k) { return setup_find(k)->slider; }
  choice_option *choice(const char *k) { return setup_find(k)->choice; }
};

TEST_F(Setup, ThePresetBoxNamesTheLastMatchingPresetElseCustom) {
  const char *names[] = {"Compatibility", "High FPS", "Normal", "High Detail"};
  for (int p = 0; p < GRAPHICS_PRESETS; p++) {
    graphics_preset_apply(p);
    EXPECT_EQ(std::string(graphics_preset_box_text()), std::string("Current Settings: ") + names[p]);
  }
  open_at(MENU_GRAPHICS_SOUND, 4); // Use Normal Settings
  key(mk(MENU_KEY_ENTER));
  EXPECT_STREQ(graphics_preset_box_text(), "Current Settings: Normal");
  // The field of view is in no preset, so changing it must leave the match alone.
  setting_fov.value += 1; // not a preset setting
  EXPECT_STREQ(graphics_preset_box_text(), "Current Settings: Normal");
  open_at(MENU_ADVANCED_GRAPHICS, 8); // Model Geometric Detail, by hand
  key(mk(MENU_KEY_LEFT));
  EXPECT_STREQ(graphics_preset_box_text(), "Current Settings: Custom");

  // Two presets alike: the later one names the box.
  choice_option c = {"c", nullptr, 2, 1, {}};
  slider_option s = {"s", 5, 1, 0, 10, {}, 0, 0};
  // Columns are presets. With the choice at 1 and the slider at 5, columns 1 and 2 match in both
  // rows and the later one, 2, is returned. With the slider at 4 only column 3 fits the slider
  // row, but its choice is 0, so nothing matches and the result is -1.
  graphics_preset_row rows[2] = {{.choice = &c, .column = {0, 1, 1, 0}},
                                 {.slider = &s, .column = {5, 5, 5, 4}}};
  EXPECT_EQ(graphics_preset_matching(rows, 2), 2);
  s.value = 4;
  EXPECT_EQ(graphics_preset_matching(rows, 2), -1);
}

TEST_F(Setup, ChoosingTheSameBikeChangesNothingANewOneResetsItsGraphics) {
  choice_option *bike = choice("bike"), *graphics = choice("bike_texture");
  // The count is raised first so that 2 is a valid index for the current graphics.
  graphics->count = 3; // as if the model had graphics of its own
  graphics->current = 2;
  on_bike_chosen(bike->current);
  EXPECT_EQ(graphics->current, 2);
  EXPECT_EQ(net_client.rider_info_changed, 0);
  // Picks a bike that is certain to differ from the current one: 1 if that is 0, otherwise 0.
  int other = bike->current == 0 ? 1 : 0;
  open_at(MENU_BIKE_SETUP, 3);
  key(mk(MENU_KEY_ENTER));
  ASSERT_EQ(menu_screen, MENU_CHOOSER);
  // Two steps down from where the chooser opens lead to bike 0, and one more leads to bike 1.
  for (int i = 0; i < 2 + other; i++)
    key(mk(MENU_KEY_DOWN));
  key(mk(MENU_KEY_ENTER));
  EXPECT_EQ(menu_screen, MENU_BIKE_SETUP);
  EXPECT_EQ(bike->current, other);
  EXPECT_EQ(graphics->current, 0);
  EXPECT_EQ(net_client.rider_info_changed, 1);
}

TEST_F(Setup, StarOpensAdvancedStabilityOnlyFromTheStabilityRow) {
  open_at(MENU_BIKE_SETUP, 11);
  key('*');
  EXPECT_EQ(menu_screen, MENU_BIKE_SETUP);
  // Row 11 ignored the star; one step up is row 10, Stability, where the same key opens the
  // screen.
  key(mk(MENU_KEY_UP));
  ASSERT_EQ(menu_item, 10);
  key('*');
  EXPECT_EQ(menu_screen, MENU_ADVANCED_STABILITY);
  EXPECT_EQ(menu_item, 0);
  key(mk(MENU_KEY_ENTER));
  EXPECT_EQ(menu_screen, MENU_BIKE_SETUP);
}

TEST_F(Setup, ChangesReachTheBikeOnlyWhileTheLocalHumanIsViewed) {
  ride *r = ride_start("crf450(2011)");
  ASSERT_NE(r, nullptr);
  bike_record *b = r->bike;
  // Slot 0 is the viewed one in both passes, so the kind of rider is all that decides whether a
  // change reaches the bike.
  rider_slots.viewed = 0;
  for (rider_slot_kind kind : {RIDER_ROBOT, RIDER_LOCAL_HUMAN}) {
    SCOPED_TRACE(kind);
    rider_slots.slot[0] = {b, kind, 0};
    // The bike's values are taken before any key is sent, as the baseline for both outcomes.
    float roll = bike_get_roll_damping(b), lock = bike_get_restricted_lock(b);
    int arcade = bike_get_arcade(b);
    open_at(MENU_BIKE_SETUP, 10);
    for (int i = 0; i < 50; i++)
      key(mk(MENU_KEY_LEFT)); // Stability 100 -> 50
    // Each press takes off 1 and the setting is kept between the passes: the robot's pass goes
    // from 100 to 50, the human's from 50 to 0.
    EXPECT_EQ(slider("stability")->value, kind == RIDER_ROBOT ? 50 : 0);
    open_at(MENU_BIKE_SETUP, 15);
    key(mk(MENU_KEY_RIGHT));
    open_at(MENU_ADVANCED_STABILITY, 15); // Restricted Lock Angle
    key(mk(MENU_KEY_RIGHT));
    if (kind == RIDER_ROBOT) {
      EXPECT_EQ(bike_get_roll_damping(b), roll);
      EXPECT_EQ(bike_get_restricted_lock(b), lock);
      EXPECT_EQ(bike_get_arcade(b), arcade);
      // The settings changed all the same.
      EXPECT_NE(choice("arcade")->current, arcade);
    } else {
      EXPECT_FLOAT_EQ(bike_get_roll_damping(b), (float)slider("roll_damping")->value);
      EXPECT_NE(bike_get_roll_damping(b), roll);
      // The slider counts degrees and the bike holds radians, so the value is multiplied by pi /
      // 180.
      EXPECT_FLOAT_EQ(bike_get_restricted_lock(b),
                      (float)slider("restricted_lock")->value * 0.017453292519943295f);
      EXPECT_EQ(bike_get_arcade(b), choice("arcade")->current);
    }
  }
  // The slot points at the ride's bike, so it is emptied before the ride ends.
  rider_slots.slot[0] = {};
  ride_end(r);
}

TEST_F(Setup, SuspensionRowsShowTheModelsPhysicalValues) {
  ASSERT_TRUE(widget_choice_set_by_name(choice("bike"), "crf450(2011)"));
  const bike_info *m = bike_info_find("crf450(2011)");
  ASSERT_NE(m, nullptr);
  // This adjustment is in percent, so 30 reaches the formula as 0.3. The sprocket's is in whole
  // teeth and is simply added, here -2.
  slider("fork_spring_rate_adjustment")->value = 30;
  slider("rear_sprocket_adjustment")->value = -2;
  char text[64], want[64];
  ASSERT_TRUE(suspension_readout_text(2, text, sizeof text));
  snprintf(want, sizeof want, "%.3f kg/mm", bike_info_fork_spring_rate_kgmm(m, 0.3f));
  EXPECT_STREQ(text, want);
  ASSERT_TRUE(suspension_readout_text(8, text, sizeof text));
  // The preload slider is not touched by this test; 0.5 is what its reset value amounts to.
  snprintf(want, sizeof want, "%.2f mm", bike_info_shock_preload_mm(m, 0.5f));
  EXPECT_STREQ(text, want);
  ASSERT_TRUE(suspension_readout_text(10, text, sizeof text));
  snprintf(want, sizeof want, "%.2f teeth", bike_info_rear_sprocket(m) - 2);
  EXPECT_STREQ(text, want);
  EXPECT_FALSE(suspension_readout_text(0, text, sizeof text)); // damping: no unit
  EXPECT_FALSE(suspension_readout_text(15, text, sizeof text));
}

TEST_F(Setup, ACaptureSkipsAStickRestingOffCentre) {
  ravn_input_device *stick = ravn_test_add_device(game.window, "Stick", 2, 2);
  ravn_add_axis_name(game.window, "Stick axis 0");
  ravn_add_axis_name(game.window, "Stick axis 1");
  // Axis 0 must be off centre before the capture starts, since that is what excludes it. Axis 1
  // still rests at 0 and stays eligible.
  ravn_test_set_axis(stick, 0, 20000);
  // The binding rows start at item 1, so a binding's row is its index plus one.
  open_at(MENU_CONTROLS, 1 + BIND_THROTTLE);
  key(mk(MENU_KEY_ENTER));
  ASSERT_TRUE(binding_capture_running());
  char text[1100];
  binding_row_text(&key_bindings[BIND_THROTTLE], text, sizeof text);
  EXPECT_STREQ(text, "<<PRESS A KEY>>");
  ravn_test_set_axis(stick, 0, 32000); // the resting stick is not watched
  tick();
  EXPECT_TRUE(binding_capture_running());
  // The sign of the movement is part of the binding: -30000 is shown as Negative, and 30000 on the
  // other axis further down as Positive.
  ravn_test_set_axis(stick, 1, -30000);
  tick();
  ASSERT_FALSE(binding_capture_running());
  key_binding &b = key_bindings[BIND_THROTTLE];
  EXPECT_STREQ(b.axis_name, "Stick axis 1");
  binding_row_text(&b, text, sizeof text);
  EXPECT_STREQ(text, "Stick axis 1 (Negative)");

  // Centred again, the first stick can be bound after a new capture.
  ravn_test_set_axis(stick, 1, 0);
  // Both axes are centred before Enter starts the new capture, so axis 0 is no longer left out.
  ravn_test_set_axis(stick, 0, 0);
  key(mk(MENU_KEY_ENTER));
  ravn_test_set_axis(stick, 0, 30000);
  tick();
  ASSERT_FALSE(binding_capture_running());
  EXPECT_STREQ(b.axis_name, "Stick axis 0");
  binding_row_text(&b, text, sizeof text);
  EXPECT_STREQ(text, "Stick axis 0 (Positive)");
}

TEST_F(Setup, ACapturedKeyIsWrittenToTheConfiguration) {
  open_at(MENU_CONTROLS, 1 + BIND_SCREENSHOT);
  key(mk(MENU_KEY_ENTER));
  ASSERT_TRUE(binding_capture_running());
  int code = key_bindings[BIND_THROTTLE].key_code; // a key with a name on the fake back end
  key(code);
  ASSERT_FALSE(binding_capture_running());
  const char *name = key_bindings[BIND_SCREENSHOT].key_name;
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(key_bindings[BIND_SCREENSHOT].key_code, code);
  ASSERT_EQ(config_write(), 1);
  std::string config = read_file(home / "Quorvel/config");
  // A key binding is stored as its configuration key, then =(k) and the key's name. The newline in
  // the search makes sure the name ends there.
  EXPECT_NE(config.find(std::string(key_binding_keys[BIND_SCREENSHOT]) + "=(k)" + name + "\n"), std::string::npos)
      << config;
  // Space on a row is no activation: it could be the key one wants.
  key(' ');
  EXPECT_FALSE(binding_capture_running());
  // A click inside the row is; Esc ends the capture and keeps the binding.
  menu_layout();
  // The row's rectangle is only current after menu_layout, so the layout comes before the mouse is
  // placed at its centre.
  const widget_rect &row = key_bindings[BIND_SCREENSHOT].rect;
  widget_mouse_x = (row.x0 + row.x1) / 2;
  widget_mouse_y = (row.y0 + row.y1) / 2;
  // The click is sent like any other key and acts on the row under the mouse position set above.
  key(mk(MENU_KEY_CURSOR_LEFT));
  ASSERT_TRUE(binding_capture_running());
  // The capture takes this Esc for itself, which is why the menu is still on the Controls screen.
  key(mk(MENU_KEY_ESC));
  EXPECT_FALSE(binding_capture_running());
  EXPECT_EQ(key_bindings[BIND_SCREENSHOT].key_code, code);
  EXPECT_EQ(menu_screen, MENU_CONTROLS);
}

TEST_F(Setup, SwitchToSelectedModeGoesThroughThePlatform) {
  // The pointer is fetched once and read after each switch, so it shows the fake display's present
  // state.
  const ravn_test_display *d = ravn_test_display_state();
  // Chosen to differ from the 1024x768 desktop, so the sizes tell which mode was really set:
  // fullscreen ignores these values, windowed uses them.
  setting_xres = 800;
  setting_yres = 600;
  open_at(MENU_GRAPHICS_SOUND, 6);
  // Ends only when the named option comes up, so the list must contain it.
  while (strcmp(widget_choice_name(&setting_video_mode), "Default Fullscreen") != 0)
    key(mk(MENU_KEY_RIGHT));
  key(mk(MENU_KEY_DOWN));
  key(mk(MENU_KEY_ENTER)); // carried out at the next dispatch
  tick();
  EXPECT_EQ(d->fullscreen, 1);
  EXPECT_EQ(d->width, 1024); // the desktop's size
  EXPECT_EQ(d->height, 768);
  EXPECT_EQ(game.window_video_mode, setting_video_mode.current);

  widget_choice_set_by_name(&setting_video_mode, "Windowed");
  // With the switch made to fail, the window keeps its fullscreen state. The recorded mode goes
  // back to 0, Default Fullscreen, once the layout runs, and the message is posted.
  ravn_test_fail_mode_switch(1);
  key(mk(MENU_KEY_ENTER));
  tick();
  EXPECT_EQ(d->fullscreen, 1);
  EXPECT_TRUE(game.window->flags & RAVN_WINDOW_FULLSCREEN);
  menu_layout(); // the screen notices
  EXPECT_EQ(game.window_video_mode, 0);
  EXPECT_STREQ(message_ring_line(0), "Can't switch to the selected video mode");

  ravn_test_fail_mode_switch(0);
  // The selection is still Windowed after the failure, so Enter alone tries again.
  key(mk(MENU_KEY_ENTER));
  tick();
  EXPECT_EQ(d->fullscreen, 0);
  EXPECT_EQ(d->width, 800);
  EXPECT_EQ(d->height, 600);
  EXPECT_EQ(game.window_video_mode, 1);
}

TEST_F(Setup, RoostDensityAndReflectionsTakeEffectAtOnce) {
  open_at(MENU_ADVANCED_GRAPHICS, 10);
  int before = (int)setting_roost_density.value;
  key(mk(MENU_KEY_LEFT));
  // One step of this slider is 10, and the rate follows without leaving the screen.
  EXPECT_EQ(roost_rate, before - 10);
  open_at(MENU_ADVANCED_GRAPHICS, 12);
  key(mk(MENU_KEY_RIGHT));
  EXPECT_EQ(reflections_on, setting_reflections.current);
  // The capabilities are set by hand: shaders but no framebuffer objects. With Hardware/Direct,
  // row 6 is then unavailable and row 7 available; choosing software rendering makes row 6
  // available again.
  game.gl_has_framebuffer_object = 0;
  game.gl_has_shaders = 1;
  widget_choice_set_by_name(&setting_render_texture, "Hardware/Direct");
  EXPECT_FALSE(advanced_graphics_available(6));
  EXPECT_TRUE(advanced_graphics_available(7));
  setting_render_texture.current = RENDER_SOFTWARE;
  EXPECT_TRUE(advanced_graphics_available(6));
}

} // namespace
