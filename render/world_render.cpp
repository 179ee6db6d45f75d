/*
 * Draws a frame in a fixed order on one GL state: sky, terrain, opaque riders, statues,
 * billboards, faded riders, then lens flares. render_first_person_view builds a camera from the
 * rider's body and hands it to render_world, which first passes it through finite_camera so that
 * NaN reaches nothing later. The flaggers are then set from the race state, and rider_draw_order
 * uses rider_fades to decide who is drawn and how strongly. draw_riders takes that list in runs of
 * equal fade and drops those rider_seen finds out of view. The depth function, alpha test and fog
 * are switched between these steps, so moving a step changes its result.
 */
#include "render/world_render.h"

#include "core/texture_upload.h"
#include "render/bike_draw.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/gl_caps.h"
#include "core/maths.h"
#include "core/model.h"
#include "core/projection.h"
#include "core/render_camera.h"
#include "core/render_stats.h"
#include "core/settings.h"
#include "core/shaders.h"
#include "core/texture.h"
#include "platform/log.h"
#include "render/billboard_sort.h"
#include "render/racing_lines_draw.h"
#include "render/statue_draw.h"
#include "sim/gates.h"
#include "sim/race_state.h"
#include "render/groundtex_cache.h"
#include "sim/rider_view.h"
#include "track/lighting.h"
#include "track/loaded_track.h"
#include "track/terrain.h"
#include "render/terrain_draw.h"
#include "track/terrain_mesh.h"

world_render_options_record world_render_options;

// Half the sky box's side in feet: inside the far plane in every direction.
static const float SKY_BOX_SCALE = 2886;
// A network rider whose newest state is this old is not shown.
static const float REMOTE_STALE_SECONDS = 1.0f;
// Alpha-tested riders and statues keep texels from this alpha up.
static const float ALPHA_TEST_MIN = 0.75f;
// The on-bike eye at "1st Person Height" 0 and 1, in the rider body's frame.
static const float FIRST_PERSON_LOW[3] = {0, 0.5f, -0.4f};
static const float FIRST_PERSON_HIGH[3] = {0, 1.058383f, -1.1933695f};

// A bike with its rider fits in a sphere this large about the frame body,
// ft (wheelbase and the rider standing on the pegs); an unseated rider's
// body adds its distance from the frame.
static const float RIDER_SPHERE_RADIUS = 5;
// A rider whose sphere is narrower than this on screen is not drawn, px.
static const float RIDER_MIN_PIXELS = 1;

// The last finite camera. Until one arrives it is the origin with an identity rotation, so even a
// bad first frame has a usable view.
static float last_eye[3];
static float last_rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
static bool warned_not_finite;

void world_render_reset() {
  memset(last_eye, 0, sizeof last_eye);
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  memcpy(last_rotation, identity, sizeof identity);
  warned_not_finite = false;
}

// Eye and rotation are taken or refused together: one bad value among the twelve keeps the whole
// previous camera, never a mix of two. The warning flag is not cleared when the camera recovers,
// only by world_render_reset.
void finite_camera(const float eye[3], const float rotation[9], float eye_out[3],
                   float rotation_out[9]) {
  bool finite = true;
  for (int i = 0; i < 3; i++)
    finite = finite && std::isfinite(eye[i]);
  for (int i = 0; i < 9; i++)
    finite = finite && std::isfinite(rotation[i]);
  if (finite) {
    memcpy(last_eye, eye, sizeof last_eye);
    memcpy(last_rotation, rotation, sizeof last_rotation);
  } else if (!warned_not_finite) {
    // Exploded physics: positions and the screen maths would turn NaN into ints.
    ravn_log("Camera is not finite; keeping the last one\n");
    warned_not_finite = true;
  }
  memcpy(eye_out, last_eye, sizeof last_eye);
  memcpy(rotation_out, last_rotation, sizeof last_rotation);
}

// Pictures of the start flagger in order.
enum { START_STILL, START_RAISE, START_HOLD, START_WALK, START_GONE };

