// Drawing models: level choice, skinning, reflection coordinates and the two
// passes on the fixed-function pipeline (or the shader slots in use).
#include <cmath>
#include <cstring>

#include "core/gl_caps.h"
#include "core/memory.h"
#include "core/model.h"
#include "core/render_camera.h"
#include "core/render_stats.h"
#include "core/shaders.h"

float model_lod_scale = 1, model_lod_bias = 0;
int model_immediate_mode = 0;
int reflections_on = 1;
float material_alpha = 1;

static float *env_coords;
static int env_capacity;

static const float normal_fallback[3] = {0, 1, 0};
static const float tangent_fallback[3] = {1, 0, 0};
static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

static float distance(const float a[3], const float b[3]) {
  double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  return (float)std::sqrt(x * x + y * y + z * z);
}

model *model_choose_level(model *m, float d) {
  model *chosen = m;
  for (model *level = m->coarser; level; level = level->coarser) {
    float D = level->lod_distance - model_lod_bias;
    if (D <= 0 || model_lod_scale * d >= D)
      chosen = level;
  }
  return chosen;
}

// out = R^T v for a row-major R.
static void transpose_times(const float *R, const float *v, double out[3]) {
  for (int j = 0; j < 3; j++)
    out[j] = (double)R[j] * v[0] + (double)R[3 + j] * v[1] + (double)R[6 + j] * v[2];
}

int model_part_skin(model *part, const model_bones *bones) {
  int n = part->bone_count;
  if (!bones || n == 0 || bones->count != n || !bones->pivots || !bones->positions ||
      !bones->rotations)
    return 0;
  int vc = part->vertex_count;
  for (int i = 0; i < vc; i++) {
    const float *bind_p = part->positions + 3 * (vc + i);
    const float *bind_n = part->normals + 3 * (vc + i);
    const float *bind_t = part->tangents + 3 * (vc + i);
    double p[3] = {0, 0, 0}, nrm[3] = {0, 0, 0}, tan[3] = {0, 0, 0};
    for (int b = 0; b < n; b++) {
      double w = part->weights[i * n + b];
      if (!(w > 0))
        continue;
      const float *R = bones->rotations + 9 * b;
      const float *pivot = bones->pivots + 3 * b, *at = bones->positions + 3 * b;
      float d[3] = {bind_p[0] - pivot[0], bind_p[1] - pivot[1], bind_p[2] - pivot[2]};
      double q[3];
      transpose_times(R, d, q);
      for (int k = 0; k < 3; k++)
        p[k] += w * (q[k] + at[k]);
      transpose_times(R, bind_n, q);
      for (int k = 0; k < 3; k++)
        nrm[k] += w * q[k];
      transpose_times(R, bind_t, q);
      for (int k = 0; k < 3; k++)
        tan[k] += w * q[k];
    }
    for (int k = 0; k < 3; k++) {
      part->positions[3 * i + k] = (float)p[k];
      part->normals[3 * i + k] = (float)nrm[k];
      part->tangents[3 * i + k] = (float)tan[k];
    }
    model_normalise(part->normals + 3 * i, normal_fallback);
    model_normalise(part->tangents + 3 * i, tangent_fallback);
  }
  return 1;
}

void model_part_env_coords(const model *part, const float eye[3], const float position[3],
                           const float rotation[9], float *out) {
  const float *R = rotation ? rotation : identity;
  float view[3] = {position[0] - eye[0], position[1] - eye[1], position[2] - eye[2]};
  double q[3];
  transpose_times(R, view, q);
  for (int i = 0; i < part->vertex_count; i++) {
    const float *v = part->positions + 3 * i, *n = part->normals + 3 * i;
    double p[3] = {v[0] + q[0], v[1] + q[1], v[2] + q[2]};
    double pn = p[0] * n[0] + p[1] * n[1] + p[2] * n[2];
    double r[3] = {p[0] - 2 * pn * n[0], p[1] - 2 * pn * n[1], p[2] - 2 * pn * n[2]};
    float w[3];
    for (int j = 0; j < 3; j++)
      w[j] = (float)(R[3 * j] * r[0] + R[3 * j + 1] * r[1] + R[3 * j + 2] * r[2]);
    model_normalise(w, normal_fallback);
    double horizontal = std::sqrt((double)w[0] * w[0] + (double)w[2] * w[2]);
    float *uv = out + 2 * i;
    if (horizontal < 1e-9) {
      // Straight up is the centre; straight down any point of the outer circle.
      uv[0] = 0.5f;
      uv[1] = w[1] > 0 ? 0.5f : 1.0f;
      continue;
    }
    double y = w[1] < -1 ? -1 : w[1] > 1 ? 1 : w[1];
    double k = std::acos(y) / (2 * M_PI) / horizontal;
    uv[0] = (float)(0.5 + w[0] * k);
    uv[1] = (float)(0.5 + w[2] * k);
  }
}

