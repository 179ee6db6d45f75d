// Capability parsing and slot selection without a display: no GL call may
// be made here, so any entry point that is reached would crash the test.
#include <gtest/gtest.h>

#include <cstring>

#include "core/gl_caps.h"
#include "core/shaders.h"

// A match counts when it is bounded by blanks or the ends of the list. In the first case the
// earliest hit is the front part of a longer name, so the search has to continue behind it to find
// the real entry.
TEST(GlExtensions, OnlyWholeBlankSeparatedNamesCount) {
  struct Case {
    const char *list, *name;
    int found;
  } cases[] = {
      {"GL_ARB_vertex_shader_x GL_ARB_vertex_shader", "GL_ARB_vertex_shader", 1},
      {"GL_ARB_vertex_shader_x", "GL_ARB_vertex_shader", 0},
      {"GL_ARB_vertex_shader", "GL_ARB_vertex_shader", 1},
      {"GL_A GL_ARB_vertex_shader ", "GL_ARB_vertex_shader", 1},
      {"XGL_ARB_vertex_shader GL_B", "GL_ARB_vertex_shader", 0},
      {"GL_A GL_B", "GL_A GL_B", 0}, // a name with a blank never counts
      {"GL_A GL_B", "", 0},
      {"", "GL_A", 0},
      {nullptr, "GL_A", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.list ? c.list : "(null)") + " / " + c.name);
    EXPECT_EQ(gl_has_extension(c.list, c.name), c.found);
  }
}

// The version is read from the leading "major.minor", and the driver's text after it is ignored:
// "2.1 Mesa 22.3" gives 2 and 1.
TEST(GlCaps, DriverTextsGiveVersionFlagsAndUnits) {
  gl_caps_fill("Vendor", "Renderer", "2.1 Mesa 22.3",
               "GL_ARB_multitexture GL_EXT_framebuffer_object GL_ARB_fragment_shader "
               "GL_ARB_vertex_shader GL_SGIS_generate_mipmap",
               8);
  EXPECT_STREQ(gl_caps.vendor, "Vendor");
  EXPECT_STREQ(gl_caps.renderer, "Renderer");
  EXPECT_EQ(gl_caps.version_major, 2);
  EXPECT_EQ(gl_caps.version_minor, 1);
  EXPECT_EQ(gl_caps.has_generate_mipmap, 1);
  EXPECT_EQ(gl_caps.has_framebuffer_object, 1);
  EXPECT_EQ(gl_caps.has_multitexture, 1);
  EXPECT_EQ(gl_caps.has_fragment_shader, 1);
  EXPECT_EQ(gl_caps.has_vertex_shader, 1);
  EXPECT_EQ(gl_caps.texture_units, 8);

  // Without multitexturing the driver's unit count is not used.
  gl_caps_fill("V", "R", "1.5", "GL_ARB_vertex_shader", 8);
  EXPECT_EQ(gl_caps.version_major, 1);
  EXPECT_EQ(gl_caps.version_minor, 5);
  EXPECT_EQ(gl_caps.has_multitexture, 0);
  EXPECT_EQ(gl_caps.has_vertex_shader, 1);
  EXPECT_EQ(gl_caps.has_fragment_shader, 0);
  EXPECT_EQ(gl_caps.texture_units, 1);
}

// Null texts are replaced by the readable "NULL", so they can be printed. The unit count falls
// back to 1 even though 4 is passed, because no multitexture extension is listed.
TEST(GlCaps, ADriverWithoutTextsGivesNullTextsAndNothingElse) {
  gl_caps_fill(nullptr, nullptr, nullptr, nullptr, 4);
  EXPECT_STREQ(gl_caps.vendor, "NULL");
  EXPECT_STREQ(gl_caps.renderer, "NULL");
  EXPECT_STREQ(gl_caps.version, "NULL");
  EXPECT_STREQ(gl_caps.extensions, "NULL");
  EXPECT_EQ(gl_caps.version_major, 0);
  EXPECT_EQ(gl_caps.version_minor, 0);
  EXPECT_EQ(gl_caps.has_generate_mipmap + gl_caps.has_framebuffer_object +
                gl_caps.has_multitexture + gl_caps.has_fragment_shader +
                gl_caps.has_vertex_shader,
            0);
  EXPECT_EQ(gl_caps.texture_units, 1);
  // The "NULL" text is no extension list.
  EXPECT_EQ(gl_has_extension(nullptr, "NULL"), 0);

  // A version text that does not start with a number leaves 0.0, and so replaces whatever an
  // earlier fill parsed.
  gl_caps_fill("V", "R", "OpenGL", "", 0);
  EXPECT_EQ(gl_caps.version_major, 0);
  EXPECT_EQ(gl_caps.version_minor, 0);
}

