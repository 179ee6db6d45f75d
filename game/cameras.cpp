/*
 * Turns one camera mode into an eye point, a rotation and a field of view, and draws the world
 * from them. The functions share camera_state: camera_choose_mode makes its mode fit the viewed
 * slot and the track, camera_tab steps it on, and camera_steer moves the free and orbit cameras by
 * fixed steps, so it must run once per race tick. camera_draw then reads that state, or the
 * keyframe list, which insertion keeps sorted by tick. The chase view also writes while drawing:
 * it remembers its last usable direction there. Rotations are row-major 3x3 with the camera's
 * right, up and back axes as columns.
 */
#include "game/cameras.h"

#include <GL/gl.h>
#include <cmath>
#include <cstring>

#include "core/loading_screen.h"
#include "core/maths.h"
#include "core/message_ring.h"
#include "core/render_camera.h"
#include "core/settings.h"
#include "editor/editor.h"
#include "render/camera_matrix.h"
#include "render/world_render.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/bike_collisions.h"
#include "sim/physics_world.h"
#include "sim/race_state.h"
#include "sim/rider_view.h"
#include "track/loaded_track.h"
#include "track/terrain.h"
#include "render/terrain_draw.h"
#include "track/timing_gates.h"

camera_state_record camera_state;
camera_options_record camera_options;

static const float TICK = 1.0f / RACE_TICKS_PER_SECOND; // s

// The chase direction must never be zero, since the chase view normalises it. It starts as -z,
// which puts the camera on the +z side until the bike gives a direction of its own.
void camera_state_reset() {
  memset(&camera_state, 0, sizeof camera_state);
  camera_state.orbit_distance = 10;
  camera_state.orbit_height = 5;
  const float chase_point[3] = {0, 2.52f, 0.52f};
  memcpy(camera_state.chase_point, chase_point, sizeof chase_point);
  camera_state.chase_direction[2] = -1;
}

// The initialiser runs the reset during static initialisation, so the orbit distance and the chase
// direction are set before main starts.
static const bool camera_state_ready = (camera_state_reset(), true);

// An index outside the slot array falls back to slot 0, so callers can use the reference without a
// check, though its bike may still be null.
static const rider_slot &viewed() {
  int v = rider_slots.viewed;
  return rider_slots.slot[v >= 0 && v < MAX_RIDER_SLOTS ? v : 0];
}

// The tests run in rising priority and later ones override earlier ones. With a track loaded, a
// title camera first becomes first person, then free if the viewed slot has no bike; without a
// track everything ends as the title.
void camera_choose_mode() {
  int &mode = camera_state.mode;
  if (mode == CAMERA_TITLE && track_loaded())
    mode = CAMERA_FIRST_PERSON;
  const rider_slot &v = viewed();
  // The free camera is not for one's own bike.
  if (v.kind == RIDER_LOCAL_HUMAN && mode != CAMERA_EDITOR && mode != CAMERA_FIRST_PERSON &&
      mode != CAMERA_CHASE)
    mode = CAMERA_FIRST_PERSON;
  if (!v.bike)
    mode = CAMERA_FREE;
  if (!track_loaded())
    mode = CAMERA_TITLE;
}

// Raising a bike the editor buried stops this far up (ft), with a log line.
static const float SETTLE_RAISE_LIMIT = 400;

// Lifts every bike out of ground that the editor raised under it.
static void settle_bikes() {
  terrain_upkeep_full(terrain_instance());
  for (rider_slot &s : rider_slots.slot) {
    if (!s.bike)
      continue;
    // The bike is tested 0.125 ft above its place and put back by the same amount afterwards, so
    // one that touches nothing ends where it was. One that needs three lifts of 0.25 ends 0.75 ft
    // higher.
    bike_move(s.bike, 0, 0.125f, 0);
    float raised = 0;
    for (;;) {
      int touching = bike_collide_terrain(s.bike);
      // The contacts serve only as a yes or no answer here. Left in the group, they would pile up
      // over the lifts and act as joints in the next physics step.
      dJointGroupEmpty(physics_contact_group());
      if (!touching)
        break;
      if (raised >= SETTLE_RAISE_LIMIT) {
        console_printf("Bike %s still in the ground %.0f ft up", s.bike->number, SETTLE_RAISE_LIMIT);
        break;
      }
      bike_move(s.bike, 0, 0.25f, 0);
      raised += 0.25f;
    }
    bike_move(s.bike, 0, -0.125f, 0);
  }
  dJointGroupEmpty(physics_contact_group());
}

