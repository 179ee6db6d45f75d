/*
 * Composes GLSL source from shared pieces, builds it into the program slots through the ARB shader
 * entry points, and tracks which slot is bound. Initialisation empties the slots, builds 1 to 5 in
 * order, sets the sampler units and ends on fixed function; one failed build empties every slot,
 * so the set is complete or absent. Binding elsewhere goes through shader_use, which skips a slot
 * that is already current, so a program bound behind its back would leave current_slot wrong. The
 * entry points that draw or set uniforms do nothing in GL when shaders are unusable, so callers
 * need no check of their own.
 */
#include "core/shaders.h"

#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/render_stats.h"
#include "platform/log.h"

// A second name for the shared table, not a copy: what is built here is what shader_slot_at and
// shader_programs_in_use see.
static shader_slot (&slots)[SHADER_SLOT_COUNT] = shader_slots;
// Matches what GL has bound, as long as every bind goes through shader_use or delete_all_slots.
static int current_slot;
static int switch_count;
// "envmat" in slots 2 and 4, looked up once per program.
static GLint envmat_location[2] = {-1, -1};

// All lighting follows light 0 of the fixed-function state as one
// directional light, the front material, the light model's ambient colour
// and the fog. Vectors are in eye space. Models give per-vertex tangents as
// texture coordinate set 1.
static const char lit_vertex_text[] = R"(
varying vec3 N;
varying vec3 L;
varying vec3 V;
varying vec4 diffuse;
varying vec4 ambient;
varying vec2 uv;
#ifdef NORMAL_MAP
varying vec3 T;
#endif
void main() {
  N = normalize(gl_NormalMatrix * gl_Normal);
  L = normalize(gl_LightSource[0].position.xyz);
  vec4 p = gl_ModelViewMatrix * gl_Vertex;
  V = p.xyz / p.w;
  diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;
  ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient +
            gl_LightModel.ambient * gl_FrontMaterial.ambient;
  ambient.a = min(ambient.a, 1.0);
  uv = gl_MultiTexCoord0.xy;
#ifdef NORMAL_MAP
  T = normalize(gl_NormalMatrix * gl_MultiTexCoord1.xyz);
#endif
  gl_Position = ftransform();
}
)";

// The surface normal, bent by the normal map in its tangent frame.
static const char normal_text[] = R"(
#ifdef NORMAL_MAP
uniform sampler2D nmap;
varying vec3 T;
#endif
vec3 surface_normal(vec3 normal, vec2 at) {
  vec3 n = normalize(normal);
#ifdef NORMAL_MAP
  vec3 t = normalize(T - n * dot(n, T));
  vec3 b = cross(n, t);
  n = normalize(mat3(t, b, n) * (texture2D(nmap, at).rgb * 2.0 - 1.0));
#endif
  return n;
}
)";

static const char lit_fragment_text[] = R"(
uniform sampler2D tex;
#ifdef SPECULAR_MAP
uniform sampler2D smap;
#endif
varying vec3 N;
varying vec3 L;
varying vec3 V;
varying vec4 diffuse;
varying vec4 ambient;
varying vec2 uv;
// pow(0, e) is undefined in GLSL; no light reflects towards the eye there.
float highlight(float rdl, float e) {
  return rdl > 0.0 ? pow(rdl, e) : 0.0;
}
void main() {
  vec3 n = surface_normal(N, uv);
  float ndl = dot(n, L);
  float rdl = max(dot(reflect(normalize(V), n), L), 0.0);
  if (ndl < 0.0) {
    ndl = 0.0;
    rdl = 0.0;
  }
  vec4 colour = ambient;
  colour.rgb += diffuse.rgb * ndl;
  colour *= texture2D(tex, uv);
#ifdef SPECULAR_MAP
  vec4 s = texture2D(smap, uv);
  float e = s.a * 128.0 + 0.125;
  if (e >= 127.875)
    e = gl_FrontMaterial.shininess;
  colour.rgb += s.rgb * gl_LightSource[0].specular.rgb * highlight(rdl, e);
#else
  colour.rgb += gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb *
                highlight(rdl, gl_FrontMaterial.shininess);
#endif
  float z = gl_FragCoord.z / gl_FragCoord.w;
  float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);
  colour.rgb = gl_Fog.color.rgb + (colour.rgb - gl_Fog.color.rgb) * f;
  gl_FragColor = colour;
}
)";

