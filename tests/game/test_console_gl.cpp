// The console over a race as the game draws it at 1280x720 (Mesa under Xvfb
// in the test command): opened by the Chat key, a command typed and run
// through the window's own events, scrolled back; the frames are saved by
// the screenshot path and copied next to the test as PNGs.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/image_png.h"
#include "core/message_ring.h"
#include "core/settings.h"
#include "game/console.h"
#include "game/frame_loop.h"
#include "game/startup.h"
#include "game_data_digest.h"
#include "test_support.h"

namespace {

const int W = 1280, H = 720;

void key(SDL_Scancode scan, SDL_Keycode sym, bool down) {
  SDL_Event e = {};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = scan;
  e.key.keysym.sym = sym;
  SDL_PushEvent(&e);
}

void press(SDL_Scancode scan, SDL_Keycode sym, const char *text = nullptr) {
  key(scan, sym, true);
  if (text) {
    SDL_Event t = {};
    t.type = SDL_TEXTINPUT;
    snprintf(t.text.text, sizeof t.text.text, "%s", text);
    SDL_PushEvent(&t);
  }
  key(scan, sym, false);
}

void type(const char *text) {
  SDL_Event t = {};
  t.type = SDL_TEXTINPUT;
  snprintf(t.text.text, sizeof t.text.text, "%s", text);
  SDL_PushEvent(&t);
}

struct picture {
  unsigned char *pixels = nullptr;
  int w = 0, h = 0, channels = 0;
  ~picture() { free(pixels); }
  // Mean brightness of rows y0..y1 (from the top) and the count of light pixels.
  double mean(int y0, int y1, int *light) const {
    double sum = 0;
    *light = 0;
    for (int y = y0; y < y1; y++)
      for (int x = 0; x < w; x++) {
        const unsigned char *p = pixels + channels * (y * w + x);
        sum += p[0] + p[1] + p[2];
        *light += p[0] > 150 && p[1] > 150 && p[2] > 150;
      }
    return sum / (3.0 * w * (y1 - y0));
  }
};

TEST(ConsoleGl, OverARaceFromTheChatKeyToEsc) {
  temp_folder home;
  setenv("XDG_DATA_HOME", home.path.c_str(), 1);
  setenv("QV_HOME", QV_DATA_DIR, 1);
  std::filesystem::create_directories(home / "Quorvel");
  write_file(home / "Quorvel/config", "video_mode=Windowed\nxres=1280\nyres=720\n");
  std::string a0 = "quorvel", a1 = "--nosound", a2 = "--track", a3 = "testoval";
  char *argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  ASSERT_EQ(game_startup(4, argv, QV_GAME_DATA_DIGEST), STARTUP_RUN);
  menu_screen = MENU_NONE; // the race, not the Main Menu start-up shows over it
  frame_loop_begin();
  for (int i = 0; i < 8; i++)
    ASSERT_EQ(frame_loop_pass(), 1);
  for (int i = 1; i <= 120; i++)
    console_printf("Status line %d of a full ring", i);
  save_screenshot();
  ASSERT_EQ(frame_loop_pass(), 1); // screenshot001: the race alone

  press(SDL_SCANCODE_T, SDLK_t, "t"); // Chat
  ASSERT_EQ(frame_loop_pass(), 1);
  ASSERT_EQ(menu_screen, MENU_CONSOLE);
  EXPECT_STREQ(console_line.text, "");
  type("/togglefps");
  ASSERT_EQ(frame_loop_pass(), 1);
  EXPECT_STREQ(console_line.text, "/togglefps");
  int fps = setting_draw_fps;
  press(SDL_SCANCODE_RETURN, SDLK_RETURN);
  ASSERT_EQ(frame_loop_pass(), 1);
  EXPECT_EQ(setting_draw_fps, !fps);
  EXPECT_STREQ(message_ring_line(0), fps ? "FPS display OFF" : "FPS display ON");
  type("hello from the console");
  ASSERT_EQ(frame_loop_pass(), 1);
  save_screenshot();
  ASSERT_EQ(frame_loop_pass(), 1); // screenshot002: the console
  for (int i = 0; i < 40; i++)
    press(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP);
  ASSERT_EQ(frame_loop_pass(), 1);
  EXPECT_EQ(console_scroll(), 40);
  save_screenshot();
  ASSERT_EQ(frame_loop_pass(), 1); // screenshot003: scrolled back
  press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  ASSERT_EQ(frame_loop_pass(), 1);
  EXPECT_EQ(menu_screen, MENU_NONE);
  EXPECT_EQ(game_shutdown(), 0);

  const char *names[] = {"console_race_behind.png", "console_open.png", "console_scrolled.png"};
  picture p[3];
  for (int i = 0; i < 3; i++) {
    std::string shot = home / ("Quorvel/screenshot00" + std::to_string(i + 1) + ".png");
    std::filesystem::copy_file(shot, names[i], std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(image_read_png(shot.c_str(), &p[i].pixels, &p[i].w, &p[i].h, &p[i].channels, nullptr), 1);
    ASSERT_EQ(p[i].w, W);
    ASSERT_EQ(p[i].h, H);
  }
  // The veil darkens the race; the ring's lines and the input line are light text on it.
  int light_race, light_console, light_scrolled;
  double race = p[0].mean(0, H, &light_race), open = p[1].mean(0, H, &light_console);
  p[2].mean(0, H, &light_scrolled);
  EXPECT_LT(open, race * 0.5);
  EXPECT_GT(light_console, 2000);
  EXPECT_GT(light_scrolled, 2000);
  EXPECT_NE(memcmp(p[1].pixels, p[2].pixels, (size_t)W * H * p[1].channels), 0);
}

} // namespace
