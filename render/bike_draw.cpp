/*
 * Draws any number of bikes with their riders in two passes, a lit one and then an additive
 * reflection pass over it. For each view, prepare lists the parts of both passes, leans the rider
 * back and poses bones and head from that leaned body. draw_pass then goes through the texture
 * sets, binds each once per group of bikes with equal ids, and draws a model that several bikes of
 * the group share in one batch. The single-bike calls take the same path with a list of one.
 * Contexts and scratch arrays are static, so only one drawing can be under way at a time.
 */
#include "render/bike_draw.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <cmath>

#include "core/gl_caps.h"
#include "core/model.h"
#include "core/render_camera.h"
#include "core/render_stats.h"
#include "core/shaders.h"
#include "core/texture_upload.h"
#include "render/rider_pose.h"
#include "sim/bike_info.h"
#include "sim/rider_view.h"
#include "core/maths.h"
#include "track/loaded_track.h"
#include "track/terrain.h"


// Shoulders nearer the bars than this lean the upper body back, ft.
constexpr float LEAN_BACK_DISTANCE = 1.25f;
// How far the rider's up axis tips toward its back axis at full lean.
constexpr float LEAN_BACK_TILT = 0.375f;

// The values set the drawing order: draw_pass counts from SET_BIKE up to SET_NONE, so a new set
// goes before SET_NONE, which also answers for a part number out of range.
enum texture_set { SET_BIKE, SET_WHEEL, SET_RIDER, SET_HEAD, SET_PLATE, SET_NONE };
// How a part is placed: on a body, skinned on the rider pose, or at the head.
enum { PLACE_SKINNED = -1, PLACE_HEAD = -2 };

struct part_row {
  model *bike_parts::*model_field;
  int place; // body index or PLACE_*
  int set;
};

// In bike_draw_part order.
static const part_row part_rows[DRAW_PART_COUNT] = {
    {.model_field = &bike_parts::frame_model, .place = BODY_FRAME, .set = SET_BIKE},
    {.model_field = &bike_parts::fork_upper_model, .place = BODY_FORK_UPPER,
                         .set = SET_BIKE},
    {.model_field = &bike_parts::fork_lower_model, .place = BODY_FORK_LOWER,
                         .set = SET_BIKE},
    {.model_field = &bike_parts::swingarm_model, .place = BODY_SWINGARM,
                       .set = SET_BIKE},
    {.model_field = &bike_parts::front_wheel_model, .place = BODY_FRONT_WHEEL,
                          .set = SET_WHEEL},
    {.model_field = &bike_parts::rear_wheel_model, .place = BODY_REAR_WHEEL,
                         .set = SET_WHEEL},
    {.model_field = &bike_parts::rider_body_model, .place = PLACE_SKINNED,
                         .set = SET_RIDER},
    {.model_field = &bike_parts::rider_body_fp_model,
                            .place = PLACE_SKINNED, .set = SET_RIDER},
    {.model_field = &bike_parts::head_model, .place = PLACE_HEAD, .set = SET_HEAD},
    {.model_field = &bike_parts::front_plate_model, .place = BODY_FORK_UPPER,
                          .set = SET_PLATE},
    {.model_field = &bike_parts::side_plates_model, .place = BODY_FRAME,
                          .set = SET_PLATE},
    {.model_field = &bike_parts::rider_plate_model, .place = PLACE_SKINNED,
                          .set = SET_PLATE},
};

model *bike_part_model(const rider_view *view, int part) {
  if (part < 0 || part >= DRAW_PART_COUNT)
    return nullptr;
  // Can still be null, as a bike need not have each model. bike_draw_parts leaves such parts out,
  // so the drawing code can count on one.
  return view->parts.*part_rows[part].model_field;
}

int bike_part_texture_set(int part) {
  return part >= 0 && part < DRAW_PART_COUNT ? part_rows[part].set : SET_NONE;
}