// The free step does not last for a local human's bike: camera_choose_mode turns it back into
// first person. Leaving the editor lifts the bikes first, because the ground may have changed
// under them. The title mode is left alone.
void camera_tab() {
  int &mode = camera_state.mode;
  switch (mode) {
  case CAMERA_FIRST_PERSON: mode = camera_options.editor ? CAMERA_EDITOR : CAMERA_CHASE; break;
  case CAMERA_EDITOR:
    settle_bikes();
    mode = CAMERA_CHASE;
    break;
  case CAMERA_CHASE: mode = CAMERA_FREE; break;
  case CAMERA_FREE: mode = CAMERA_FIRST_PERSON; break;
  default: break;
  }
}

// The rotation whose back axis points from t to e, its right axis level.
static void look_from(const float e[3], const float t[3], float m[9]) {
  float z[3] = {e[0] - t[0], e[1] - t[1], e[2] - t[2]};
  normalise3(z);
  // This is the world's up axis crossed with z, hence level. It has no length when e is straight
  // above or below t, so the two must differ horizontally. For e - t = (0, 0, 5) the result is the
  // identity.
  float x[3] = {z[2], 0, -z[0]};
  normalise3(x);
  float y[3];
  cross3(y, z, x);
  for (int r = 0; r < 3; r++) {
    m[r * 3 + 0] = x[r];
    m[r * 3 + 1] = y[r];
    m[r * 3 + 2] = z[r];
  }
}

// Below this the chase has no direction of its own (ft/s squared, or a
// squared unit length): the last one is kept.
static const float CHASE_DIRECTION_MIN = 1e-6f;

// Aims at chase_point carried along by the frame's position and rotation; the physics matrix has
// rows of four, hence r * 4. With own set, the camera trails the bike's travel at the distance and
// height from the settings; otherwise it stands where the orbit state puts it and ignores the
// bike's heading.
void chase_camera_view(const bike_record *b, int own, float eye[3], float rot[9]) {
  dBodyID f = b->bodies[BODY_FRAME];
  const dReal *p = dBodyGetPosition(f), *m = dBodyGetRotation(f), *vel = dBodyGetLinearVel(f);
  const float *c = camera_state.chase_point;
  float t[3];
  for (int r = 0; r < 3; r++)
    t[r] = (float)(p[r] + m[r * 4] * c[0] + m[r * 4 + 1] * c[1] + m[r * 4 + 2] * c[2]);

  float back[3], D, H;
  if (own) {
    float fw[3] = {(float)-m[2], 0, (float)-m[10]};
    float v[3] = {(float)vel[0], 0, (float)vel[2]};
    float v2 = v[0] * v[0] + v[2] * v[2], dir[3];
    // 0 up to 10 ft/s and 1 from 30 on. The velocity is not normalised while the forward vector is
    // at most 1 long, so travel wins early: at 12 ft/s the blend is 0.1, giving 0.9 of forward
    // against 1.2 of travel.
    float blend = clampf((std::sqrt(v2) - 10) * 0.05f, 0, 1);
    for (int k = 0; k < 3; k++)
      dir[k] = setting_rigid_camera.current == 1 ? fw[k] : v2 >= 900 ? v[k] : fw[k] + (v[k] - fw[k]) * blend;
    float d2 = dir[0] * dir[0] + dir[2] * dir[2];
    // A bike on its nose or tail, going slowly, points nowhere level.
    if (d2 > CHASE_DIRECTION_MIN && std::isfinite(d2))
      memcpy(camera_state.chase_direction, dir, sizeof dir);
    for (int k = 0; k < 3; k++)
      back[k] = -camera_state.chase_direction[k];
    D = (float)setting_third_person_distance.value;
    H = (float)setting_third_person_height.value;
  } else {
    back[0] = std::sin(camera_state.orbit_yaw), back[1] = 0, back[2] = std::cos(camera_state.orbit_yaw);
    D = camera_state.orbit_distance;
    H = camera_state.orbit_height;
  }
  normalise3(back);
  for (int k = 0; k < 3; k++)
    eye[k] = t[k] + D * back[k];
  eye[1] = t[1] + H;
  // The eye is raised before look_from runs, so the camera still points at the target after being
  // lifted over a hill.
  float g = average_ground_height(terrain_instance(), eye[0], eye[2], 10);
  if (eye[1] < g + CAMERA_CHASE_CLEARANCE)
    eye[1] = g + CAMERA_CHASE_CLEARANCE;
  look_from(eye, t, rot);
}

