// The game started with --editor on Rabbit Hill in a window of its own home:
// Tab shows the editor's top view, "s" saves the track into the home copy.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/file_index.h"
#include "core/image_png.h"
#include "core/projection.h"
#include "core/settings.h"
#include "editor/editor.h"
#include "game/cameras.h"
#include "game/frame_loop.h"
#include "game/loop_state.h"
#include "game/startup.h"
#include "game_data_digest.h"
#include "test_support.h"
#include "track/loaded_track.h"
#include "track/track_load.h"

namespace {

struct EditorGl : ::testing::Test {
  temp_folder home;
  int width = 1280, height = 720;
  void SetUp() override {
    make_folders_for((home / "Quorvel/").c_str());
    write_file(home / "Quorvel/config", "video_mode=Windowed\n");
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("QV_HOME", QV_DATA_DIR, 1);
  }
  void TearDown() override { game_shutdown(); }

  void push_key(SDL_Scancode scan, SDL_Keycode sym) {
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
      SDL_Event e = {};
      e.type = type;
      e.key.timestamp = SDL_GetTicks();
      e.key.keysym.scancode = scan;
      e.key.keysym.sym = sym;
      e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
      SDL_PushEvent(&e);
    }
  }
  void push_text(const char *text) {
    SDL_Event e = {};
    e.type = SDL_TEXTINPUT;
    e.text.timestamp = SDL_GetTicks();
    snprintf(e.text.text, sizeof e.text.text, "%s", text);
    SDL_PushEvent(&e);
  }
  void frames(int n) {
    for (int k = 0; k < n; k++) {
      SDL_Delay(10);
      ASSERT_EQ(frame_loop_pass(), 1);
    }
  }
  // The editor's frame drawn and read back before any swap, top row first.
  std::vector<unsigned char> draw() {
    set_projection((float)width, (float)height, (float)setting_fov.value);
    camera_draw_view(CAMERA_EDITOR);
    glFinish();
    std::vector<unsigned char> rgb((size_t)width * height * 3), top(rgb.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    for (int y = 0; y < height; y++)
      memcpy(&top[(size_t)y * width * 3], &rgb[(size_t)(height - 1 - y) * width * 3], (size_t)width * 3);
    return top;
  }
  void write(const std::vector<unsigned char> &top, const char *name) {
    std::vector<unsigned char> flipped(top.size());
    for (int y = 0; y < height; y++)
      memcpy(&flipped[(size_t)y * width * 3], &top[(size_t)(height - 1 - y) * width * 3], (size_t)width * 3);
    image_write_png_rgb_flipped(name, flipped.data(), width, height);
  }
};

TEST_F(EditorGl, TheTopViewItsPanelAndASaveIntoTheHomeCopy) {
  std::vector<std::string> args = {"quorvel", "--nosound", "--editor", "--track", "rabbithill",
                                   "--width", "1280", "--height", "720"};
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  ASSERT_EQ(game_startup((int)args.size(), argv.data(), QV_GAME_DATA_DIGEST), STARTUP_RUN);
  ASSERT_NE(editor.t, nullptr) << "the track load started the editor";
  menu_screen = MENU_NONE; // the track, not the Main Menu start-up shows over it
  std::string digest((const char *)loaded_track.track_digest, 20);

  frame_loop_begin();
  frames(2);
  push_key(SDL_SCANCODE_TAB, SDLK_TAB);
  frames(2);
  ASSERT_EQ(camera_state.mode, CAMERA_EDITOR);
  while (glGetError() != GL_NO_ERROR) {
  }

  std::vector<unsigned char> raise = draw();
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  write(raise, "editor_raise.png");

  push_text("9");
  frames(1);
  ASSERT_EQ(editor.mode, EDIT_TIMING_GATE);
  std::vector<unsigned char> gates = draw();
  write(gates, "editor_gates.png");
  EXPECT_NE(raise, gates) << "the gate overlay replaces the brush circles";
  editor_widgets.tile.value = 1; // hardpack in the preview
  for (int mode : {EDIT_STATUES, EDIT_DECALS, EDIT_TILEMAP}) {
    editor.mode = mode;
    std::vector<unsigned char> other = draw();
    write(other, ("editor_mode" + std::to_string(mode) + ".png").c_str());
    EXPECT_NE(other, raise) << mode;
    EXPECT_NE(other, gates) << mode;
  }
  editor.mode = EDIT_TIMING_GATE;

  // Lighting one widget changes the pixels of its rectangle and no others
  // (the frame of a box reaches one border width past it).
  editor.hovered = EW_SAVE;
  std::vector<unsigned char> lit = draw();
  editor.hovered = -1;
  widget_rect r = *editor_widget_rect(EW_SAVE);
  int x0 = width, y0 = height, x1 = -1, y1 = -1;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      if (memcmp(&lit[((size_t)y * width + x) * 3], &gates[((size_t)y * width + x) * 3], 3)) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  int border = 2;
  EXPECT_NEAR(x0, r.x0, border);
  EXPECT_NEAR(y0, r.y0, border);
  EXPECT_NEAR(x1 + 1, r.x1, border);
  EXPECT_NEAR(y1 + 1, r.y1, border);

  // Nothing changed: "s" saves the same track into the home copy.
  push_text("s");
  frames(1);
  EXPECT_STREQ(editor.status, "Saved!");
  std::string copy = home / "Quorvel/rabbithill/";
  EXPECT_EQ(access((copy + "terrain.hf").c_str(), F_OK), 0);
  EXPECT_EQ(access((copy + "timing_gates").c_str(), F_OK), 0);
  file_index_build();
  track_free();
  track_set_folder("rabbithill");
  ASSERT_EQ(track_load(), 1);
  EXPECT_TRUE(digest == std::string((const char *)loaded_track.track_digest, 20))
      << "the saved copy is the same track";
}

} // namespace