int bike_draw_parts(const rider_view *view, int mode, int env, int out[DRAW_PART_COUNT]) {
  // In first person the parts behind and below the eye stay out of view,
  // unless the rider is off the bike.
  bool cut = mode != RIDER_DRAW_NORMAL && !view->crashed;
  // Without the ordinary body model no body is shown, even if the bike has a first-person one.
  bool rider = mode != RIDER_DRAW_HIDDEN && view->parts.rider_body_model;
  int body = mode == RIDER_DRAW_FIRST_PERSON && view->parts.rider_body_fp_model ? DRAW_RIDER_BODY_FP
                                                                                 : DRAW_RIDER_BODY;
  // The reflection list never shows a part that the ordinary list hides, and prepare relies on
  // that. For the viewed rider on the bike, the lower fork and front wheel lose only their
  // reflection, while the swingarm and rear wheel leave both passes.
  const struct {
    int part;
    bool shown;
  } order[] = {
      {DRAW_FRAME, true},
      {DRAW_FORK_UPPER, true},
      {DRAW_FORK_LOWER, !(env && cut)},
      {DRAW_SWINGARM, !cut},
      {DRAW_FRONT_WHEEL, !(env && cut)},
      {DRAW_REAR_WHEEL, !cut},
      {body, rider},
      {DRAW_HEAD, mode == RIDER_DRAW_NORMAL},
      {DRAW_FRONT_PLATE, true},
      {DRAW_SIDE_PLATES, true},
      {DRAW_RIDER_PLATE, mode == RIDER_DRAW_NORMAL},
  };
  int n = 0;
  for (const auto &o : order) {
    model *m = bike_part_model(view, o.part);
    if (o.shown && m && (!env || model_has_env_pass(m)))
      out[n++] = o.part;
  }
  return n;
}

float rider_lean_back(const rider_pose_input *in, body_transform *out) {
  const bike_rider_figure *f = &in->info->rider_figure;
  *out = in->rider;
  // The sideways coordinate is zeroed on both points, so the gap is measured between the bodies'
  // middle planes and the left side stands for both.
  float shoulder[3] = {0, f->left_shoulder[1], f->left_shoulder[2]};
  float grip[3] = {0, f->left_grip[1], f->left_grip[2]}, p1[3], p2[3], d[3];
  body_transform_point(&in->rider, shoulder, p1);
  body_transform_point(&in->fork_upper, grip, p2);
  sub3(d, p1, p2);
  // The weight rises as the gap closes: 1.25 ft or more gives 0, 0.75 ft gives 0.5, and 0.25 ft or
  // less gives the full 1.
  float w = clampf(LEAN_BACK_DISTANCE - sqrtf(dot3(d, d)), 0, 1);
  // Negated so that a NaN weight returns here too, with out already holding the unchanged
  // transform.
  if (!(w > 0))
    return 0;
  const float *R = in->rider.rotation;
  float x[3] = {R[0], R[3], R[6]}, y[3] = {R[1], R[4], R[7]}, z[3] = {R[2], R[5], R[8]};
  float y1[3], z1[3], y2[3], hip[3], offset[3];
  // At weight 0.5 the up axis gains 0.1875 of the back axis. The cross products then rebuild a
  // right-handed set of axes around the unchanged x axis, so the body only pitches and does not
  // roll or twist.
  madd3(y1, y, z, LEAN_BACK_TILT * w);
  normalise3(y1, y);
  cross3(z1, x, y1);
  cross3(y2, z1, x);
  for (int i = 0; i < 3; i++) {
    out->rotation[3 * i] = x[i];
    out->rotation[3 * i + 1] = y2[i];
    out->rotation[3 * i + 2] = z1[i];
  }
  // Turned about the left hip, which keeps its place.
  body_transform_point(&in->rider, f->left_hip, hip);
  // The new position is the hip's old world place minus the turned hip offset, so both transforms
  // map left_hip to the same point.
  body_transform_vector(out, f->left_hip, offset);
  sub3(out->position, hip, offset);
  return w;
}

static bool shaders_on() { return shader_programs_in_use() && gl_fn.glActiveTextureARB; }

// Unit `unit` gets texture id (enabled) or texturing off.
static void set_unit_texture(GLenum unit, unsigned id) {
  // The unit stays selected on return, so callers must go back to unit 0 themselves.
  gl_fn.glActiveTextureARB(unit);
  if (id) {
    render_bind_texture(id);
    glEnable(GL_TEXTURE_2D);
  } else {
    glDisable(GL_TEXTURE_2D);
  }
}

void bind_part_textures(unsigned texture, unsigned normal_map, unsigned specular_map) {
  if (shaders_on()) {
    // Units 2 and 1 are set first so that unit 0 is active when the base texture is bound at the
    // end. A specular map counts only together with a normal map, as no program chosen here takes
    // it alone.
    set_unit_texture(GL_TEXTURE2_ARB, normal_map && specular_map ? specular_map : 0);
    set_unit_texture(GL_TEXTURE1_ARB, normal_map);
    gl_fn.glActiveTextureARB(GL_TEXTURE0_ARB);
    shader_use(normal_map && specular_map ? SHADER_NORM_SPEC_LIT
               : normal_map               ? SHADER_NORM_LIT
                                          : SHADER_LIT);
  }
  render_bind_texture(texture);
}

