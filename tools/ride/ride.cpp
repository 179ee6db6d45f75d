#include "tools/ride/ride.h"

#include <cmath>
#include <cstdlib>

#include "core/file_index.h"
#include "core/memory.h"
#include "sim/race_state.h"
#include "sim/bike_controls.h"
#include "sim/bike_step.h"
#include "sim/physics_world.h"
#include "sim/bike_collisions.h"
#include "sim/terrain_contacts.h"
#include "tools/datagen/track_design.h"
#include "track/terrain.h"

// Flat ground at y = 0 with one dirt-like surface.
static const float flat_friction[SURFACE_POINTS] = {1.0f};
static const float flat_friction_speed[SURFACE_POINTS] = {0};
static const float flat_roll[SURFACE_POINTS][2] = {{2, 6}};
static const float flat_roll_speed[SURFACE_POINTS] = {0};
static const surface_tables flat_surface = {flat_friction, flat_friction_speed, flat_roll,
                                            flat_roll_speed};

static const terrain *ground_terrain;

float ride_ground_height(float x, float z) {
  return ground_terrain ? terrain_height_at(ground_terrain, x, z) : 0;
}

static int terrain_sphere(const float c[3], float radius, float point[3], float normal[3],
                          float *depth) {
  return sphere_terrain_deepest(ground_terrain, c, radius, point, normal, depth);
}

static int flat_sphere(const float c[3], float radius, float point[3], float normal[3],
                       float *depth) {
  float d = radius - c[1];
  if (!(d > 0))
    return 0;
  normal[0] = normal[2] = 0;
  normal[1] = 1;
  point[0] = c[0];
  point[1] = c[1] - radius;
  point[2] = c[2];
  *depth = d;
  return 1;
}

static void flat_wheel_contact(wheel_contact *wc) {
  const dReal *p = dBodyGetPosition(wc->body);
  dVector3 a;
  dBodyVectorToWorld(wc->body, wc->axle[0], wc->axle[1], wc->axle[2], a);
  float axle[3] = {(float)a[0], (float)a[1], (float)a[2]}, up[3] = {0, 1, 0}, w[3];
  wheel_lowest_direction(axle, up, w);
  float low[3];
  for (int k = 0; k < 3; k++)
    low[k] = (float)p[k] + wc->ring_radius * w[k];
  float depth = wc->tyre_radius - low[1];
  if (!(depth > 0)) {
    wc->depth = 0;
    return;
  }
  float point[3] = {low[0], low[1] - wc->tyre_radius, low[2]};
  wheel_contact_make_joint(wc, point, up, depth, &flat_surface, 1);
}

ride_controls ride_controls_idle() {
  ride_controls c = {};
  c.clutch = 1;
  return c;
}

static int running;

static ride *start(const char *model, const terrain *t, float x, float z, float heading) {
  running = 1;
  ground_terrain = t;
  physics_init();
  physics_world_create();
  bike_ground g = {ride_ground_height, t ? terrain_sphere : flat_sphere};
  bike_ground_set(&g);
  ride *r = (ride *)xmalloc(sizeof *r);
  r->bike = bike_create(model, 0, "1", nullptr, nullptr, nullptr, nullptr);
  r->tick = 0;
  r->start_tick = 0;
  r->ground = t;
  r->start[0] = x;
  r->start[1] = z;
  r->heading = heading;
  race_state.current_tick = 0;
  race_state.start_tick = 0;
  ride_place(r, 0);
  return r;
}

ride *ride_start(const char *model) {
  if (running)
    return nullptr;
  return start(model, nullptr, 0, 0, 0);
}

ride *ride_start_terrain(const char *model, const terrain *t, float x, float z, float heading) {
  if (running || !t)
    return nullptr;
  return start(model, t, x, z, heading);
}