// A quaternion (x, y, z, w) as the keyframe camera's rotation: turned half
// round the vertical. A zero quaternion is no turn at all.
static void keyframe_rotation(const float q[4], float rot[9]) {
  // Blended quaternions arrive here shorter than 1, so the length is divided out. A NaN fails the
  // comparison and leaves the identity.
  float n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  float u[4] = {0, 0, 0, 1};
  if (n > 1e-12f && std::isfinite(n))
    for (int k = 0; k < 4; k++)
      u[k] = q[k] / std::sqrt(n);
  camera_matrix_from_quaternion(rot, u[3], u[0], u[1], u[2]);
  // An unturned camera looks along -z, but the free camera at yaw 0 moves along +z. Negating the x
  // and z rows together is the half turn between them, and keeps this a rotation, not a mirror
  // image.
  for (int c = 0; c < 3; c++) {
    rot[c] = -rot[c];
    rot[6 + c] = -rot[6 + c];
  }
}

// Scans from the end and stops at the first tick not later than the new one, so a keyframe with an
// equal tick goes after those already there. k must not point into the list, whose tail moves
// before *k is copied. Returns 0 when the list is full.
int camera_keyframe_insert(const camera_keyframe *k) {
  int n = camera_state.keyframe_count;
  if (n >= CAMERA_KEYFRAMES_MAX) {
    console_printf("Keyframe not added: the list holds %d already", CAMERA_KEYFRAMES_MAX);
    return 0;
  }
  int i = n;
  while (i > 0 && camera_state.keyframes[i - 1].tick > k->tick)
    i--;
  memmove(&camera_state.keyframes[i + 1], &camera_state.keyframes[i], (n - i) * sizeof *k);
  camera_state.keyframes[i] = *k;
  camera_state.keyframe_count = n + 1;
  return 1;
}

int camera_keyframe_add(int tick) {
  const camera_state_record &c = camera_state;
  // Half angles, as quaternions need: the product is pitch about x followed by yaw about y, stored
  // x, y, z, w. Yaw PI / 2 with pitch 0 gives about (0, 0.707, 0, 0.707).
  float y = c.free_yaw / 2, p = c.free_pitch / 2;
  camera_keyframe k = {
      .position = {c.free_eye[0], c.free_eye[1], c.free_eye[2]},
      .orientation = {cosf(y) * sinf(p), sinf(y) * cosf(p), -sinf(y) * sinf(p), cosf(y) * cosf(p)},
      .fov = (float)setting_fov.value,
      .tick = tick,
  };
  return camera_keyframe_insert(&k);
}

// Removes the keyframe nearest to the tick, however far away it is; a list of one is simply
// emptied. With keyframes at 10 and 20, tick 15 removes the one at 10 and tick 16 the one at 20.
void camera_keyframe_delete(int tick) {
  camera_keyframe *k = camera_state.keyframes;
  int n = camera_state.keyframe_count;
  if (n < 2) {
    camera_state.keyframe_count = 0;
    return;
  }
  int later = 0; // the first keyframe after the tick
  while (later < n && k[later].tick <= tick)
    later++;
  int gone;
  if (later == 0)
    gone = 0;
  else if (later == n)
    gone = n - 1;
  else // the nearer of the two around the tick, the earlier on a tie
    gone = k[later].tick - tick < tick - k[later - 1].tick ? later : later - 1;
  memmove(&k[gone], &k[gone + 1], (n - gone - 1) * sizeof *k);
  camera_state.keyframe_count = n - 1;
}

