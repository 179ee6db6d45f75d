// A bike gets its number plate without a context: the build paints the
// pixels with the game's number font, the first sync where there is a
// context uploads them, and freeing the bike gives the memory back.
#include <gtest/gtest.h>

#include <vector>

#include "core/file_index.h"
#include "core/font.h"
#include "core/texture.h"
#include "core/texture_upload.h"
#include "gl_fixture.h"
#include "physics_fixture.h"
#include "test_support.h"

TEST_F(PhysicsWorld, NumberPlateIsPaintedAndGivenBack) {
  temp_folder home;
  setenv("XDG_DATA_HOME", home.path.c_str(), 1);
  setenv("QV_HOME", QV_DATA_DIR, 1);
  file_layer_reset();
  fonts_init();
  bike_record *bike = bike_create("crf450(2011)", 0, "42", nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(bike->parts.number_plate_texture, 0u);
  EXPECT_EQ(texture_memory_used, 0); // nothing handed to OpenGL yet

  gl_test_window gl;
  ASSERT_TRUE(gl.open(160, 120));
  texture_gl_begin();
  long long with_plate = texture_memory_used;

  texture_id plate = bike->parts.number_plate_texture;
  // Black digits on the plate's white.
  std::vector<unsigned char> rgba(128 * 128 * 4);
  glBindTexture(GL_TEXTURE_2D, bike->parts.number_plate_texture);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  int dark = 0;
  for (size_t i = 0; i < rgba.size(); i += 4)
    dark += rgba[i] < 64 && rgba[i + 3] > 128;
  EXPECT_GT(dark, 200);

  bike_free(bike);
  EXPECT_EQ(texture_memory_used, with_plate - 87380); // a 128 x 128 RGBA chain; the cached textures stay
  texture_gl_sync();
  EXPECT_FALSE(glIsTexture(plate)) << "the plate's name is deleted";
  fonts_reset();
  gl.close();
  file_layer_reset();
}