// The result indexes the start flagger's textures. With f = 5 and duration = 4 the flagger is
// still before 5.1 s, raises until 5.4, holds until 6, walks until 10 and is then gone.
int start_flagger_picture(float t, float f, float duration) {
  if (t < f + 0.1f)
    return START_STILL;
  if (t < f + 0.4f)
    return START_RAISE;
  if (t < f + 1)
    return START_HOLD;
  if (t < f + 1 + duration)
    return START_WALK;
  return START_GONE;
}

float start_flagger_walked(float t, float f, float duration) {
  if (!(duration > 0))
    return t >= f + 1 ? 1 : 0; // a walk of no length: there at once, no 0/0
  // With f = 5 and duration = 4, t = 8 gives (8 - 6) / 4 = 0.5. The clamp keeps the flagger at the
  // start before the walk and at the end after it.
  return clampf((t - (f + 1)) / duration, 0, 1);
}

// A lap counts one gate early, when the leader's next gate is the one that ends it, so the flag is
// out as he arrives. With first = 12 and normal = 10, 11 gates give lap 1, 20 still give 9 / 10 +
// 1 = 1, and 21 give 2. The tests run by priority: in a two-lap race with halfway lap 1, the
// last-lap flag wins over the halfway one.
int finish_flagger_picture(int gates, int first, int normal, int final_lap, int halfway_lap) {
  int laps = 0;
  if (gates + 1 >= first)
    laps = normal > 0 ? (gates - first + 1) / normal + 1 : 1;
  if (laps >= final_lap)
    return FINISH_CHEQUERED;
  if (final_lap == laps + 1)
    return FINISH_LAST_LAP;
  if (laps == halfway_lap)
    return FINISH_HALFWAY;
  return FINISH_NORMAL;
}

// The sequence holds the first lap's entries followed by one normal lap, which repeats. With first
// = 12 and normal = 10, 25 gates map to 12 + 13 % 10 = 15.
int rider_down_checkpoint(int gates, const int *sequence, int first, int normal, int checkpoints) {
  if (gates < 0 || !sequence)
    return -1;
  int index = gates;
  if (gates >= first) {
    if (normal <= 0)
      return -1;
    index = first + (gates - first) % normal;
  }
  if (index >= first + normal)
    return -1;
  int entry = sequence[index];
  // Untimed gates are stored with LAP_ENTRY_UNTIMED added; taking it off leaves the checkpoint's
  // index.
  if (entry >= LAP_ENTRY_UNTIMED)
    entry -= LAP_ENTRY_UNTIMED;
  return entry >= 0 && entry < checkpoints ? entry : -1;
}

float ghost_fade(float d, float g) {
  if (!(g > 0))
    return 1; // no ramp: drawn at any distance, also on top of the rider
  // With g = 20 a ghost is invisible up to 10 ft, half faded at 15 and opaque from 20.
  return clampf((d - g / 2) / (g - g / 2), 0, 1);
}

int remote_state_stale(int current_tick, int newest_tick) {
  return (float)(current_tick - newest_tick) * TICK_SECONDS >= REMOTE_STALE_SECONDS;
}

// Online, fades are only 0 or 1: a state-driven rider vanishes when his state is stale, or when he
// is off course while the local rider is on it. Offline, state-driven riders fade by distance from
// the first local human. Without a local bike to judge from, everyone stays at 1.
void rider_fades(float fades[]) {
  for (int s = 0; s < MAX_RIDER_SLOTS; s++)
    fades[s] = 1;
  if (race_client.online) {
    int own = race_client.local_slot;
    if (own < 0 || own >= MAX_RIDER_SLOTS || !rider_slots.slot[own].bike)
      return;
    bike_record *own_bike = rider_slots.slot[own].bike;
    int own_on_course = rider_off_course(own_bike) == 0;
    for (int s = 0; s < MAX_RIDER_SLOTS; s++) {
      const rider_slot &r = rider_slots.slot[s];
      if (!r.bike || r.kind != RIDER_STATE_DRIVEN)
        continue;
      // The local slot is exempt from the age test, so the player's own bike never vanishes for
      // want of network states.
      bool stale = s != own &&
                   remote_state_stale(race_state.current_tick, race_client.newest_state_tick[s]);
      if (stale || (own_on_course && rider_off_course(r.bike) != 0))
        fades[s] = 0;
    }
    return;
  }
  int human = -1;
  for (int s = 0; s < MAX_RIDER_SLOTS && human < 0; s++)
    if (rider_slots.slot[s].kind == RIDER_LOCAL_HUMAN && rider_slots.slot[s].bike)
      human = s;
  if (human < 0)
    return;
  const float *h = rider_frame_position(human);
  float g = (float)setting_ghost_fade_distance.value;
  for (int s = 0; s < MAX_RIDER_SLOTS; s++) {
    const rider_slot &r = rider_slots.slot[s];
    if (!r.bike || r.kind != RIDER_STATE_DRIVEN)
      continue;
    const float *p = rider_frame_position(s);
    float dx = p[0] - h[0], dy = p[1] - h[1], dz = p[2] - h[2];
    fades[s] = ghost_fade(std::sqrt(dx * dx + dy * dy + dz * dz), g);
  }
}

