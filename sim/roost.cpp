/*
 * Throws particles from tyres that touch the ground and flies them until they land. For each wheel
 * the tile under the contact gives a list of roost types, and each type emits splash or dirt
 * through particle_spawn. Spawning moves a particle from the free list to the live list, and the
 * update moves it back. Both lists run through the same `next` field, so a particle can be on just
 * one of them at a time.
 */
#include "sim/roost.h"

#include <cmath>

#include "core/rng.h"
#include "sim/bike_bodies.h"
#include "sim/race_state.h"
#include "core/maths.h"
#include "sim/terrain_contacts.h"
#include "track/track_objects.h"

int roost_rate = 1000;

static particle pool[PARTICLE_POOL];
static particle *live, *free_list;
static int live_count;

constexpr float ROOST_SKID_SPREAD = PI / 64; // rad: a sliding tyre throws near its contact
constexpr float FRONT_ROOST_CAP = PI / 8;    // rad: the front wheel never throws far round
constexpr float REAR_ROOST_CAP = 2 * PI;     // rad: a full turn of the rear tyre

static billboard *particle_billboard(const particle *p) {
  return dyn_array_item<billboard>(&track_objects.billboards, p->billboard);
}

void particles_reset() {
  live = nullptr;
  live_count = 0;
  for (int i = 0; i < PARTICLE_POOL; i++) {
    // The pairing of particle and billboard is fixed here and survives reuse, so two particles
    // never share a billboard.
    pool[i].billboard = i;
    pool[i].type = nullptr;
    pool[i].next = i + 1 < PARTICLE_POOL ? &pool[i + 1] : nullptr;
    if (billboard *b = particle_billboard(&pool[i]))
      b->texture = 0;
  }
  free_list = &pool[0];
}

// The pool is usable before the first race start.
static const bool pool_ready = (particles_reset(), true);

const particle *particles_live() { return live; }
int particles_live_count() { return live_count; }

int particle_spawn(const float position[3], const float velocity[3], const roost_type *type) {
  particle *p = free_list;
  if (!p)
    return 0;
  free_list = p->next;
  p->type = type;
  for (int k = 0; k < 3; k++) {
    p->position[k] = position[k];
    p->velocity[k] = velocity[k];
  }
  if (billboard *b = particle_billboard(p)) {
    b->x = position[0];
    b->y = position[1];
    b->z = position[2];
    b->size = type->size;
    b->texture = type->texture;
    b->r = type->r;
    b->g = type->g;
    b->b = type->b;
    b->a = type->a;
  }
  p->next = live;
  live = p;
  live_count++;
  return 1;
}

// Summed as int so that the result stops at the ends instead of wrapping: 250 + 10 gives 255, 5 -
// 10 gives 0.
static uint8_t fade_byte(uint8_t v, int8_t change) {
  int n = v + change;
  return (uint8_t)(n < 0 ? 0 : n > 255 ? 255 : n);
}

void particles_update() {
  const float dt = BIKE_DT;
  // `link` is the address of the pointer that leads to the current particle, so removal needs no
  // previous node and works at the head too.
  particle **link = &live;
  while (particle *p = *link) {
    const roost_type *type = p->type;
    float *x = p->position, *v = p->velocity;
    // The position moves with last tick's velocity; drag and gravity count from the next tick.
    for (int k = 0; k < 3; k++)
      x[k] += v[k] * dt;
    float drag = dt * type->drag;
    for (int k = 0; k < 3; k++)
      v[k] -= v[k] * drag;
    v[1] -= GRAVITY * dt;
    billboard *b = particle_billboard(p);
    if (b) {
      b->x = x[0];
      b->y = x[1];
      b->z = x[2];
      b->size += type->grow * dt;
      b->r = fade_byte(b->r, type->fade_r);
      b->g = fade_byte(b->g, type->fade_g);
      b->b = fade_byte(b->b, type->fade_b);
      b->a = fade_byte(b->a, type->fade_a);
    }
    // A particle gone non-finite would never land and hold its slot forever.
    bool lost = !std::isfinite(x[0]) || !std::isfinite(x[1]) || !std::isfinite(x[2]);
    // Only a falling particle can land, so one thrown upward from slightly below the ground is not
    // removed at once.
    if (lost || (v[1] < 0 && terrain_ground_height(x[0], x[2]) > x[1])) {
      if (b)
        b->texture = 0;
      *link = p->next;
      // `next` may be reused only now that the live list has skipped p. `link` stays where it is,
      // as it already leads to the following particle.
      p->next = free_list;
      free_list = p;
      live_count--;
      continue;
    }
    link = &p->next;
  }
}

