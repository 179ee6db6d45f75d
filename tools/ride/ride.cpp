/*
 * Carries a single bike through the world tick without a window. Each start function gets its
 * ground ready first, because the shared routine behind them ends by measuring the ground under
 * the wheels to set the bike down. From there every tick passes the ride's clock and command to
 * the simulation and reads the clock back, until ride_end frees it all. Two static flags hold
 * whether a ride is active and which kind of ground it must free.
 */
#include "tools/ride/ride.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/file_index.h"
#include "core/memory.h"
#include "sim/race_state.h"
#include "sim/bike_controls.h"
#include "sim/bike_setup.h"
#include "sim/bike_bodies.h"
#include "sim/drivetrain.h"
#include "sim/physics_world.h"
#include "sim/roost.h"
#include "sim/world_tick.h"
#include "track/terrain.h"
#include "track/timing_gates.h"
#include "track/track_load.h"

float ride_ground_height(float x, float z) { return terrain_ground_height(x, z); }

terrain *ride_flat_terrain() {
  terrain *t = terrain_instance();
  terrain_free(t);
  t->levels = TERRAIN_MIN_LEVELS;
  // Two sample steps per tile: with 6 levels that is 129 samples, whose 128 steps of 4 ft make 512
  // ft, and 64 tiles of 8 ft cover the same width.
  t->samples = (2 << t->levels) + 1;
  t->spacing = 4;
  t->tile_size = 2 * t->spacing;
  t->world_size = (float)(t->samples - 1) * t->spacing;
  int n = t->samples, S = 1 << t->levels;
  t->heights = (float *)xmalloc(sizeof(float) * n * n);
  for (int k = 0; k < n * n; k++)
    t->heights[k] = 0;
  t->tilemap = (uint8_t *)xmalloc((size_t)S * S);
  memset(t->tilemap, 0, (size_t)S * S);
  t->min_height = t->max_height = 0;
  memset(t->friction_coef, 0, sizeof t->friction_coef);
  memset(t->friction_speed, 0, sizeof t->friction_speed);
  memset(t->roll_coef, 0, sizeof t->roll_coef);
  memset(t->roll_speed, 0, sizeof t->roll_speed);
  // One dirt-like surface: constant grip, rolling resistance 2 lbf rising to
  // 6 lbf with the tyre's compression.
  t->friction_coef[0][0] = 1;
  t->roll_coef[0][0][0] = 2;
  t->roll_coef[0][0][1] = 6;
  return t;
}

bike_command ride_idle_command() { return {.clutch = 1}; }

static int running;
static bool track_loaded; // a whole track, not only a terrain

static ride *start(const char *model, float x, float z, float heading) {
  running = 1;
  physics_init();
  physics_world_create();
  ride *r = (ride *)xmalloc(sizeof *r);
  r->bike = bike_create(model, 0, "1", nullptr, nullptr, nullptr, nullptr);
  // On the setup records' initial values, before any Stability.
  setup_apply_defaults(r->bike);
  r->tick = 0;
  r->start_tick = 0;
  r->start[0] = x;
  r->start[1] = z;
  r->heading = heading;
  race_state_reset();
  rider_slots.slot[0] = {r->bike, RIDER_LOCAL_HUMAN, 0};
  particles_reset();
  ride_place(r, 0);
  return r;
}

ride *ride_start(const char *model) {
  if (running)
    return nullptr;
  ride_flat_terrain();
  return start(model, 0, 0, 0);
}

ride *ride_start_terrain(const char *model, float x, float z, float heading) {
  if (running || !terrain_instance()->heights)
    return nullptr;
  return start(model, x, z, heading);
}

ride *ride_start_track(const char *model, const char *track) {
  if (running)
    return nullptr;
  track_set_folder(track);
  if (!track_load())
    return nullptr;
  track_loaded = true;
  // Where the race start puts the first rider of the grid.
  float x, z, heading;
  start_grid_position(0, &x, &z, &heading);
  return start(model, x, z, heading);
}