void bind_part_env_normal_map(unsigned normal_map) {
  if (!shaders_on())
    return;
  // Unit 0 keeps the environment texture bound before the pass; only the normal map and the
  // program change from group to group.
  set_unit_texture(GL_TEXTURE1_ARB, normal_map);
  gl_fn.glActiveTextureARB(GL_TEXTURE0_ARB);
  shader_use(normal_map ? SHADER_NORM_ENV : SHADER_ENV);
}

// The ids of a texture set: texture, normal map, specular map (0 = none).
static void set_ids(const bike_parts *p, int set, unsigned ids[3]) {
  ids[0] = ids[1] = ids[2] = 0;
  switch (set) {
  case SET_BIKE: ids[0] = p->bike_texture, ids[1] = p->bike_normal_map, ids[2] = p->bike_specular_map; break;
  case SET_WHEEL: ids[0] = p->wheel_texture, ids[1] = p->wheel_normal_map, ids[2] = p->wheel_specular_map; break;
  case SET_RIDER: ids[0] = p->rider_texture, ids[1] = p->rider_normal_map, ids[2] = p->rider_specular_map; break;
  case SET_HEAD: ids[0] = p->head_texture, ids[1] = p->head_normal_map, ids[2] = p->head_specular_map; break;
  case SET_PLATE: ids[0] = p->number_plate_texture; break;
  }
}

void draw_debug_path_point(const float point[3], const float colour[3], float h) {
  auto square = [&](float half, float dy) {
    float x = point[0], y = point[1] + dy, z = point[2];
    glVertex3f(x - half, y, z - half);
    glVertex3f(x - half, y, z + half);
    glVertex3f(x + half, y, z + half);
    glVertex3f(x + half, y, z - half);
  };
  glColor3f(0, 0, 0);
  square(1.5f, 0);
  glColor3fv(colour);
  square(1, h);
  square(1, -h);
}

static void draw_robot_line(const rider_view *view) {
  // The plain colours need these states off, and they stay off on return, so the line is drawn
  // after both passes.
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glDisable(GL_LIGHTING);
  static const float at[3] = {1, 1, 1}, ground[3] = {0.5f, 0.5f, 0.5f}, air[3] = {0.5f, 0.5f, 1};
  glBegin(GL_QUADS);
  for (int i = 0; i < view->robot_line_count; i++) {
    const line_point *p = &view->robot_line[i];
    float xyz[3] = {p->x, p->y, p->z};
    if (i == view->robot_target)
      draw_debug_path_point(xyz, at, 0.25f);
    else
      draw_debug_path_point(xyz, p->speed >= 0 ? ground : air, 0.125f);
  }
  glEnd();
}

// Everything a draw of one part needs, computed once per bike.
struct draw_context {
  const rider_view *view;
  const float *eye;
  body_transform bodies[BIKE_BODIES]; // the rider's leaned for drawing
  // Points into bone_positions and pose of this same context, so a prepared context must not be
  // copied or moved.
  model_bones bones;
  float bone_positions[RIDER_BONES * 3]; // relative to the rider body
  rider_bones pose;
  float head_position[3], head_rotation[9];
  int parts[DRAW_PART_COUNT], env_parts[DRAW_PART_COUNT];
  int n, ne;
  unsigned drawn[2]; // bit per part: drawn in the ordinary pass, the reflection pass
};

static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

static void draw_part(draw_context *c, int part, int env) {
  const part_row &row = part_rows[part];
  model *m = bike_part_model(c->view, part);
  const float *eye = c->eye;
  if (row.place == PLACE_SKINNED) {
    // Bones are given about the rider body's position, so that the
    // reflection's view vector and the level of detail both measure from it.
    const float *at = c->bodies[BODY_RIDER].position;
    glPushMatrix();
    glTranslatef(at[0], at[1], at[2]);
    if (env)
      model_draw_env(m, eye, at, identity, &c->bones);
    else
      model_draw(m, at, &c->bones);
    glPopMatrix();
    return;
  }
  body_transform head;
  const body_transform *t = &head;
  if (row.place == PLACE_HEAD) {
    copy3(head.position, c->head_position);
    for (int k = 0; k < 9; k++)
      head.rotation[k] = c->head_rotation[k];
  } else {
    t = &c->bodies[row.place];
  }
  gl_push_transform(t);
  if (env)
    model_draw_env_rigid(m, eye, t->position, t->rotation);
  else
    model_draw_rigid(m, t->position);
  glPopMatrix();
}