// A float holds 24 bits exactly, so the result stays below 1.
static float u24() { return (float)(rng_next() & 0xFFFFFF) * (1.0f / 16777216); }
static double u31() { return (double)(rng_next() & 0x7FFFFFFF) * (1.0 / 2147483648.0); }

// The type's count as whole particles, the fraction by chance, within limit.
static int roost_count(const roost_type *r, int limit) {
  float whole = floorf(r->count);
  // A count of 2.3 gives 2 particles, or 3 with a chance of 0.3. The random number is drawn even
  // for a whole count.
  float n = whole + (u31() < (double)(r->count - whole) ? 1.0f : 0.0f);
  return n >= (float)limit ? limit : n > 0 ? (int)n : 0;
}

static void add_random(float out[3], const float base[3], float randomize) {
  float rx = u24() - 0.5f, ry = u24() - 0.5f, rz = u24() - 0.5f;
  out[0] = base[0] + randomize * rx;
  out[1] = base[1] + randomize * ry;
  out[2] = base[2] + randomize * rz;
}

// Splash: thrown 45 degrees up to either side of the wheel's ground motion.
static void emit_splash(const wheel_contact *w, const roost_type *r, int n, const float lv[3]) {
  const float *nn = w->normal;
  // Removing the part along the normal leaves the motion in the ground plane.
  float along = dot3(lv, nn);
  float u[3] = {lv[0] - nn[0] * along, lv[1] - nn[1] * along, lv[2] - nn[2] * along};
  float s = sqrtf(dot3(u, u));
  // Stays zero for a wheel without ground motion, whose splash then has only the random part.
  float d[2][3] = {};
  if (s > 0) {
    float uh[3] = {u[0] / s, u[1] / s, u[2] / s};
    float side[3];
    cross3(side, nn, uh);
    // Normal and side are perpendicular unit vectors, so their sum is sqrt(2) long; the division
    // makes the throw as fast as the ground motion, before the scaling below.
    float k = s / sqrtf(2.0f);
    for (int c = 0; c < 3; c++) {
      d[0][c] = (nn[c] + side[c]) * k;
      d[1][c] = (nn[c] - side[c]) * k;
    }
  }
  for (int i = 0; i < n; i++) {
    // Particles alternate between the two sides, and the tick swaps which side goes first, so an
    // odd n does not favour one.
    const float *di = d[(race_state.current_tick ^ i) & 1];
    // Spreads the starts over one tick of travel, so they don't leave in one clump: for n = 4 they
    // lie 0, 1/4, 1/2 and 3/4 of a tick ahead.
    float lead = (float)i * BIKE_DT / (float)n;
    float pos[3] = {w->point[0] + di[0] * lead, w->point[1] + di[1] * lead, w->point[2] + di[2] * lead};
    float vel[3];
    add_random(vel, di, r->randomize);
    float scale = r->vscale * (float)u31();
    for (float &c : vel)
      c *= scale;
    particle_spawn(pos, vel, r);
  }
}