// True while no GL function has been loaded. The reference table is static, so its bytes start out
// as zero and memcmp can compare the whole struct at once.
static bool no_entry_points() {
  static const gl_entry_points none = {};
  return memcmp(&gl_fn, &none, sizeof none) == 0;
}

// Shared by the two tests below, which fill gl_caps differently first. It expects no program in
// any slot, yet selection must still be tracked, because drawing code picks slots without asking
// whether shaders exist.
static void expect_selection_without_programs() {
  ASSERT_EQ(shader_init_programs(), 0);
  for (int slot = 0; slot < SHADER_SLOT_COUNT; slot++) {
    const shader_slot *s = shader_slot_at(slot);
    EXPECT_EQ(s->program + s->vertex_shader + s->fragment_shader, 0u) << slot;
  }
  EXPECT_EQ(shader_build_program(SHADER_LIT, "void main() {}", "void main() {}", "lit"), 0);
  // Every slot can be selected; each is drawn with the fixed-function pipeline.
  for (int slot = 1; slot < SHADER_SLOT_COUNT; slot++) {
    shader_use(slot);
    EXPECT_EQ(shader_current(), slot);
  }
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // The last slot is still selected here. Setting the matrix passes through other slots and must
  // end on the fixed-function one.
  shader_set_envmat(identity);
  EXPECT_EQ(shader_current(), SHADER_FIXED);
}

// Version 2.1 alone does not switch shaders on; without the two shader extensions in the list
// nothing is built.
TEST(ShadersWithoutSupport, ClearedFlagsBuildNothingAndSelectingCallsNoEntryPoint) {
  ASSERT_TRUE(no_entry_points());
  gl_caps_fill("V", "R", "2.1", "GL_ARB_multitexture", 4);
  expect_selection_without_programs();
}

// The extension text sets the flags while the function table is still empty. Both are needed,
// since trusting the flags alone would call a null pointer.
TEST(ShadersWithoutSupport, FlagsWithoutEntryPointsAreTreatedAsNoShaders) {
  ASSERT_TRUE(no_entry_points());
  gl_caps_fill("V", "R", "2.1", "GL_ARB_fragment_shader GL_ARB_vertex_shader", 4);
  ASSERT_EQ(gl_caps.has_vertex_shader, 1);
  expect_selection_without_programs();
}

// The reset comes first because the earlier tests leave a slot selected and switches counted. Only
// real changes count: 0, 6 and -1 add nothing, the first 3 adds one and its repeat none. The
// matrix call then goes 3 to 2, 2 to 4 and 4 to 0, which makes 4 in total.
TEST(ShadersWithoutSupport, UseIgnoresSlotsOutsideTheRangeAndTheCurrentOne) {
  shader_reset();
  EXPECT_EQ(shader_current(), 0);
  shader_use(0);
  shader_use(6);
  shader_use(-1);
  EXPECT_EQ(shader_current(), 0);
  EXPECT_EQ(shader_switch_count(), 0);
  shader_use(3);
  shader_use(3);
  EXPECT_EQ(shader_current(), 3);
  EXPECT_EQ(shader_switch_count(), 1);
  // Through slots 2 and 4 and back to the fixed-function slot.
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  shader_set_envmat(identity);
  EXPECT_EQ(shader_current(), 0);
  EXPECT_EQ(shader_switch_count(), 4);
  EXPECT_EQ(shader_slot_at(6), nullptr);
  EXPECT_EQ(shader_slot_at(-1), nullptr);
}