// Without a normal map neither uv nor T is passed on; the fragment text then supplies a constant
// uv, so that surface_normal can be called the same way in both variants.
static const char env_vertex_text[] = R"(
varying vec3 N;
varying vec3 V;
varying vec4 colour;
#ifdef NORMAL_MAP
varying vec2 uv;
varying vec3 T;
#endif
void main() {
  N = normalize(gl_NormalMatrix * gl_Normal);
  vec4 p = gl_ModelViewMatrix * gl_Vertex;
#ifdef NORMAL_MAP
  V = p.xyz;
  uv = gl_MultiTexCoord0.xy;
  T = normalize(gl_NormalMatrix * gl_MultiTexCoord1.xyz);
#else
  V = p.xyz / p.w;
#endif
  colour = gl_Color;
  gl_Position = ftransform();
}
)";

// An angular map: straight up at the centre, straight down on the circle of
// radius 0.5. Straight up or down has no heading; any one gives the same
// place (or a place on that circle), so no coordinate is ever NaN.
static const char env_fragment_text[] = R"(
uniform sampler2D tex;
uniform mat3 envmat;
varying vec3 N;
varying vec3 V;
varying vec4 colour;
#ifdef NORMAL_MAP
varying vec2 uv;
#else
const vec2 uv = vec2(0.0);
#endif
void main() {
  vec3 n = surface_normal(N, uv);
  vec3 r = normalize(envmat * reflect(V, n));
  float l = length(r.xz);
  vec2 heading = l > 0.0 ? r.xz / l : vec2(1.0, 0.0);
  vec2 st = heading * (acos(clamp(r.y, -1.0, 1.0)) / 6.283185307179586) + 0.5;
  gl_FragColor = texture2D(tex, st) * colour;
}
)";

// What one slot is built from; the name is used in log messages only.
struct program_text {
  const char *name;
  // Whole lines, each ending in a newline, because the shader body follows directly.
  const char *defines;
  const char *vertex, *fragment;
};

// Indexed by slot number, so the rows must stay in the order of the SHADER_ constants. Row 0 is
// blank because fixed function has no program.
static const program_text programs[SHADER_SLOT_COUNT] = {
    {},
    {"lit", "", lit_vertex_text, lit_fragment_text},
    {"env", "", env_vertex_text, env_fragment_text},
    {"norm_lit", "#define NORMAL_MAP\n", lit_vertex_text, lit_fragment_text},
    {"norm_env", "#define NORMAL_MAP\n", env_vertex_text, env_fragment_text},
    {"norm_spec_lit", "#define NORMAL_MAP\n#define SPECULAR_MAP\n", lit_vertex_text,
     lit_fragment_text},
};

// Both flags set and every entry point this file calls present: a driver
// that claims shaders without them is treated as one without shaders.
static bool shaders_usable() {
  return gl_caps.has_vertex_shader && gl_caps.has_fragment_shader &&
         gl_fn.glCreateShaderObjectARB && gl_fn.glShaderSourceARB && gl_fn.glCompileShaderARB &&
         gl_fn.glCreateProgramObjectARB && gl_fn.glAttachObjectARB && gl_fn.glLinkProgramARB &&
         gl_fn.glUseProgramObjectARB && gl_fn.glDeleteObjectARB && gl_fn.glDetachObjectARB &&
         gl_fn.glGetObjectParameterivARB && gl_fn.glGetInfoLogARB &&
         gl_fn.glGetUniformLocationARB && gl_fn.glUniform1iARB && gl_fn.glUniformMatrix3fvARB;
}

// GL keeps a deleted shader alive while it is attached to a program, so both are detached first.
// The program is created only after both shaders exist and they are attached at once, so a slot
// that failed earlier has nothing to detach. Zeroing the record lets a second call pass
// harmlessly.
static void delete_slot(shader_slot &s) {
  if (s.program && s.vertex_shader && s.fragment_shader) {
    gl_fn.glDetachObjectARB(s.program, s.vertex_shader);
    gl_fn.glDetachObjectARB(s.program, s.fragment_shader);
  }
  if (s.vertex_shader)
    gl_fn.glDeleteObjectARB(s.vertex_shader);
  if (s.fragment_shader)
    gl_fn.glDeleteObjectARB(s.fragment_shader);
  if (s.program)
    gl_fn.glDeleteObjectARB(s.program);
  s = {};
}

