// The title as the game itself draws it: start-up's own GL state (back faces
// culled) on a real window, the frame saved by the screenshot key's path.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "core/image_png.h"
#include "game/frame_loop.h"
#include "game/loop_state.h"
#include "game/startup.h"
#include "game_data_digest.h"
#include "test_support.h"

namespace {

TEST(TitleGl, ThePictureOnBlackInTheGamesOwnState) {
  temp_folder home;
  setenv("XDG_DATA_HOME", home.path.c_str(), 1);
  setenv("QV_HOME", QV_DATA_DIR, 1);
  std::filesystem::create_directories(home / "Quorvel");
  write_file(home / "Quorvel/config", "video_mode=Windowed\nxres=320\nyres=240\n");
  std::string a0 = "quorvel", a1 = "--nosound";
  char *argv[] = {a0.data(), a1.data(), nullptr};
  ASSERT_EQ(game_startup(2, argv, QV_GAME_DATA_DIGEST), STARTUP_RUN);
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  menu_screen = MENU_NONE; // the title alone, without the Main Menu over it
  frame_loop_begin();
  save_screenshot();
  EXPECT_EQ(frame_loop_pass(), 1);
  EXPECT_EQ(game_shutdown(), 0);
  std::filesystem::copy_file(home / "Quorvel/screenshot001.png", "title_frame.png",
                             std::filesystem::copy_options::overwrite_existing);

  unsigned char *pixels = nullptr;
  int w = 0, h = 0, channels = 0;
  ASSERT_EQ(image_read_png((home / "Quorvel/screenshot001.png").c_str(), &pixels, &w, &h, &channels, nullptr), 1);
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 240);
  auto at = [&](int x, int y) { return pixels + channels * (y * w + x); };
  auto black = [&](int x, int y) { return at(x, y)[0] == 0 && at(x, y)[1] == 0 && at(x, y)[2] == 0; };
  // Black around (the top-left corner may carry status lines).
  for (auto [x, y] : {std::pair{317, 2}, {2, 237}, {40, 120}, {280, 120}, {160, 30}, {160, 215}})
    EXPECT_TRUE(black(x, y)) << x << "," << y;
  // The picture fills a square half the height in the middle: many colours,
  // not the plain white of a texture that was never loaded.
  std::set<int> colours;
  int white = 0;
  for (int y = 64; y < 176; y++)
    for (int x = 104; x < 216; x++) {
      const unsigned char *p = at(x, y);
      colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
      white += p[0] == 255 && p[1] == 255 && p[2] == 255;
    }
  EXPECT_GT(colours.size(), 16u);
  EXPECT_LT(white, 112 * 112 / 4);
  free(pixels);
}

} // namespace