ride *ride_start_track(const char *model, const char *track) {
  if (running || !track || !data_name_is_safe(track))
    return nullptr;
  char folder[300];
  snprintf(folder, sizeof folder, "@%s", track);
  terrain *t = terrain_instance();
  if (!terrain_load(t, folder, 1))
    return nullptr;
  // The generated tracks start on their centre line; any other track in
  // the middle of its terrain, facing -z.
  float x = t->world_size / 2, z = t->world_size / 2, heading = 0;
  for (const track_design &d : {track_design_outdoor(), track_design_small()})
    if (d.folder == track) {
      centre_sample s0 = track_centre_line(d, 4)[0];
      x = s0.x;
      z = s0.z;
      heading = atan2f(-s0.dx, -s0.dz);
    }
  return start(model, t, x, z, heading);
}

void ride_place(ride *r, float height) {
  bike_reset(r->bike);
  if (r->heading != 0)
    bike_rotate(r->bike, 0, 1, 0, r->heading);
  bike_move(r->bike, r->start[0], 0, r->start[1]);
  // Lift the bike until its lower tyre just touches the ground under it.
  float lift = -1e30f;
  for (const wheel_contact *wc : {&r->bike->front_contact, &r->bike->rear_contact}) {
    const dReal *p = dBodyGetPosition(wc->body);
    float low = (float)p[1] - wc->ring_radius - wc->tyre_radius;
    lift = fmaxf(lift, ride_ground_height((float)p[0], (float)p[2]) - low);
  }
  bike_move(r->bike, 0, height + lift, 0);
  for (int i = 0; i < BIKE_BODIES; i++) {
    const dReal *q = dBodyGetPosition(r->bike->bodies[i]);
    for (int k = 0; k < 3; k++)
      r->bike->previous_positions[i][k] = (float)q[k];
  }
}

void ride_end(ride *r) {
  if (!r)
    return;
  bike_free(r->bike);
  free(r);
  bike_ground_set(nullptr);
  physics_world_destroy();
  physics_close();
  if (ground_terrain)
    terrain_free(terrain_instance());
  ground_terrain = nullptr;
  running = 0;
}

void ride_tick(ride *r, const ride_controls *c) {
  bike_record *b = r->bike;
  bike_set_throttle(b, c->throttle);
  bike_set_clutch(b, c->clutch);
  bike_set_front_brake(b, c->front_brake);
  bike_set_rear_brake(b, c->rear_brake);
  bike_set_steer(b, c->steer);
  bike_set_lean(b, c->lean);
  bike_set_dab(b, c->dab);
  bike_set_back_up(b, c->back_up);
  bike_shift_gear(b, c->shift);

  if (r->ground) {
    bike_collide_terrain(b, r->ground);
  } else {
    flat_wheel_contact(&b->front_contact);
    flat_wheel_contact(&b->rear_contact);
  }
  dWorldStep(physics_world(), BIKE_DT);
  dJointGroupEmpty(physics_contact_group());
  race_state.current_tick = r->tick;
  race_state.start_tick = r->start_tick;
  bike_step(b, 1);
  r->tick++;
}

void ride_run(ride *r, const ride_controls *c, int ticks) {
  for (int i = 0; i < ticks; i++)
    ride_tick(r, c);
}

float ride_forward_speed(const ride *r) {
  dBodyID f = r->bike->bodies[BODY_FRAME];
  const dReal *v = dBodyGetLinearVel(f), *m = dBodyGetRotation(f);
  return (float)-(v[0] * m[2] + v[1] * m[6] + v[2] * m[10]);
}

void ride_print_state(const ride *r, FILE *out) {
  const bike_record *b = r->bike;
  const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
  fprintf(out,
          "tick %d pos %.3f %.3f %.3f speed %.3f gear %d rpm %.0f roll %.4f front %.4f rear %.4f "
          "crash %d dab %.3f load %.1f %.1f\n",
          r->tick, p[0], p[1], p[2], ride_forward_speed(r), b->gear + 1, bike_get_rpm(b),
          body_roll_angle(b->bodies[BODY_FRAME]), b->front_contact.depth, b->rear_contact.depth,
          b->crash_timer, b->dab_leg, b->front_contact.feedback.f1[1], b->rear_contact.feedback.f1[1]);
}
