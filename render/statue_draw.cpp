/*
 * Draws statues in two passes, and lens flares as quads over the scene. draw_statues first blends
 * the lit models, switching maps and shader program as they change, then adds the reflection on
 * models that have an environment pass; both passes go through draw_statue, which culls, turns and
 * places one model. draw_lens_flares projects the flares, reads back a pixel's colour and depth to
 * decide whether one shows, and then adds its elements. It has to run after the scene is drawn,
 * because that test reads the current framebuffer.
 */
#include "render/statue_draw.h"

#include <cmath>

#include "core/gl_caps.h"
#include "core/maths.h"
#include "core/model.h"
#include "core/render_camera.h"
#include "core/render_stats.h"
#include "core/settings.h"
#include "core/shaders.h"
#include "core/texture_upload.h"

int render_window_width = 640, render_window_height = 480;

// A flare shows only over a pixel brighter than this in every channel.
static const int FLARE_MIN_BRIGHTNESS = 223;
// A sun flare needs open sky: linear depth at least this far.
static const float FLARE_SKY_DEPTH = 0.4f;

float depth_buffer_to_linear(float z) {
  // Undoes the projection and rescales: z = 0 gives 0.25 - 0.25 = 0, and z = 1 gives 5000 - 0.25,
  // which times 0.00020001 is about 1.
  return (-1250 / (4999.75f * z - 5000) - 0.25f) * 0.00020001f;
}

int statue_in_detail_range(const statue &s, const float eye[3], int detail) {
  if (detail > 10)
    return 1;
  double dx = s.x - eye[0], dy = s.y - eye[1], dz = s.z - eye[2];
  double limit = 20.0 * detail * detail;
  return dx * dx + dy * dy + dz * dz <= limit * limit;
}

void statue_face_eye(statue &s, const float eye[3]) {
  float f = s.facing_distance;
  if (f == 0)
    return;
  double dx = eye[0] - s.x, dy = eye[1] - s.y, dz = eye[2] - s.z;
  double d2 = dx * dx + dy * dy + dz * dz, reach = f - model_lod_bias;
  // With a bias of 0 and a scale of 1, a facing_distance of 100 turns the statue once the eye is
  // more than 100 away.
  if (!(reach * reach < d2 * model_lod_scale * model_lod_scale))
    return;
  double n = std::sqrt(dx * dx + dz * dz);
  if (!(n > 0))
    return; // straight above: no heading to turn to
  float x = (float)(dx / n), z = (float)(dz / n);
  // A turn about y that carries the model's +z axis onto the heading (x, 0, z), so the statue
  // stays upright whatever the eye's height.
  float r[9] = {z, 0, x, 0, 1, 0, -x, 0, z};
  for (int i = 0; i < 9; i++)
    s.rotation[i] = r[i];
}

void draw_statue(statue &s, const float eye[3], int reflection_pass) {
  if (!statue_in_detail_range(s, eye, (int)setting_model_detail.value))
    return;
  glPushMatrix();
  glTranslatef(s.x, s.y, s.z);
  statue_face_eye(s, eye);
  const float *r = s.rotation;
  // GL takes matrices column by column, so the row-major rotation goes in transposed.
  float m[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0, 0, 0, 0, 1};
  glMultMatrixf(m);
  glColor4f(1, 1, 1, 1);
  const float position[3] = {s.x, s.y, s.z};
  if (reflection_pass)
    model_draw_env_rigid(s.model, eye, position, s.rotation);
  else
    model_draw_rigid(s.model, position);
  glPopMatrix();
}

// Binds a map on a texture unit, turning texturing on or off with it.
static void bind_map(int unit, texture_id from, texture_id to) {
  // The unit stays active afterwards, so callers must select unit 0 again before the next diffuse
  // or environment texture is bound.
  gl_fn.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
  if (from && !to)
    glDisable(GL_TEXTURE_2D);
  else if (!from && to)
    glEnable(GL_TEXTURE_2D);
  render_bind_texture(to);
}

static statue *statue_list(int *count) {
  *count = track_objects.statues.count;
  return dyn_array_item<statue>(&track_objects.statues, 0);
}

