// Drawing models: the two passes on the fixed-function pipeline (or the
// shader slots in use); the arithmetic they draw from is in model_pose.cpp.
#include <cmath>
#include <cstring>

#include "core/gl_caps.h"
#include "core/memory.h"
#include "core/model.h"
#include "core/render_camera.h"
#include "core/render_stats.h"
#include "core/shaders.h"

static float *env_coords;
static int env_capacity;


static float distance(const float a[3], const float b[3]) {
  double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  return (float)std::sqrt(x * x + y * y + z * z);
}

// Tangents travel as three-component coordinates of unit 1 for the shaders.
static bool send_tangents() {
  return shader_programs_in_use() && gl_caps.texture_units >= 2 && gl_fn.glClientActiveTextureARB &&
         gl_fn.glMultiTexCoord3fvARB;
}

// What one draw sends: a part's own arrays, or a batch of moved copies.
struct vertex_arrays {
  const float *positions, *normals, *tangents, *texcoords;
  const int *triangles;
  int triangle_count;
};

static vertex_arrays part_arrays(const model *p, const float *texcoords) {
  return {p->positions, p->normals, p->tangents, texcoords, p->triangles, p->triangle_count};
}

static void draw_arrays(const vertex_arrays &a) {
  bool tangents = send_tangents();
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, a.positions);
  glEnableClientState(GL_NORMAL_ARRAY);
  glNormalPointer(GL_FLOAT, 0, a.normals);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(2, GL_FLOAT, 0, a.texcoords);
  if (tangents) {
    gl_fn.glClientActiveTextureARB(GL_TEXTURE1_ARB);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(3, GL_FLOAT, 0, a.tangents);
  }
  glDrawElements(GL_TRIANGLES, 3 * a.triangle_count, GL_UNSIGNED_INT, a.triangles);
  if (tangents) {
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    gl_fn.glClientActiveTextureARB(GL_TEXTURE0_ARB);
  }
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

static void draw_immediate(const vertex_arrays &a) {
  bool tangents = send_tangents();
  glBegin(GL_TRIANGLES);
  for (int i = 0; i < 3 * a.triangle_count; i++) {
    int v = a.triangles[i];
    if (tangents)
      gl_fn.glMultiTexCoord3fvARB(GL_TEXTURE1_ARB, a.tangents + 3 * v);
    glTexCoord2fv(a.texcoords + 2 * v);
    glNormal3fv(a.normals + 3 * v);
    glVertex3fv(a.positions + 3 * v);
  }
  glEnd();
}

static void send(const vertex_arrays &a) {
  if (model_immediate_mode)
    draw_immediate(a);
  else
    draw_arrays(a);
}

// texcoords: null for the part's own, else reflection coordinates.
static void draw_part(model *p, const float *texcoords) {
  render_stats.model_vertices += p->vertex_count;
  render_stats.model_polygons += p->triangle_count;
  if (p->triangle_count == 0)
    return;
  while (unsigned list = model_take_released_list())
    glDeleteLists(list, 1);
  bool wants_list = p->headerless || (p->bone_count == 0 && (shader_programs_in_use() || p->material >= 0));
  if (wants_list && !texcoords) {
    if (!p->display_list) {
      // Compiled at the first draw: loading never needs a context.
      p->display_list = glGenLists(1);
      if (p->display_list) {
        glNewList(p->display_list, GL_COMPILE);
        draw_arrays(part_arrays(p, p->texcoords));
        glEndList();
      }
    }
    if (p->display_list) {
      glCallList(p->display_list);
      return;
    }
  }
  send(part_arrays(p, texcoords ? texcoords : p->texcoords));
}

