// The world renderer in a GL test window on the generated data tree: the
// game's settings for drawing, everything the renderer keeps started afresh.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/file_index.h"
#include "core/settings.h"
#include "core/texture.h"
#include "core/texture_upload.h"
#include "file_fixture.h"
#include "gl_fixture.h"
#include "platform/log.h"
#include "render/statue_draw.h"
#include "render/terrain_draw.h"
#include "render/world_render.h"
#include "sim/race_state.h"
#include "track/terrain.h"
#include "track/track_list.h"

struct WorldGl : Files {
  gl_test_window gl;

  // Call from SetUp with ASSERT_NO_FATAL_FAILURE; a track is the test's to load.
  void open_world(int width, int height) {
    Files::SetUp();
    ravn_log_start((dir / "log.txt").c_str());
    setenv("QV_HOME", QV_DATA_DIR, 1);
    file_layer_reset();
    file_index_build();
    track_list_build(0);
    ASSERT_TRUE(gl.open(width, height));
    terrain_render_install();
    texture_gl_begin();
    render_window_width = width, render_window_height = height;
    setting_lens_flare.current = 1;
    terrain_settings.ground_texture_size = 256;
    race_state_reset();
    world_render_reset();
    world_render_options = {};
  }
  // After the test has freed its track.
  void TearDown() override {
    texture_reset();
    gl.close();
    Files::TearDown();
  }
};
