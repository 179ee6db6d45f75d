// Frames of the world renderer on a real context (Mesa under Xvfb in the test
// command), on small hand-made scenes: read back and checked pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/gl_caps.h"
#include "core/image_png.h"
#include "core/model_fixture.h"
#include "core/render_stats.h"
#include "core/settings.h"
#include "core/shaders.h"
#include "core/texture_upload.h"
#include "file_fixture.h"
#include "gl_fixture.h"
#include "platform/log.h"
#include "render/billboard_sort.h"
#include "render/statue_draw.h"
#include "render/world_render.h"
#include "sim/bike.h"
#include "sim/race_state.h"
#include "track/billboards.h"
#include "track/terrain_fixture.h"
#include "track/lighting.h"
#include "track/loaded_track.h"
#include "track/racing_line.h"

namespace {

const int width = 320, height = 240;
const float pi = 3.14159265f;

// With one colour in all 16 texels, neither filtering nor texture coordinates can change what is
// read back, so pixels can be compared exactly.
texture_id solid(unsigned char r, unsigned char g, unsigned char b, unsigned char a = 255) {
  std::vector<unsigned char> texels(4 * 4 * 4);
  for (size_t i = 0; i < texels.size(); i += 4)
    texels[i] = r, texels[i + 1] = g, texels[i + 2] = b, texels[i + 3] = a;
  return texture_upload_level0(texels.data(), 4, 4, 4);
}

// Gives each test an empty world in an open window, with a different colour on each of the five
// sky faces so that a pixel tells which face it came from.
struct Scene : Files {
  gl_test_window gl;
  const unsigned char sky[5][3] = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {200, 200, 0}, {0, 200, 200}};
  // The window has to be open before solid() uploads the sky, since a texture needs a current
  // context. The world is global state, so options, lighting and object lists are set afresh here.
  void SetUp() override {
    Files::SetUp();
    ravn_log_start((dir / "log.txt").c_str());
    ASSERT_TRUE(gl.open(width, height));
    render_window_width = width, render_window_height = height;
    race_state_reset();
    world_render_reset();
    track_objects_create();
    loaded_track.flares = dyn_array_of(sizeof(flare));
    track_lighting = lighting_defaults();
    for (int f = 0; f < 5; f++)
      loaded_track.sky_textures[f] = solid(sky[f][0], sky[f][1], sky[f][2]);
    world_render_options = {};
    setting_lens_flare.current = 1;
  }
  void TearDown() override {
    dyn_array_free(&loaded_track.flares);
    track_objects_free();
    model_reset();
    gl.close();
    Files::TearDown();
  }
  // Where nothing is drawn, the clear colour reads back as 64, 128, 191: 0.25, 0.5 and 0.75 times
  // 255, rounded.
  void frame(const float eye[3], const float rotation[9]) {
    glClearColor(0.25f, 0.5f, 0.75f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    render_world(eye, rotation, 90, -1);
    gl.read_back(GL_RGB);
  }
  const unsigned char *at(int x, int y) { return gl.at(x, y); }
  // The billboard is 4 high and its foot is put at -2, so it is centred on the height of an eye at
  // the origin.
  void add_billboard(float x, float z, texture_id tex) {
    int i = billboard_add(x, 0, z, 4, 0.5f, nullptr);
    billboard *b = dyn_array_item<billboard>(&track_objects.billboards, i);
    b->x = x, b->y = -2, b->z = z, b->texture = tex;
  }
};

const float origin[3] = {0, 0, 0};

TEST_F(Scene, EachSkyFaceLiesWhereItsDirectionPoints) {
  // The view direction is (sin yaw cos pitch, sin pitch, cos yaw cos pitch). Yaw pi therefore
  // looks along -z at face 0, pi / 2 along +x at face 1, and pitch pi / 2 straight up at face 4.
  struct look {
    float pitch, yaw;
    int face;
  } looks[] = {{0, pi, 0}, {0, pi / 2, 1}, {0, 0, 2}, {0, -pi / 2, 3}, {pi / 2, 0, 4}};
  for (const look &l : looks) {
    float m[9];
    camera_matrix_from_yaw_pitch(m, l.pitch, l.yaw);
    frame(origin, m);
    const unsigned char *c = at(width / 2, height / 2);
    EXPECT_EQ(c[0], sky[l.face][0]) << "face " << l.face;
    EXPECT_EQ(c[1], sky[l.face][1]) << "face " << l.face;
    EXPECT_EQ(c[2], sky[l.face][2]) << "face " << l.face;
  }
  // Without a sky the clear colour stays exactly.
  world_render_options.fugly = 1;
  // An identity rotation looks along -z, because the view is minus the third column.
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  frame(origin, identity);
  EXPECT_EQ(at(10, height - 10)[0], 64);
  EXPECT_EQ(at(10, height - 10)[1], 128);
  EXPECT_EQ(at(10, height - 10)[2], 191);
}

TEST_F(Scene, BatchedBillboardsDrawTheSamePictureWithFewerBinds) {
  texture_id a = solid(255, 0, 0), b = solid(0, 0, 255);
  // Leaving out the sky keeps its textures from adding to the bind count.
  world_render_options.fugly = 1;
  // Alternating textures side by side at growing depths, apart as seen from the eye.
  for (int i = 0; i < 8; i++)
    add_billboard(-14 + 4 * i, -20 - i, i % 2 ? b : a);
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // A lookahead of 1 leaves no room to reorder, so the alternating textures cost eight binds. With
  // 8 the sorter can gather those of one texture. As the billboards do not overlap on screen, the
  // new order must give the same pixels.
  setting_billboard_optimize_lookahead = 1;
  frame(origin, identity);
  std::vector<unsigned char> plain = gl.pixels;
  int plain_binds = render_stats.texture_changes;
  EXPECT_EQ(render_stats.billboards, 8);
  setting_billboard_optimize_lookahead = 8;
  frame(origin, identity);
  EXPECT_EQ(gl.pixels, plain);
  EXPECT_EQ(render_stats.texture_changes, plain_binds - 6) << "8 changes become 2";
  // Straight down: no billboards this frame.
  const float down[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
  frame(origin, down);
  // The count belongs to one frame, so it must fall back to 0 instead of keeping the 8 from
  // before.
  EXPECT_EQ(render_stats.billboards, 0);
}

TEST_F(Scene, StatuesOfOneTextureBindItOnce) {
  put("data/block.rq", rq_text(rq_of(1, {rq_square(-1, 0, 1, 2)})));
  // The file layer is reset after the model file is written, so that the lookup sees it.
  file_layer_reset();
  model *m = model_load("@block.rq");
  ASSERT_NE(m, nullptr);
  texture_id grey = solid(128, 128, 128), other = solid(90, 90, 90);
  for (int i = 0; i < 2; i++) {
    statue s{};
    s.model = m, s.texture = grey, s.x = -3 + 6.0f * i, s.z = -10;
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    memcpy(s.rotation, identity, sizeof identity);
    dyn_array_append(&track_objects.statues, &s);
  }
  // Uploads and earlier draws may have moved the counter, so it is zeroed right before the draw
  // being measured.
  render_stats.texture_changes = 0;
  draw_statues(origin);
  // Kept as a baseline, since a draw may bind more than the statues' own textures; only the
  // difference made by a second texture is checked.
  int same = render_stats.texture_changes;
  dyn_array_item<statue>(&track_objects.statues, 1)->texture = other;
  render_stats.texture_changes = 0;
  draw_statues(origin);
  EXPECT_EQ(render_stats.texture_changes, same + 1);
}

TEST_F(Scene, ASpecularMapWithoutANormalMapIsNotUsedAndNoMapStaysBound) {
  ASSERT_EQ(shader_init_programs(), 1);
  put("data/block.rq", rq_text(rq_of(1, {rq_square(-1, 0, 1, 2)})));
  file_layer_reset();
  statue s{};
  s.model = model_load("@block.rq");
  ASSERT_NE(s.model, nullptr);
  // The statue gets a specular map but no normal map, a pair the renderer must treat as having
  // neither.
  s.texture = solid(128, 128, 128), s.specular_map = solid(255, 255, 255), s.z = -10;
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  memcpy(s.rotation, identity, sizeof identity);
  dyn_array_append(&track_objects.statues, &s);
  // Selects a unit only to ask which texture it holds, then goes back to unit 0, where later
  // texture calls expect to work.
  auto bound_on = [](int unit) {
    GLint name = -1;
    gl_fn.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    gl_fn.glActiveTextureARB(GL_TEXTURE0_ARB);
    return name;
  };
  render_stats.texture_changes = render_stats.shader_changes = 0;
  draw_statues(origin);
  // The diffuse texture and the sky: no specular bind, and lit, env, fixed
  // are the only programs.
  EXPECT_EQ(render_stats.texture_changes, 2);
  EXPECT_EQ(render_stats.shader_changes, 3);
  EXPECT_EQ(bound_on(2), 0);
  // With a normal map both maps are used, and both units are empty after.
  dyn_array_item<statue>(&track_objects.statues, 0)->normal_map = solid(128, 128, 255);
  draw_statues(origin);
  EXPECT_EQ(bound_on(1), 0);
  EXPECT_EQ(bound_on(2), 0);
  EXPECT_EQ(shader_current(), SHADER_FIXED);
  // The programs belong to the context, so they are released while the window is still open.
  shader_reset();
}

TEST_F(Scene, TheSunFlareShowsOverOpenSkyAndNotBehindAStatue) {
  // The sky and the wall added later are the same white, so the result cannot come from a
  // difference in colour, only from what covers the sun.
  for (texture_id &t : loaded_track.sky_textures)
    t = solid(255, 255, 255);
  flare sun{};
  sun.is_direction = 1;
  // The sun rises 0.2 for each unit of depth, which is the screen height expected after the frame.
  sun.position[0] = 0, sun.position[1] = 0.2f, sun.position[2] = -1;
  sun.element_count = 1;
  sun.offsets[0][1] = 1;
  sun.colours[0][0] = sun.colours[0][1] = sun.colours[0][2] = 1;
  sun.sizes[0] = 0.1f;
  sun.textures[0] = solid(255, 255, 255);
  dyn_array_append(&loaded_track.flares, &sun);
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  frame(origin, identity);
  // The pointer stays valid through the test because no further flare is appended.
  flare *f = dyn_array_item<flare>(&loaded_track.flares, 0);
  EXPECT_GT(f->intensity, 0);
  EXPECT_NEAR(f->screen[1], 0.2f, 1e-5);

  // The wall spans -5 to 5 and stands 10 away, where the ray to the sun passes at height 0.2 * 10
  // = 2, well inside it.
  put("data/wall.rq", rq_text(rq_of(1, {rq_square(-5, -5, 5, 5)})));
  file_layer_reset();
  statue wall{};
  wall.model = model_load("@wall.rq");
  ASSERT_NE(wall.model, nullptr);
  wall.texture = solid(255, 255, 255);
  wall.z = -10;
  memcpy(wall.rotation, identity, sizeof identity);
  dyn_array_append(&track_objects.statues, &wall);
  frame(origin, identity);
  EXPECT_EQ(f->intensity, 0);
  // Switched off: nothing is even tested.
  track_objects.statues.count = 0;
  setting_lens_flare.current = 0;
  // A marker value: with the wall gone, a frame that still handled the flare would write its own
  // result over it.
  f->intensity = 0.5f;
  frame(origin, identity);
  EXPECT_EQ(f->intensity, 0.5f);
}

TEST_F(Scene, FlaggersShowTheRaceAndTheStarterWalks) {
  // Flat ground at height 2, so the walker's height is the ground plus a known offset.
  terrain *ground = analytic_terrain(6, 4, [](float, float) { return 2.0f; });
  int sequence[3] = {0, 1, 2};
  loaded_track.lap_sequence = sequence;
  // One gate on the first lap and two on a normal one, so two laps are done after 1 + 2 - 1 = 2
  // gates, the number given to the leader below.
  loaded_track.first_lap_count = 1, loaded_track.normal_lap_count = 2;
  start_flagger_record &start = loaded_track.start_flagger;
  start.billboard = billboard_add(0, 0, 0, 6, 0.5f, nullptr);
  // These names are never uploaded. They only tell the pictures apart, so 103 means picture 3, the
  // walking one.
  for (int p = 0; p < 5; p++)
    start.textures[p] = 100 + p;
  const float from[3] = {10, 1, -20}, to[3] = {30, 3, -20};
  memcpy(start.from, from, sizeof from);
  memcpy(start.to, to, sizeof to);
  start.duration = 2;
  finish_flagger_record &finish = loaded_track.finish_flagger;
  finish.billboard = billboard_add(0, 0, -30, 6, 0.5f, nullptr);
  for (int p = 0; p < FINISH_PICTURES; p++)
    finish.textures[p] = 200 + p;
  race_state.laps = 3, race_state.halfway_lap = 2, race_state.final_lap = 3;
  race_state.live_order_count = 1;
  race_state.live_order[0] = {0, 2, 0}; // two laps done: the last lap is on
  // The walk lasts from 6 to 8 s, so at 7 s half of it is done: x is 10 + 0.5 * 20 = 20, and the
  // height above ground is halfway between 1 and 3.
  race_state.current_tick = 7 * 128;    // one second into the walk
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  frame(origin, identity);
  const billboard *s = dyn_array_item<billboard>(&track_objects.billboards, start.billboard);
  EXPECT_EQ(s->texture, 103u);
  EXPECT_FLOAT_EQ(s->x, 20);
  EXPECT_FLOAT_EQ(s->y, 2 + 2) << "ground plus the height above it";
  EXPECT_EQ(dyn_array_item<billboard>(&track_objects.billboards, finish.billboard)->texture,
            200u + FINISH_LAST_LAP);
  // The sequence is a local array and the flaggers hold billboard indices that the teardown makes
  // stale, so the global track must let go of both.
  loaded_track.lap_sequence = nullptr;
  loaded_track.first_lap_count = loaded_track.normal_lap_count = 0;
  start = {}, finish = {};
  terrain_free(ground);
}

} // namespace

namespace {

// With "--super-debug" the lines of the first-lap sections show white over
// the scene; the normal-lap sections and lower debug levels draw none.
TEST_F(Scene, SuperDebugDrawsTheFirstLapsRacingLines) {
  // Two sections of lines in one block: the first belongs to the first lap and the second,
  // starting at LINES_PER_SECTION, to the normal lap.
  std::vector<racing_line> store(2 * LINES_PER_SECTION);
  // This line crosses the middle column of the picture. The upright one at x = -8 and depth 10
  // would land 0.8 of the half width to the left, at column 160 - 128 = 32.
  std::vector<line_point> across = {{-5, -1, -10, 30, 0}, {5, -1, -10, 30, 0}};   // first lap
  std::vector<line_point> upright = {{-8, -3, -10, 30, 0}, {-8, 3, -10, 30, 0}};  // normal lap
  store[3].points = across.data();
  store[3].count = 2;
  store[LINES_PER_SECTION].points = upright.data();
  store[LINES_PER_SECTION].count = 2;
  loaded_track.line_store = store.data();
  loaded_track.line_sections = 2;
  loaded_track.first_lap_timed = loaded_track.normal_lap_timed = 1;
  // Without the sky the background is the clear colour, whose red of 64 cannot be taken for white.
  world_render_options.fugly = 1;
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Whether a column of the frame holds a near-white pixel.
  auto white_in_column = [&](int x) {
    // Searches the whole column, so the test does not depend on the exact row a thin line falls
    // on.
    for (int y = 0; y < height; y++)
      if (at(x, y)[0] > 200 && at(x, y)[1] > 200 && at(x, y)[2] > 200)
        return true;
    return false;
  };
  // Level 1 comes first to show that the middle column is free of white until the lines are
  // switched on.
  for (int level : {1, 2}) {
    SCOPED_TRACE(level);
    world_render_options.debug_level = level;
    frame(origin, identity);
    EXPECT_EQ(white_in_column(width / 2), level == 2);
    // Column 32 must stay dark at both levels, as the normal lap's line is not to be drawn.
    EXPECT_FALSE(white_in_column(32));
  }
  EXPECT_TRUE(gl.write_png("racing_lines.png"));
  // The lines live in vectors of this function, so the global track must drop its pointer before
  // they are destroyed.
  loaded_track.line_store = nullptr;
  loaded_track.line_sections = loaded_track.first_lap_timed = loaded_track.normal_lap_timed = 0;
}

} // namespace
