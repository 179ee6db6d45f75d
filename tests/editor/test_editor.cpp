// The editor without a display: a track loaded from the generated data tree,
// a window size and a cursor set by hand.
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "editor_fixture.h"

namespace {

// Drives the editor through its events: the tests set the shared editor and editor_widgets state,
// send codes to editor_handle_event and read back the state, the status text or the files written.
// A result of 1 means the editor kept the event, 0 that it goes on to the game loop. Held drags
// advance in editor_update, and widget rectangles are those of the last editor_panel_layout, so
// these must run before a check on them. The undo ring holds eight levels with the current state
// among them, so the eighth edit pushes out the loaded state and seven undos remain.
TEST_F(Editor, UndoKeepsSevenEarlierStatesAndThenRefuses) {
  load("testoval");
  EXPECT_EQ(editor.undo.count, 1);
  EXPECT_EQ(key(8), 1);
  EXPECT_EQ(status(), "No more undo levels!");

  std::vector<std::string> states;
  for (int k = 0; k < 8; k++) {
    edit(k);
    states.push_back(state());
  }
  EXPECT_EQ(editor.undo.count, 8);
  int version = editor.t->height_version;
  for (int k = 6; k >= 0; k--) {
    key(8);
    EXPECT_EQ(status(), "Undo!");
    EXPECT_TRUE(state() == states[k]) << "undo back to edit " << k;
    EXPECT_TRUE(memcmp(editor.reference_heights, editor.t->heights,
                       sizeof(float) * editor.t->samples * editor.t->samples) == 0);
    // The version grows even though the heights are older ones, so an undo still shows as a change
    // to whoever compares versions.
    EXPECT_GT(editor.t->height_version, version);
    version = editor.t->height_version;
  }
  key(8);
  EXPECT_EQ(status(), "No more undo levels!");
  EXPECT_TRUE(state() == states[0]);

  // An unsaved edit is kept as the newest level before the undo goes back.
  editor.t->heights[5] += 3;
  // dirty marks heights that no level holds yet. The ring is down to its last level, so without
  // the extra one this undo would be refused.
  editor.dirty = 1;
  key(8);
  EXPECT_TRUE(state() == states[0]);

  // In a multiplayer race the heights are not the editor's.
  edit(1);
  std::string locked = state();
  editor.t->deform_lock = 1;
  key(8);
  EXPECT_TRUE(state() == locked);
}

TEST_F(Editor, ScreenToWorldAndPickRadiusFollowTheZoom) {
  load("testoval");
  float W = editor.t->world_size;
  // The span across the window's height is W over 2 to the power of zoom: W / 256 at 8, W * 8 at
  // -3. The pick radius is half of 1% of it, with the 1% held to at least 1 ft, hence 0.5 at zoom
  // 8.
  struct { double zoom; float span, pick; } cases[] = {
      {0, W, std::max(0.01f * W, 1.0f) / 2},
      {8, W / 256, 0.5f},
      {-3, W * 8, 0.01f * W * 8 / 2},
  };
  for (auto c : cases) {
    editor_widgets.zoom.value = c.zoom;
    float x, z;
    editor_screen_to_world(640, 360, &x, &z);
    EXPECT_FLOAT_EQ(x, W / 2);
    EXPECT_FLOAT_EQ(z, W / 2);
    // The top right corner is 640 pixels right of the centre and 360 above it. Both axes use the
    // height's scale, and z shrinks towards the top.
    editor_screen_to_world(1280, 0, &x, &z);
    EXPECT_NEAR(x, W / 2 + 640.0f / 720 * c.span, 1e-3 * c.span) << c.zoom;
    EXPECT_NEAR(z, W / 2 - 0.5f * c.span, 1e-3 * c.span) << c.zoom;
    EXPECT_FLOAT_EQ(editor_pick_radius(), c.pick) << c.zoom;
  }
}

TEST_F(Editor, TheKeyTablePerMode) {
  load("testoval");
  slider_option &zoom = editor_widgets.zoom, &strength = editor_widgets.strength;
  zoom.value = 7.75;
  key('=');
  EXPECT_EQ(zoom.value, 8);
  key('=');
  EXPECT_EQ(zoom.value, 8);
  zoom.value = -2.75;
  key('-');
  key('-');
  EXPECT_EQ(zoom.value, -3);
  strength.value = 4.75;
  key(']');
  key(']');
  EXPECT_EQ(strength.value, 5);
  strength.value = -5;
  key('[');
  EXPECT_EQ(strength.value, -5);

  zoom.value = 1;
  float span = editor_view_span(), x = editor.view_x, z = editor.view_z;
  EXPECT_EQ(editor_handle_event(RIGHT_ARROW, 1), 1);
  EXPECT_EQ(editor_handle_event(RIGHT_ARROW, 0), 0);
  EXPECT_EQ(key(UP_ARROW), 1);
  EXPECT_FLOAT_EQ(editor.view_x, x + span / 4);
  EXPECT_FLOAT_EQ(editor.view_z, z - span / 4);

  EXPECT_EQ(key('1'), 1);
  EXPECT_EQ(editor.mode, EDIT_SMOOTH);
  EXPECT_EQ(status(), "OK");
  key('1');
  EXPECT_EQ(status(), "Pressed 0x31 ('1')") << "no mode change, no OK";
  key('9');
  EXPECT_EQ(editor.mode, EDIT_TIMING_GATE);
  key(8);
  EXPECT_EQ(status(), "No more undo levels!");
  editor_handle_event(1, 1);
  EXPECT_EQ(status(), "Pressed 0x01");

  // Case matters: Decals takes X but not x, and Statues the reverse. Tab gives 0, which leaves it
  // to the game for cycling the views.
  struct { int mode, code, result; } keys[] = {
      {EDIT_BILLBOARDS, 'x', 1}, {EDIT_STATUES, 127, 1}, {EDIT_DECALS, 'x', 0},
      {EDIT_RAISE, 'x', 0},      {EDIT_DECALS, 'X', 1},  {EDIT_STATUES, 'X', 0},
      {EDIT_STATUES, 'd', 1},    {EDIT_DECALS, 'd', 1},  {EDIT_RAISE, 'd', 0},
      {EDIT_RAISE, 'q', 0},      {EDIT_RAISE, '\t', 0},  {EDIT_RAISE, 'u', 1},
  };
  for (auto k : keys) {
    editor.mode = k.mode;
    EXPECT_EQ(key(k.code), k.result) << "mode " << k.mode << " key " << k.code;
  }
}

TEST_F(Editor, TheTileSliderStopsAtTheLeadingPlainTiles) {
  load("rabbithill");
  terrain *t = editor.t;
  int plain = 0;
  // A plain tile's code holds its own index twice: tile 2 has 2 << 16 | 2 << 8 = 131584. The first
  // other code ends the run.
  while (plain < t->tile_count && t->transition_codes[plain] == (plain << 16 | plain << 8))
    plain++;
  EXPECT_GE(plain, 2);
  EXPECT_LT(plain, t->tile_count) << "the generated table has blend tiles after the plain ones";
  EXPECT_EQ(editor_widgets.tile.max, plain - 1);
  // The value outlives the track, so the next load starts from one above its maximum of 0.
  editor_widgets.tile.value = plain - 1;

  // A track of one plain tile holds the surviving value within its maximum.
  Files::put("home/Quorvel/onetile/terrain.hf", "6 8 0 1\n:" + std::string(2 * 129 * 129, '\0'));
  Files::put("home/Quorvel/onetile/tilemap", std::string(64 * 64, '\0'));
  std::vector<uint8_t> grey(129 * 129 * 3, 128);
  Files::put("home/Quorvel/onetile/shading.ppm", shading_full_ppm_bytes(grey.data(), 129));
  Files::put("home/Quorvel/onetile/shadingx2.ppm", shading_ppm_bytes(grey.data(), 129));
  Files::put("home/Quorvel/onetile/tileinfo", "texture @onetile/grass.png\naddtile\n");
  file_index_build();
  load("onetile");
  EXPECT_EQ(editor_widgets.tile.max, 0);
  EXPECT_EQ(editor_widgets.tile.value, 0);
}

TEST_F(Editor, HoverAndActivationComeFromTheLayout) {
  load("testoval");
  editor_panel_entry entries[EDITOR_PANEL_MAX];
  editor_panel_layout(entries);
  EXPECT_EQ(editor_widget_rect(EW_TILE)->x0, -1) << "not shown in Raise mode";
  // Panel units are 1/64 of the window height, 11.25 pixels here: 20 units are 225 pixels, and a
  // row from 0.5 to 1.5 runs from 5 to 16 after truncation.
  EXPECT_EQ(editor_widget_rect(EW_DUMMY)->x1, (int)(20 * 720 / 64.0f));
  const widget_rect &raise = *editor_widget_rect(0);
  EXPECT_EQ(raise.y0, (int)(0.5f * 720 / 64));
  EXPECT_EQ(raise.y1, (int)(1.5f * 720 / 64));

  // A click on the terrain is the editor's; one on a widget goes on to the loop.
  EXPECT_EQ(editor_handle_event(CURSOR_LEFT, 1), 1);
  EXPECT_EQ(editor.drag, 1);
  EXPECT_EQ(editor_handle_event(CURSOR_LEFT, 0), 1);
  EXPECT_EQ(editor.drag, 0);

  hover(EDIT_TILEMAP);
  // The press goes on to the loop, yet the editor has already changed mode and noted the held
  // widget in drag.
  EXPECT_EQ(editor_handle_event(CURSOR_LEFT, 1), 0);
  EXPECT_EQ(editor.drag, (int)EDIT_TILEMAP + EDITOR_DRAG_WIDGET);
  EXPECT_EQ(editor.mode, EDIT_TILEMAP);
  editor_handle_event(CURSOR_LEFT, 0);
  editor_panel_layout(entries);
  EXPECT_GE(editor_widget_rect(EW_TILE)->x0, 0) << "shown in Tilemap Edit";

  // A slider follows the held mouse tick by tick.
  editor.mode = EDIT_RAISE;
  hover(EW_ZOOM);
  editor_handle_event(CURSOR_LEFT, 1);
  EXPECT_EQ(editor_widgets.zoom.value, -3) << "the click is at the start of the bar";
  // Halfway along a bar from -3 to 8 is 2.5. The motion sends no event; editor_update reads the
  // cursor while the button is held.
  widget_mouse_x = (editor_widgets.zoom.bar_start + editor_widgets.zoom.bar_end) / 2;
  editor_update();
  EXPECT_NEAR(editor_widgets.zoom.value, 2.5, 0.125);
  editor_handle_event(CURSOR_LEFT, 0);

  // Keys over the panel go to the hovered widget, not to the key table.
  hover(EW_SUBMODE);
  EXPECT_EQ(key('s'), 1);
  EXPECT_EQ(status(), "Pressed 0x73 ('s')");
  EXPECT_EQ(key(' '), 1);
  EXPECT_EQ(editor_widgets.submode.current, 1);

  // Panning with the right button.
  widget_mouse_x = 900;
  widget_mouse_y = 400;
  editor_widgets.zoom.value = 0;
  float x = editor.view_x;
  editor_handle_event(CURSOR_RIGHT, 1);
  // 100 pixels to the left move the view 100 pixels' worth to the right, so the ground follows the
  // cursor.
  widget_mouse_x = 800;
  editor_update();
  EXPECT_FLOAT_EQ(editor.view_x, x + 100 * editor_feet_per_pixel());
}

TEST_F(Editor, SaveAllWritesTheHomeCopyAndSaysWhichFileFailed) {
  load("rabbithill");
  std::string copy = home + "rabbithill/";
  EXPECT_EQ(key('s'), 1);
  EXPECT_EQ(status(), "Saved!");
  for (const char *f : {"billboards", "timing_gates", "terrain.hf", "shading.ppm", "shadingx2.ppm", "tilemap",
                        "statues"})
    EXPECT_EQ(access((copy + f).c_str(), F_OK), 0) << f;
  EXPECT_NE(access((std::string(QV_DATA_DIR) + "rabbithill/billboards.new").c_str(), F_OK), 0) << "nothing is written into the data folder";

  // Something in the way of a temporary file fails that file; the first
  // failure in the save order is named.
  mkdir((copy + "statues.new").c_str(), 0755);
  mkdir((copy + "timing_gates.new").c_str(), 0755);
  key('s');
  EXPECT_EQ(status(), "Save failed! (timing_gates)");
  mkdir((copy + "billboards.new").c_str(), 0755);
  key('s');
  EXPECT_EQ(status(), "Save failed! (billboards)");
  rmdir((copy + "billboards.new").c_str());
  rmdir((copy + "timing_gates.new").c_str());
  // The tilemap is saved as part of the terrain, so its failure carries that name.
  mkdir((copy + "tilemap.new").c_str(), 0755);
  key('s');
  EXPECT_EQ(status(), "Save failed! (terrain)");
}

} // namespace

namespace {

// A terrain whose undo ring cannot be had keeps the editor off, and says so.
TEST(EditorMemory, ATrackTooBigForTheUndoRingLeavesTheEditorOff) {
  message_ring_clear();
  terrain big = {};
  // One height and one shade back an array of 2^40 samples, so the refusal has to come before
  // either is copied.
  float height = 0;
  uint8_t shade[3] = {};
  big.samples = 1 << 20; // 8 levels of 4 TiB each
  big.world_size = 1e6f;
  big.heights = &height;
  big.shading = shade;
  EXPECT_EQ(editor_start(&big), 0);
  EXPECT_EQ(editor.t, nullptr);
  EXPECT_TRUE(printed("Not enough memory for the editor's undo levels: the editor is off"));
  EXPECT_EQ(editor_handle_event('s', 1), 0);
}

} // namespace