int rider_draw_mode(int slot, int viewed_slot) {
  if (slot != viewed_slot)
    return 0;
  return setting_hide_rider.current ? 1 : 2;
}

// Slots with no bike are skipped, and a slot passes at most one of the two loops, so the list
// cannot outgrow MAX_RIDER_SLOTS. Callers count on the opaque riders coming first.
int rider_draw_order(int viewed_slot, rider_draw out[MAX_RIDER_SLOTS]) {
  float fades[MAX_RIDER_SLOTS];
  rider_fades(fades);
  int n = 0;
  for (int s = 0; s < MAX_RIDER_SLOTS; s++)
    if (rider_slots.slot[s].bike && fades[s] >= 1)
      out[n++] = {s, rider_draw_mode(s, viewed_slot), 1};
  // Fade 0 is not drawn: its depth would hide what lies behind a ghost.
  for (int s = 0; s < MAX_RIDER_SLOTS; s++)
    if (rider_slots.slot[s].bike && fades[s] < 1 && fades[s] > 0)
      out[n++] = {s, rider_draw_mode(s, viewed_slot), fades[s]};
  return n;
}

static billboard *billboard_at(int index) {
  return dyn_array_item<billboard>(&track_objects.billboards, index);
}

// A flagger's picture changes: the old animation stops, the new one starts now.
static void show_picture(billboard *b, texture_id picture) {
  // This runs every frame, so an unchanged picture must leave early; otherwise its animation would
  // restart each time.
  if (b->texture == picture)
    return;
  texture_anim_stop(b->texture);
  texture_anim_start(picture, race_state.current_tick);
  b->texture = picture;
}

// Must run before the billboards are drawn, as it moves them and swaps their textures. A track
// with no lap counts has no race situation to show and is left alone.
static void update_flaggers() {
  loaded_track_record &t = loaded_track;
  int first = t.first_lap_count, normal = t.normal_lap_count;
  if (first + normal == 0)
    return;
  const start_flagger_record &sf = t.start_flagger;
  if (billboard *b = billboard_at(sf.billboard)) {
    float time = race_state.current_tick * TICK_SECONDS;
    float five = std::floor(race_state.ticks_per_5s * TICK_SECONDS);
    float u = start_flagger_walked(time, five, sf.duration);
    b->x = sf.from[0] + u * (sf.to[0] - sf.from[0]);
    b->z = sf.from[2] + u * (sf.to[2] - sf.from[2]);
    // The y values of from and to are heights above the ground: the terrain height under the
    // current point is added, so the flagger follows the slope as he walks.
    b->y = terrain_ground_height(b->x, b->z) + (sf.from[1] + u * (sf.to[1] - sf.from[1]));
    show_picture(b, sf.textures[start_flagger_picture(time, five, sf.duration)]);
  }
  if (billboard *b = billboard_at(t.finish_flagger.billboard); b && race_state.live_order_count > 0) {
    int picture = finish_flagger_picture(race_state.live_order[0].gates_crossed, first, normal,
                                         race_state.final_lap, race_state.halfway_lap);
    show_picture(b, t.finish_flagger.textures[picture]);
  }
  // The flags are rebuilt from nothing each frame, so a checkpoint clears as soon as no rider is
  // stopped there.
  for (int c = 0; c < t.checkpoint_count; c++)
    t.checkpoints[c].rider_down = 0;
  for (int k = 0; k < race_state.live_order_count && k < MAX_RIDER_SLOTS; k++) {
    int s = race_state.live_order[k].slot;
    if (s < 0 || s >= MAX_RIDER_SLOTS || !rider_slots.slot[s].bike)
      continue;
    // A network rider too old to be shown must not raise a warning either, as his last known
    // position may no longer hold.
    if (race_client.online && rider_slots.slot[s].kind == RIDER_STATE_DRIVEN &&
        s != race_client.local_slot &&
        remote_state_stale(race_state.current_tick, race_client.newest_state_tick[s]))
      continue;
    if (!rider_views.view[s].stopped_before_finish)
      continue;
    int c = rider_down_checkpoint(race_state.live_order[k].gates_crossed, t.lap_sequence, first,
                                  normal, t.checkpoint_count);
    if (c >= 0)
      t.checkpoints[c].rider_down = 1;
  }
  for (int i = 0; i < t.line_flaggers.count; i++) {
    const line_flagger *f = dyn_array_item<line_flagger>(&t.line_flaggers, i);
    billboard *b = billboard_at(f->billboard);
    if (!b)
      continue;
    // One watched checkpoint with a rider down is enough for the alert picture. Indexes outside
    // the checkpoint list are passed over.
    bool down = false;
    for (int w : f->watched)
      down = down || (w >= 0 && w < t.checkpoint_count && t.checkpoints[w].rider_down);
    b->texture = down ? f->alert : f->normal;
  }
}

