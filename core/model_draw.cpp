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
  while (unsigned list = model_take_released_list())
    glDeleteLists(list, 1);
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

void model_draw_wireframe(const model *part) {
  for (int t = 0; t < part->triangle_count; t++) {
    glBegin(GL_LINE_LOOP);
    for (int c = 0; c < 3; c++)
      glVertex3fv(part->positions + 3 * part->triangles[3 * t + c]);
    glEnd();
  }
}