static void delete_all_slots() {
  if (!shaders_usable())
    return;
  // A program being deleted may be the one bound; draw fixed function.
  if (current_slot != SHADER_FIXED)
    gl_fn.glUseProgramObjectARB(0);
  // Set directly rather than through shader_use, so this unbinding does not count as a switch.
  current_slot = SHADER_FIXED;
  for (shader_slot &s : slots)
    delete_slot(s);
  // Uniform locations belong to a linked program and mean nothing once it is gone.
  envmat_location[0] = envmat_location[1] = -1;
}

// Writes a non-empty info log as "<what> for <name>:\n<log>\n".
static void log_info(GLhandleARB object, const char *what, const char *name) {
  GLint length = 0;
  gl_fn.glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
  // The reported length includes the terminating zero, so 1 is an empty log.
  if (length <= 1)
    return;
  if (length > 65536)
    length = 65536;
  char *text = (char *)xmalloc((size_t)length);
  GLsizei written = 0;
  gl_fn.glGetInfoLogARB(object, length, &written, text);
  // written excludes the terminator. A count outside 1 to length - 1 is not used as an index; the
  // last byte of the buffer is zeroed instead, so the text ends inside it either way.
  text[written > 0 && written < length ? written : length - 1] = 0;
  if (text[0])
    ravn_log("%s for %s:\n%s\n", what, name, text);
  free(text);
}

static bool compile(GLhandleARB shader, const char *what, const char *name) {
  gl_fn.glCompileShaderARB(shader);
  // Logged before the status is looked at, so warnings from a successful compile are written too.
  log_info(shader, what, name);
  GLint ok = 0;
  gl_fn.glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &ok);
  return ok != 0;
}

// Leaves the new program unbound; the caller selects it with shader_use. A failure at any stage
// clears the other slots as well, which is why testing the "lit" slot alone can tell whether the
// programs are there.
int shader_build_program(int slot, const char *vertex_text, const char *fragment_text,
                         const char *name) {
  if (slot <= SHADER_FIXED || slot >= SHADER_SLOT_COUNT || !shaders_usable())
    return 0;
  shader_slot &s = slots[slot];
  if (s.program || s.vertex_shader || s.fragment_shader) {
    // Rebuilding a slot: it stops being what is drawn with.
    if (slot == current_slot)
      shader_use(SHADER_FIXED);
    // Only after the switch to fixed function above, so that the program being deleted is not the
    // bound one. The cached envmat location goes with it, since the new program may place the
    // uniform elsewhere.
    delete_slot(s);
    if (slot == SHADER_ENV || slot == SHADER_NORM_ENV)
      envmat_location[slot == SHADER_ENV ? 0 : 1] = -1;
  }
  s.vertex_shader = gl_fn.glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
  s.fragment_shader = gl_fn.glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
  if (!s.vertex_shader || !s.fragment_shader) {
    ravn_log("Couldn't create the shaders of %s\n", name);
    delete_all_slots();
    return 0;
  }
  // GL copies the text during this call, so the caller may free it once the build returns. The
  // null length array means the text is zero-terminated.
  gl_fn.glShaderSourceARB(s.vertex_shader, 1, &vertex_text, nullptr);
  gl_fn.glShaderSourceARB(s.fragment_shader, 1, &fragment_text, nullptr);
  if (!compile(s.vertex_shader, "vertex shader status", name) ||
      !compile(s.fragment_shader, "fragment shader status", name)) {
    delete_all_slots();
    return 0;
  }
  s.program = gl_fn.glCreateProgramObjectARB();
  if (!s.program) {
    ravn_log("Couldn't create the program %s\n", name);
    delete_all_slots();
    return 0;
  }
  gl_fn.glAttachObjectARB(s.program, s.vertex_shader);
  gl_fn.glAttachObjectARB(s.program, s.fragment_shader);
  gl_fn.glLinkProgramARB(s.program);
  log_info(s.program, "link status", name);
  GLint linked = 0;
  gl_fn.glGetObjectParameterivARB(s.program, GL_OBJECT_LINK_STATUS_ARB, &linked);
  if (!linked) {
    delete_all_slots();
    return 0;
  }
  return 1;
}