// Expects a modelview matrix with the camera's rotation only, which keeps the box centred on the
// eye. The depth test must be GL_ALWAYS, as set by render_world.
static void draw_sky_box() {
  // Faces -z, +x, +z, -x and the top, each from its top-left corner down.
  static const float corners[5][4][3] = {
      {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},
      {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},
      {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},
      {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},
      {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},
  };
  // Inset from the texture edges so clamping never blends in a border; the
  // generated faces place their edge directions on these coordinates.
  static const float lo = 1.0f / 128, hi = 127.0f / 128;
  static const float uv[4][2] = {{lo, lo}, {lo, hi}, {hi, hi}, {hi, lo}};
  glDisable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glPushMatrix();
  // A corner of the box lies 2886 * sqrt(3), about 4999 ft, from the eye.
  glScalef(SKY_BOX_SCALE, SKY_BOX_SCALE, SKY_BOX_SCALE);
  glColor4f(1, 1, 1, 1);
  for (int f = 0; f < 5; f++) {
    render_bind_texture(loaded_track.sky_textures[f]);
    glBegin(GL_QUADS);
    for (int c = 0; c < 4; c++) {
      glTexCoord2fv(uv[c]);
      glVertex3fv(corners[f][c]);
    }
    glEnd();
  }
  glPopMatrix();
  // Back to modulating, so that later textures are multiplied by their lit colour again.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

void render_set_sun_light() {
  const lighting_values &l = track_lighting;
  float global[4] = {l.global_ambient[0], l.global_ambient[1], l.global_ambient[2], 1};
  // The fourth component 0 makes the sun a direction instead of a point. OpenGL turns it by the
  // modelview matrix current at the glLightfv call, so the camera must be loaded first.
  float sun[4] = {l.sun[0], l.sun[1], l.sun[2], 0};
  float ambient[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1};
  float colour[4] = {l.sun_colour[0], l.sun_colour[1], l.sun_colour[2], 1};
  glEnable(GL_LIGHT0);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
  glLightfv(GL_LIGHT0, GL_POSITION, sun);
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, colour);
  glLightfv(GL_LIGHT0, GL_SPECULAR, colour);
}