// The ordinary pass's material of a part; 1 when end_material must follow.
static bool begin_material(const model *p) {
  static const float black[4] = {0, 0, 0, 1};
  float colour[4] = {p->r, p->g, p->b, p->a};
  if (p->material >= 0) {
    glMaterialfv(GL_FRONT, GL_SPECULAR, colour);
    float shininess = p->material < 0.125f ? 0.125f : p->material > 128 ? 128 : p->material;
    glMaterialf(GL_FRONT, GL_SHININESS, shininess);
  } else if (p->material == MODEL_MATERIAL_SELF_LIT) {
    // The scene's light comes back exactly as the renderer set it.
    glPushAttrib(GL_LIGHTING_BIT);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
    glLightfv(GL_LIGHT0, GL_AMBIENT, colour);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, black);
    glMaterialfv(GL_FRONT, GL_SPECULAR, black);
    glMaterialf(GL_FRONT, GL_SHININESS, 1);
    return true;
  }
  return false;
}

static void end_material(bool self_lit) {
  if (self_lit)
    glPopAttrib();
}

// The environment pass's colour of a part. Additive: a faded rider's chrome
// fades with it.
static void env_colour(const model *p) {
  float k = p->a * material_alpha;
  glColor4f(k * p->r, k * p->g, k * p->b, 1);
}

// Reflection coordinates of the fixed-function path, in a buffer kept for reuse.
static float *env_coords_of(const model *p, const float eye[3], const float position[3],
                            const float rotation[9]) {
  if (env_capacity < p->vertex_count) {
    env_capacity = p->vertex_count;
    env_coords = (float *)xrealloc(env_coords, sizeof(float) * 2 * env_capacity);
  }
  model_part_env_coords(p, eye, position, rotation, env_coords);
  return env_coords;
}

void model_draw(model *m, const float position[3], const model_bones *bones) {
  if (!m)
    return;
  for (model *p = model_choose_level(m, distance(render_camera.eye, position)); p; p = p->next) {
    if (p->material == MODEL_MATERIAL_ENV)
      break; // the environment pass draws these; files list them last
    bool self_lit = begin_material(p);
    if (bones)
      model_part_skin(p, bones);
    draw_part(p, nullptr);
    end_material(self_lit);
  }
}

void model_draw_rigid(model *m, const float position[3]) { model_draw(m, position, nullptr); }

void model_draw_env(model *m, const float eye[3], const float position[3], const float rotation[9],
                    const model_bones *bones) {
  if (!m)
    return;
  bool shaders = shader_programs_in_use();
  for (model *p = model_choose_level(m, distance(eye, position)); p; p = p->next) {
    if (p->material != MODEL_MATERIAL_ENV)
      continue;
    // Skinned first, so that the reflection follows the shape drawn.
    if (bones)
      model_part_skin(p, bones);
    env_colour(p);
    draw_part(p, shaders ? nullptr : env_coords_of(p, eye, position, rotation));
  }
}

void model_draw_env_rigid(model *m, const float eye[3], const float position[3],
                          const float rotation[9]) {
  model_draw_env(m, eye, position, rotation, nullptr);
}

void model_draw_wireframe(const model *part) {
  for (int t = 0; t < part->triangle_count; t++) {
    glBegin(GL_LINE_LOOP);
    for (int c = 0; c < 3; c++)
      glVertex3fv(part->positions + 3 * part->triangles[3 * t + c]);
    glEnd();
  }
}

// ---- One rigid model at several places ------------------------------------

// Copies of parts moved to their places, drawn as one; kept for reuse.
static struct {
  float *positions, *normals, *tangents, *texcoords;
  int *triangles;
  int vertex_capacity, triangle_capacity;
  int vertex_count, triangle_count;
} batch;

// A batch sends at most this many vertices at once (unless one part alone
// has more), so that its buffers stay small.
static const int BATCH_MAX_VERTICES = 1 << 16;

static void batch_reserve(int vertices, int triangles) {
  if (vertices > batch.vertex_capacity) {
    batch.vertex_capacity = vertices;
    batch.positions = (float *)xrealloc(batch.positions, sizeof(float) * 3 * vertices);
    batch.normals = (float *)xrealloc(batch.normals, sizeof(float) * 3 * vertices);
    batch.tangents = (float *)xrealloc(batch.tangents, sizeof(float) * 3 * vertices);
    batch.texcoords = (float *)xrealloc(batch.texcoords, sizeof(float) * 2 * vertices);
  }
  if (triangles > batch.triangle_capacity) {
    batch.triangle_capacity = triangles;
    batch.triangles = (int *)xrealloc(batch.triangles, sizeof(int) * 3 * triangles);
  }
}

