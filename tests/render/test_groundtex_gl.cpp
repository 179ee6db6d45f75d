// Ground textures and the terrain on a real context (Mesa under Xvfb): the
// three composing methods read back, the small track swept by each method,
// and a picture of the outdoor track.
#include <cmath>

#include "core/cpu.h"
#include "core/message_ring.h"
#include "core/mip_chain.h"
#include "core/projection.h"
#include "core/texture.h"
#include "core/texture_upload.h"
#include "gl_fixture.h"
#include "mesh_fixture.h"
#include "render/terrain_draw.h"
#include "tools/datagen/track_design.h"
#include "track/decals.h"
#include "render/groundtex_cache.h"
#include "render/groundtex_compose.h"

namespace {

const int width = 320, height = 240;

struct GlGround : TrackFiles {
  gl_test_window gl;
  // Owns the images made by solid(); tile and decal pointers refer into it, so it has to outlive
  // their use.
  std::vector<std::vector<uint8_t>> images;
  void SetUp() override {
    TrackFiles::SetUp();
    // The context has to exist before the two calls below set up the drawing and texture code. A
    // failed assertion here also keeps the test body from running without one.
    ASSERT_TRUE(gl.open(width, height));
    terrain_render_install();
    texture_gl_begin();
  }
  void TearDown() override {
    terrain *t = terrain_instance();
    // Without a folder the tile pixels may point into images, which the vectors free themselves,
    // so they are cleared before the base teardown. A terrain loaded from a folder keeps its
    // pointers.
    if (!t->folder)
      for (auto &p : t->tile_pixels)
        p = nullptr;
    terrain_fan_capture = nullptr;
    TrackFiles::TearDown();
    texture_reset();
    groundtex_reset();
    // The context closes last, while the resets above can still work on GL objects.
    gl.close();
  }
  // A solid RGBA chain, kept by the fixture.
  uint8_t *solid(int w, int h, const uint8_t rgba[4]) {
    images.push_back(std::vector<uint8_t>(mip_chain_bytes(w, h, 4)));
    // Only level 0 is filled; the mip builder makes the rest. The returned pointer stays valid
    // when further images are added, because moving a vector keeps its buffer.
    for (int k = 0; k < w * h; k++)
      memcpy(&images.back()[4 * k], rgba, 4);
    image_build_mips_rgba(images.back().data(), w, h);
    return images.back().data();
  }
  std::vector<uint8_t> read_texture(texture_id id, int D) {
    std::vector<uint8_t> rgb(3 * D * D);
    glBindTexture(GL_TEXTURE_2D, id);
    // Rows are packed without padding. The default alignment of 4 would pad rows whose 3 * D bytes
    // are no multiple of 4 and overrun the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return rgb;
  }
};

TEST_F(GlGround, TheHardwareMethodsAgreeWithSoftwareComposing) {
  ASSERT_TRUE(gl_caps.has_framebuffer_object);
  terrain *t = mesh_terrain(6, 2, 0.01f, [](float, float) { return 0.0f; });
  int n = t->samples, S = 64;
  t->shading = (uint8_t *)malloc(3 * n * n);
  memset(t->shading, 100, 3 * n * n);
  t->tilemap = (uint8_t *)malloc(S * S);
  // Neighbours along a row and down a column differ in type, as a step right adds 1 and a step
  // down adds 65, which is 2 modulo 3. A cell composed in the wrong place therefore shows.
  for (int k = 0; k < S * S; k++)
    t->tilemap[k] = (uint8_t)((k + k / S) % 3);
  const uint8_t tile_colours[3][4] = {{40, 200, 60, 255}, {200, 100, 20, 255}, {90, 90, 250, 255}};
  t->tile_count = 3;
  for (int k = 0; k < 3; k++) {
    // The tiles are of one colour, so differences in filtering between the methods vanish. They
    // are given both as pixels and as a texture, for composing in software and in hardware.
    t->tile_pixels[k] = solid(16, 16, tile_colours[k]);
    t->tile_width[k] = t->tile_height[k] = 16;
    t->tile_textures[k] = texture_upload_clamped(t->tile_pixels[k], 16, 16, 4);
  }
  t->texture_dim = 64;
  t->render_method = 2;
  groundtex_build_low_detail(t);
  decals_create(t);
  // The first decal is opaque and square to the axes, the second half transparent and turned by 45
  // degrees, so the comparison covers blending and rotation.
  const uint8_t decal_colours[2][4] = {{250, 250, 250, 255}, {10, 10, 10, 128}};
  float angles[2] = {0, 0.785398f};
  for (int k = 0; k < 2; k++) {
    decal d = {};
    d.pixels = solid(8, 8, decal_colours[k]);
    d.width = d.height = 8;
    d.texture = texture_upload_clamped(d.pixels, 8, 8, 4);
    d.x = 30 + 10 * k, d.z = 25 + 4 * k, d.angle = angles[k], d.size = 6, d.aspect = 1.5f;
    d.sin_angle = std::sin(d.angle), d.cos_angle = std::cos(d.angle);
    dyn_array_append(&t->decals, &d);
    // The list starts empty, so the decal just appended has index k.
    decal_grid_insert(t, k);
  }
  t->framebuffer = groundtex_create_framebuffer();
  std::vector<uint8_t> got[4];
  // The method number indexes got, so got[0] stays empty. Software runs first and is the reference
  // for the other two.
  for (int method : {1, 2, 3}) {
    t->render_method = method;
    texture_id id = groundtex_make_placeholder(t, 8, 255);
    ASSERT_NE(id, 0u);
    groundtex_render_texture(t, id, 4, 4, 8); // 32 ft square, 2 pixels a foot
    got[method] = read_texture(id, 64);
    glDeleteTextures(1, &id);
  }
  // An incomplete framebuffer object would switch the method to 1, and the third result would then
  // be software compared with itself.
  EXPECT_EQ(t->render_method, 3) << "the framebuffer object was complete";
  for (int method : {2, 3}) {
    int off = 0, worst = 0;
    for (size_t k = 0; k < got[1].size(); k++) {
      int d = std::abs(got[1][k] - got[method][k]);
      // Counts colour bytes, not pixels: up to 3 apart is taken as rounding, and the limit of 3 *
      // 90 below stands for fewer than 90 whole pixels.
      off += d > 3;
      worst = std::max(worst, d);
    }
    // Only pixels on a decal's edge may fall either way.
    EXPECT_LT(off, 3 * 90) << "method " << method << ", worst " << worst;
  }
  // The opaque decal's middle is its colour, shaded.
  int x = (int)((30 - 16) * 2), y = (int)((25 - 16) * 2);
  EXPECT_NEAR(got[3][3 * (y * 64 + x)], 250 * 100 / 128, 3);
  groundtex_delete_framebuffer(t->framebuffer);
  t->framebuffer = 0;
  groundtex_delete_textures(t);
  for (int k = 0; k < 3; k++)
    glDeleteTextures(1, &t->tile_textures[k]);
}

TEST_F(GlGround, TheSmallTrackSweptByEachMethodStaysInsideItsBuffers) {
  setenv("QV_HOME", QV_DATA_DIR, 1);
  // Set before the load, which is when the terrain takes the size over.
  terrain_settings.ground_texture_size = 64;
  for (int method : {1, 2, 3}) {
    file_layer_reset();
    terrain *t = terrain_instance();
    ASSERT_EQ(terrain_load(t, "@testoval", method), 1);
    EXPECT_EQ(t->render_method, method);
    float W = t->world_size;
    // The camera starts 150 ft outside the track and goes on past the far side, so squares before
    // and beyond the grid come up. The uneven steps of 53 and 47 vary where it stands within the
    // squares.
    for (float z = -150; z < W + 150; z += 53)
      for (float x = -150; x < W + 150; x += 47) {
        t->camera_position[0] = x, t->camera_position[1] = 20, t->camera_position[2] = z;
        memset(t->view_direction, 0, sizeof t->view_direction);
        // The cache goes first, so the draw uses the textures chosen for this camera position.
        groundtex_update_cache(t);
        terrain_draw(t);
        terrain_upkeep_step(t);
      }
    // Guards against a sweep that passes because nothing was drawn.
    EXPECT_GT(t->fan_vertices, 0);
    terrain_free(t);
  }
}

// A framebuffer object that is not complete (here: nothing attached) is
// reported once, and the terrain composes in software from then on; the
// next load tries the framebuffer again.
TEST_F(GlGround, AnIncompleteFramebufferObjectFallsBackToSoftware) {
  setenv("QV_HOME", QV_DATA_DIR, 1);
  file_layer_reset();
  terrain_settings.ground_texture_size = 512;
  terrain *t = terrain_instance();
  ASSERT_EQ(terrain_load(t, "@testoval", 3), 1);
  ASSERT_EQ(t->render_method, 3);
  // Composes the blocks with a working framebuffer first, so that the -1 found below must come
  // from the fallback.
  groundtex_update_cache(t);
  // Emptied so that the message found next can only come from the call that follows.
  message_ring_clear();
  // Texture 0 is no texture, so the framebuffer object ends up with nothing attached.
  groundtex_render_texture(t, 0, 0, 0, 4);
  EXPECT_TRUE(printed("Framebuffer error 8cd7"));
  EXPECT_EQ(t->render_method, 1);
  // The fallback also lowers the size, from the 512 asked for to 256.
  EXPECT_EQ(t->texture_dim, 256);
  // Software composing reads the tiles from memory, so their pixels must be there after the
  // switch.
  EXPECT_NE(t->tile_pixels[0], nullptr);
  EXPECT_EQ(t->block_stamps[0], -1) << "every texture is composed again";
  groundtex_update_cache(t);
  // One update brings the block from -1 to 0 and also fills the first ring-5 slot, so the cache
  // carries on with the smaller textures.
  EXPECT_EQ(t->block_stamps[0], 0);
  EXPECT_EQ(t->ring_rendered[5][0][0], 1);
  // The fallback belongs to the loaded terrain and not to the settings: loading anew brings back
  // both the method and the size of 512.
  ASSERT_EQ(terrain_load(t, "@testoval", 3), 1);
  EXPECT_EQ(t->render_method, 3);
  EXPECT_EQ(t->texture_dim, 512);
  terrain_free(t);
}

// The camera's rotation from its view, as the renderer sets the modelview.
void look(const float eye[3], const float view[3]) {
  float back[3] = {-view[0], -view[1], -view[2]};
  float right[3] = {-back[2], 0, back[0]}; // up x back with up = y
  // The view must not point straight up or down: both components would be 0 and the divisions
  // below would fail.
  float len = std::hypot(right[0], right[2]);
  right[0] /= len, right[2] /= len;
  float up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                 back[0] * right[1] - back[1] * right[0]};
  float m[16] = {right[0], up[0], back[0], 0, right[1], up[1], back[1], 0, right[2], up[2], back[2], 0, 0, 0, 0, 1};
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(m);
  // Comes after the matrix, so that points are first moved relative to the eye and then rotated.
  glTranslatef(-eye[0], -eye[1], -eye[2]);
}