// "#define" lines, the normal code and the body as one text (free it).
static char *compose(const char *defines, const char *shared, const char *body) {
  size_t a = strlen(defines), b = strlen(shared), c = strlen(body);
  char *text = (char *)xmalloc(a + b + c + 1);
  memcpy(text, defines, a);
  memcpy(text + a, shared, b);
  // The extra byte brings the terminator along with the body.
  memcpy(text + a + b, body, c + 1);
  return text;
}

// Makes the slot current first because glUniform1iARB writes to the bound program. The value stays
// with that program until it is linked again, so setting it once after the build is enough.
static void set_sampler(int slot, const char *uniform, int unit) {
  shader_use(slot);
  if (!slots[slot].program)
    return;
  GLint location = gl_fn.glGetUniformLocationARB(slots[slot].program, uniform);
  if (location != -1)
    gl_fn.glUniform1iARB(location, unit);
}

int shader_init_programs() {
  // Lack of support is an ordinary case and returns silently; only a driver that claims shaders
  // but lacks entry points is logged.
  if (!gl_caps.has_vertex_shader || !gl_caps.has_fragment_shader)
    return 0;
  if (!shaders_usable()) {
    ravn_log("Shader entry points missing\n");
    return 0;
  }
  delete_all_slots();
  for (int slot = SHADER_LIT; slot < SHADER_SLOT_COUNT; slot++) {
    const program_text &p = programs[slot];
    // The vertex text gets no normal code: it never calls surface_normal, and it declares the
    // varying T itself.
    char *vertex = compose(p.defines, "", p.vertex);
    char *fragment = compose(p.defines, normal_text, p.fragment);
    int built = shader_build_program(slot, vertex, fragment, p.name);
    free(vertex);
    free(fragment);
    if (!built)
      return 0;
  }
  // Texture units are 0 for "tex", 1 for "nmap" and 2 for "smap". "tex" is not set because
  // samplers start at 0 after linking. Code that binds the maps must use the same units.
  set_sampler(SHADER_NORM_LIT, "nmap", 1);
  set_sampler(SHADER_NORM_ENV, "nmap", 1);
  set_sampler(SHADER_NORM_SPEC_LIT, "nmap", 1);
  set_sampler(SHADER_NORM_SPEC_LIT, "smap", 2);
  shader_use(SHADER_FIXED);
  return 1;
}

void shader_use(int slot) {
  if (slot < 0 || slot >= SHADER_SLOT_COUNT || slot == current_slot)
    return;
  // The slot is recorded and counted even when it is empty or shaders are unusable. An empty slot
  // has program 0, which GL takes as fixed function.
  current_slot = slot;
  switch_count++;
  render_stats.shader_changes++;
  if (shaders_usable())
    gl_fn.glUseProgramObjectARB(slots[slot].program);
}

void shader_set_envmat(const float m[9]) {
  // GL reads the matrix by columns.
  float columns[9];
  // Element m[1], row 0 column 1, goes to columns[3], the start of the second column. The
  // transpose flag below is therefore GL_FALSE.
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      columns[3 * j + i] = m[3 * i + j];
  const int env_slots[2] = {SHADER_ENV, SHADER_NORM_ENV};
  // Each program holds its own copy of the uniform, so both get the matrix. Starting from slot 0
  // this counts three switches: to 2, to 4 and back to 0.
  for (int k = 0; k < 2; k++) {
    int slot = env_slots[k];
    shader_use(slot);
    GLhandleARB program = slots[slot].program;
    if (!program || !shaders_usable())
      continue;
    // Looked up on the first use after a build; later calls reuse the location.
    if (envmat_location[k] == -1)
      envmat_location[k] = gl_fn.glGetUniformLocationARB(program, "envmat");
    if (envmat_location[k] != -1)
      gl_fn.glUniformMatrix3fvARB(envmat_location[k], 1, GL_FALSE, columns);
  }
  shader_use(SHADER_FIXED);
}

int shader_current() { return current_slot; }

int shader_switch_count() { return switch_count; }

void shader_reset() {
  for (shader_slot &s : slots)
    s = {};
  current_slot = SHADER_FIXED;
  switch_count = 0;
  envmat_location[0] = envmat_location[1] = -1;
}