// Needs at least one keyframe, which camera_draw checks. Before the first and from the last one
// on, that keyframe is held unchanged.
void keyframe_camera_view(int tick, float eye[3], float rot[9], float *fov) {
  const camera_keyframe *k = camera_state.keyframes;
  int n = camera_state.keyframe_count, i = 0;
  while (i < n && k[i].tick <= tick)
    i++;
  if (i == 0 || i == n) {
    const camera_keyframe &only = k[i == 0 ? 0 : n - 1];
    memcpy(eye, only.position, sizeof only.position);
    keyframe_rotation(only.orientation, rot);
    *fov = only.fov;
    return;
  }
  const camera_keyframe &a = k[i - 1], &b = k[i];
  // a.tick <= tick < b.tick holds here. For keyframes at 100 and 200, tick 130 gives s = 0.3.
  float s = b.tick == a.tick ? 0 : clampf((float)(tick - a.tick) / (float)(b.tick - a.tick), 0, 1);
  for (int c = 0; c < 3; c++)
    eye[c] = a.position[c] + (b.position[c] - a.position[c]) * s;
  float dot = 0, q[4];
  for (int c = 0; c < 4; c++)
    dot += a.orientation[c] * b.orientation[c];
  for (int c = 0; c < 4; c++) {
    // q and -q are the same rotation. Flipping a when the dot product is negative makes the blend
    // take the shorter way round.
    q[c] = dot < 0 ? -a.orientation[c] : a.orientation[c];
    q[c] += (b.orientation[c] - q[c]) * s;
  }
  keyframe_rotation(q, rot);
  *fov = a.fov + (b.fov - a.fov) * s;
}

int camera_shows_race_status(int mode) { return mode == CAMERA_FIRST_PERSON || mode == CAMERA_CHASE; }

void camera_draw() {
  const rider_slot &v = viewed();
  float fov = (float)setting_fov.value, eye[3], rot[9];
  switch (camera_state.mode) {
  case CAMERA_FIRST_PERSON:
    if (v.bike)
      render_first_person_view(&rider_views.view[rider_slots.viewed], rider_slots.viewed);
    break;
  case CAMERA_EDITOR:
    editor_draw();
    break;
  case CAMERA_CHASE: {
    if (!v.bike)
      break;
    chase_camera_view(v.bike, v.kind == RIDER_LOCAL_HUMAN, eye, rot);
    // The world is drawn with a zero velocity; the bike's own is stored only after render_world
    // returns.
    memset(render_camera.velocity, 0, sizeof render_camera.velocity);
    render_world(eye, rot, fov, -1);
    const dReal *vel = dBodyGetLinearVel(v.bike->bodies[BODY_FRAME]);
    for (int k = 0; k < 3; k++)
      render_camera.velocity[k] = (float)vel[k];
    break;
  }
  case CAMERA_FREE:
    if (!camera_state.keyframes_on || camera_state.keyframe_count == 0) {
      camera_matrix_from_yaw_pitch(rot, camera_state.free_pitch, camera_state.free_yaw);
      memset(render_camera.velocity, 0, sizeof render_camera.velocity);
      render_world(camera_state.free_eye, rot, fov, -1);
    } else {
      keyframe_camera_view(race_state.current_tick, eye, rot, &fov);
      render_world(eye, rot, fov, -1);
    }
    break;
  default: draw_loading_screen(""); break;
  }
}

// v moved toward 0 by step, not past it.
static float toward_zero(float v, float step) { return v > step ? v - step : v < -step ? v + step : 0; }