// The sphere is centred midway between frame and rider body, and its radius grows by half their
// distance: a rider thrown 40 ft off gives 5 + 20 = 25 ft, enough to hold both. The test may keep
// a rider who is just out of view but does not drop one whose sphere touches it.
int rider_seen(const rider_view *view, const float eye[3], const float m[9], int height) {
  const float *frame = view->bodies[BODY_FRAME].position, *rider = view->bodies[BODY_RIDER].position;
  float centre[3], apart[3];
  for (int i = 0; i < 3; i++)
    centre[i] = (frame[i] + rider[i]) / 2 - eye[i], apart[i] = rider[i] - frame[i];
  float radius = RIDER_SPHERE_RADIUS + sqrtf(dot3(apart, apart)) / 2;
  if (!std::isfinite(radius) || !std::isfinite(dot3(centre, centre)))
    return 1; // nothing to measure: drawn as ever
  // Camera coordinates; the view looks along -back, so the depth is -z.
  float x = centre[0] * m[0] + centre[1] * m[3] + centre[2] * m[6];
  float y = centre[0] * m[1] + centre[1] * m[4] + centre[2] * m[7];
  float depth = -(centre[0] * m[2] + centre[1] * m[5] + centre[2] * m[8]);
  if (depth + radius < PROJECTION_NEAR || depth - radius > PROJECTION_FAR)
    return 0;
  // Distances outside the four side planes through the eye.
  float tx = render_camera.tan_x, ty = render_camera.tan_y;
  // A side plane is |x| = depth * tan; dividing by the length of its normal turns the excess into
  // feet, comparable with the radius.
  float nx = sqrtf(1 + tx * tx), ny = sqrtf(1 + ty * ty);
  if ((fabsf(x) - depth * tx) / nx > radius || (fabsf(y) - depth * ty) / ny > radius)
    return 0;
  // Wholly in front of the eye and smaller than the least pixel.
  if (depth > radius && radius / (depth * ty) * (float)height * 0.5f < RIDER_MIN_PIXELS / 2)
    return 0;
  return 1;
}

// Riders k..end of the list that share one fade, drawn together; returns
// the index after them. Riders out of view are left out.
static int draw_riders(const rider_draw *riders, int k, int end, const float eye[3],
                       const float m[9]) {
  static const rider_view *views[MAX_RIDER_SLOTS];
  static int modes[MAX_RIDER_SLOTS];
  float fade = riders[k].fade;
  bool alone = world_render_options.each_rider_alone;
  int n = 0;
  // The first rider always matches his own fade, so the index moves on by at least one even if all
  // are culled, and the callers' loops end.
  for (; k < end && riders[k].fade == fade && !(alone && n == 1); k++) {
    const rider_view *v = &rider_views.view[riders[k].slot];
    if (alone || rider_seen(v, eye, m, render_window_height))
      views[n] = v, modes[n++] = riders[k].mode;
  }
  material_alpha = fade;
  draw_bikes_and_riders(views, modes, n, eye);
  // Reset so that what is drawn next is not faded too.
  material_alpha = 1;
  return k;
}