void ride_place_bike(bike_record *b, float x, float z, float heading, float height) {
  bike_reset(b);
  if (heading != 0)
    bike_rotate(b, 0, 1, 0, heading);
  bike_move(b, x, 0, z);
  // Lift the bike until its lower tyre just touches the ground under it.
  float lift = -1e30f;
  // Each wheel asks for the lift that brings its lowest point to the ground, and the larger wins
  // so that neither sinks in. On flat ground at 0, low points at 0.1 and 0.3 ask for -0.1 and
  // -0.3; -0.1 is used, leaving one tyre touching and the other 0.2 up.
  for (const wheel_contact *wc : {&b->front_contact, &b->rear_contact}) {
    const dReal *p = dBodyGetPosition(wc->body);
    float low = (float)p[1] - wc->ring_radius - wc->tyre_radius;
    lift = fmaxf(lift, ride_ground_height((float)p[0], (float)p[2]) - low);
  }
  bike_move(b, 0, height + lift, 0);
  // The previous positions are set equal to the new ones, so the jump to this place does not count
  // as movement.
  for (int i = 0; i < BIKE_BODIES; i++) {
    const dReal *q = dBodyGetPosition(b->bodies[i]);
    for (int k = 0; k < 3; k++)
      b->previous_positions[i][k] = (float)q[k];
  }
}

void ride_place(ride *r, float height) {
  ride_place_bike(r->bike, r->start[0], r->start[1], r->heading, height);
}

void ride_end(ride *r) {
  if (!r)
    return;
  // Order matters: the rider slot is dropped before its bike is freed, and the bike before the
  // world its bodies belong to.
  race_state_reset();
  bike_free(r->bike);
  free(r);
  physics_world_destroy();
  physics_close();
  if (track_loaded)
    track_free();
  else
    terrain_free(terrain_instance());
  track_loaded = false;
  running = 0;
}

void ride_tick(ride *r, const bike_command *c) {
  // Any other local rider a test adds keeps its inputs.
  static bike_command commands[MAX_RIDER_SLOTS];
  for (int s = 1; s < MAX_RIDER_SLOTS; s++)
    if (rider_slots.slot[s].bike)
      commands[s] = bike_current_command(rider_slots.slot[s].bike);
  commands[0] = *c;
  // The ride owns the clock: its tick and start tick replace those in the race state before the
  // step, and only the advanced tick is copied back.
  race_state.current_tick = r->tick;
  race_state.start_tick = r->start_tick;
  simulation_tick(commands);
  r->tick = race_state.current_tick;
}

void ride_run(ride *r, const bike_command *c, int ticks) {
  for (int i = 0; i < ticks; i++)
    ride_tick(r, c);
}

// The third column of the frame's rotation is its own z axis in world space, and forward is -z,
// hence the minus. At heading 0, a velocity of (0, 0, -30) gives 30.
float ride_forward_speed(const ride *r) {
  dBodyID f = r->bike->bodies[BODY_FRAME];
  const dReal *v = dBodyGetLinearVel(f), *m = dBodyGetRotation(f);
  return (float)-(v[0] * m[2] + v[1] * m[6] + v[2] * m[10]);
}

void ride_print_state(const ride *r, FILE *out) {
  const bike_record *b = r->bike;
  const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
  // Gears are stored from 0, so a stored 0 prints as gear 1.
  fprintf(out,
          "tick %d pos %.3f %.3f %.3f speed %.3f gear %d rpm %.0f roll %.4f front %.4f rear %.4f "
          "crash %d dab %.3f load %.1f %.1f\n",
          r->tick, p[0], p[1], p[2], ride_forward_speed(r), b->gear + 1, bike_get_rpm(b),
          body_roll_angle(b->bodies[BODY_FRAME]), b->front_contact.depth, b->rear_contact.depth,
          b->crash_timer, b->dab_leg, b->front_contact.feedback.f1[1], b->rear_contact.feedback.f1[1]);
}
