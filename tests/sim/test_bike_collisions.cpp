// Bikes against statues and against each other: the sphere contact, hits
// that stop a bike, push two bikes apart, start a crash or set the
// protection timers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/file_index.h"
#include "core/memory.h"
#include "sim/race_state.h"
#include "sim/bike_collisions.h"
#include "sim/bike_bodies.h"
#include "sim/bike_step.h"
#include "sim/physics_world.h"
#include "test_support.h"
#include "physics_fixture.h"
#include "tools/ride/ride.h"
#include "track/statue_grid.h"
#include "track/terrain.h"
#include "track/track_objects.h"

namespace {

// Flat terrain at y = 0, 256 ft across, one grippy surface.
terrain *flat_terrain() {
  terrain *t = terrain_instance();
  memset(t, 0, sizeof *t);
  t->levels = 6;
  t->samples = (2 << 6) + 1;
  t->spacing = 2;
  t->tile_size = 4;
  t->world_size = 256;
  int n = t->samples, S = 1 << t->levels;
  t->heights = (float *)xmalloc(sizeof(float) * n * n);
  for (int i = 0; i < n * n; i++)
    t->heights[i] = 0;
  t->tilemap = (uint8_t *)xmalloc((size_t)S * S);
  memset(t->tilemap, 0, (size_t)S * S);
  t->friction_coef[0][0] = 1;
  t->roll_coef[0][0][0] = 2;
  t->roll_coef[0][0][1] = 6;
  return t;
}

bool finite3(const float *v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// A wall of spheres across x at z, standing on the ground; a statue's shape
// with its local spheres in `local`.
struct wall {
  enum { N = 27 };
  sphere local[N], world[N];
  shape source, instance;
  explicit wall(float half_width = 4, float r = 1) {
    int i = 0;
    for (int row = 0; row < 3; row++)
      for (int col = 0; col < 9; col++, i++)
        local[i] = {{-half_width + col * half_width / 4, r + row * 1.5f, 0}, r, 0.8f, 8000, 800};
    source = {"wall", N, local, nullptr, 0, 0};
    for (const sphere &s : local)
      source.radius = fmaxf(source.radius, sqrtf(s.centre[0] * s.centre[0] +
                                                 s.centre[1] * s.centre[1]) + s.radius);
    memcpy(world, local, sizeof world);
    instance = source;
    instance.spheres = world;
    instance.source = &source;
  }
};

void set_velocity(bike_record *b, float vx, float vz) {
  for (dBodyID body : b->bodies) {
    dBodySetLinearVel(body, vx, 0, vz);
    dBodySetAngularVel(body, 0, 0, 0);
  }
  // Wheels rolling, not skidding (a bike at rest faces -z, axles along x).
  for (const wheel_contact *w : {&b->front_contact, &b->rear_contact})
    if (vx == 0)
      dBodySetAngularVel(w->body, vz / (w->ring_radius + w->tyre_radius), 0, 0);
}

float frame(const bike_record *b, int k) { return (float)dBodyGetPosition(b->bodies[BODY_FRAME])[k]; }

struct Collisions : ::testing::Test {
  temp_folder home;
  ride *r = nullptr;
  bike_record *other = nullptr;
  int tick = 0;
  void SetUp() override {
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("QV_HOME", QV_DATA_DIR, 1);
    file_layer_reset();
    flat_terrain();
    r = ride_start_terrain("crf450(2011)", 128, 128, 0);
    ASSERT_NE(r, nullptr);
  set_direct_options(r->bike);
    set_direct_options(r->bike);
    ASSERT_NE(r->bike->parts.frame_shape, nullptr);
    ASSERT_NE(r->bike->parts.front_wheel_shape, nullptr);
    track_objects_create();
  }
  void TearDown() override {
    for (int i = 0; i < track_objects.statues.count; i++)
      dyn_array_item<statue>(&track_objects.statues, i)->shape = nullptr; // the test's own
    track_objects_free();
    bike_collisions_reset();
    if (other)
      bike_free(other);
    ride_end(r);
    file_layer_reset();
  }
  // A second bike beside the first, turned by heading and moved by (dx, dz).
  bike_record *second(float heading, float dx, float dz) {
    other = bike_create("crf450(2011)", 1, "2", nullptr, nullptr, nullptr, nullptr);
    set_direct_options(other);
    bike_rotate(other, 0, 1, 0, heading);
    const dReal *p = dBodyGetPosition(r->bike->bodies[BODY_FRAME]);
    const dReal *q = dBodyGetPosition(other->bodies[BODY_FRAME]);
    bike_move(other, (float)(p[0] - q[0]) + dx, (float)(p[1] - q[1]), (float)(p[2] - q[2]) + dz);
    return other;
  }
  void add_statue(wall *w, float x, float z, float facing_distance = 0) {
    statue s = {};
    s.shape = &w->instance;
    s.x = x;
    s.z = z;
    s.rotation[0] = s.rotation[4] = s.rotation[8] = 1;
    s.facing_distance = facing_distance;
    s.last_contact_tick = 0;
    dyn_array_append(&track_objects.statues, &s);
    statue_grid_rebuild();
  }
  // One tick of every bike: track, pair, world step, bike steps.
  void step() {
    race_state.current_tick = tick;
    race_state.start_tick = 0;
    bike_collide_track(r->bike);
    if (other) {
      bike_collide_track(other);
      bikes_collide(r->bike, other, 0);
    }
    dWorldStep(physics_world(), BIKE_DT);
    dJointGroupEmpty(physics_contact_group());
    bike_step(r->bike, 1);
    if (other)
      bike_step(other, 1);
    tick++;
  }
};

TEST_F(Collisions, SphereContactModesAndCoincidentCentres) {
  dBodyID a = dBodyCreate(physics_world()), b = dBodyCreate(physics_world());
  dBodySetPosition(a, 0, 50, 0);
  dBodySetPosition(b, 0, 50, 0);
  sphere s = {{0, 50, 0}, 0.5f, 1, 1e6f, 1e5f};
  sphere_contact rec;
  // Coincident centres: a usable normal and the full overlap as depth.
  ASSERT_EQ(contact_spheres(&s, a, &s, b, CONTACT_DETECT, &rec), 1);
  EXPECT_TRUE(finite3(rec.normal) && finite3(rec.point));
  EXPECT_NEAR(rec.normal[0] * rec.normal[0] + rec.normal[1] * rec.normal[1] + rec.normal[2] * rec.normal[2], 1, 1e-6f);
  EXPECT_FLOAT_EQ(rec.depth, 1);
  EXPECT_EQ(dBodyGetNumJoints(a), 0);
  // Penalty forces are clamped to 1000 lbf and make no joint.
  ASSERT_EQ(contact_spheres(&s, a, &s, b, CONTACT_PENALTY, nullptr), 1);
  EXPECT_EQ(dBodyGetNumJoints(a), 0);
  const dReal *fa = dBodyGetForce(a), *fb = dBodyGetForce(b);
  EXPECT_NEAR(std::hypot(fb[0], fb[1], fb[2]), 1000, 1e-3);
  for (int k = 0; k < 3; k++)
    EXPECT_EQ(fa[k], -fb[k]);
  // A joint, and the step it makes stays finite.
  ASSERT_EQ(contact_spheres(&s, a, &s, b, CONTACT_JOINT, nullptr), 1);
  EXPECT_EQ(dBodyGetNumJoints(a), 1);
  // Apart, or without bodies: a report at most.
  sphere far = s;
  far.centre[0] = 1.0f;
  EXPECT_EQ(contact_spheres(&s, a, &far, b, CONTACT_JOINT, nullptr), 0);
  EXPECT_EQ(contact_spheres(&s, nullptr, &s, nullptr, CONTACT_JOINT, nullptr), 1);
  EXPECT_EQ(dBodyGetNumJoints(a), 1);
  dWorldStep(physics_world(), BIKE_DT);
  dJointGroupEmpty(physics_contact_group());
  for (dBodyID body : {a, b})
    for (int k = 0; k < 3; k++)
      EXPECT_TRUE(std::isfinite(dBodyGetPosition(body)[k]));
  dBodyDestroy(a);
  dBodyDestroy(b);
}

// A sphere just touching or just missing the outermost sphere of a shape,
// either shape first and the wall turned or not: the spheres passed over by
// the bounding tests are never ones that touch.
TEST_F(Collisions, ShapesTouchAtTheFarEdgeOfTheirBounds) {
  wall w;
  const float corner[3] = {4, 4, 0}, corner_radius = 1, probe_radius = 0.5f;
  const float turned[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0}, straight[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  sphere probe_local = {{0, 0, 0}, probe_radius, 1, 1000, 100};
  shape probe_source = {"probe", 1, &probe_local, nullptr, probe_radius, 0};
  for (const float *m : {straight, turned})
    for (float gap : {-0.002f, 0.002f})
      for (bool wall_first : {true, false}) {
        // The corner sphere's centre in the world, and the probe beyond it
        // along the line from the wall's position.
        const float wall_at[3] = {100, 0, 100};
        float c[3], along = sqrtf(corner[0] * corner[0] + corner[1] * corner[1]);
        for (int row = 0; row < 3; row++)
          c[row] = m[row * 3] * corner[0] + m[row * 3 + 1] * corner[1] + m[row * 3 + 2] * corner[2];
        float probe_at[3];
        for (int k = 0; k < 3; k++)
          probe_at[k] = wall_at[k] + c[k] * (along + corner_radius + probe_radius + gap) / along;
        sphere probe_world = probe_local;
        shape probe = probe_source;
        probe.spheres = &probe_world;
        probe.source = &probe_source;
        int hit = wall_first ? contact_shapes(&w.instance, nullptr, wall_at, m, &probe, nullptr,
                                              probe_at, straight, CONTACT_DETECT)
                             : contact_shapes(&probe, nullptr, probe_at, straight, &w.instance,
                                              nullptr, wall_at, m, CONTACT_DETECT);
        EXPECT_EQ(hit, gap < 0 ? 1 : 0) << "gap " << gap << (wall_first ? ", wall first" : ", probe first")
                                        << (m == turned ? ", turned" : "");
      }
}

TEST_F(Collisions, ABikeRiddenIntoAStatueStopsAgainstIt) {
  wall w;
  float wall_z = frame(r->bike, 2) - 12;
  add_statue(&w, 128, wall_z);
  set_velocity(r->bike, 0, -15); // below the rider's crash speed
  float nearest = 1e9f;
  for (int i = 0; i < 384; i++) {
    step();
    nearest = fminf(nearest, frame(r->bike, 2));
    for (dBodyID body : r->bike->bodies)
      ASSERT_GT(dBodyGetPosition(body)[2], wall_z) << "through the wall at " << i;
    ASSERT_FALSE(bike_has_non_finite_state(r->bike)) << i;
  }
  const statue *s = dyn_array_item<statue>(&track_objects.statues, 0);
  EXPECT_GT(s->last_contact_tick, 0);
  // It reached the wall and was stopped there (rolling back slowly after).
  EXPECT_LT(nearest, wall_z + 6);
  EXPECT_LT(bike_speed(r->bike), 5);
  EXPECT_EQ(r->bike->crash_timer, 0);
}

TEST_F(Collisions, StatuesBeyondSixFeetAreNotTested) {
  wall w(1, 0.5f);
  add_statue(&w, 128 + 40, frame(r->bike, 2));
  add_statue(&w, 128, frame(r->bike, 2), 1); // camera-facing: unrotated shape
  dyn_array_item<statue>(&track_objects.statues, 1)->rotation[0] = NAN;
  race_state.current_tick = 77;
  race_state.start_tick = 0;
  bike_collide_track(r->bike);
  EXPECT_EQ(dyn_array_item<statue>(&track_objects.statues, 0)->last_contact_tick, 0);
  EXPECT_EQ(dyn_array_item<statue>(&track_objects.statues, 1)->last_contact_tick, 77);
  dWorldStep(physics_world(), BIKE_DT);
  dJointGroupEmpty(physics_contact_group());
  EXPECT_FALSE(bike_has_non_finite_state(r->bike));
}

TEST_F(Collisions, ARiderHittingAStatueCrashesAbove20FtPerSecond) {
  struct c {
    float speed, protection;
    int crashes;
  } cases[] = {{21, 0, 1}, {19, 0, 0}, {21, -10, 0}};
  bike_record *b = r->bike;
  wall w(0.5f, 0.5f);
  const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (const c &k : cases) {
    bike_reset(b);
    const dReal *rp = dBodyGetPosition(b->bodies[BODY_RIDER]);
    float at[3] = {(float)rp[0], (float)rp[1] - 1, (float)rp[2]};
    b->protection_timer = k.protection;
    dBodySetLinearVel(b->bodies[BODY_RIDER], 0, 0, -k.speed);
    int mask = bike_collide_object(b, &w.instance, nullptr, at, id);
    EXPECT_NE(mask & PART_RIDER, 0) << k.speed;
    EXPECT_EQ(b->crash_timer > 0, k.crashes == 1) << k.speed << " " << k.protection;
    dJointGroupEmpty(physics_contact_group());
  }
}

TEST_F(Collisions, TwoBikesSideBySideTouchAndPushApart) {
  bike_record *a = r->bike, *b = second(0, 0.9f, 0);
  float gap0 = frame(b, 0) - frame(a, 0);
  race_state.current_tick = 5;
  race_state.start_tick = 0;
  int joints = dBodyGetNumJoints(a->bodies[BODY_FRAME]);
  int mask = bikes_collide(a, b, 0);
  EXPECT_NE(mask, 0);
  EXPECT_GT(dBodyGetNumJoints(a->bodies[BODY_FRAME]), joints);
  EXPECT_EQ(a->last_hit_tick, 5);
  EXPECT_EQ(b->last_hit_tick, 5);
  // A further pair this tick pushes with forces instead of joints.
  int now = dBodyGetNumJoints(a->bodies[BODY_FRAME]);
  EXPECT_NE(bikes_collide(a, b, 0), 0);
  EXPECT_EQ(dBodyGetNumJoints(a->bodies[BODY_FRAME]), now);
  dJointGroupEmpty(physics_contact_group());
  tick = 6;
  for (int i = 0; i < 128; i++) {
    step();
    ASSERT_FALSE(bike_has_non_finite_state(a));
    ASSERT_FALSE(bike_has_non_finite_state(b));
  }
  EXPECT_GT(frame(b, 0) - frame(a, 0), gap0 + 0.1f);
}

TEST_F(Collisions, HeadOnAndSideHitsSetTheProtectionTimers) {
  bike_record *a = r->bike;
  // Head-on, front wheel to front wheel at 12 ft/s each.
  const dReal *fw = dBodyGetPosition(a->bodies[BODY_FRONT_WHEEL]);
  float reach = 2 * (frame(a, 2) - (float)fw[2]);
  bike_record *b = second(3.14159265f, 0, -reach + 0.3f);
  set_velocity(a, 0, -12);
  set_velocity(b, 0, 12);
  race_state.current_tick = 9;
  race_state.start_tick = 0;
  int mask = bikes_collide(a, b, 0);
  EXPECT_NE(mask & PART_FRONT_WHEEL, 0);
  EXPECT_GE(a->protection_timer, 192);
  EXPECT_GE(b->protection_timer, 192);
  dJointGroupEmpty(physics_contact_group());
  bike_free(other);
  other = nullptr;

  // Side hit: b's front wheel into a's side. The striker at 12 ft/s gets
  // 256; the struck bike gets the negative timer, whichever is bike A.
  for (int a_is_struck = 0; a_is_struck < 2; a_is_struck++) {
    a->protection_timer = 0;
    b = second(1.5707963f, 0, 0);
    const dReal *bw = dBodyGetPosition(b->bodies[BODY_FRONT_WHEEL]);
    bike_move(b, frame(a, 0) + 0.9f - (float)bw[0], 0, frame(a, 2) - (float)bw[2]);
    set_velocity(a, 0, -6);
    set_velocity(b, -12, 0);
    race_state.current_tick = 20 + a_is_struck;
    race_state.start_tick = 0;
    if (a_is_struck)
      EXPECT_NE(bikes_collide(a, b, 0) & PART_FRONT_WHEEL, 0);
    else
      EXPECT_NE(bikes_collide(b, a, 0) & PART_FRAME, 0);
    EXPECT_GE(b->protection_timer, 256) << a_is_struck;
    EXPECT_LE(a->protection_timer, -640) << a_is_struck;
    dJointGroupEmpty(physics_contact_group());
    bike_free(other);
    other = nullptr;
  }
}

} // namespace