void draw_statues(const float eye[3]) {
  int count;
  statue *list = statue_list(&count);
  bool shaders = shader_programs_in_use();
  if (shaders)
    shader_use(SHADER_LIT);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  float material[4] = {1, 1, 1, material_alpha};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, material);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, material);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  // What this loop has bound on units 0, 1 and 2, with 0 for none, so that neighbours in the list
  // sharing maps cause no rebinding.
  texture_id diffuse = 0, normal = 0, specular = 0;
  for (int i = 0; i < count; i++) {
    statue &s = list[i];
    if (!s.model || !s.texture)
      continue;
    if (s.texture != diffuse) {
      render_bind_texture(s.texture);
      diffuse = s.texture;
    }
    if (shaders) {
      // A specular map is only used with a normal map, as on the bikes: the
      // specular program reads both.
      texture_id want_specular = s.normal_map ? s.specular_map : 0;
      bool changed = false;
      if (s.normal_map != normal) {
        bind_map(1, normal, s.normal_map);
        normal = s.normal_map;
        changed = true;
      }
      if (want_specular != specular) {
        bind_map(2, specular, want_specular);
        specular = want_specular;
        changed = true;
      }
      if (changed) {
        gl_fn.glActiveTextureARB(GL_TEXTURE0_ARB);
        shader_use(specular ? SHADER_NORM_SPEC_LIT : normal ? SHADER_NORM_LIT : SHADER_LIT);
      }
    }
    draw_statue(s, eye, 0);
  }
  // Units 1 and 2 are switched off here, which lets the reflection pass start with env_normal at
  // 0.
  if (shaders && (normal || specular)) {
    if (specular)
      bind_map(2, specular, 0);
    if (normal)
      bind_map(1, normal, 0);
    gl_fn.glActiveTextureARB(GL_TEXTURE0_ARB);
  }

  if (shaders)
    shader_use(SHADER_ENV);
  glDisable(GL_LIGHTING);
  // The reflection is added to the colour already there, so black parts of it change nothing.
  glBlendFunc(GL_ONE, GL_ONE);
  render_bind_texture(loaded_track.env_texture);
  texture_id env_normal = 0;
  for (int i = 0; i < count; i++) {
    statue &s = list[i];
    if (!s.model || !s.texture || !model_has_env_pass(s.model))
      continue;
    if (shaders && s.normal_map != env_normal) {
      bind_map(1, env_normal, s.normal_map);
      shader_use(s.normal_map ? SHADER_NORM_ENV : SHADER_ENV);
      gl_fn.glActiveTextureARB(GL_TEXTURE0_ARB);
      env_normal = s.normal_map;
    }
    draw_statue(s, eye, 1);
  }
  if (shaders && env_normal) {
    bind_map(1, env_normal, 0);
    gl_fn.glActiveTextureARB(GL_TEXTURE0_ARB);
  }
  glDisable(GL_BLEND);
  if (shaders)
    shader_use(SHADER_FIXED);
}

int flare_locate(const flare &f, const float eye[3], const float m[9], float tan_x, float tan_y,
                 int width, int height, float screen[2], int pixel[2], float *cz_out) {
  float v[3];
  for (int i = 0; i < 3; i++)
    v[i] = f.is_direction ? f.position[i] : f.position[i] - eye[i];
  // The columns of m are the camera's axes, so these dot products give eye-space coordinates, with
  // the view along -z.
  float cx = v[0] * m[0] + v[1] * m[3] + v[2] * m[6];
  float cy = v[0] * m[1] + v[1] * m[4] + v[2] * m[7];
  float cz = v[0] * m[2] + v[1] * m[5] + v[2] * m[8];
  // Strictly in front: on the eye plane the screen position is 0/0.
  if (!(cz < 0) || !(cz * tan_x <= cx && cx <= -cz * tan_x) ||
      !(cz * tan_y <= cy && cy <= -cz * tan_y))
    return 0;
  screen[0] = -cx / cz;
  screen[1] = -cy / cz;
  // Maps -tan_x..tan_x to 0..width: at 640 wide, screen 0 gives pixel 320, while exactly tan_x
  // gives 640, which the final test refuses.
  pixel[0] = (int)(width * clampf((screen[0] + tan_x) / (2 * tan_x), 0, 1));
  pixel[1] = (int)(height * clampf((screen[1] + tan_y) / (2 * tan_y), 0, 1));
  *cz_out = cz;
  return pixel[0] >= 0 && pixel[0] < width && pixel[1] >= 0 && pixel[1] < height;
}