// Roost: dirt thrown off the tyre from up to `spread` rad round from the
// contact, against the wheel's turn.
static void emit_dirt(const wheel_contact *w, const roost_type *r, int n, float spread,
                      const float c[3], const float axle[3]) {
  float q[3] = {w->point[0] - c[0], w->point[1] - c[1], w->point[2] - c[2]};
  // The part of q along the axle, which the turn must leave unchanged.
  float aq = dot3(axle, q);
  float axq[3];
  cross3(axq, axle, q);
  for (int i = 0; i < n; i++) {
    float theta = u24() * spread;
    // The contact turned about the axle by -theta (Rodrigues).
    float cs = cosf(theta), sn = -sinf(theta);
    float p[3];
    for (int k = 0; k < 3; k++)
      p[k] = c[k] + q[k] * cs + axq[k] * sn + axle[k] * aq * (1 - cs);
    float wv[3];
    // The tyre's own velocity at the turned point, spin included, sets the direction of the throw.
    body_point_velocity(w->body, p, wv);
    float lead = (float)i * BIKE_DT / (float)n;
    float pos[3] = {p[0] + wv[0] * lead, p[1] + wv[1] * lead, p[2] + wv[2] * lead};
    float vel[3];
    add_random(vel, wv, r->randomize);
    for (float &v : vel)
      v *= r->vscale;
    particle_spawn(pos, vel, r);
  }
}

static int tile_under(const terrain *t, float x, float z) {
  return t->tilemap ? terrain_tile_at(t, x, z) : 0;
}

void bike_emit_wheel_roost(wheel_contact *w, int simulated, int limit, float angle_cap) {
  const terrain *t = terrain_instance();
  if (!simulated) {
    // No contact was made this tick, so the ground is probed here to fill point, normal and
    // velocity; a miss leaves depth 0 and ends the call below.
    float depth = 0;
    if (wheel_terrain_probe(w, w->point, w->normal, &depth))
      body_point_velocity(w->body, w->point, w->point_velocity);
    else
      depth = 0;
    w->depth = depth;
  }
  if (!(w->depth > 0))
    return;
  const roost_type *slots = t->roost_types[tile_under(t, w->point[0], w->point[2])];
  if (slots[0].kind == 0)
    return;
  float omega[3], c[3], lv[3];
  body_vector(omega, dBodyGetAngularVel(w->body));
  body_vector(c, dBodyGetPosition(w->body));
  body_vector(lv, dBodyGetLinearVel(w->body));
  const dReal *m = dBodyGetRotation(w->body);
  // The body's x axis, the first column of the rotation, is the axle.
  float axle[3] = {(float)m[0], (float)m[4], (float)m[8]};
  const float *v = w->point_velocity;
  for (int k = 0; k < TILE_ROOSTS && slots[k].kind != 0; k++) {
    const roost_type *r = &slots[k];
    // The limit holds for each type by itself, so a tile with several types can throw more than
    // `limit` from one wheel.
    int n = roost_count(r, limit);
    if (r->kind == 2) {
      emit_splash(w, r, n, lv);
    } else if (dot3(v, v) >= r->slip_threshold * r->slip_threshold) {
      float spread = ROOST_SKID_SPREAD;
      // A contact point moving against the wheel's travel means the tyre spins faster than it
      // rolls; dirt is then carried further round, by an angle that depends on the spin. Otherwise
      // the tyre slides and the narrow spread stays.
      if (!(dot3(lv, v) >= 0)) {
        float f = ramp_fraction(dot3(omega, omega), r->slow_speed * r->slow_speed,
                                r->fast_speed * r->fast_speed);
        spread = fminf(r->slow_angle + (r->fast_angle - r->slow_angle) * f, angle_cap);
      }
      emit_dirt(w, r, n, spread, c, axle);
    }
  }
}

void bike_emit_roost(bike_record *bike, int simulated) {
  // The remainder becomes a chance: a rate of 250 gives 2, or 3 half of the time. Both wheels
  // share the one draw.
  int m = roost_rate / 100 + ((int)(rng_next() % 100u) < roost_rate % 100 ? 1 : 0);
  if (m <= 0)
    return;
  bike_emit_wheel_roost(&bike->front_contact, simulated, m, FRONT_ROOST_CAP);
  bike_emit_wheel_roost(&bike->rear_contact, simulated, m, REAR_ROOST_CAP);
}