// Tangents travel as three-component coordinates of unit 1 for the shaders.
static bool send_tangents() {
  return shader_programs_in_use() && gl_caps.texture_units >= 2 && gl_fn.glClientActiveTextureARB &&
         gl_fn.glMultiTexCoord3fvARB;
}

static void draw_arrays(const model *p, const float *texcoords) {
  bool tangents = send_tangents();
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, p->positions);
  glEnableClientState(GL_NORMAL_ARRAY);
  glNormalPointer(GL_FLOAT, 0, p->normals);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(2, GL_FLOAT, 0, texcoords);
  if (tangents) {
    gl_fn.glClientActiveTextureARB(GL_TEXTURE1_ARB);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(3, GL_FLOAT, 0, p->tangents);
  }
  glDrawElements(GL_TRIANGLES, 3 * p->triangle_count, GL_UNSIGNED_INT, p->triangles);
  if (tangents) {
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    gl_fn.glClientActiveTextureARB(GL_TEXTURE0_ARB);
  }
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

static void draw_immediate(const model *p, const float *texcoords) {
  bool tangents = send_tangents();
  glBegin(GL_TRIANGLES);
  for (int i = 0; i < 3 * p->triangle_count; i++) {
    int v = p->triangles[i];
    if (tangents)
      gl_fn.glMultiTexCoord3fvARB(GL_TEXTURE1_ARB, p->tangents + 3 * v);
    glTexCoord2fv(texcoords + 2 * v);
    glNormal3fv(p->normals + 3 * v);
    glVertex3fv(p->positions + 3 * v);
  }
  glEnd();
}

// texcoords: null for the part's own, else reflection coordinates.
static void draw_part(model *p, const float *texcoords) {
  render_stats.model_vertices += p->vertex_count;
  render_stats.model_polygons += p->triangle_count;
  if (p->triangle_count == 0)
    return;
  bool wants_list = p->headerless || (p->bone_count == 0 && (shader_programs_in_use() || p->material >= 0));
  if (wants_list && !texcoords) {
    if (!p->display_list) {
      // Compiled at the first draw: loading never needs a context.
      p->display_list = glGenLists(1);
      if (p->display_list) {
        glNewList(p->display_list, GL_COMPILE);
        draw_arrays(p, p->texcoords);
        glEndList();
      }
    }
    if (p->display_list) {
      glCallList(p->display_list);
      return;
    }
  }
  const float *uv = texcoords ? texcoords : p->texcoords;
  if (model_immediate_mode)
    draw_immediate(p, uv);
  else
    draw_arrays(p, uv);
}

void model_draw(model *m, const float position[3], const model_bones *bones) {
  if (!m)
    return;
  static const float black[4] = {0, 0, 0, 1};
  for (model *p = model_choose_level(m, distance(render_camera.eye, position)); p; p = p->next) {
    if (p->material == MODEL_MATERIAL_ENV)
      break; // the environment pass draws these; files list them last
    float colour[4] = {p->r, p->g, p->b, p->a};
    bool self_lit = p->material == MODEL_MATERIAL_SELF_LIT;
    if (p->material >= 0) {
      glMaterialfv(GL_FRONT, GL_SPECULAR, colour);
      float shininess = p->material < 0.125f ? 0.125f : p->material > 128 ? 128 : p->material;
      glMaterialf(GL_FRONT, GL_SHININESS, shininess);
    } else if (self_lit) {
      // The scene's light comes back exactly as the renderer set it.
      glPushAttrib(GL_LIGHTING_BIT);
      glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
      glLightfv(GL_LIGHT0, GL_AMBIENT, colour);
      glMaterialfv(GL_FRONT, GL_DIFFUSE, black);
      glMaterialfv(GL_FRONT, GL_SPECULAR, black);
      glMaterialf(GL_FRONT, GL_SHININESS, 1);
    }
    if (bones)
      model_part_skin(p, bones);
    draw_part(p, nullptr);
    if (self_lit)
      glPopAttrib();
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
    const float *uv = nullptr;
    if (!shaders) {
      if (env_capacity < p->vertex_count) {
        env_capacity = p->vertex_count;
        env_coords = (float *)xrealloc(env_coords, sizeof(float) * 2 * env_capacity);
      }
      model_part_env_coords(p, eye, position, rotation, env_coords);
      uv = env_coords;
    }
    // Additive: a faded rider's chrome fades with it.
    float k = p->a * material_alpha;
    glColor4f(k * p->r, k * p->g, k * p->b, 1);
    draw_part(p, uv);
  }
}

void model_draw_env_rigid(model *m, const float eye[3], const float position[3],
                          const float rotation[9]) {
  model_draw_env(m, eye, position, rotation, nullptr);
}

int model_has_env_pass(const model *m) { return m && reflections_on && m->env; }

void model_draw_wireframe(const model *part) {
  for (int t = 0; t < part->triangle_count; t++) {
    glBegin(GL_LINE_LOOP);
    for (int c = 0; c < 3; c++)
      glVertex3fv(part->positions + 3 * part->triangles[3 * t + c]);
    glEnd();
  }
}