// "--novertexarrays": the same picture, every fan vertex by vertex.
TEST_F(GlGround, ImmediateModeDrawsTheSamePictureWithoutArrays) {
  setenv("QV_HOME", QV_DATA_DIR, 1);
  file_layer_reset();
  terrain_settings.ground_texture_size = 64;
  terrain *t = terrain_instance();
  ASSERT_EQ(terrain_load(t, "@testoval", 1), 1);
  float eye[3] = {t->world_size / 2, 60, t->world_size / 2 + 150};
  float view[3] = {0, -0.4f, -0.9165f};
  memcpy(t->camera_position, eye, sizeof eye);
  memcpy(t->view_direction, view, sizeof view);
  // Enough updates to fill the blocks and the ring slots, so both pictures are drawn from the same
  // finished textures.
  for (int k = 0; k < 200; k++)
    groundtex_update_cache(t);
  glViewport(0, 0, width, height);
  set_projection(width, height, 70);
  look(eye, view);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  // Clears, draws and reads back the window. It uses the camera and matrices set above, so two
  // calls differ only in how the fans are sent.
  auto picture = [&] {
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    terrain_draw(t);
    std::vector<uint8_t> rgb(3 * width * height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
  };
  // The counters run on from earlier draws, so the checks compare with values saved just before.
  long arrays = terrain_array_fans, immediate = terrain_immediate_fans;
  std::vector<uint8_t> with_arrays = picture();
  EXPECT_GT(terrain_array_fans, arrays);
  EXPECT_EQ(terrain_immediate_fans, immediate);
  terrain_immediate_mode = 1;
  // Taken again because the first picture raised it. The immediate count needs no second reading,
  // as the check above found it unchanged.
  arrays = terrain_array_fans;
  std::vector<uint8_t> vertex_by_vertex = picture();
  // Put back before the checks, since the flag is global.
  terrain_immediate_mode = 0;
  EXPECT_EQ(terrain_array_fans, arrays);
  EXPECT_GT(terrain_immediate_fans, immediate);
  EXPECT_EQ(image_write_png_rgb_flipped("testoval_immediate.png", vertex_by_vertex.data(), width, height), 1);
  // Compares byte for byte, with no tolerance.
  EXPECT_TRUE(vertex_by_vertex == with_arrays);
  terrain_free(t);
}

TEST_F(GlGround, APictureOfTheOutdoorTrackShowsGroundAndTheChalkLine) {
  setenv("QV_HOME", QV_DATA_DIR, 1);
  file_layer_reset();
  terrain_settings.ground_texture_size = 128;
  terrain_settings.terrain_detail = 0.125f / 70;
  terrain *t = terrain_instance();
  ASSERT_EQ(terrain_load(t, "@rabbithill", 1), 1);
  track_design d = track_design_outdoor();
  centre_sample start = track_centre_line(d, 4)[0];
  float ground = terrain_height_at(t, start.x, start.z);
  // The eye stands 30 ft behind the start line along the track's direction and 25 ft above the
  // ground there, and the view below aims at the line: atan(25 / 30) is about 40 degrees down.
  float eye[3] = {start.x - 30 * start.dx, ground + 25, start.z - 30 * start.dz};
  float view[3] = {start.x - eye[0], ground - eye[1], start.z - eye[2]};
  float len = std::sqrt(view[0] * view[0] + view[1] * view[1] + view[2] * view[2]);
  for (float &v : view)
    v /= len;
  memcpy(t->camera_position, eye, sizeof eye);
  memcpy(t->view_direction, view, sizeof view);
  for (int k = 0; k < 200; k++)
    groundtex_update_cache(t);

  glViewport(0, 0, width, height);
  set_projection(width, height, 70);
  look(eye, view);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glClearColor(1, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  terrain_draw(t);
  const std::vector<uint8_t> &rgb = gl.read_back(GL_RGB);
  EXPECT_EQ(gl.write_png("rabbithill_terrain.png"), 1);
  // Looking 40 degrees down: the lower half is all ground.
  int clear = 0;
  for (int y = 0; y < height / 2; y++)
    for (int x = 0; x < width; x++) {
      const uint8_t *p = &rgb[3 * (y * width + x)];
      // Magenta is the clear colour, so a pixel that still has it was covered by no ground.
      clear += p[0] == 255 && p[1] == 0 && p[2] == 255;
    }
  EXPECT_EQ(clear, 0);
  // The start line lies at the middle of the picture: chalk, not dirt.
  const uint8_t *mid = &rgb[3 * (height / 2 * width + width / 2)];
  // Chalk is bright and nearly grey: the darkest channel must reach 150 and the channels may
  // differ by less than 25. (200, 190, 180) would pass with a spread of 20; a brown of (180, 150,
  // 110) fails both.
  EXPECT_GE(std::min({mid[0], mid[1], mid[2]}), 150) << (int)mid[0] << " " << (int)mid[1] << " " << (int)mid[2];
  EXPECT_LT(std::max({mid[0], mid[1], mid[2]}) - std::min({mid[0], mid[1], mid[2]}), 25);
  terrain_free(t);
}

} // namespace
