/*
 * Finds and answers what a bike touches in a tick: terrain, statues and other bikes. Shapes are
 * sets of spheres and a wheel is a ring with a tyre radius, so contacts between objects come down
 * to contact_spheres, which can just report, add a contact joint or push with a force. A bounding
 * test goes first, then a shape's spheres are moved into world space, then pairs are tested. The
 * results come back as masks of touched parts, and they decide when a crash starts and how the
 * protection timers change.
 */
#include "sim/race_state.h"
#include "sim/bike_collisions.h"

#include <cmath>
#include <initializer_list>

#include "sim/bike_bodies.h"
#include "sim/crash.h"
#include "platform/log.h"
#include "sim/physics_world.h"
#include "sim/terrain_contacts.h"
#include "core/maths.h"
#include "track/statue_grid.h"
#include "track/terrain.h"
#include "track/track_objects.h"

void body_pose(dBodyID body, float position[3], float rotation[9]) {
  const dReal *p = dBodyGetPosition(body), *m = dBodyGetRotation(body);
  for (int k = 0; k < 3; k++)
    position[k] = (float)p[k];
  for (int row = 0; row < 3; row++)
    for (int col = 0; col < 3; col++)
      rotation[row * 3 + col] = (float)m[row * 4 + col];
}

// Works from the source's local centres and writes to the instance's own spheres, so with a source
// repeated calls do not pile up. Only the centres change, and the smaller of the two counts bounds
// the loop.
void shape_to_world(shape_instance *s, const float p[3], const float m[9]) {
  const shape *src = s->source ? s->source : s;
  sphere *world = shape_instance_writable(s);
  for (int i = 0; i < s->sphere_count && i < src->sphere_count; i++) {
    const float *l = src->spheres[i].centre;
    float *w = world[i].centre;
    for (int row = 0; row < 3; row++)
      w[row] = m[row * 3] * l[0] + m[row * 3 + 1] * l[1] + m[row * 3 + 2] * l[2] + p[row];
  }
}

// Returns 1 if a sphere touches the ground. With a body, each touching sphere adds its own contact
// joint; a null body makes it a plain test. The instance's spheres are left in world space at this
// pose.
int contact_shape_terrain(shape_instance *s, dBodyID body, const float position[3],
                          const float rotation[9]) {
  shape_to_world(s, position, rotation);
  // One look at the ground under the whole shape spares most spheres their own.
  float clearance = terrain_clearance_under(position, shape_get_radius(s));
  // A fixed stiffness: the sphere's own spring and damping are for parts
  // meeting each other.
  const float k = 2500, c = 250;
  int hit = 0;
  for (int i = 0; i < s->sphere_count; i++) {
    const sphere *sp = &s->spheres[i];
    float point[3], normal[3], depth;
    if (sp->centre[1] - sp->radius > clearance)
      continue;
    if (!sphere_terrain_deepest(sp->centre, sp->radius, point, normal, &depth))
      continue;
    hit = 1;
    if (!body)
      continue;
    contact_joint_add(body, nullptr, point, normal, depth, CONTACT_FRICTION, sp->friction,
                      soft_erp_cfm(k, c));
  }
  return hit;
}

