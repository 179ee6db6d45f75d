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
#include "editor/gradients.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "tools/ride/ride.h"
#include "sim/gates.h"
#include "track/decals.h"
#include "track/loaded_track.h"
#include "track/track_objects.h"
#include "track/terrain.h"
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
  bool shut = false;
  void TearDown() override {
    if (!shut)
      game_shutdown();
  }
  void start_editor() {
    std::vector<std::string> args = {"quorvel", "--nosound", "--editor", "--track", "rabbithill",
                                     "--width", "1280", "--height", "720"};
    std::vector<char *> argv;
    for (std::string &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(game_startup((int)args.size(), argv.data(), QV_GAME_DATA_DIGEST), STARTUP_RUN);
    ASSERT_NE(editor.t, nullptr) << "the track load started the editor";
    menu_screen = MENU_NONE; // the track, not the Main Menu start-up shows over it
  }

  // Tab cycles the views on from any view to the editor's top view.
  void show_editor() {
    frame_loop_begin();
    frames(2);
    for (int k = 0; k < 8 && camera_state.mode != CAMERA_EDITOR; k++) {
      push_key(SDL_SCANCODE_TAB, SDLK_TAB);
      frames(2);
    }
    ASSERT_EQ(camera_state.mode, CAMERA_EDITOR);
  }
  // "s" saves into the home copy; the game ends and the saved copy is loaded
  // as the ride harness loads a track. Null when it does not load.
  ride *save_and_ride() {
    push_text("s");
    frames(1);
    EXPECT_STREQ(editor.status, "Saved!");
    game_shutdown();
    shut = true;
    track_settings.editor_mode = 0;
    file_index_build();
    return ride_start_track("crf450(2011)", "rabbithill");
  }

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
  void push_button(int pressed) {
    SDL_Event e = {};
    e.type = pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.timestamp = SDL_GetTicks();
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
  }
  // The system's cursor to a window pixel; the next frame reads it.
  void mouse_to(int x, int y) {
    SDL_WarpMouseInWindow(SDL_GL_GetCurrentWindow(), x, y);
    frames(1);
    ASSERT_EQ(widget_mouse_x, x);
    ASSERT_EQ(widget_mouse_y, y);
  }
  void mouse_to_world(float x, float z) {
    float f = editor_feet_per_pixel();
    mouse_to((int)lroundf((x - editor.view_x) / f) + width / 2, (int)lroundf((z - editor.view_z) / f) + height / 2);
  }
  void mouse_to_widget(int w) {
    editor_panel_entry entries[EDITOR_PANEL_MAX];
    editor_panel_layout(entries);
    widget_rect r = *editor_widget_rect(w);
    ASSERT_GE(r.x0, 0) << "widget " << w << " is shown";
    mouse_to((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
  }
  // A left click held for some frames, long enough for a few ticks.
  void hold(int n) {
    push_button(1);
    frames(n);
    push_button(0);
    frames(1);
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
  start_editor();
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

// Off the course to the east: a mound, a patch of the second tile and a
// ramp up onto a plateau, saved, loaded again and ridden.
TEST_F(EditorGl, AMoundATilePatchAndARampSurviveTheSaveAndCarryABike) {
  start_editor();
  ASSERT_NO_FATAL_FAILURE(show_editor());
  terrain *t = editor.t;
  int n = t->samples, S = 1 << t->levels;
  std::vector<float> original(editor.reference_heights, editor.reference_heights + (size_t)n * n);
  auto ground_before = [&](float x, float z) {
    int i = std::clamp((int)lroundf(x / t->spacing), 0, n - 1), j = std::clamp((int)lroundf(z / t->spacing), 0, n - 1);
    return original[(size_t)j * n + i];
  };
  push_key(SDL_SCANCODE_RIGHT, SDLK_RIGHT);
  push_key(SDL_SCANCODE_RIGHT, SDLK_RIGHT);
  frames(1);
  ASSERT_FLOAT_EQ(editor.view_x, 1536);

  // The mound: Raise at Strength 3 reaches 8 ft at once.
  ASSERT_EQ(editor.mode, EDIT_RAISE);
  mouse_to_world(1560, 1300);
  float mx, mz;
  editor_screen_to_world(widget_mouse_x, widget_mouse_y, &mx, &mz);
  hold(4);
  EXPECT_NEAR(terrain_height_at(t, mx, mz) - ground_before(mx, mz), 8, 0.05);

  // The patch of tile 1.
  mouse_to_widget(EDIT_TILEMAP);
  hold(1);
  ASSERT_EQ(editor.mode, EDIT_TILEMAP);
  mouse_to_widget(EW_TILE);
  push_key(SDL_SCANCODE_RIGHT, SDLK_RIGHT);
  frames(1);
  ASSERT_EQ(editor_widgets.tile.value, 1);
  mouse_to_world(1700, 1300);
  float tx, tz;
  editor_screen_to_world(widget_mouse_x, widget_mouse_y, &tx, &tz);
  hold(4);
  int cx = (int)(tx / t->tile_size), cz = (int)(tz / t->tile_size);
  EXPECT_EQ(t->tilemap[cz * S + cx], 1);
  EXPECT_NE(t->tilemap[cz * S + cx + 30], 1) << "outside the brush";
  frames(30); // the ground textures over the strokes are composed again
  std::vector<unsigned char> stroke = draw();
  write(stroke, "editor_stroke.png");

  // The ramp: a new gradient at the view centre, its end raised in the
  // profile graph, added into the ground.
  push_text("7");
  frames(1);
  ASSERT_EQ(editor.mode, EDIT_GRADIENT_PLACEMENT);
  int before = editor.gradients.count;
  mouse_to_widget(EW_NEW_GRADIENT);
  hold(1);
  ASSERT_EQ(editor.gradients.count, before + 1);
  gradient *g = gradient_selected();
  EXPECT_FLOAT_EQ(g->x0, 1536);
  mouse_to_world(1536, 1200); // keys over a widget are the widget's
  push_text("8");
  frames(1);
  ASSERT_EQ(editor.mode, EDIT_GRADIENT_EDIT);
  mouse_to_world(g->x0 + 50, g->z0);
  push_button(1);
  frames(1);
  ASSERT_EQ(editor.selected_point, 1);
  mouse_to_world(g->x0 + 50, g->z0 - 6);
  push_button(0);
  frames(1);
  const gradient_point *end = dyn_array_item<gradient_point>(&g->points, 1);
  EXPECT_NEAR(end->height, 6, 1);
  EXPECT_EQ(end->distance, 50) << "an end point takes a height only";
  float ramp = end->height;
  std::vector<unsigned char> graph = draw();
  write(graph, "editor_profile.png");

  push_text("4");
  push_text("-"); // a wider brush: the plateau reaches past the ramp's end
  frames(1);
  ASSERT_EQ(editor.mode, EDIT_GRADIENT_LINEAR_ADD);
  mouse_to_world(1561, 1024);
  hold(4);
  EXPECT_NEAR(terrain_height_at(t, 1600, 1024) - ground_before(1600, 1024), ramp, 0.3);
  EXPECT_NEAR(terrain_height_at(t, 1530, 1024) - ground_before(1530, 1024), 0, 0.3);
  std::vector<uint8_t> tiles(t->tilemap, t->tilemap + S * S);

  ride *r = save_and_ride();
  ASSERT_NE(r, nullptr);
  t = terrain_instance();
  EXPECT_NEAR(terrain_height_at(t, mx, mz) - ground_before(mx, mz), 8, 0.05) << "the mound";
  EXPECT_TRUE(std::vector<uint8_t>(t->tilemap, t->tilemap + S * S) == tiles) << "the tiles";
  EXPECT_NEAR(terrain_height_at(t, 1600, 1024) - ground_before(1600, 1024), ramp, 0.3) << "the plateau";

  // Ridden east from 60 ft before the ramp, the bike climbs onto the plateau.
  r->start[0] = 1476;
  r->start[1] = 1024;
  r->heading = -3.14159265f / 2; // facing +x
  ride_place(r, 0);
  bike_set_auto_shift(r->bike, 1);
  bike_command c = ride_idle_command();
  c.throttle = 0.6f;
  auto frame = [&](int k) { return (float)dBodyGetPosition(r->bike->bodies[BODY_FRAME])[k]; };
  float above0 = frame(1) - ground_before(frame(0), frame(2)), climb = 0, furthest = 0;
  for (int k = 0; k < 10 * 128 && frame(0) < 1620; k++) {
    ride_tick(r, &c);
    climb = std::max(climb, frame(1) - ground_before(frame(0), frame(2)) - above0);
    furthest = frame(0);
  }
  EXPECT_GT(furthest, 1595) << "past the ramp's top";
  EXPECT_GT(climb, ramp - 1.5f);
  ride_end(r);
}

// Every object mode driven as a player does: a gate moved, a billboard and a
// decal placed, a statue duplicated and moved, all saved; the saved copy
// loads with the objects where they were put, and the moved gate times a
// rider who crosses it.
TEST_F(EditorGl, ObjectsMovedAndPlacedAreSavedAndTheMovedGateTimesARider) {
  start_editor();
  ASSERT_NO_FATAL_FAILURE(show_editor());
  editor.view_x = 800, editor.view_z = 1400;
  push_text("=");
  push_text("="); // zoom 2: 512 ft across the window's height
  frames(1);
  ASSERT_FLOAT_EQ((float)editor_widgets.zoom.value, 2);
  float tolerance = editor_feet_per_pixel();
  auto mouse_world = [&](float *x, float *z) { editor_screen_to_world(widget_mouse_x, widget_mouse_y, x, z); };
  auto drag = [&](float x0, float z0, float x1, float z1) {
    mouse_to_world(x0, z0);
    push_button(1);
    frames(1);
    mouse_to_world(x1, z1);
    frames(2);
    push_button(0);
    frames(1);
  };

  // The first gate, 60 ft past the grid, moved 15 ft further on.
  push_text("9");
  frames(1);
  ASSERT_EQ(editor.mode, EDIT_TIMING_GATE);
  ASSERT_GE(loaded_track.first_lap_count, 1);
  int gate0 = gate_entry_at(0) % 100000;
  checkpoint before = loaded_track.checkpoints[gate0];
  drag(before.centre[0], before.centre[2], before.centre[0] + 15, before.centre[2]);
  EXPECT_EQ(editor.selected_gate, gate0);
  const checkpoint &moved = loaded_track.checkpoints[gate0];
  EXPECT_NEAR(moved.centre[0], before.centre[0] + 15, tolerance);
  EXPECT_NEAR(moved.centre[2], before.centre[2], tolerance);
  EXPECT_FLOAT_EQ(moved.radius, before.radius) << "the centre moves, the gate keeps its size";
  float gate_x = moved.centre[0], gate_z = moved.centre[2];

  // A copy of the first banner of the file, placed by the start.
  mouse_to_widget(EDIT_BILLBOARDS);
  hold(1);
  ASSERT_EQ(editor.mode, EDIT_BILLBOARDS);
  int first_file = track_objects.first_file_billboard, billboards = track_objects.billboards.count;
  ASSERT_LT(first_file, billboards);
  billboard banner = *dyn_array_item<billboard>(&track_objects.billboards, first_file);
  mouse_to_world(banner.x, banner.z);
  hold(1);
  ASSERT_EQ(editor.selected_billboard, first_file);
  mouse_to_world(690, 1355);
  float bx, bz;
  mouse_world(&bx, &bz);
  hold(1);
  ASSERT_EQ(track_objects.billboards.count, billboards + 1);

  // A decal, a copy of the selected one, at the cursor.
  mouse_to_widget(EDIT_DECALS);
  hold(1);
  ASSERT_EQ(editor.mode, EDIT_DECALS);
  terrain *t = editor.t;
  int decals = t->decals.count;
  ASSERT_GT(decals, 0);
  mouse_to_world(720, 1440);
  float dx, dz;
  mouse_world(&dx, &dz);
  hold(1);
  ASSERT_EQ(t->decals.count, decals + 1);
  ASSERT_EQ(editor.selected_decal, decals);

  // The first hay bale duplicated beside itself, then the copy moved.
  mouse_to_widget(EDIT_STATUES);
  hold(1);
  ASSERT_EQ(editor.mode, EDIT_STATUES);
  int statues = track_objects.statues.count, bale = track_objects.first_file_statue;
  statue original = *dyn_array_item<statue>(&track_objects.statues, bale);
  mouse_to_world(original.x, original.z);
  hold(1);
  ASSERT_EQ(editor.selected_statue, bale);
  mouse_to_world(original.x, original.z + 20);
  push_text("d");
  frames(1);
  ASSERT_EQ(track_objects.statues.count, statues + 1);
  drag(original.x, original.z + 20, original.x + 12, original.z + 25);
  const statue *copy = dyn_array_item<statue>(&track_objects.statues, statues);
  EXPECT_NEAR(copy->x, original.x + 12, tolerance);
  EXPECT_NEAR(copy->z, original.z + 25, tolerance);
  float sx = copy->x, sz = copy->z;
  frames(10);
  std::vector<unsigned char> view = draw();
  write(view, "editor_objects.png");

  ride *r = save_and_ride();
  ASSERT_NE(r, nullptr);
  EXPECT_NEAR(loaded_track.checkpoints[gate0].centre[0], gate_x, 0.01);
  EXPECT_NEAR(loaded_track.checkpoints[gate0].centre[2], gate_z, 0.01);
  ASSERT_EQ(track_objects.billboards.count, billboards + 1);
  const billboard *b = dyn_array_item<billboard>(&track_objects.billboards, billboards);
  EXPECT_NEAR(b->x, bx, 0.01);
  EXPECT_NEAR(b->z, bz, 0.01);
  EXPECT_EQ(b->texture, banner.texture);
  terrain *loaded = terrain_instance();
  ASSERT_EQ(loaded->decals.count, decals + 1);
  const decal *d = dyn_array_item<decal>(&loaded->decals, decals);
  EXPECT_NEAR(d->x, dx, 0.01);
  EXPECT_NEAR(d->z, dz, 0.01);
  ASSERT_EQ(track_objects.statues.count, statues + 1);
  const statue *s = dyn_array_item<statue>(&track_objects.statues, statues);
  EXPECT_NEAR(s->x, sx, 0.01);
  EXPECT_NEAR(s->z, sz, 0.01);
  EXPECT_EQ(s->model, dyn_array_item<statue>(&track_objects.statues, bale)->model);

  // From the grid straight on: the first crossing is at the moved gate.
  bike_set_auto_shift(r->bike, 1);
  bike_command c = ride_idle_command();
  c.throttle = 0.6f;
  auto frame = [&](int k) { return (float)dBodyGetPosition(r->bike->bodies[BODY_FRAME])[k]; };
  float crossed_at = 0;
  for (int k = 0; k < 15 * 128 && bike_get_gates_crossed(r->bike) == 0; k++) {
    ride_tick(r, &c);
    crossed_at = frame(0);
  }
  ASSERT_EQ(bike_get_gates_crossed(r->bike), 1) << "the rider crossed the moved gate";
  EXPECT_NEAR(crossed_at, gate_x, 4) << "where the gate now stands, not 15 ft before";
  ride_end(r);
}

} // namespace
