// Roost from the tyres: how many particles a wheel throws, where they leave
// the tyre, how they fly and land, and the pool they come from.
#include "world_fixture.h"

namespace {

constexpr float PI = 3.14159265f;

struct Roost : World {
  void SetUp() override {
    World::SetUp();
    bike_reset(r->bike);
  }
  roost_type *slot(int k) { return &t->roost_types[0][k]; }
  // The wheel touching the flat ground right under its centre, its point
  // velocity that of the body there.
  wheel_contact *touch(wheel_contact *w) {
    const dReal *c = dBodyGetPosition(w->body);
    w->point[0] = (float)c[0];
    w->point[1] = 0;
    w->point[2] = (float)c[2];
    w->normal[0] = w->normal[2] = 0;
    w->normal[1] = 1;
    w->depth = 0.01f;
    dVector3 v;
    dBodyGetPointVel(w->body, w->point[0], w->point[1], w->point[2], v);
    for (int k = 0; k < 3; k++)
      w->point_velocity[k] = (float)v[k];
    return w;
  }
  // How far round the axle from the contact each live particle left, rad.
  std::vector<float> angles_round(const wheel_contact *w) {
    const dReal *c = dBodyGetPosition(w->body), *m = dBodyGetRotation(w->body);
    float a[3] = {(float)m[0], (float)m[4], (float)m[8]};
    float q[3] = {w->point[0] - (float)c[0], w->point[1] - (float)c[1], w->point[2] - (float)c[2]};
    std::vector<float> out;
    for (const particle *p = particles_live(); p; p = p->next) {
      float d[3] = {p->position[0] - (float)c[0], p->position[1] - (float)c[1], p->position[2] - (float)c[2]};
      float cross[3] = {q[1] * d[2] - q[2] * d[1], q[2] * d[0] - q[0] * d[2], q[0] * d[1] - q[1] * d[0]};
      float sn = cross[0] * a[0] + cross[1] * a[1] + cross[2] * a[2];
      float cs = q[0] * d[0] + q[1] * d[1] + q[2] * d[2];
      float turn = -atan2f(sn, cs); // particles leave turned by -theta
      out.push_back(turn < -1e-4f ? turn + 2 * PI : turn);
    }
    return out;
  }
};

TEST_F(Roost, RoostRateSetsParticlesPerWheelAndSlot) {
  *slot(0) = test_roost(2, 50);
  struct c {
    int rate, low, high;
  } cases[] = {{1000, 10, 10}, {150, 1, 2}, {0, 0, 0}};
  for (const c &k : cases) {
    roost_rate = k.rate;
    int seen[11] = {};
    for (int i = 0; i < 200; i++) {
      particles_reset();
      r->bike->front_contact.depth = 0;
      touch(&r->bike->rear_contact);
      bike_emit_roost(r->bike, 1);
      int n = particles_live_count();
      ASSERT_GE(n, k.low) << k.rate;
      ASSERT_LE(n, k.high) << k.rate;
      seen[n]++;
    }
    if (k.low != k.high) { // both counts turn up, about half each
      EXPECT_GT(seen[k.low], 60) << k.rate;
      EXPECT_GT(seen[k.high], 60) << k.rate;
    }
  }
}

TEST_F(Roost, FractionalCountsAndTheLimit) {
  *slot(0) = test_roost(2, 2.5f);
  *slot(1) = test_roost(2, 2.5f);
  wheel_contact *w = touch(&r->bike->rear_contact);
  int seen[8] = {};
  for (int i = 0; i < 200; i++) {
    particles_reset();
    bike_emit_wheel_roost(w, 1, 10, 2 * PI);
    int n = particles_live_count(); // two slots
    ASSERT_GE(n, 4);
    ASSERT_LE(n, 6);
    seen[n]++;
    particles_reset();
    bike_emit_wheel_roost(w, 1, 2, 2 * PI);
    ASSERT_EQ(particles_live_count(), 4);
  }
  EXPECT_GT(seen[4], 0);
  EXPECT_GT(seen[6], 0);
  // A first slot that is off stops the list, whatever follows it.
  slot(0)->kind = 0;
  particles_reset();
  bike_emit_wheel_roost(w, 1, 10, 2 * PI);
  EXPECT_EQ(particles_live_count(), 0);
}

TEST_F(Roost, ASplashFromAWheelStandingStillIsOnlyTheRandomPart) {
  for (float randomize : {0.0f, 4.0f}) {
    roost_type s = test_roost(2, 10);
    s.randomize = randomize;
    s.vscale = 3;
    *slot(0) = s;
    particles_reset();
    wheel_contact *w = touch(&r->bike->front_contact);
    bike_emit_wheel_roost(w, 1, 10, PI / 8);
    ASSERT_EQ(particles_live_count(), 10);
    float largest = 0;
    for (const particle *p = particles_live(); p; p = p->next) {
      for (int k = 0; k < 3; k++) {
        EXPECT_EQ(p->position[k], w->point[k]);
        ASSERT_LE(fabsf(p->velocity[k]), randomize / 2 * 3 + 1e-4f);
        largest = fmaxf(largest, fabsf(p->velocity[k]));
      }
      const billboard *b = dyn_array_item<billboard>(&track_objects.billboards, p->billboard);
      EXPECT_EQ(b->texture, 5u);
      EXPECT_EQ(b->size, 0.25f);
      EXPECT_EQ(b->a, 200);
    }
    EXPECT_EQ(largest > 0.5f, randomize > 0);
  }
}

TEST_F(Roost, ASplashThrowsAt45DegreesToEitherSide) {
  roost_type s = test_roost(2, 10);
  s.randomize = 0;
  *slot(0) = s;
  set_bike_velocity(r->bike, 0, -20);
  wheel_contact *w = touch(&r->bike->front_contact);
  for (int i = 0; i < 100; i++) {
    race_state.current_tick = i; // one particle a tick: the side alternates
    bike_emit_wheel_roost(w, 1, 1, PI / 8);
  }
  int left = 0, right = 0;
  for (const particle *p = particles_live(); p; p = p->next) {
    const float *v = p->velocity;
    ASSERT_EQ(v[2], 0);
    ASSERT_NEAR(fabsf(v[0]), v[1], 1e-3f); // 45 degrees up, to a side
    ASSERT_LE(v[1], 20 / sqrtf(2.0f) + 1e-3f);
    (v[0] < 0 ? left : right)++;
  }
  EXPECT_EQ(left, 50);
  EXPECT_EQ(right, 50);
}

// The spread round the tyre: a skid stays by the contact, a spinning rear
// wheel throws further round the faster it spins, up to a full turn, and the
// front never beyond pi / 8.
TEST_F(Roost, TheSpreadFollowsSkidOrSpin) {
  struct c {
    const char *name;
    bool rear;
    float spin;     // rad/s against the direction of travel's roll (0: locked)
    float at_most;  // rad
    float at_least; // the widest particle seen
  } cases[] = {
      {"locked skid", true, 0, PI / 64, PI / 128},
      {"rear half spin", true, -50, 2.0f, 1.6f},
      {"rear full spin", true, -100, 2 * PI, 5.5f},
      {"front spin", false, -100, PI / 8, PI / 12},
      {"equal speed bounds, below", true, -20, 0, 0},
      {"equal speed bounds, at", true, -40, 2.0f, 1.6f},
      {"equal speed bounds, above", true, -60, 2.0f, 1.6f},
  };
  for (const c &k : cases) {
    roost_type s = test_roost(1, 1);
    s.randomize = 0;
    s.slow_angle = 0;
    s.fast_angle = 8;
    s.slow_speed = 0;
    s.fast_speed = 100;
    if (!strncmp(k.name, "equal", 5)) {
      s.slow_speed = s.fast_speed = 40;
      s.fast_angle = 2;
    }
    *slot(0) = s;
    particles_reset();
    bike_reset(r->bike);
    // Rolling slowly forward; the wheel locked or spinning forward fast.
    set_bike_velocity(r->bike, 0, k.spin == 0 ? -20.0f : -1.0f);
    wheel_contact *w = k.rear ? &r->bike->rear_contact : &r->bike->front_contact;
    dBodySetAngularVel(w->body, k.spin, 0, 0);
    touch(w);
    for (int i = 0; i < 1000; i++)
      bike_emit_wheel_roost(w, 1, 1, k.rear ? 2 * PI : PI / 8);
    ASSERT_EQ(particles_live_count(), 1000) << k.name;
    float widest = 0;
    for (float a : angles_round(w)) {
      ASSERT_TRUE(std::isfinite(a)) << k.name;
      ASSERT_GE(a, -1e-3f) << k.name;
      ASSERT_LE(a, k.at_most + 1e-3f) << k.name;
      widest = fmaxf(widest, a);
    }
    EXPECT_GE(widest, k.at_least) << k.name;
  }
}

TEST_F(Roost, AStateDrivenBikeFindsItsWheelContactByProbing) {
  *slot(0) = test_roost(2, 1);
  wheel_contact *w = &r->bike->rear_contact;
  w->depth = 0;
  bike_emit_wheel_roost(w, 0, 1, 2 * PI);
  EXPECT_GT(w->depth, 0);
  EXPECT_NEAR(w->point[1], 0, 0.1f);
  EXPECT_EQ(particles_live_count(), 1);
  // Lifted clear of the ground: no contact, no roost.
  bike_move(r->bike, 0, 5, 0);
  particles_reset();
  bike_emit_wheel_roost(w, 0, 1, 2 * PI);
  EXPECT_EQ(w->depth, 0);
  EXPECT_EQ(particles_live_count(), 0);
}

TEST_F(Roost, AParticleDiesOnItsFirstFallingTickBelowGround) {
  roost_type s = test_roost(1, 1);
  s.drag = 0;
  s.grow = 128;
  s.a = 3;
  s.fade_a = -2;
  s.fade_r = 100;
  const float below[3] = {10, -1, 10}, rising[3] = {0, 1, 0};
  ASSERT_EQ(particle_spawn(below, rising, &s), 1);
  const particle *p = particles_live();
  const billboard *b = dyn_array_item<billboard>(&track_objects.billboards, p->billboard);
  // 1 ft/s up loses 0.25 ft/s a tick: rising, then level, then falling.
  for (int i = 0; i < 4; i++) {
    particles_update();
    ASSERT_EQ(particles_live_count(), 1) << i;
  }
  EXPECT_EQ(b->texture, 5u);
  EXPECT_FLOAT_EQ(b->size, 0.25f + 4);
  EXPECT_EQ(b->a, 0);   // faded, not wrapped
  EXPECT_EQ(b->r, 255); // brightened to the top
  EXPECT_FLOAT_EQ(b->y, p->position[1]);
  particles_update();
  EXPECT_EQ(particles_live_count(), 0);
  EXPECT_EQ(b->texture, 0u);
  // Above the ground a falling particle flies on; one gone non-finite is
  // returned to the pool.
  const float above[3] = {10, 50, 10}, falling[3] = {0, -1, 0}, broken[3] = {NAN, 0, 0};
  particle_spawn(above, falling, &s);
  particle_spawn(above, broken, &s);
  particles_update();
  ASSERT_EQ(particles_live_count(), 1);
  EXPECT_EQ(particles_live()->velocity[0], 0);
}

TEST_F(Roost, AFullPoolDropsSpawnsAndTheResetFreesAllInOrder) {
  roost_type s = test_roost(1, 1);
  const float x[3] = {10, 50, 10}, v[3] = {0, 10, 0};
  for (int i = 0; i < PARTICLE_POOL; i++)
    ASSERT_EQ(particle_spawn(x, v, &s), 1);
  EXPECT_EQ(particle_spawn(x, v, &s), 0);
  EXPECT_EQ(particles_live_count(), PARTICLE_POOL);
  // Emitting onto a full pool is silent.
  *slot(0) = test_roost(2, 10);
  bike_emit_wheel_roost(touch(&r->bike->rear_contact), 1, 10, 2 * PI);
  EXPECT_EQ(particles_live_count(), PARTICLE_POOL);
  particles_reset();
  EXPECT_EQ(particles_live_count(), 0);
  for (int i = 0; i < PARTICLE_POOL; i++)
    EXPECT_EQ(dyn_array_item<billboard>(&track_objects.billboards, i)->texture, 0u);
  for (int i = 0; i < PARTICLE_POOL; i++) {
    particle_spawn(x, v, &s);
    ASSERT_EQ(particles_live()->billboard, i);
  }
}

TEST_F(Roost, ParticlesWithoutBillboardsStillFlyAndLand) {
  track_objects_create(); // no billboards at all
  roost_type s = test_roost(1, 1);
  const float x[3] = {10, 0.001f, 10}, v[3] = {0, -1, 0};
  ASSERT_EQ(particle_spawn(x, v, &s), 1);
  particles_update();
  EXPECT_EQ(particles_live_count(), 0);
}

} // namespace