int bike_collide_terrain(bike_record *bike) {
  float grip = 1;
  if (bike->options & OPTION_ARCADE) {
    float roll = body_roll_angle(bike->bodies[BODY_FRAME]);
    // Arcade grip falls with lean: 1 upright, 0.8125 at 22.5 degrees, and 0.625 from 45 degrees
    // on.
    grip = 1 - 0.375f * fminf(4 * fabsf(roll) / PI, 1);
  }
  int any = contact_wheel_terrain(&bike->front_contact, grip);
  any |= contact_wheel_terrain(&bike->rear_contact, grip);
  struct part {
    shape_instance *shape;
    int body;
  } parts[] = {{bike->parts.frame_shape, BODY_FRAME},
               {bike->parts.fork_upper_shape, BODY_FORK_UPPER},
               {bike->parts.fork_lower_shape, BODY_FORK_LOWER},
               {bike->parts.swingarm_shape, BODY_SWINGARM},
               {bike->parts.rider_shape, BODY_RIDER}};
  // Indexed like parts: 0 frame, 1 and 2 the fork, 3 swing-arm, 4 rider.
  int touched[5] = {};
  for (int i = 0; i < 5; i++) {
    if (!parts[i].shape)
      continue;
    dBodyID b = bike->bodies[parts[i].body];
    float p[3], m[9];
    body_pose(b, p, m);
    touched[i] = contact_shape_terrain(parts[i].shape, b, p, m);
    any |= touched[i];
  }
  if (touched[4]) {
    dBodyID rider = bike->bodies[BODY_RIDER];
    const dReal *m = dBodyGetRotation(rider), *v = dBodyGetLinearVel(rider);
    float sq = (float)(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // m[5] is the upward part of the rider's own up, so below 0 he is upside down. He must also
    // move faster than 5 (squared, 25), not be crashing already and not be under the negative
    // timer that protect_struck sets.
    if (m[5] < 0 && sq > 25 && bike->crash_timer <= 0 && bike->protection_timer >= 0)
      bike_start_crash(bike);
  }
  if (touched[1] || touched[2] || touched[3] || touched[4])
    bike->stopped = 1;
  return any;
}

// A null body is the static world and takes no force; disabled bodies are passed over.
static void add_force(dBodyID body, const float f[3], const float p[3]) {
  if (body && dBodyIsEnabled(body))
    dBodyAddForceAtPos(body, f[0], f[1], f[2], p[0], p[1], p[2]);
}

// Tests two spheres and answers by mode: CONTACT_DETECT just reports, CONTACT_JOINT adds a contact
// joint, and otherwise both bodies are pushed with a spring and damper force. Returns 1 on
// overlap; spheres that only just touch do not count. out may be null, and it stays unfilled when
// there is no overlap or when neither sphere has a body. The normal runs from a to b.
int contact_spheres(const sphere *a, dBodyID body_a, const sphere *b, dBodyID body_b, int mode,
                    sphere_contact *out) {
  float d[3] = {b->centre[0] - a->centre[0], b->centre[1] - a->centre[1],
                b->centre[2] - a->centre[2]};
  float reach = a->radius + b->radius, sq = dot3(d, d);
  if (!(sq < reach * reach))
    return 0;
  if (!body_a && !body_b)
    return 1;
  float dist = sqrtf(sq), n[3], point[3];
  // Coincident centres give no direction: push straight up.
  if (dist > 1e-6f) {
    for (int k = 0; k < 3; k++)
      n[k] = d[k] / dist;
  } else {
    dist = 0;
    n[0] = n[2] = 0;
    n[1] = 1;
  }
  float depth = reach - dist;
  // The middle of the overlap: two spheres of radius 1 at a distance of 1.5 overlap by 0.5, and
  // the point lies 1 - 0.25 = 0.75 from a's centre.
  for (int k = 0; k < 3; k++)
    point[k] = a->centre[k] + n[k] * (a->radius - depth / 2);
  if (out) {
    for (int k = 0; k < 3; k++) {
      out->point[k] = point[k];
      out->normal[k] = n[k];
    }
    body_point_velocity(body_a, point, out->point_velocity);
    out->depth = depth;
    out->feedback = dJointFeedback{};
  }
  if (mode == CONTACT_DETECT)
    return 1;
  float k = fminf(a->spring, b->spring), c = fminf(a->damping, b->damping);
  if (mode == CONTACT_JOINT) {
    contact_joint_add(body_b, body_a, point, n, depth, CONTACT_FRICTION,
                      fminf(a->friction, b->friction), soft_erp_cfm(k, c));
    return 1;
  }
  float va[3], vb[3];
  body_point_velocity(body_a, point, va);
  body_point_velocity(body_b, point, vb);
  float v[3] = {va[0] - vb[0], va[1] - vb[1], va[2] - vb[2]};
  // v is a's velocity relative to b, so closing adds to the push: depth 0.1 with k 2500 gives 250,
  // and closing at 2 with c 250 adds 500, in all 750. Fast separation can turn f negative, which
  // holds the two back; the limit of 1000 applies either way.
  float f = dot3(v, n) * c + depth * k;
  f = f < -1000 ? -1000 : f > 1000 ? 1000 : f;
  float fb[3] = {f * n[0], f * n[1], f * n[2]}, fa[3] = {-fb[0], -fb[1], -fb[2]};
  add_force(body_b, fb, point);
  add_force(body_a, fa, point);
  return 1;
}

// ft: a sphere is passed over only when it misses by more than this, so the
// skip never overrules the rounding of the sphere tests themselves.
constexpr float SPHERE_SKIP_MARGIN = 1.0f / 64;

// Whether the sphere can touch anything within reach of centre: every sphere
// of a shape lies within its bounding radius of the shape's position, and the
// ring of a wheel within the ring radius of the wheel's centre.
static bool sphere_may_reach(const sphere *s, const float centre[3], float reach) {
  float d[3] = {s->centre[0] - centre[0], s->centre[1] - centre[1], s->centre[2] - centre[2]};
  float r = s->radius + reach + SPHERE_SKIP_MARGIN;
  return dot3(d, d) < r * r;
}

// Moves the spheres to world space on first need and then relies on the flag, so a shape tested
// against many parts is transformed once. The flag is good only while the pose stands and nothing
// else places the same shape_instance, as contact_shape_terrain does.
static void place(posed_shape *p) {
  if (!p->placed)
    shape_to_world(p->shape, p->position, p->rotation);
  p->placed = true;
}

// Shapes whose bounding spheres are apart are not even placed. There is no early exit from the
// loops, because each overlapping pair may add its own joint or force.
static int posed_shapes_touch(posed_shape *a, posed_shape *b, int mode) {
  const float *pa = a->position, *pb = b->position;
  float d[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
  float reach = shape_get_radius(a->shape) + shape_get_radius(b->shape);
  if (!(dot3(d, d) < reach * reach))
    return 0;
  place(a);
  place(b);
  int hit = 0;
  for (int i = 0; i < a->shape->sphere_count; i++) {
    const sphere *s = &a->shape->spheres[i];
    if (!sphere_may_reach(s, pb, shape_get_radius(b->shape)))
      continue;
    for (int j = 0; j < b->shape->sphere_count; j++)
      hit |= contact_spheres(s, a->body, &b->shape->spheres[j], b->body, mode, nullptr);
  }
  return hit;
}

int contact_shapes(shape_instance *a, dBodyID body_a, const float pa[3], const float ma[9],
                   shape_instance *b, dBodyID body_b, const float pb[3], const float mb[9],
                   int mode) {
  posed_shape x = {a, body_a, pa, ma, false}, y = {b, body_b, pb, mb, false};
  return posed_shapes_touch(&x, &y, mode);
}

// The tyre is treated as a sphere that slides round the ring: for each sphere of the shape within
// reach it is put at the ring's closest point, and the two are tested as usual. The deepest
// contact can then go into the wheel's record, also under CONTACT_DETECT.
static int posed_shape_wheel(posed_shape *ps, wheel_contact *wc, int mode) {
  const dReal *wp = dBodyGetPosition(wc->body);
  float c[3] = {(float)wp[0], (float)wp[1], (float)wp[2]};
  const float *position = ps->position;
  float d[3] = {c[0] - position[0], c[1] - position[1], c[2] - position[2]};
  shape_instance *s = ps->shape;
  float reach = wc->tyre_radius + wc->ring_radius + shape_get_radius(s);
  if (!(dot3(d, d) < reach * reach))
    return 0;
  dVector3 aw;
  dBodyVectorToWorld(wc->body, wc->axle[0], wc->axle[1], wc->axle[2], aw);
  float axle[3] = {(float)aw[0], (float)aw[1], (float)aw[2]};
  place(ps);
  int hit = 0, found = 0;
  sphere_contact best = {}, rec;
  // Against an obstacle the tyre is as stiff as when fully compressed.
  float spring, damping;
  tyre_softness(wc->tyre_radius, wc->tyre_radius, &spring, &damping);
  for (int i = 0; i < s->sphere_count; i++) {
    if (!sphere_may_reach(&s->spheres[i], c, wc->ring_radius + wc->tyre_radius))
      continue;
    sphere tyre = {{0, 0, 0}, wc->tyre_radius, 1, spring, damping};
    ring_closest_point(tyre.centre, c, axle, wc->ring_radius, s->spheres[i].centre);
    if (!contact_spheres(&tyre, wc->body, &s->spheres[i], ps->body, mode, &rec))
      continue;
    hit = 1;
    if (rec.depth > best.depth) {
      best = rec;
      found = 1;
    }
  }
  // A terrain contact of this tick keeps its place in the record.
  if (found && wc->depth == 0) {
    // The record is filled only while its depth is 0, so the first obstacle to fill it also keeps
    // it against deeper ones that follow.
    for (int k = 0; k < 3; k++) {
      wc->point[k] = best.point[k];
      wc->point_velocity[k] = best.point_velocity[k];
      wc->normal[k] = best.normal[k];
    }
    wc->depth = best.depth;
    wc->feedback = dJointFeedback{};
  }
  return hit;
}

int contact_shape_wheel(shape_instance *s, dBodyID body, const float position[3],
                        const float rotation[9], wheel_contact *wc, int mode) {
  posed_shape ps = {s, body, position, rotation, false};
  return posed_shape_wheel(&ps, wc, mode);
}

// out->part points into out->position and out->rotation, so the struct must not be copied or moved
// while in use. For a part without a shape the pose is left unset, so check shape before using it.
void bike_part_poses_take(const bike_record *bike, bike_part_poses *out) {
  const bike_parts &p = bike->parts;
  // Must follow the order of the BODY_ numbers, since b indexes both this list and bike->bodies.
  shape_instance *const shapes[BIKE_BODIES] = {
      p.frame_shape,     p.front_wheel_shape, p.rear_wheel_shape, p.fork_upper_shape,
      p.fork_lower_shape, p.swingarm_shape,   p.rider_shape};
  for (int b = 0; b < BIKE_BODIES; b++) {
    out->part[b] = {shapes[b], bike->bodies[b], out->position[b], out->rotation[b], false};
    if (shapes[b])
      body_pose(bike->bodies[b], out->position[b], out->rotation[b]);
  }
}

static int collide_shape_posed(bike_record *bike, bike_part_poses *poses, posed_shape *s,
                               int mode, int front_exempt);

int bike_collide_shape(bike_record *bike, shape_instance *s, dBodyID body,
                       const float position[3], const float rotation[9], int mode,
                       int front_exempt) {
  bike_part_poses poses;
  bike_part_poses_take(bike, &poses);
  posed_shape ps = {s, body, position, rotation, false};
  return collide_shape_posed(bike, &poses, &ps, mode, front_exempt);
}

// Returns the parts of the bike that s touches. With front_exempt, contacts of the front wheel and
// both fork halves still show in the mask but push neither side. s is placed at most once for all
// the parts.
static int collide_shape_posed(bike_record *bike, bike_part_poses *poses, posed_shape *s,
                               int mode, int front_exempt) {
  int front_mode = front_exempt ? CONTACT_DETECT : mode, mask = 0;
  if (posed_shape_wheel(s, &bike->front_contact, front_mode))
    mask |= PART_FRONT_WHEEL;
  if (posed_shape_wheel(s, &bike->rear_contact, mode))
    mask |= PART_REAR_WHEEL;
  const struct {
    int body, bit, mode;
  } parts[] = {{BODY_FRAME, PART_FRAME, mode},
               {BODY_FORK_UPPER, PART_FORK_UPPER, front_mode},
               {BODY_FORK_LOWER, PART_FORK_LOWER, front_mode},
               {BODY_SWINGARM, PART_SWINGARM, mode},
               {BODY_RIDER, PART_RIDER, mode}};
  for (const auto &q : parts) {
    posed_shape *part = &poses->part[q.body];
    if (part->shape && posed_shapes_touch(part, s, q.mode))
      mask |= q.bit;
  }
  return mask;
}

// Adds the crash rule to the contact: the rider must hit the object faster than 20 (squared, 400)
// relative to it, with no crash running and no negative protection timer. The velocities are still
// those from before the impact, as ODE applies the new joints in the next step.
int bike_collide_object(bike_record *bike, shape_instance *s, dBodyID body,
                        const float position[3], const float rotation[9]) {
  int mask = bike_collide_shape(bike, s, body, position, rotation, CONTACT_JOINT, 0);
  if ((mask & PART_RIDER) && bike->crash_timer == 0) {
    const dReal *v = dBodyGetLinearVel(bike->bodies[BODY_RIDER]);
    float rel[3] = {(float)v[0], (float)v[1], (float)v[2]};
    if (body) {
      const dReal *o = dBodyGetLinearVel(body);
      for (int k = 0; k < 3; k++)
        rel[k] -= (float)o[k];
    }
    if (dot3(rel, rel) > 400 && bike->crash_timer < 1 && bike->protection_timer >= 0)
      bike_start_crash(bike);
  }
  return mask;
}

// The two lists the grid cells are merged through, in turn.
static dyn_array merge_lists[2] = {dyn_array_of(sizeof(int32_t)), dyn_array_of(sizeof(int32_t))};

void bike_collisions_reset() {
  for (dyn_array &l : merge_lists)
    dyn_array_free(&l);
}

// out = the ascending union of two ascending lists.
static void merge_sorted(dyn_array *out, const dyn_array *x, const dyn_array *y) {
  // out must be neither x nor y, since it is emptied before they are read.
  out->count = 0;
  const int32_t *a = (const int32_t *)x->data, *b = (const int32_t *)y->data;
  int i = 0, j = 0;
  while (i < x->count || j < y->count) {
    int32_t v;
    if (j >= y->count || (i < x->count && a[i] < b[j]))
      v = a[i++];
    else if (i >= x->count || b[j] < a[i])
      v = b[j++];
    else {
      // An entry in both lists is taken once: {1, 4} and {2, 4} give {1, 2, 4}, so a statue listed
      // in two cells is not tested twice.
      v = a[i++];
      j++;
    }
    dyn_array_append(out, &v);
  }
}

int statue_spheres_tested;

static float distance3(const float a[3], const dReal *b) {
  float d[3] = {a[0] - (float)b[0], a[1] - (float)b[1], a[2] - (float)b[2]};
  return sqrtf(dot3(d, d));
}

// How far from the frame body any wheel or part shape of the bike reaches.
static float bike_reach(const bike_record *bike, const float frame[3]) {
  float reach = 0;
  for (const wheel_contact *wc : {&bike->front_contact, &bike->rear_contact})
    if (wc->body)
      reach = fmaxf(reach, distance3(frame, dBodyGetPosition(wc->body)) + wc->tyre_radius + wc->ring_radius);
  const bike_parts &p = bike->parts;
  struct part {
    shape_instance *shape;
    int body;
  } parts[] = {{p.front_wheel_shape, BODY_FRONT_WHEEL}, {p.rear_wheel_shape, BODY_REAR_WHEEL},
               {p.frame_shape, BODY_FRAME},             {p.fork_upper_shape, BODY_FORK_UPPER},
               {p.fork_lower_shape, BODY_FORK_LOWER},   {p.swingarm_shape, BODY_SWINGARM},
               {p.rider_shape, BODY_RIDER}};
  for (const part &q : parts)
    if (q.shape)
      reach = fmaxf(reach, distance3(frame, dBodyGetPosition(bike->bodies[q.body])) + shape_get_radius(q.shape));
  return reach;
}

// Terrain goes first, because posed_shape_wheel fills a wheel's record only while its depth is 0,
// so ground contact wins over statues. Then come the statues from the grid cells that a square of
// 6 to each side of the frame overlaps.
void bike_collide_track(bike_record *bike) {
  bike_collide_terrain(bike);
  statue_spheres_tested = 0;
  const dReal *fp = dBodyGetPosition(bike->bodies[BODY_FRAME]);
  float x = (float)fp[0], z = (float)fp[2], w = terrain_instance()->world_size;
  int c0 = statue_grid_cell(x - 6, w), c1 = statue_grid_cell(x + 6, w);
  int r0 = statue_grid_cell(z - 6, w), r1 = statue_grid_cell(z + 6, w);
  const dyn_array *list;
  if (c0 == c1 && r0 == r1) {
    list = &track_objects.statue_grid[r0][c0];
  } else {
    int which = 0;
    merge_lists[0].count = merge_lists[1].count = 0;
    for (int row = r0; row <= r1; row++)
      for (int column = c0; column <= c1; column++) {
        // The union so far is in merge_lists[which]; the other list receives it together with this
        // cell, and then the two swap roles. Four cells swap four times and end in list 0.
        merge_sorted(&merge_lists[which ^ 1], &merge_lists[which],
                     &track_objects.statue_grid[row][column]);
        which ^= 1;
      }
    list = &merge_lists[which];
  }
  static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  static bool crowd_logged;
  const float frame[3] = {(float)fp[0], (float)fp[1], (float)fp[2]};
  float reach = list->count ? bike_reach(bike, frame) : 0;
  for (int i = 0; i < list->count; i++) {
    statue *s = dyn_array_item<statue>(&track_objects.statues, ((const int32_t *)list->data)[i]);
    if (!s || !s->shape)
      continue;
    // Its bounding sphere first: what lies beyond the bike's reach is not
    // counted against the tick's spheres.
    float position[3] = {s->x, s->y, s->z};
    float d[3] = {position[0] - frame[0], position[1] - frame[1], position[2] - frame[2]};
    float r = reach + shape_get_radius(s->shape);
    if (!(dot3(d, d) < r * r))
      continue;
    // A statue is tested whole or not at all, and the first that would go over the limit ends the
    // search, even if smaller ones follow.
    if (statue_spheres_tested + s->shape->sphere_count > STATUE_SPHERES_PER_TICK) {
      if (!crowd_logged)
        ravn_log("Statues crowd around a bike: past %d spheres in a tick the rest are not tested\n",
                 STATUE_SPHERES_PER_TICK);
      crowd_logged = true;
      break;
    }
    statue_spheres_tested += s->shape->sphere_count;
    const float *rotation = s->facing_distance != 0 ? identity : s->rotation;
    if (bike_collide_object(bike, s->shape, nullptr, position, rotation))
      s->last_contact_tick = race_state.current_tick;
  }
}

void bike_pre_collide_hook(bike_record *) {}

// The struck bike of a side hit: a timer at or below 0 becomes at most
// -PROTECT_STRUCK_TICKS (no crashes, stronger foot-down help).
static void protect_struck(bike_record *b) {
  if (b->protection_timer <= 0)
    b->protection_timer = fminf(b->protection_timer, -PROTECT_STRUCK_TICKS);
}

// Below a speed of 10 the timer is left alone; otherwise it is raised to at least
// PROTECT_STRIKER_TICKS, and a larger value is kept.
static void protect_striker(bike_record *b, float speed) {
  if (speed >= 10)
    b->protection_timer = fmaxf(b->protection_timer, PROTECT_STRIKER_TICKS);
}

// How far from the frame's origin any part of the bike can touch anything:
// each wheel's tyre and shape, each part shape's bounding sphere.
void bike_bounds_of(const bike_record *bike, bike_bounds *out) {
  const dReal *f = dBodyGetPosition(bike->bodies[BODY_FRAME]);
  const bike_parts &p = bike->parts;
  const wheel_contact *fw = &bike->front_contact, *rw = &bike->rear_contact;
  struct part {
    dBodyID body;
    float radius;
  } parts[] = {
      {fw->body, fmaxf(fw->ring_radius + fw->tyre_radius, p.front_wheel_shape ? shape_get_radius(p.front_wheel_shape) : 0)},
      {rw->body, fmaxf(rw->ring_radius + rw->tyre_radius, p.rear_wheel_shape ? shape_get_radius(p.rear_wheel_shape) : 0)},
      {bike->bodies[BODY_FRAME], p.frame_shape ? shape_get_radius(p.frame_shape) : 0},
      {bike->bodies[BODY_FORK_UPPER], p.fork_upper_shape ? shape_get_radius(p.fork_upper_shape) : 0},
      {bike->bodies[BODY_FORK_LOWER], p.fork_lower_shape ? shape_get_radius(p.fork_lower_shape) : 0},
      {bike->bodies[BODY_SWINGARM], p.swingarm_shape ? shape_get_radius(p.swingarm_shape) : 0},
      {bike->bodies[BODY_RIDER], p.rider_shape ? shape_get_radius(p.rider_shape) : 0},
  };
  float reach = 0;
  for (const part &q : parts) {
    const dReal *c = dBodyGetPosition(q.body);
    float d[3] = {(float)(c[0] - f[0]), (float)(c[1] - f[1]), (float)(c[2] - f[2])};
    reach = fmaxf(reach, sqrtf(dot3(d, d)) + q.radius);
  }
  for (int k = 0; k < 3; k++)
    out->frame[k] = f[k];
  out->reach = reach;
}

// 0 means that the two are too far apart for their parts to touch, so the full test can be left
// out; 1 only means that they might. The margin errs towards testing.
int bike_bounds_meet(const bike_bounds *a, const bike_bounds *b) {
  float gap[3] = {(float)(b->frame[0] - a->frame[0]), (float)(b->frame[1] - a->frame[1]),
                  (float)(b->frame[2] - a->frame[2])};
  float apart = a->reach + b->reach + BIKE_REACH_MARGIN;
  return dot3(gap, gap) <= apart * apart;
}

int bikes_collide(bike_record *a, bike_record *b, int online) {
  bike_bounds ba, bb;
  bike_bounds_of(a, &ba);
  bike_bounds_of(b, &bb);
  return bike_bounds_meet(&ba, &bb) ? bikes_collide_parts(a, b, online) : 0;
}

int bikes_collide_parts(bike_record *a, bike_record *b, int online) {
  bike_part_poses pa, pb;
  bike_part_poses_take(a, &pa);
  bike_part_poses_take(b, &pb);
  return bikes_collide_posed(a, &pa, b, &pb, online);
}

// Tests a's parts one by one against the whole of b, so the mask holds b's parts, while hits tells
// which of a's touched them. The poses belong to the caller and keep their placed flags, so they
// can serve for further pairs as long as the bodies stand still.
int bikes_collide_posed(bike_record *a, bike_part_poses *pa, bike_record *b, bike_part_poses *pb,
                        int online) {
  int tick = race_state.current_tick;
  // Once either bike has met another in this tick, further pairs push with forces instead of
  // joints. last_hit_tick, set below on contact, is what switches this, so the order of the pairs
  // matters.
  int mode = (a->last_hit_tick == tick || b->last_hit_tick == tick) ? CONTACT_PENALTY
                                                                   : CONTACT_JOINT;
  // A's parts in the order of their bits in the rules below: front wheel,
  // rear wheel, frame, fork upper, fork lower, swing-arm, rider.
  const struct {
    // exempt is passed on as front_exempt: online, b's front wheel and fork do not push a's rear
    // wheel, frame, swing-arm or rider, though the contact is still reported.
    int body, exempt;
  } parts[] = {{BODY_FRONT_WHEEL, 0}, {BODY_REAR_WHEEL, online}, {BODY_FRAME, online},
               {BODY_FORK_UPPER, 0},  {BODY_FORK_LOWER, 0},      {BODY_SWINGARM, online},
               {BODY_RIDER, online}};
  int mask = 0, hits[7] = {};
  for (int i = 0; i < 7; i++) {
    posed_shape *part = &pa->part[parts[i].body];
    if (!part->shape)
      continue;
    hits[i] = collide_shape_posed(b, pb, part, mode, parts[i].exempt);
    mask |= hits[i];
  }
  // a's own front end, in the same bits that mask uses for b's, so that the two can be compared
  // directly.
  int af = (hits[0] ? PART_FRONT_WHEEL : 0) | (hits[4] ? PART_FORK_LOWER : 0);
  if (mask) {
    float sa = bike_speed(a), sb = bike_speed(b);
    if (af & mask) {
      // The same front part took a hit on both bikes, wheel and wheel or lower fork and lower
      // fork. Neither counts as the striker, and each timer depends on that bike's own speed.
      if (sa >= 10)
        a->protection_timer = fmaxf(a->protection_timer, PROTECT_HEAD_ON_TICKS);
      if (sb >= 10)
        b->protection_timer = fmaxf(b->protection_timer, PROTECT_HEAD_ON_TICKS);
    } else if (af == 0 && (mask & (PART_FRONT_WHEEL | PART_FORK_LOWER))) {
      // a's front is clear and b's is not, so b ran into a. Nothing changes if a is slower than 5
      // or already crashing.
      if (a->crash_timer < 1 && sa >= 5) {
        protect_striker(b, sb);
        protect_struck(a);
      }
    } else if (af != 0) {
      // a ran into b: its front wheel against b's swing-arm gives af = PART_FRONT_WHEEL and mask =
      // PART_SWINGARM, with no bit in common. Both timers hang on the struck bike b doing at least
      // 5 and not crashing.
      if (b->crash_timer < 1 && sb >= 5) {
        protect_striker(a, sa);
        protect_struck(b);
      }
    }
    a->last_hit_tick = b->last_hit_tick = tick;
    for (int k = 0; k < 4; k++)
      a->picked_lines[k] = b->picked_lines[k] = 0;
  }
  return mask;
}