// Yaw- and pitch-rate targets that keep the bike in view and lead it.
static void follow_targets(const bike_record *b, int paused, float *Y, float *P) {
  camera_state_record &c = camera_state;
  dBodyID f = b->bodies[BODY_FRAME];
  const dReal *p = dBodyGetPosition(f), *v = dBodyGetLinearVel(f);
  float d[3], e[3];
  for (int k = 0; k < 3; k++) {
    d[k] = (float)p[k] - c.free_eye[k];
    // Where the bike will be one tick on, seen from the camera. The change of bearing from d to e,
    // divided by TICK, is the rate at which the bike crosses the view.
    e[k] = d[k] + (float)v[k] * TICK;
  }
  float a = std::atan2(d[0], d[2]), a1 = std::atan2(e[0], e[2]);
  float el = std::atan2(d[1], std::hypot(d[0], d[2])), el1 = std::atan2(e[1], std::hypot(e[0], e[2]));
  *Y = paused ? 0 : clampf(wrap_heading(a1 - a) / TICK, -2 * PI, 2 * PI);
  float err = wrap_heading(a - c.free_yaw);
  // A bike that is moving toward the middle of the view needs no lead, so its rate is dropped and
  // only the error steers: rate 1 with error -0.2 gives -0.2, not 0.8.
  if ((*Y > 0 && err < 0) || (*Y < 0 && err > 0))
    *Y = 0;
  *Y += clampf(err, -PI / 2, PI / 2);
  *P = paused ? 0 : clampf((el1 - el) / TICK, -2 * PI, 2 * PI);
  float perr = el - c.free_pitch;
  if ((*P > 0 && perr < 0) || (*P < 0 && perr > 0))
    *P = 0;
  *P += perr * PI / 4;
}

// Only for slots that are not a local human, whose controls ride the bike. In the chase mode it
// changes the orbit around the bike, in the free mode it flies the camera, and other modes ignore
// it.
void camera_steer(const camera_steering *in, int paused) {
  camera_state_record &c = camera_state;
  const rider_slot &v = viewed();
  if (v.kind == RIDER_LOCAL_HUMAN)
    return;
  if (c.mode == CAMERA_CHASE) {
    c.orbit_yaw = wrap_heading(c.orbit_yaw + in->steer * 2 * PI / 1024);
    if (in->throttle > 0.5f)
      c.orbit_distance = std::fmax(c.orbit_distance - 1.0f / 64, CAMERA_ORBIT_MIN_DISTANCE);
    if (in->front_brake > 0.5f)
      c.orbit_distance += 1.0f / 64;
    c.orbit_height += in->shift / 128;
    return;
  }
  if (c.mode != CAMERA_FREE)
    return;
  float Y, P;
  // The dab control held past 0.125 makes the camera follow the bike; without a bike, steering
  // stays manual, since follow_targets reads the bike unchecked.
  if (in->dab <= 0.125f || !v.bike) {
    Y = in->steer * 3 * PI / 8;
    P = in->shift * PI / 4;
  } else {
    follow_targets(v.bike, paused, &Y, &P);
  }
  // At most pi rad/s^2 toward the target rates.
  c.free_yaw_rate = toward_zero(c.free_yaw_rate - Y, PI * TICK) + Y;
  // Taking the target off, shrinking the rest toward zero and adding the target back moves the
  // rate to the target without overshooting it.
  c.free_pitch_rate = toward_zero(c.free_pitch_rate - P, PI * TICK) + P;
  c.free_yaw = wrap_heading(c.free_yaw + c.free_yaw_rate * TICK);
  c.free_pitch = clampf(c.free_pitch + c.free_pitch_rate * TICK, -PI / 2, PI / 2);

  if (in->throttle > 0.5f)
    c.free_speed = std::fmin(c.free_speed + 80 * TICK, 100);
  if (in->front_brake > 0.5f)
    c.free_speed = std::fmax(c.free_speed - 80 * TICK, -100);
  // This drag also works while a control is held, so the net gain is 20 ft/s per second: about 5 s
  // from rest to full speed, and under 2 s to coast to a stop.
  c.free_speed = toward_zero(c.free_speed, 60 * TICK);
  if (std::fabs(c.free_speed) > 0.0001f) {
    float step = c.free_speed * TICK, cp = std::cos(c.free_pitch);
    c.free_eye[0] += step * std::sin(c.free_yaw) * cp;
    c.free_eye[1] += step * std::sin(c.free_pitch);
    c.free_eye[2] += step * std::cos(c.free_yaw) * cp;
    float g = average_ground_height(terrain_instance(), c.free_eye[0], c.free_eye[2], 10);
    if (c.free_eye[1] < g + CAMERA_FREE_CLEARANCE)
      c.free_eye[1] = g + CAMERA_FREE_CLEARANCE;
  }
}