static void batch_flush() {
  if (batch.triangle_count > 0)
    send({batch.positions, batch.normals, batch.tangents, batch.texcoords, batch.triangles,
          batch.triangle_count});
  batch.vertex_count = batch.triangle_count = 0;
}

// out = R v for a row-major R.
static void rotate(const float *R, const float *v, float *out) {
  for (int j = 0; j < 3; j++)
    out[j] = R[3 * j] * v[0] + R[3 * j + 1] * v[1] + R[3 * j + 2] * v[2];
}

// The part at a place, as the place's own transform would draw it.
static void batch_add(const model *p, const model_place *at, const float *texcoords, bool tangents) {
  if (batch.vertex_count > 0 && batch.vertex_count + p->vertex_count > BATCH_MAX_VERTICES)
    batch_flush();
  int base = batch.vertex_count, vc = p->vertex_count, tc = p->triangle_count;
  batch_reserve(base + vc, batch.triangle_count + tc);
  for (int i = 0; i < vc; i++) {
    float *q = batch.positions + 3 * (base + i);
    rotate(at->rotation, p->positions + 3 * i, q);
    for (int k = 0; k < 3; k++)
      q[k] += at->position[k];
    rotate(at->rotation, p->normals + 3 * i, batch.normals + 3 * (base + i));
    if (tangents)
      rotate(at->rotation, p->tangents + 3 * i, batch.tangents + 3 * (base + i));
  }
  memcpy(batch.texcoords + 2 * base, texcoords, sizeof(float) * 2 * vc);
  int *t = batch.triangles + 3 * batch.triangle_count;
  for (int i = 0; i < 3 * tc; i++)
    t[i] = p->triangles[i] + base;
  batch.vertex_count += vc;
  batch.triangle_count += tc;
  render_stats.model_vertices += vc;
  render_stats.model_polygons += tc;
}

static void draw_at(model *m, const float eye[3], int count, const model_place *places,
                    const model_bones *const *bones, bool env) {
  if (!m || count <= 0)
    return;
  static model **chosen;
  static int chosen_capacity;
  if (count > chosen_capacity) {
    chosen_capacity = count;
    chosen = (model **)xrealloc(chosen, sizeof(model *) * count);
  }
  for (int k = 0; k < count; k++)
    chosen[k] = model_choose_level(m, distance(eye, places[k].position));
  bool shaders = shader_programs_in_use(), tangents = send_tangents();
  for (model *level = m; level; level = level->coarser)
    for (model *p = level; p; p = p->next) {
      if (!env && p->material == MODEL_MATERIAL_ENV)
        break; // as in model_draw
      if (env && p->material != MODEL_MATERIAL_ENV)
        continue;
      bool self_lit = false, any = false;
      for (int k = 0; k < count; k++) {
        if (chosen[k] != level)
          continue;
        if (!any) {
          if (env)
            env_colour(p);
          else
            self_lit = begin_material(p);
          any = true;
        }
        const model_place *at = &places[k];
        // Each place's shape is skinned in turn and copied out before the next.
        if (bones)
          model_part_skin(p, bones[k]);
        const float *uv = env && !shaders ? env_coords_of(p, eye, at->position, at->rotation)
                                          : p->texcoords;
        batch_add(p, at, uv, tangents);
      }
      batch_flush();
      end_material(self_lit);
    }
}

void model_draw_at(model *m, int count, const model_place *places, const model_bones *const *bones) {
  draw_at(m, render_camera.eye, count, places, bones, false);
}

void model_draw_env_at(model *m, const float eye[3], int count, const model_place *places,
                       const model_bones *const *bones) {
  draw_at(m, eye, count, places, bones, true);
}
