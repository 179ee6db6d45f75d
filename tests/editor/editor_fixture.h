// The editor without a display: a track loaded from the generated data tree,
// a window size and a cursor set by hand.
#pragma once
#include <cmath>
#include <cstring>
#include <string>

#include "core/model.h"
#include "core/shape.h"
#include "core/texture.h"
#include "editor/editor.h"
#include "track/terrain_fixture.h"
#include "track/tile_info.h"
#include "track/track_load.h"
#include "track/loaded_track.h"
#include "track/track_objects.h"

// Drives the editor through its event handler and shared globals, with no window behind them.
// Setup points the file layer at the generated data and fixes keys, window size and mouse. A test
// then calls load() before any helper that reads editor.t, aims with cursor() or hover(), and
// sends key presses.
enum { LEFT_ARROW = 0x114b, RIGHT_ARROW = 0x114d, UP_ARROW = 0x1148, DOWN_ARROW = 0x1150,
       CURSOR_LEFT = 0x2000, CURSOR_RIGHT = 0x2002 };

struct Editor : TrackFiles {
  void SetUp() override {
    TrackFiles::SetUp();
    setenv("QV_HOME", QV_DATA_DIR, 1);
    file_layer_reset();
    // The index is built only after QV_HOME is set and the file layer reset.
    file_index_build();
    menu_keys[MENU_KEY_LEFT] = LEFT_ARROW;
    menu_keys[MENU_KEY_RIGHT] = RIGHT_ARROW;
    menu_keys[MENU_KEY_UP] = UP_ARROW;
    menu_keys[MENU_KEY_DOWN] = DOWN_ARROW;
    menu_keys[MENU_KEY_CURSOR_LEFT] = CURSOR_LEFT;
    menu_keys[MENU_KEY_CURSOR_RIGHT] = CURSOR_RIGHT;
    widget_window_width = 1280;
    widget_window_height = 720;
    widget_mouse_x = 900;
    widget_mouse_y = 400;
    editor_install();
    track_settings.editor_mode = 1;
  }
  void TearDown() override {
    track_free();
    track_set_folder(nullptr);
    shape_cache_reset();
    model_reset();
    texture_reset();
    TrackFiles::TearDown();
  }
  void load(const char *folder) {
    track_free();
    track_set_folder(folder);
    ASSERT_EQ(track_load(), 1) << message_ring_line(0);
    // A failed assertion only returns from load(); the calling test carries on.
    ASSERT_NE(editor.t, nullptr) << "the load starts the editor";
  }
  // The mouse on world point (x, z): the view centred there, the mouse at
  // the window centre.
  void cursor(float x, float z) {
    editor.view_x = x;
    editor.view_z = z;
    widget_mouse_x = widget_window_width / 2;
    widget_mouse_y = widget_window_height / 2;
  }
  int key(int code) { return editor_handle_event(code, 1); }
  // A null status reads as "", since a std::string can't be built from null.
  std::string status() { return editor.status ? editor.status : ""; }
  // The terrain's heights and shading as bytes.
  std::string state() {
    terrain *t = editor.t;
    size_t n = (size_t)t->samples * t->samples;
    // Compares bit for bit: 129 samples a side give 16641 floats, then 49923 shading bytes.
    return std::string((const char *)t->heights, n * sizeof(float)) + std::string((const char *)t->shading, n * 3);
  }
  void edit(int k) {
    // Each k leaves its own mark: k = 2 adds 3 to height 102 and flips bits of shading byte 302.
    editor.t->heights[100 + k] += 1 + k;
    editor.t->shading[300 + k] ^= 0x55;
    // These writes bypass the brushes, so the flag is set by hand before the key.
    editor.dirty = 1;
    key('u');
  }
  void hover(int widget) {
    editor_panel_entry entries[EDITOR_PANEL_MAX];
    editor_panel_layout(entries);
    // Read after the layout call; a negative x0 fails the test.
    widget_rect r = *editor_widget_rect(widget);
    ASSERT_GE(r.x0, 0);
    widget_mouse_x = (r.x0 + r.x1) / 2;
    widget_mouse_y = (r.y0 + r.y1) / 2;
  }
};
