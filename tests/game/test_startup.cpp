/*
 * Checks what start-up works out and how it ends when no window appears. The first tests call
 * single steps directly: display names for demos, the list of video modes, and the render values
 * taken from the graphics settings. The others run game_startup whole with a command line, let it
 * give up on a window that stays hidden, and then read the globals the options were meant to
 * reach. Those globals outlive a run, so each start is paired with game_shutdown before the next
 * one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/model.h"
#include "core/settings.h"
#include "core/texture.h"
#include "game/net_client.h"
#include "game_data_digest.h"
#include "loop_fixture.h"
#include "platform/display_modes.h"
#include "render/terrain_draw.h"
#include "sim/erosion.h"
#include "sim/line_store.h"
#include "sim/roost.h"
#include "test_support.h"
#include "track/terrain.h"
#include "track/terrain_mesh.h"

namespace {

TEST(Startup, DemoDisplayNames) {
  // Folders and the ending are dropped, but just the last ending: b.c.qvdemo gives b.c. A dot in a
  // folder name doesn't count, so x.y/z gives z, and a bare ending leaves an empty name.
  const char *rows[][2] = {{"demos/race1.qvdemo", "race1"}, {"demos/a/b.c.qvdemo", "b.c"},
                           {"demos/.qvdemo", ""},            {"plain", "plain"},
                           {"x.y/z", "z"}};
  for (auto &r : rows) {
    char name[64];
    demo_display_name(r[0], name, sizeof name);
    EXPECT_STREQ(name, r[1]) << r[0];
  }
}

TEST(Startup, VideoModesOfTheDesktopDepthOnly) {
  ravn_test_backend_install();
  const ravn_mode_info modes[] = {{800, 600, 32, 60}, {640, 480, 16, 60}, {1280, 1024, 32, 60}};
  ravn_test_set_modes(modes, 3);
  // Drops modes listed earlier, so the three given above are the ones used. The second reset does
  // the same for later tests.
  ravn_display_modes_reset();
  build_video_mode_list();
  // The names are copied into strings here, before the fake back end is removed.
  std::vector<std::string> names(setting_video_mode.options, setting_video_mode.options + setting_video_mode.count);
  ravn_test_backend_remove();
  ravn_display_modes_reset();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "Default Fullscreen");
  EXPECT_EQ(names[1], "Windowed");
  EXPECT_EQ(std::find(names.begin(), names.end(), "640x480"), names.end()); // 16 bits
  EXPECT_NE(std::find(names.begin(), names.end(), "800x600"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "1280x1024"), names.end());
  // Default Fullscreen stands for no particular size, so its width is 0. Real sizes begin at index
  // 2, after Windowed.
  EXPECT_EQ(video_mode_at(0)->width, 0);
  for (size_t i = 2; i < names.size(); i++)
    EXPECT_EQ(std::to_string(video_mode_at((int)i)->width) + "x" + std::to_string(video_mode_at((int)i)->height),
              names[i]);
  EXPECT_EQ(video_mode_at((int)names.size()), nullptr);
}

TEST(Startup, RenderValuesFromTheGraphicsSettings) {
  struct row {
    double ground_detail, texture_levels, model_detail, model_texture_detail;
    int dim;
    float terrain_detail;
    int ground_reduction, size;
    float lod_scale, lod_bias;
    int reduction;
  };
  // Terrain detail is 0.125 / ground detail: 50 gives 0.0025. Both reductions are 10 minus the
  // detail, held within 0 to 10: 7 gives 3, 12 gives 0, -2 gives 10. The texture size is 32
  // doubled once per step of dim, so 2 gives 128 and 5 gives 1024.
  const row rows[] = {
      {50, 7, 20, 3, 2, 0.0025f, 3, 128, 4.096f, 25, 7},
      {50, 7, 60, 3, 2, 0.0025f, 3, 128, 0.8f, 0, 7},
      {0, 12, 0, 10, 0, 0.125f, 0, 32, 8, 50, 0}, // a detail of 0 is taken as 1
      {100, -2, 100, 20, 5, 0.00125f, 10, 1024, 0, 0, 0},
  };
  for (const row &r : rows) {
    setting_ground_detail.value = r.ground_detail;
    setting_ground_texture_detail.value = r.texture_levels;
    setting_model_detail.value = r.model_detail;
    setting_model_texture_detail.value = r.model_texture_detail;
    setting_ground_texture_dim.current = r.dim;
    setting_roost_density.value = 250.7;
    render_values_derive();
    EXPECT_FLOAT_EQ(terrain_settings.terrain_detail, r.terrain_detail) << r.ground_detail;
    EXPECT_EQ(ground_texture_reduction, r.ground_reduction);
    EXPECT_EQ(terrain_settings.ground_texture_size, r.size);
    EXPECT_NEAR(model_lod_scale, r.lod_scale, 1e-5);
    EXPECT_FLOAT_EQ(model_lod_bias, r.lod_bias);
    EXPECT_EQ(texture_reduction, r.reduction);
    // The fraction is cut off, not rounded: 250.7 becomes 250.
    EXPECT_EQ(roost_rate, 250);
  }
  settings_reset();
}

// Start-up from the command line without a window: the game's own window
// never becomes ready, so start-up shuts down before the first frame.
struct StartupOptions : Loop {
  temp_folder home;
  void SetUp() override {
    Loop::SetUp();
    // The harness's window is closed because start-up opens one of its own.
    ravn_close_gl_window(game.window);
    game.window = nullptr;
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("QV_HOME", QV_DATA_DIR, 1);
    // Keeps the new window from becoming ready. TearDown turns this back on for the tests that
    // follow.
    ravn_test_set_visible(0);
  }
  void TearDown() override {
    ravn_test_set_visible(1);
    Loop::TearDown();
  }
  // "quorvel --nosound" and args, which stay the test's (start-up may wipe one).
  startup_result start(std::vector<std::string> &args) {
    std::vector<char *> argv = {(char *)"quorvel", (char *)"--nosound"};
    // The pointers lead into the caller's strings, so args must outlive the call, and a wipe by
    // start-up shows up in them.
    for (std::string &a : args)
      argv.push_back(a.data());
    // The closing null is part of argv but not of the count: with no extra args the vector holds
    // three entries and argc is 2.
    argv.push_back(nullptr);
    return game_startup((int)argv.size() - 1, argv.data(), QV_GAME_DATA_DIGEST);
  }
};

// A window that never hands out a frame: shutdown after 162 tries, the
// configuration still written, and a failure status.
TEST_F(StartupOptions, AWindowThatNeverBecomesReadyShutsDownInOrder) {
  std::vector<std::string> args;
  uint64_t start_ms = fake_ms;
  ASSERT_EQ(start(args), STARTUP_SHUTDOWN);
  // 162 tries of 62.5 ms make 10125 ms on the fake clock; the tolerance is a little over three
  // tries.
  EXPECT_NEAR((double)(fake_ms - start_ms), 162 * 62.5, 200);
  EXPECT_EQ(game_shutdown(), 1);
  EXPECT_TRUE(file_exists(home / "Quorvel/config"));
  EXPECT_EQ(game.window, nullptr);
}

// Options that only the rest of the game reads arrive there whole
// ("--novertexarrays" reaches the terrain's fans as well as the models).
TEST_F(StartupOptions, ParsedOptionsReachWhatReadsThem) {
  struct row {
    std::vector<std::string> args;
    float erosion;
    int learning, immediate;
  } rows[] = {{{"--erode", "0.5", "--learn"}, 0.5f, 1, 0},
              {{"--erode", "2.5", "--novertexarrays"}, 2.5f, 0, 1}};
  for (row &r : rows) {
    // Cleared before each row, so a 1 can only come from that row's own options.
    terrain_immediate_mode = model_immediate_mode = 0;
    ASSERT_EQ(start(r.args), STARTUP_SHUTDOWN);
    EXPECT_EQ(erosion_amount, r.erosion);
    EXPECT_EQ(racing_lines_learning, r.learning);
    EXPECT_EQ(terrain_immediate_mode, r.immediate);
    EXPECT_EQ(model_immediate_mode, r.immediate);
    game_shutdown();
  }
}

// The network options reach the client; the password is kept by it alone,
// wiped from the argument list.
TEST_F(StartupOptions, NetworkOptionsReachTheClient) {
  std::vector<std::string> args = {"--fake-lag", "250", "--fake-loss", "30",
                                   "--password", "pw-secret", "--connect", "quorvel:127.0.0.1:9"};
  ASSERT_EQ(start(args), STARTUP_SHUTDOWN);
  // The option is given in milliseconds and kept in seconds, while the loss stays a percentage.
  EXPECT_NEAR(net_client.fake_lag, 0.25, 1e-6);
  EXPECT_EQ(net_client.fake_loss, 30);
  ASSERT_NE(net_client.server_text, nullptr);
  // The quorvel: prefix is taken off; address and port remain.
  EXPECT_STREQ(net_client.server_text, "127.0.0.1:9");
  EXPECT_EQ(game.options.password, nullptr);
  // args[5] is the password. The search covers the string's full length, past any zero byte, and
  // the strlen check shows that it now reads as empty.
  EXPECT_EQ(args[5].find("pw-secret"), std::string::npos);
  EXPECT_EQ(strlen(args[5].c_str()), 0u);
  game_shutdown();
  EXPECT_EQ(net_client.server_text, nullptr);
  EXPECT_EQ(read_file(home / "Quorvel/config").find("pw-secret"), std::string::npos);
}

} // namespace