void render_world(const float eye_in[3], const float rotation_in[9], float fov, int viewed_slot) {
  render_stats.model_polygons = render_stats.model_vertices = 0;
  render_stats.billboards = render_stats.texture_changes = render_stats.shader_changes = 0;
  float eye[3], m[9];
  finite_camera(eye_in, rotation_in, eye, m);

  // The flaggers come before the texture steps, so a picture changed in this frame already has its
  // animation started when textures are advanced and synced.
  update_flaggers();
  texture_animate(race_state.current_tick);
  texture_gl_sync();

  memcpy(render_camera.eye, eye, sizeof eye);
  memcpy(render_camera.rotation, m, sizeof m);
  terrain *ground = terrain_instance();
  memcpy(ground->camera_position, eye, sizeof eye);
  // The third column is the camera's back axis, so the view direction is its negative. Camera
  // position and direction must be in place before the ground-texture cache is updated from them.
  for (int i = 0; i < 3; i++)
    ground->view_direction[i] = -m[3 * i + 2];
  groundtex_update_cache(ground);

  set_projection((float)render_window_width, (float)render_window_height, fov);
  glMatrixMode(GL_MODELVIEW);
  // The transpose of the camera rotation: GL reads the row-major array by columns.
  float view[16] = {m[0], m[1], m[2], 0, m[3], m[4], m[5], 0, m[6], m[7], m[8], 0, 0, 0, 0, 1};
  // Rotation only for now, for the sky box; the translation to the eye follows before the terrain.
  glLoadMatrixf(view);
  bool shaders = shader_programs_in_use();
  if (shaders)
    shader_set_envmat(m);

  glEnable(GL_DEPTH_TEST);
  // Sky and terrain overwrite whatever is there, and still write depth for the objects tested
  // against it later.
  glDepthFunc(GL_ALWAYS);
  if (world_render_options.fugly) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  } else {
    // The colour buffer is not cleared here, since the sky box paints over it.
    glClear(GL_DEPTH_BUFFER_BIT);
    draw_sky_box();
  }
  // Fog goes on after the sky, which would otherwise be fogged at its box's distance, and off
  // before the lens flares.
  bool fog = loaded_track.fog_density > 0;
  if (fog)
    terrain_fog_enable();

  glTranslatef(-eye[0], -eye[1], -eye[2]);
  terrain_draw(ground);
  render_stats.ground_polygons = ground->fan_vertices; // the status column's count

  render_set_sun_light();
  // From here on depth decides, so terrain and nearer objects hide what lies behind them.
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GEQUAL, ALPHA_TEST_MIN);

  static rider_draw riders[MAX_RIDER_SLOTS];
  int n = rider_draw_order(viewed_slot, riders), k = 0, opaque = 0;
  while (opaque < n && riders[opaque].fade >= 1)
    opaque++;
  while (k < opaque)
    k = draw_riders(riders, k, opaque, eye, m);
  draw_statues(eye);
  glDisable(GL_ALPHA_TEST);

  if (track_objects.billboards.count > 0)
    draw_billboards(eye, m);

  // Faded riders blend with what is already in the frame, so they must follow the billboards or
  // those would be missing behind them.
  while (k < n)
    k = draw_riders(riders, k, n, eye, m);
  if (shaders)
    shader_use(SHADER_FIXED);
  if (world_render_options.debug_level >= 2)
    draw_racing_lines(eye);

  if (fog)
    glDisable(GL_FOG);
  // The flares get the eye and rotation as arguments and are drawn without the camera matrix or a
  // depth comparison.
  glLoadIdentity();
  glDepthFunc(GL_ALWAYS);
  draw_lens_flares(eye, m);
}

void first_person_eye_offset(float h, float offset[3]) {
  // A straight blend: h = 0.5 gives about (0, 0.779, -0.797). Ahead is -z, so a greater height
  // also moves the eye forward.
  for (int i = 0; i < 3; i++)
    offset[i] = FIRST_PERSON_LOW[i] + (FIRST_PERSON_HIGH[i] - FIRST_PERSON_LOW[i]) * h;
}

// Mixes the up and back columns and leaves the right one alone. From the identity, a quarter turn
// makes back (0, 1, 0), so the view along -back points straight down. Both old values are read
// first because the matrix is changed in place.
void first_person_tilt(float r[9], float a) {
  float c = std::cos(a), s = std::sin(a);
  for (int row = 0; row < 3; row++) {
    float y = r[3 * row + 1], z = r[3 * row + 2];
    r[3 * row + 1] = y * c - z * s;
    r[3 * row + 2] = y * s + z * c;
  }
}

void render_first_person_view(const rider_view *view, int viewed_slot) {
  const body_transform &body = view->bodies[BODY_RIDER];
  float offset[3], eye[3], r[9];
  first_person_eye_offset((float)setting_first_person_height.value, offset);
  for (int row = 0; row < 3; row++) {
    // In double, as the physics library places a body point.
    double turned = 0;
    for (int col = 0; col < 3; col++)
      turned += (double)body.rotation[3 * row + col] * offset[col];
    eye[row] = (float)(body.position[row] + turned);
  }
  memcpy(r, body.rotation, sizeof r);
  // Printed before the tilt, so the axes are those of the rider's body, not of the tilted camera.
  if (world_render_options.print_orientation) {
    // While video frames go to standard output the print must not mix into them.
    FILE *out = world_render_options.video_on_stdout ? stderr : stdout;
    fprintf(out, "t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n",
            race_state.current_tick * TICK_SECONDS, eye[0], eye[1], eye[2], r[0], r[3], r[6], r[2],
            r[5], r[8]);
  }
  // The setting is in degrees.
  first_person_tilt(r, (float)(setting_first_person_angle.value * M_PI / 180));
  memcpy(render_camera.velocity, view->rider_velocity, sizeof render_camera.velocity);
  render_world(eye, r, (float)setting_fov.value, viewed_slot);
}

