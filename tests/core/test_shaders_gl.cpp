// Capabilities and shader programs on a real context (Mesa under Xvfb in the
// test command). Each program draws a quad that fills the window; the centre
// pixel is compared with the program's lighting maths worked out here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "core/gl_caps.h"
#include "core/shaders.h"
#include "core/texture.h"
#include "platform/log.h"
#include "gl_fixture.h"
#include "test_support.h"

namespace {

const int width = 320, height = 240;

struct vec3 {
  double x, y, z;
};
vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3 operator-(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3 operator*(vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vec3 cross(vec3 a, vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
vec3 normalize(vec3 a) { return a * (1 / std::sqrt(dot(a, a))); }
// i points towards the surface and n must have length 1, otherwise the result is not a mirror
// image.
vec3 reflect(vec3 i, vec3 n) { return i - n * (2 * dot(n, i)); }
vec3 byte_colour(const unsigned char *c) { return {c[0] / 255.0, c[1] / 255.0, c[2] / 255.0}; }

struct GlShaders : ::testing::Test {
  temp_folder dir;
  gl_test_window gl;
  // The log starts before the context opens, because opening writes the line with the number of
  // texture units that a test looks for. If the window cannot be opened, the fatal assertion keeps
  // the test body from running.
  void SetUp() override {
    ravn_log_start((dir / "log.txt").c_str());
    ASSERT_TRUE(gl.open(width, height));
  }
  void TearDown() override { gl.close(); }
  std::string log_text() { return read_file(dir / "log.txt"); }
};

// Leaves the new texture bound to whichever unit is active. The caller deletes it.
GLuint make_texture(int w, int h, const unsigned char *rgba) {
  GLuint id = texture_name_new(); // never one the manager gave
  glBindTexture(GL_TEXTURE_2D, id);
  // The default minifying filter needs mipmaps. With only level 0 uploaded the texture would be
  // incomplete and could not be sampled, and nearest filtering also returns a texel's exact colour
  // without blending in its neighbours.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return id;
}

TEST_F(GlShaders, CapabilitiesOfTheContext) {
  const char *version = (const char *)glGetString(GL_VERSION);
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(gl_caps.version, version);
  EXPECT_STREQ(gl_caps.vendor, (const char *)glGetString(GL_VENDOR));
  EXPECT_STREQ(gl_caps.renderer, (const char *)glGetString(GL_RENDERER));
  int major = 0, minor = 0;
  ASSERT_EQ(sscanf(version, "%d.%d", &major, &minor), 2);
  EXPECT_EQ(gl_caps.version_major, major);
  EXPECT_EQ(gl_caps.version_minor, minor);
  // A compatibility context of Mesa offers all of them.
  EXPECT_EQ(gl_caps.has_generate_mipmap, 1);
  EXPECT_EQ(gl_caps.has_framebuffer_object, 1);
  EXPECT_EQ(gl_caps.has_multitexture, 1);
  EXPECT_EQ(gl_caps.has_fragment_shader, 1);
  EXPECT_EQ(gl_caps.has_vertex_shader, 1);
  GLint units = 0;
  glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
  // The programs sample from units 0, 1 and 2.
  EXPECT_GE(units, 3);
  EXPECT_EQ(gl_caps.texture_units, units);
  EXPECT_NE(log_text().find("] " + std::to_string(units) + " texture units\n"), std::string::npos);
// GL_ENTRY_POINTS applies this macro to each entry of its list. The semicolon belongs to the
// macro, and #name puts the function that was not found into the message.
#define EXPECT_FETCHED(type, name) EXPECT_NE((void *)gl_fn.name, nullptr) << #name;
  GL_ENTRY_POINTS(EXPECT_FETCHED)
#undef EXPECT_FETCHED
}

TEST_F(GlShaders, AllProgramsBuildWithTheirSamplerUnits) {
  ASSERT_EQ(shader_init_programs(), 1);
  EXPECT_EQ(shader_current(), SHADER_FIXED);
  const shader_slot *fixed = shader_slot_at(0);
  EXPECT_EQ(fixed->program + fixed->vertex_shader + fixed->fragment_shader, 0u);
  // Starts at 1 because slot 0 is the fixed-function pipeline and owns no program or shader.
  for (int slot = 1; slot < SHADER_SLOT_COUNT; slot++) {
    const shader_slot *s = shader_slot_at(slot);
    EXPECT_NE(s->program, 0u) << slot;
    EXPECT_NE(s->vertex_shader, 0u) << slot;
    EXPECT_NE(s->fragment_shader, 0u) << slot;
  }
  struct Sampler {
    int slot;
    const char *name;
    GLint unit;
  } samplers[] = {{3, "nmap", 1}, {4, "nmap", 1}, {5, "nmap", 1}, {5, "smap", 2},
                  {1, "tex", 0},  {4, "tex", 0}};
  for (const Sampler &s : samplers) {
    GLhandleARB program = shader_slot_at(s.slot)->program;
    GLint location = gl_fn.glGetUniformLocationARB(program, s.name);
    // GL gives -1 for a uniform that is not active in the linked program, for example one the
    // shader never uses.
    ASSERT_NE(location, -1) << s.slot << s.name;
    // Starts at -1, as a query that stores nothing would otherwise pass for the samplers on unit
    // 0.
    GLint unit = -1;
    gl_fn.glGetUniformivARB(program, location, &unit);
    EXPECT_EQ(unit, s.unit) << s.slot << s.name;
  }
  // Sampler units are set on the bound program, so building has to unbind it again afterwards.
  EXPECT_EQ(gl_fn.glGetHandleARB(GL_PROGRAM_OBJECT_ARB), 0u);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// One quad's state: the fixed-function light, material and fog that the
// programs read, and the textures on units 0 to 2.
struct Scene {
  int slot;
  vec3 light;            // direction of light 0
  float fog_density;
  unsigned char tex[4];  // unit 0 (lit programs)
  unsigned char nmap[4]; // unit 1
  unsigned char smap[4]; // unit 2
  vec3 tangent;          // texture coordinate set 1
};

// These constants feed both the GL state in set_fixed_function_state and the sums in expected_lit,
// so a changed value moves both sides of the comparison together.
const float material_ambient[4] = {0.2f, 0.25f, 0.2f, 1};
const float material_diffuse[4] = {0.6f, 0.5f, 0.4f, 1};
const float material_specular[4] = {0.5f, 0.4f, 0.3f, 1};
const float shininess = 8;
const float light_ambient[4] = {0.3f, 0.3f, 0.4f, 1};
const float light_diffuse[4] = {0.9f, 0.8f, 0.9f, 1};
const float light_specular[4] = {0.6f, 0.7f, 0.6f, 1};
const float model_ambient[4] = {0.1f, 0.15f, 0.1f, 1};
const float fog_colour[4] = {0.2f, 0.3f, 0.9f, 1};
const float vertex_colour[4] = {1, 0.5f, 0.75f, 1};
// The environment map: 8 x 8 texels, each its own colour.
const int env_size = 8;
// Red tells the column and green the row: texel (3, 5) is 112, 176, 200. With 8 columns the
// largest value is 240, which still fits a byte.
unsigned char env_texel(int i, int j, int channel) {
  return channel == 0 ? i * 32 + 16 : channel == 1 ? j * 32 + 16 : 200;
}
// Turns eye-space reflections a quarter of the way from back to right.
const float envmat[9] = {0.8f, 0, 0.6f, 0, 1, 0, -0.6f, 0, 0.8f};

// The quad lies at eye depth 2 between planes 1 and 3: its window depth is
// 0.5 and its clip w 1, so the fog distance is 0.5.
const double fog_distance = 0.5;

// With an even size no pixel centre lies on the axis. Pixel 160 of 320 has its centre at 160.5,
// which gives x = 0.003125, and y is about 0.0042 in the same way.
vec3 centre_position() {
  return {(width / 2 + 0.5) / width * 2 - 1, (height / 2 + 0.5) / height * 2 - 1, -2};
}

// Gives the quad's own normal for programs without a normal map. For the others it builds a
// tangent frame: the part of the tangent along n is removed, then the cross product supplies the
// third axis. The test's tangent (1, 0, 0.5) thus becomes the x axis, and b the y axis.
vec3 mapped_normal(const Scene &s) {
  vec3 n = {0, 0, 1};
  if (s.slot != SHADER_NORM_LIT && s.slot != SHADER_NORM_ENV && s.slot != SHADER_NORM_SPEC_LIT)
    return n;
  vec3 t_in = normalize(s.tangent);
  vec3 t = normalize(t_in - n * dot(n, t_in));
  vec3 b = cross(n, t);
  // Bytes 0 to 255 become -1 to 1. The map colour 60, 150, 230 is about (-0.53, 0.18, 0.80), and
  // 128, 128, 255 is almost the plain normal, as 128 gives 0.004.
  vec3 m = byte_colour(s.nmap) * 2 - vec3{1, 1, 1};
  return normalize(t * m.x + b * m.y + n * m.z);
}

// Follows the order of the lit programs: ambient and diffuse light are multiplied by the texture,
// the highlight is added without it, fog is blended in, and the result is clamped last. Clamping
// before the fog would change bright colours.
vec3 expected_lit(const Scene &s) {
  vec3 n = mapped_normal(s);
  vec3 l = normalize(s.light);
  double ndl = dot(n, l);
  // The eye is at the origin, so the normalized position is the view direction. Its reflection is
  // compared with the light to get the highlight.
  double rdl = std::max(dot(reflect(normalize(centre_position()), n), l), 0.0);
  // A light behind the surface gives neither diffuse light nor a highlight, even if the reflected
  // ray happens to point towards it.
  if (ndl < 0)
    ndl = rdl = 0;
  vec3 tex = byte_colour(s.tex), c;
  const float *ma = material_ambient, *md = material_diffuse;
  // Lets the loop below write x, y and z by index; all three are set before c is returned.
  double *out[3] = {&c.x, &c.y, &c.z};
  double t[3] = {tex.x, tex.y, tex.z};
  vec3 smap = byte_colour(s.smap);
  double sm[3] = {smap.x, smap.y, smap.z};
  // Alpha 0 gives the exponent 0.125 and alpha 254 about 127.62. Alpha 255 gives 128.125, the one
  // byte value that reaches the limit below and so selects the material's shininess.
  double e = s.smap[3] / 255.0 * 128 + 0.125;
  if (e >= 127.875)
    e = shininess;
  // Density 0 gives a factor of 1 and leaves the colour alone. Density 0.8 gives exp(-0.4), about
  // 0.67, so a third of the result is fog colour.
  double f = std::exp(-s.fog_density * fog_distance);
  for (int k = 0; k < 3; k++) {
    double v = ma[k] * light_ambient[k] + model_ambient[k] * ma[k];
    v += md[k] * light_diffuse[k] * ndl;
    v *= t[k];
    if (s.slot == SHADER_NORM_SPEC_LIT)
      v += sm[k] * light_specular[k] * (rdl > 0 ? std::pow(rdl, e) : 0);
    else
      v += material_specular[k] * light_specular[k] * (rdl > 0 ? std::pow(rdl, shininess) : 0);
    v = fog_colour[k] + (v - fog_colour[k]) * f;
    *out[k] = std::min(std::max(v, 0.0), 1.0);
  }
  return c;
}

// Reflects the view ray, turns it by envmat and looks up the texel it lands on. The position need
// not be normalized first, as the turned vector is. Fog and light are left out, so the scene with
// SHADER_ENV and fog 0.8 also checks that this program ignores them.
vec3 expected_env(const Scene &s) {
  vec3 n = mapped_normal(s);
  vec3 r = reflect(centre_position(), n);
  r = normalize({envmat[0] * r.x + envmat[1] * r.y + envmat[2] * r.z,
                 envmat[3] * r.x + envmat[4] * r.y + envmat[5] * r.z,
                 envmat[6] * r.x + envmat[7] * r.y + envmat[8] * r.z});
  // The map is a disc around (0.5, 0.5): a ray straight up would be its centre, a level ray lies
  // 0.25 away. A ray exactly along y has l = 0 and no direction on the disc, so scenes must avoid
  // it.
  double l = std::sqrt(r.x * r.x + r.z * r.z);
  double st[2] = {r.x / l * std::acos(r.y) / (2 * M_PI) + 0.5,
                  r.z / l * std::acos(r.y) / (2 * M_PI) + 0.5};
  int texel[2];
  // For the plain normal the turned ray is about (0.60, 0.00, 0.80), which gives 5.20 and 5.60 and
  // so texel (5, 5). Without the turn the first value would be about 4.00, on the edge between two
  // texels.
  for (int k = 0; k < 2; k++) {
    double x = st[k] * env_size;
    // Well inside a texel, so that the comparison is about the maths.
    EXPECT_GT(x - std::floor(x), 0.1);
    EXPECT_LT(x - std::floor(x), 0.9);
    texel[k] = (int)x;
  }
  return {env_texel(texel[0], texel[1], 0) / 255.0 * vertex_colour[0],
          env_texel(texel[0], texel[1], 1) / 255.0 * vertex_colour[1],
          env_texel(texel[0], texel[1], 2) / 255.0 * vertex_colour[2]};
}

void set_fixed_function_state(const Scene &s) {
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-1, 1, -1, 1, 1, 3);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // The last component 0 makes this a direction and not a place. GL transforms it by the modelview
  // matrix current at the call, so the identity has to be loaded before it to keep the light in
  // eye space.
  const float position[4] = {(float)s.light.x, (float)s.light.y, (float)s.light.z, 0};
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glLightfv(GL_LIGHT0, GL_AMBIENT, light_ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, light_diffuse);
  glLightfv(GL_LIGHT0, GL_SPECULAR, light_specular);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, model_ambient);
  glMaterialfv(GL_FRONT, GL_AMBIENT, material_ambient);
  glMaterialfv(GL_FRONT, GL_DIFFUSE, material_diffuse);
  glMaterialfv(GL_FRONT, GL_SPECULAR, material_specular);
  glMaterialf(GL_FRONT, GL_SHININESS, shininess);
  glFogf(GL_FOG_DENSITY, s.fog_density);
  glFogfv(GL_FOG_COLOR, fog_colour);
}

void draw_quad(const Scene &s) {
  glColor4fv(vertex_colour);
  glBegin(GL_QUADS);
  // Normal and texture coordinates are set once before the first vertex and hold for all four
  // corners, so just the position varies across the quad.
  glNormal3f(0, 0, 1);
  gl_fn.glMultiTexCoord2fARB(GL_TEXTURE0_ARB, 0.5f, 0.5f);
  // The tangent travels as the coordinates of unit 1.
  gl_fn.glMultiTexCoord3fARB(GL_TEXTURE1_ARB, (float)s.tangent.x, (float)s.tangent.y,
                             (float)s.tangent.z);
  glVertex3f(-1, -1, -2);
  glVertex3f(1, -1, -2);
  glVertex3f(1, 1, -2);
  glVertex3f(-1, 1, -2);
  glEnd();
}

// For each scene the expected colour is worked out first, then state, textures and program are set
// up, the quad is drawn and the centre pixel read back.
TEST_F(GlShaders, EachProgramDrawsTheColourOfItsMaths) {
  ASSERT_EQ(shader_init_programs(), 1);
  shader_set_envmat(envmat);
  // Rows follow each other in steps of 8 texels, so texel (i, j) starts at byte (j * 8 + i) * 4.
  // This matches the column and row order that expected_env uses.
  unsigned char env[env_size * env_size * 4];
  for (int j = 0; j < env_size; j++)
    for (int i = 0; i < env_size; i++)
      for (int k = 0; k < 4; k++)
        env[(j * env_size + i) * 4 + k] = k == 3 ? 255 : env_texel(i, j, k);

  const vec3 front = {0.3, 0.4, 1}, behind = {0.3, 0.4, -1};
  // The tangent leans out of the surface; only its part along it counts.
  const vec3 tangent = {1, 0, 0.5};
  const Scene scenes[] = {
      {SHADER_LIT, front, 0, {204, 153, 102, 255}, {}, {}, tangent},
      {SHADER_LIT, front, 0.8f, {204, 153, 102, 102}, {}, {}, tangent},
      {SHADER_LIT, behind, 0, {204, 153, 102, 255}, {}, {}, tangent},
      {SHADER_NORM_LIT, front, 0, {230, 200, 180, 255}, {128, 128, 255, 255}, {}, tangent},
      {SHADER_NORM_LIT, front, 0.5f, {230, 200, 180, 255}, {60, 150, 230, 255}, {}, tangent},
      // A specular alpha of 0 is a broad highlight; 255 takes the material's.
      {SHADER_NORM_SPEC_LIT, front, 0, {150, 160, 170, 255}, {128, 128, 255, 255},
       {128, 100, 200, 0}, tangent},
      {SHADER_NORM_SPEC_LIT, front, 0, {150, 160, 170, 255}, {128, 128, 255, 255},
       {128, 100, 200, 255}, tangent},
      {SHADER_NORM_SPEC_LIT, front, 0.3f, {150, 160, 170, 102}, {60, 150, 230, 255},
       {128, 100, 200, 0}, tangent},
      {SHADER_ENV, front, 0.8f, {}, {}, {}, tangent},
      {SHADER_NORM_ENV, front, 0, {}, {128, 128, 255, 255}, {}, tangent},
      {SHADER_NORM_ENV, front, 0, {}, {60, 150, 230, 255}, {}, tangent},
  };
  for (const Scene &s : scenes) {
    SCOPED_TRACE("slot " + std::to_string(s.slot) + " fog " + std::to_string(s.fog_density) +
                 " nmap " + std::to_string(s.nmap[0]) + " smap alpha " +
                 std::to_string(s.smap[3]) + (s.light.z < 0 ? " light behind" : ""));
    bool env_program = s.slot == SHADER_ENV || s.slot == SHADER_NORM_ENV;
    vec3 want = env_program ? expected_env(s) : expected_lit(s);
    set_fixed_function_state(s);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GLuint textures[3] = {
        env_program ? make_texture(env_size, env_size, env) : make_texture(1, 1, s.tex),
        make_texture(1, 1, s.nmap), make_texture(1, 1, s.smap)};
    // Counts down so that unit 0 is active when the loop ends. The next scene's make_texture calls
    // then bind to unit 0, and all three units are set again here.
    for (int unit = 2; unit >= 0; unit--) {
      gl_fn.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
      glBindTexture(GL_TEXTURE_2D, textures[unit]);
    }
    shader_use(s.slot);
    draw_quad(s);
    shader_use(SHADER_FIXED);
    gl.read_back();
    const unsigned char *pixel = gl.at(width / 2, height / 2);
    glDeleteTextures(3, textures);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    // Allows 3 steps of 255 for the precision of the driver's maths and the rounding to bytes.
    EXPECT_NEAR(pixel[0], want.x * 255, 3);
    EXPECT_NEAR(pixel[1], want.y * 255, 3);
    EXPECT_NEAR(pixel[2], want.z * 255, 3);
    // The ambient alpha (at most 1) times the texture's.
    if (!env_program) {
      EXPECT_NEAR(pixel[3], s.tex[3], 1);
    }
  }
}

TEST_F(GlShaders, ACompileErrorIsLoggedAndEmptiesEverySlot) {
  ASSERT_EQ(shader_init_programs(), 1);
  // A program is bound on purpose, so that the failed build has to unbind it as well as empty its
  // slot.
  shader_use(SHADER_NORM_LIT);
  const char *vertex = "void main() { gl_Position = ftransform(); }";
  const char *broken = "void main() { gl_FragColor = no_such_colour; }";
  EXPECT_EQ(shader_build_program(SHADER_NORM_ENV, vertex, broken, "norm_env"), 0);
  for (int slot = 0; slot < SHADER_SLOT_COUNT; slot++) {
    const shader_slot *s = shader_slot_at(slot);
    EXPECT_EQ(s->program + s->vertex_shader + s->fragment_shader, 0u) << slot;
  }
  // What was bound is gone: drawing is back on the fixed-function pipeline.
  EXPECT_EQ(shader_current(), SHADER_FIXED);
  EXPECT_EQ(gl_fn.glGetHandleARB(GL_PROGRAM_OBJECT_ARB), 0u);
  std::string log = log_text();
  size_t at = log.find("] fragment shader status for norm_env:\n");
  // Fatal, because the next search starts at this position: the compiler's message must follow the
  // heading.
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find("no_such_colour", at), std::string::npos);
  // The vertex stage is valid and a status is written only for the stage that failed.
  EXPECT_EQ(log.find("vertex shader status for norm_env"), std::string::npos);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

  // A link failure: a fragment stage reading what no vertex stage writes.
  const char *reads = "varying vec4 missing; void main() { gl_FragColor = missing; }";
  const char *writes_nothing = "void main() { gl_Position = ftransform(); }";
  // Both stages compile on their own, so the failure comes from linking and is logged under its
  // own heading.
  EXPECT_EQ(shader_build_program(SHADER_LIT, writes_nothing, reads, "lit"), 0);
  EXPECT_EQ(shader_slot_at(SHADER_LIT)->program, 0u);
  EXPECT_NE(log_text().find("] link status for lit:\n"), std::string::npos);
}

TEST_F(GlShaders, ShadersSwitchedOffBuildNothingAndBindNoProgram) {
  // Clears the flags by hand, as the context itself supports shaders. shader_use must then accept
  // each slot, although none has a program.
  gl_caps.has_vertex_shader = 0;
  gl_caps.has_fragment_shader = 0;
  EXPECT_EQ(shader_init_programs(), 0);
  for (int slot = 0; slot < SHADER_SLOT_COUNT; slot++) {
    shader_use(slot);
    EXPECT_EQ(shader_slot_at(slot)->program, 0u);
    EXPECT_EQ(gl_fn.glGetHandleARB(GL_PROGRAM_OBJECT_ARB), 0u);
  }
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

} // namespace