// Rises from 0 at the edge to 1 at k inside it: with t = 1 and k = 1/32, s = -63/64 gives 0.5.
static float edge_factor(float s, float t, float k) {
  if (s < k - t)
    return clampf((s + t) / k, 0, 1);
  if (s > t - k)
    return clampf((t - s) / k, 0, 1);
  return 1;
}

float flare_edge_fade(const float screen[2], float tan_x, float tan_y) {
  // The smaller half-extent sets one band width for both axes: tangents of 0.8 and 0.6 on 640 x
  // 480 give 0.01875, or 7.5 pixels.
  float k = (tan_x < tan_y ? tan_x : tan_y) / 32;
  float a = edge_factor(screen[0], tan_x, k), b = edge_factor(screen[1], tan_y, k);
  return a < b ? a : b;
}

int flare_unblocked(const flare &f, const unsigned char rgb[3], float depth, float cz) {
  for (int i = 0; i < 3; i++)
    if (rgb[i] <= FLARE_MIN_BRIGHTNESS)
      return 0;
  float linear = depth_buffer_to_linear(depth);
  if (f.is_direction)
    return linear >= FLARE_SKY_DEPTH;
  // The flare's own distance on the same 0 to 1 scale as the pixel's: at -cz = 1000 the pixel must
  // read at least about 0.2. The cap at 1 serves flares beyond the far plane.
  return linear >= clampf((-cz - 0.25f) * 0.00020001f, 0, 1);
}

void draw_lens_flares(const float eye[3], const float rotation[9]) {
  int count = loaded_track.flares.count;
  if (count <= 0 || setting_lens_flare.current == 0)
    return;
  flare *list = dyn_array_item<flare>(&loaded_track.flares, 0);
  float tx = render_camera.tan_x, ty = render_camera.tan_y;
  int w = render_window_width, h = render_window_height;
  // Every flare is tested before any is drawn, since a drawn flare would brighten pixels that
  // later tests read.
  for (int i = 0; i < count; i++) {
    flare &f = list[i];
    f.intensity = 0;
    int pixel[2];
    float cz;
    if (!flare_locate(f, eye, rotation, tx, ty, w, h, f.screen, pixel, &cz))
      continue;
    unsigned char rgb[3];
    float depth;
    glReadPixels(pixel[0], pixel[1], 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    glReadPixels(pixel[0], pixel[1], 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    if (flare_unblocked(f, rgb, depth, cz))
      f.intensity = flare_edge_fade(f.screen, tx, ty);
  }
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  for (int i = 0; i < count; i++) {
    const flare &f = list[i];
    if (f.intensity == 0)
      continue;
    int elements = f.element_count < FLARE_ELEMENTS ? f.element_count : FLARE_ELEMENTS;
    for (int j = 0; j < elements; j++) {
      render_bind_texture(f.textures[j]);
      float ex = f.offsets[j][0], ey = f.offsets[j][1], size = f.sizes[j];
      // The element lies on the line from the flare through the screen's centre, pushed sideways
      // by ex: with ex = 0, an ey of 1 sits on the flare, 0 at the centre and -0.5 half as far out
      // on the other side.
      float x = ey * f.screen[0] + ex * f.screen[1], y = ey * f.screen[1] - ex * f.screen[0];
      // glColor3f sets alpha to 1, so the texture's alpha alone weighs what is added.
      glColor3f(f.intensity * f.colours[j][0], f.intensity * f.colours[j][1],
                f.intensity * f.colours[j][2]);
      glBegin(GL_QUADS);
      glTexCoord2f(0, 1);
      glVertex3f(x - size, y + size, -1);
      glTexCoord2f(0, 0);
      glVertex3f(x - size, y - size, -1);
      glTexCoord2f(1, 0);
      glVertex3f(x + size, y - size, -1);
      glTexCoord2f(1, 1);
      glVertex3f(x + size, y + size, -1);
      glEnd();
    }
  }
  glDisable(GL_BLEND);
}