// Where a part of a bike is drawn: skinned parts at the rider body's
// position, unturned (their bones carry the rest), as draw_part does.
static model_place part_place(const draw_context *c, int part) {
  // Must agree with draw_part: the same part goes through either one, depending on how many bikes
  // share its model.
  int place = part_rows[part].place;
  const float *position = place == PLACE_HEAD       ? c->head_position
                          : place == PLACE_SKINNED ? c->bodies[BODY_RIDER].position
                                                   : c->bodies[place].position;
  const float *rotation = place == PLACE_HEAD ? c->head_rotation
                          : place == PLACE_SKINNED ? identity
                                                   : c->bodies[place].rotation;
  model_place at;
  copy3(at.position, position);
  for (int k = 0; k < 9; k++)
    at.rotation[k] = rotation[k];
  return at;
}

// Whether two texture sets draw alike: the reflection pass binds only the
// normal map.
static bool same_ids(const unsigned a[3], const unsigned b[3], int env) {
  return env ? a[1] == b[1] : a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Whether a bike draws any part of a set in a pass.
static bool draws_set(const draw_context *c, int set, int env) {
  for (int part = 0; part < DRAW_PART_COUNT; part++)
    if (part_rows[part].set == set && c->drawn[env] & 1u << part)
      return true;
  return false;
}

// One pass over several bikes, a texture set at a time: each set is bound
// once for all the bikes that share its ids, and among those a rigid part
// that several bikes share is drawn for all of them at once.
static void draw_pass(draw_context *const *bikes, int count, int env) {
  // Scratch with one entry per bike, so count must not exceed MAX_RIDER_SLOTS;
  // draw_bikes_and_riders keeps to that.
  static bool bound_for[MAX_RIDER_SLOTS];
  static draw_context *group[MAX_RIDER_SLOTS];
  static model_place places[MAX_RIDER_SLOTS];
  static const model_bones *bones[MAX_RIDER_SLOTS];
  for (int set = SET_BIKE; set < SET_NONE; set++) {
    // A bike with nothing to draw from this set counts as bound already, so no textures are bound
    // on its behalf.
    for (int b = 0; b < count; b++)
      bound_for[b] = !draws_set(bikes[b], set, env);
    for (int b = 0; b < count; b++) {
      if (bound_for[b])
        continue;
      // The bikes from here on with the same ids, in their order.
      unsigned ids[3];
      set_ids(&bikes[b]->view->parts, set, ids);
      int g = 0;
      // If three bikes have ids P, Q and P, the first group is bikes 0 and 2 and the second is
      // bike 1. Marking them as bound keeps them out of later groups.
      for (int o = b; o < count; o++) {
        unsigned other[3];
        set_ids(&bikes[o]->view->parts, set, other);
        if (!bound_for[o] && same_ids(ids, other, env))
          group[g++] = bikes[o], bound_for[o] = true;
      }
      if (env)
        bind_part_env_normal_map(ids[1]);
      else
        bind_part_textures(ids[0], ids[1], ids[2]);
      for (int part = 0; part < DRAW_PART_COUNT; part++) {
        if (part_rows[part].set != set)
          continue;
        for (int i = 0; i < g; i++) {
          draw_context *c = group[i];
          // Also passes over a bike whose bit was cleared when an earlier one drew the shared
          // model for it.
          if (!(c->drawn[env] & 1u << part))
            continue;
          model *m = bike_part_model(c->view, part);
          int n = 0;
          // Starts at i itself, so n is at least 1. Entry k of bones and of places belongs to the
          // same bike.
          for (int o = i; o < g; o++)
            if (group[o]->drawn[env] & 1u << part && bike_part_model(group[o]->view, part) == m) {
              bones[n] = &group[o]->bones;
              places[n++] = part_place(group[o], part);
              if (o > i)
                group[o]->drawn[env] &= ~(1u << part); // drawn with this one
            }
          // Skinned parts are batched too, each bike with its own bones; rigid parts pass null.
          const model_bones *const *skin = part_rows[part].place == PLACE_SKINNED ? bones : nullptr;
          if (n <= 1)
            draw_part(c, part, env);
          else if (env)
            model_draw_env_at(m, c->eye, n, places, skin);
          else
            model_draw_at(m, n, places, skin);
        }
      }
    }
  }
}

// The parts, the pose and the head of one bike for drawing.
static void prepare(draw_context *c, const rider_view *view, int mode, const float eye[3]) {
  c->view = view;
  c->eye = eye;
  for (int b = 0; b < BIKE_BODIES; b++)
    c->bodies[b] = view->bodies[b];
  c->n = bike_draw_parts(view, mode, 0, c->parts);
  c->ne = bike_draw_parts(view, mode, 1, c->env_parts);
  c->drawn[0] = c->drawn[1] = 0;
  for (int i = 0; i < c->n; i++)
    c->drawn[0] |= 1u << c->parts[i];
  for (int i = 0; i < c->ne; i++)
    c->drawn[1] |= 1u << c->env_parts[i];
  bool skinned = false, head = false;
  // The ordinary list is enough to decide this, since whatever the reflection list holds is in it
  // too.
  for (int i = 0; i < c->n; i++) {
    skinned |= part_rows[c->parts[i]].place == PLACE_SKINNED;
    head |= c->parts[i] == DRAW_HEAD;
  }
  // With no skinned part and no head there is nothing to pose. The pose fields then keep what an
  // earlier call left in this static context, and no part drawn reads them.
  if (!skinned && !head)
    return;
  rider_pose_input in;
  rider_pose_input_of(view, &in);
  // The lean comes before the poses: in.rider then holds the leaned body, and arms, legs and head
  // are worked out from that.
  rider_lean_back(&in, &c->bodies[BODY_RIDER]);
  in.rider = c->bodies[BODY_RIDER];
  float elbows[2][3], shoulders[2][3], knees[2][3], hips[2][3];
  rider_arm_pose(&in, elbows, shoulders, &c->pose);
  rider_leg_pose(&in, knees, hips, &c->pose);
  rider_head_pose(&in, c->head_position, c->head_rotation);
  const float *at = c->bodies[BODY_RIDER].position;
  // Made relative because draw_part translates by the same body position before drawing; i % 3
  // picks x, y or z.
  for (int i = 0; i < RIDER_BONES * 3; i++)
    c->bone_positions[i] = c->pose.positions[i] - at[i % 3];
  c->bones.count = RIDER_BONES;
  c->bones.pivots = &view->info->skin_bind_pose[0][0];
  c->bones.positions = c->bone_positions;
  c->bones.rotations = c->pose.rotations;
}

void draw_bike_and_rider(const rider_view *view, int mode) {
  draw_bike_and_rider_seen(view, mode, render_camera.eye);
}

void draw_bike_and_rider_seen(const rider_view *view, int mode, const float eye[3]) {
  if (view)
    draw_bikes_and_riders(&view, &mode, 1, eye);
}

void draw_bikes_and_riders(const rider_view *const *views, const int *modes, int count,
                           const float eye[3]) {
  static draw_context contexts[MAX_RIDER_SLOTS];
  static draw_context *bikes[MAX_RIDER_SLOTS];
  int n = 0;
  // Null views leave no gap: contexts fill up from 0, while modes stays indexed by i. Once
  // MAX_RIDER_SLOTS contexts are filled, further views are left out.
  for (int i = 0; i < count && n < MAX_RIDER_SLOTS; i++)
    if (views[i]) {
      prepare(&contexts[n], views[i], modes[i], eye);
      bikes[n] = &contexts[n];
      n++;
    }
  if (n == 0)
    return;
  bool env = false;
  for (int i = 0; i < n; i++)
    env |= bikes[i]->ne > 0;

  glEnable(GL_LIGHTING);
  float material[4] = {1, 1, 1, material_alpha};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, material);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  draw_pass(bikes, n, 0);

  if (env) {
    // With both blend factors at GL_ONE the unlit reflection is summed onto the lit picture
    // instead of covering it.
    glDisable(GL_LIGHTING);
    glBlendFunc(GL_ONE, GL_ONE);
    // Clearing unit 1 also selects it, so unit 0 must be made active again, or the environment
    // texture would be bound to unit 1.
    if (shaders_on())
      set_unit_texture(GL_TEXTURE1_ARB, 0), gl_fn.glActiveTextureARB(GL_TEXTURE0_ARB);
    render_bind_texture(loaded_track.env_texture);
    draw_pass(bikes, n, 1);
  }
  if (shaders_on()) {
    // Takes the normal map off unit 1 and ends with unit 0 active, where single-texture drawing
    // expects to work.
    gl_fn.glActiveTextureARB(GL_TEXTURE1_ARB);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    gl_fn.glActiveTextureARB(GL_TEXTURE0_ARB);
  }
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  if (terrain_settings.debug_level >= 2)
    for (int i = 0; i < n; i++)
      draw_robot_line(bikes[i]->view);
}