// Samples each way that one mean reads at most: a radius of many cells on a
// fine grid is averaged over this window only.
static const int GROUND_MEAN_SPAN = 64;

// Weighted mean of the samples around (x, z): full weight within r, then falling linearly to 0
// over one more spacing, so the height does not jump as samples enter the circle. Returns 0
// without a usable grid; a radius that is negative or not finite counts as 0, which blends just
// the nearest samples.
float average_ground_height(const terrain *t, float x, float z, float r) {
  int n = t->samples;
  double s = t->spacing;
  if (!t->heights || n <= 0 || !(s > 0) || !std::isfinite(s))
    return 0;
  double px = std::isfinite(x) ? x : 0, pz = std::isfinite(z) ? z : 0;
  double rr = std::isfinite(r) && r > 0 ? r : 0;
  // Column and row ranges in double, clamped before they become ints: far
  // outside the grid every sample reads the border anyway.
  auto cell = [&](double v) {
    double lo = -GROUND_MEAN_SPAN, hi = (double)n - 1 + GROUND_MEAN_SPAN;
    return (int)(v < lo ? lo : v > hi ? hi : v);
  };
  // One step past these bounds a sample is at least rr + s away and has weight 0, so the range
  // misses nothing.
  int i0 = cell(std::floor((px - rr) / s)), i1 = cell(std::ceil((px + rr) / s));
  int j0 = cell(std::floor((pz - rr) / s)), j1 = cell(std::ceil((pz + rr) / s));
  // Too wide a range is cut to 129 samples centred on the point. It may then reach past the grid,
  // where height() repeats the border sample.
  if (i1 - i0 > 2 * GROUND_MEAN_SPAN) {
    int mid = cell(std::floor(px / s));
    i0 = mid - GROUND_MEAN_SPAN, i1 = mid + GROUND_MEAN_SPAN;
  }
  if (j1 - j0 > 2 * GROUND_MEAN_SPAN) {
    int mid = cell(std::floor(pz / s));
    j0 = mid - GROUND_MEAN_SPAN, j1 = mid + GROUND_MEAN_SPAN;
  }
  auto height = [&](int i, int j) {
    i = i < 0 ? 0 : i > n - 1 ? n - 1 : i;
    j = j < 0 ? 0 : j > n - 1 ? n - 1 : j;
    // Rows run along z. The size_t cast comes before the product, which would overflow an int on a
    // very large grid.
    return (double)t->heights[(size_t)j * n + i];
  };
  double sum = 0, weights = 0;
  for (int j = j0; j <= j1; j++)
    for (int i = i0; i <= i1; i++) {
      double dx = i * s - px, dz = j * s - pz, d2 = dx * dx + dz * dz, w = 0;
      if (d2 < rr * rr)
        w = 1;
      else if (d2 < (rr + s) * (rr + s))
        w = (rr + s - std::sqrt(d2)) / s;
      sum += w * height(i, j);
      weights += w;
    }
  // The weights sum to 0 when the point is so far outside that the clamped range lies beyond its
  // reach; a border sample then stands in.
  return (float)(weights > 0 ? sum / weights : height(i0, j0));
}

// Sets the mode without camera_choose_mode, and it stays set afterwards. First person and chase
// draw nothing for a slot without a bike, so the cleared screen is then what shows.
void camera_draw_view(int mode) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); // until the world is drawn over it
  camera_state.mode = mode;
  camera_draw();
}

