// Every menu screen drawn at 1280x720 with the generated font under a real
// context (Mesa under Xvfb in the test command), read back and written as a
// PNG into the build folder, and the Main Menu's disclaimer fading out.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/file_index.h"
#include "core/font.h"
#include "core/gl_caps.h"
#include "core/game_clock.h"
#include "core/image_png.h"
#include "core/projection.h"
#include "core/settings.h"
#include "core/texture.h"
#include "core/texture_upload.h"
#include "game/frame_loop.h"
#include "game/menus.h"
#include "game/net_client.h"
#include "game/setup_menus.h"
#include "game/series.h"
#include "game/startup.h"
#include "platform/window.h"
#include "test_support.h"
#include "track/track_list.h"

namespace {

const int W = 1280, H = 720;

struct MenusGl : ::testing::Test {
  temp_folder home;
  ravn_window *window = nullptr;
  std::vector<unsigned char> rgb;
  void SetUp() override {
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("QV_HOME", QV_DATA_DIR, 1);
    std::filesystem::create_directories(home / "Quorvel");
    file_layer_reset();
    settings_reset();
    menus_reset();
    window = ravn_open_gl_window("Quorvel test", W, H, 32, 8, 16, 0, 0);
    ASSERT_NE(window, nullptr);
    gl_init_extensions();
    texture_gl_begin();
    fonts_init();
    ASSERT_GT(track_list_build(0), 1);
    setting_track.options = (const char *const *)track_list.long_names;
    setting_track.count = track_list.count;
    demo_list_build(0);
    series_load_all();
    widget_window_width = W;
    widget_window_height = H;
    game_clock = 0;
  }
  void TearDown() override {
    menus_reset();
    series_unload_all();
    demo_list_free();
    setting_track.options = nullptr;
    setting_track.count = 0;
    track_list_free();
    fonts_reset();
    texture_reset();
    if (window)
      ravn_close_gl_window(window);
    file_layer_reset();
  }
  // The screen over a plain blue scene; the pixels, bottom row first.
  std::string draw(const char *picture) {
    set_projection(W, H, 90);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0.2f, 0.4f, 0.7f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    texture_gl_sync(); // the font made as data, uploaded as each frame does
    draw_menu_screen();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << picture;
    rgb.assign(W * H * 3, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    std::filesystem::path dir = QV_PICTURE_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(image_write_png_rgb_flipped((dir / picture).c_str(), rgb.data(), W, H));
    return std::string(rgb.begin(), rgb.end());
  }
  // Light grey to white pixels in rows y0..y1 counted from the top.
  int white_in_rows(int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++)
      for (int x = 0; x < W; x++) {
        const unsigned char *p = &rgb[3 * ((H - 1 - y) * W + x)];
        n += p[0] > 180 && p[1] > 180 && p[2] > 180;
      }
    return n;
  }
};

TEST_F(MenusGl, EveryScreenDrawsAPictureOfItsOwn) {
  series_record *season = nullptr;
  for (int i = 0; i < series_state.count; i++)
    if (strcmp(series_state.list[i].title, "Long Season") == 0)
      season = &series_state.list[i], series_state.selected = i;
  ASSERT_NE(season, nullptr);
  // Ten of the twelve events run: two blocks of rounds with points in them.
  int riders = season->opponent_count + 1;
  for (int k = 0; k < 10; k++)
    for (int i = 0; i < riders; i++)
      season->events[k].finishing[i] = (i * 7 + k * 3) % riders;
  season->completed = 10;
  series_round_positions(season);

  struct screen_case {
    int screen;
    const char *picture;
  } cases[] = {
      {MENU_MAIN, "menu_main.png"},
      {MENU_NEW_RACE, "menu_new_race.png"},
      {MENU_CHOOSER, "menu_chooser.png"},
      {MENU_PLAYBACK, "menu_playback.png"},
      {MENU_SERIES_LIST, "menu_series_list.png"},
      {MENU_SERIES_STANDINGS, "menu_series_standings.png"},
      {MENU_TIME_TRIAL, "menu_time_trial.png"},
      {MENU_BIKE_SETUP, "menu_bike_setup.png"},
      {MENU_SUSPENSION, "menu_suspension.png"},
      {MENU_ADVANCED_STABILITY, "menu_advanced_stability.png"},
      {MENU_CONTROLS, "menu_controls.png"},
      {MENU_GRAPHICS_SOUND, "menu_graphics_sound.png"},
      {MENU_ADVANCED_GRAPHICS, "menu_advanced_graphics.png"},
      {MENU_MULTIPLAYER, "menu_multiplayer.png"},
      {MENU_QUIT, "menu_quit.png"},
  };
  std::set<std::string> seen;
  for (const screen_case &c : cases) {
    SCOPED_TRACE(c.picture);
    if (c.screen == MENU_CHOOSER) {
      menu_goto(MENU_NEW_RACE);
      chooser_open(&setting_track, "Choose Track", chooser_store_choice);
    } else {
      menu_goto(c.screen);
    }
    menu_item = 1;
    std::string pixels = draw(c.picture);
    EXPECT_TRUE(seen.insert(pixels).second); // unlike every screen before it
    EXPECT_GT(white_in_rows(0, H), 100);     // text was drawn
  }
  // Names from outside data with bytes the font has no glyph for: drawn
  // as the font's fallback, and tab, CR and LF keep their meaning.
  char *paths[1] = {(char *)"demos/odd.qvdemo"};
  char *names[1] = {(char *)"odd\x01\x7f\x80\xff\tname\r\nend"};
  demo_list_record kept = demo_list;
  demo_list = {paths, names, 1};
  menu_goto(MENU_PLAYBACK);
  draw("menu_playback_odd_names.png");
  demo_list = kept;

  // No screen: nothing over the scene.
  menu_goto(MENU_NONE);
  draw("menu_none.png");
  EXPECT_EQ(white_in_rows(0, H), 0);
}

// Racing online, the Multiplayer screen lists the riders below the Server
// field; without a connection the space stays empty.
TEST_F(MenusGl, TheMultiplayerScreenListsTheServersRidersWhileRacing) {
  net_reset();
  net_slots[0] = {.lineup = 1, .number = "999", .name = "Rookie Rider", .ping = 32};
  net_slots[2] = {.lineup = 5, .model = "kx250f(2008)", .number = "12", .name = "Ann", .ping = 13};
  net_slots[3] = {.lineup = 5, .model = "crf450(2011)", .number = "3", .name = "Bo", .ping = 20};
  menu_goto(MENU_MULTIPLAYER);
  draw("menu_multiplayer_offline.png");
  int below_field = white_in_rows(H * 3 / 10, H / 2);
  net_client.socket = 1000; // never used: the screen only reads it
  net_client.state = NET_RACING;
  draw("menu_multiplayer_riders.png");
  net_client.socket = -1;
  net_reset();
  for (int i : {0, 2, 3})
    net_slots[i] = {};
  EXPECT_EQ(below_field, 0);
  EXPECT_GT(white_in_rows(H * 3 / 10, H / 2), 500);
}

TEST_F(MenusGl, TheDisclaimerFadesOutBetweenNineAndTenSeconds) {
  menu_goto(MENU_MAIN);
  // Its two lines lie 37 and 38 lines down of 40.
  const int y0 = H * 36 / 40, y1 = H * 38 / 40 + 4;
  int lit[3];
  const double clocks[3] = {9.0, 9.75, 10.0};
  for (int i = 0; i < 3; i++) {
    game_clock = clocks[i];
    draw(i == 0 ? "menu_main_disclaimer.png" : "menu_main_fading.png");
    lit[i] = white_in_rows(y0, y1);
  }
  EXPECT_GT(lit[0], 500);
  EXPECT_LT(lit[1], lit[0]);
  EXPECT_EQ(lit[2], 0);
}

} // namespace
