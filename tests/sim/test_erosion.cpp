// Erosion: the wheel samples a spinning tyre leaves and what applying them
// does to the terrain.
#include "world_fixture.h"

#include "sim/bike_controls.h"
#include "track/tile_info.h"

namespace {

struct Erosion : World {
  std::vector<float> heights() {
    int n = t->samples;
    return std::vector<float>(t->heights, t->heights + n * n);
  }
  // Full throttle from rest, straight ahead, through the world tick; the
  // checks run after every tick.
  template <class F> void drive(int n, F each_tick) {
    bike_set_auto_shift(r->bike, 1);
    for (int i = 0; i < n; i++) {
      commands[0] = {.throttle = 1, .clutch = 1};
      int read = r->bike->erosion_read;
      command_tick();
      each_tick(read);
    }
  }
  float height(int i, int j) { return t->heights[j * t->samples + i]; }
};

TEST_F(Erosion, ASpinningRearWheelDigsARutBehindTheBike) {
  erosion_amount = 100;
  std::vector<float> before = heights();
  std::vector<float> path_x, path_z; // rear contacts
  int applied = 0;
  drive(4 * 128, [&](int read) {
    bike_record *b = r->bike;
    if (b->rear_contact.depth > 0) {
      path_x.push_back(b->rear_contact.point[0]);
      path_z.push_back(b->rear_contact.point[2]);
    }
    int used = (b->erosion_read - read + BIKE_EROSION_SAMPLES) % BIKE_EROSION_SAMPLES;
    ASSERT_LE(used, EROSION_SAMPLES_PER_TICK);
    applied += used;
    // Every sample applied lay 10 ft or more from the frame; the one left
    // waiting is nearer, unless the tick used all four.
    for (int k = read; k != b->erosion_read; k = (k + 1) % BIKE_EROSION_SAMPLES) {
      const erosion_sample &s = b->erosion_ring[k];
      ASSERT_GE(hypotf(s.x - frame_at(b, 0), s.z - frame_at(b, 2)), 10);
    }
    if (used < EROSION_SAMPLES_PER_TICK && b->erosion_read != b->erosion_write) {
      const erosion_sample &s = b->erosion_ring[b->erosion_read];
      ASSERT_LT(hypotf(s.x - frame_at(b, 0), s.z - frame_at(b, 2)), 10);
    }
  });
  ASSERT_GT(applied, 20);
  // Changes lie within the deformation radius plus the displacement of the
  // wheel's path; dirt moved backward (+z), the way the tyre pushed it.
  int n = t->samples, changed = 0;
  double total = 0, moment = 0, dug = 0;
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      float d = t->heights[j * n + i] - before[j * n + i];
      if (d == 0)
        continue;
      changed++;
      float x = i * t->spacing, z = j * t->spacing, nearest = 1e9f;
      for (size_t k = 0; k < path_x.size(); k++)
        nearest = fminf(nearest, hypotf(x - path_x[k], z - path_z[k]));
      ASSERT_LE(nearest, 4 + 2 + t->spacing) << i << " " << j;
      total += d;
      moment += d * z;
      dug += d < 0 ? -d : 0;
    }
  EXPECT_GT(changed, 10);
  EXPECT_GT(dug, 0.01);
  EXPECT_NEAR(total, 0, dug * 0.05);
  EXPECT_GT(moment, 0);
}

TEST_F(Erosion, NothingChangesWithoutErosionOrUnderTheLock) {
  struct c {
    int amount, lock;
  } cases[] = {{0, 0}, {100, 1}};
  for (const c &k : cases) {
    erosion_amount = k.amount;
    t->deform_lock = k.lock;
    bike_reset(r->bike);
    ride_place(r, 0);
    std::vector<float> before = heights();
    drive(4 * 128, [](int) {});
    EXPECT_EQ(memcmp(before.data(), t->heights, before.size() * sizeof(float)), 0) << k.amount;
  }
}

// A sample far behind the bike on a slope: dirt is not pushed steeply uphill.
TEST_F(Erosion, AnUphillTargetIsConsumedWithoutDeforming) {
  erosion_amount = 100;
  bike_record *b = r->bike;
  struct c {
    float slope; // height change per ft along +x
    bool deforms;
  } cases[] = {{0.5f, false}, {0.1f, true}, {-0.5f, true}};
  for (const c &k : cases) {
    for (int j = 0; j < t->samples; j++)
      for (int i = 0; i < t->samples; i++)
        t->heights[j * t->samples + i] = k.slope * i * t->spacing;
    ride_place(r, 0);
    std::vector<float> before = heights();
    b->front_contact.depth = b->rear_contact.depth = 0;
    // The ground pushed the wheel towards -x: the dirt goes towards +x.
    b->erosion_ring[0] = {60, 60, -200, 0};
    b->erosion_read = 0;
    b->erosion_write = 1;
    bike_apply_erosion(b);
    EXPECT_EQ(b->erosion_read, 1) << k.slope;
    bool changed = memcmp(before.data(), t->heights, before.size() * sizeof(float)) != 0;
    EXPECT_EQ(changed, k.deforms) << k.slope;
    if (k.deforms) {
      EXPECT_LT(height(15, 15), before[15 * t->samples + 15]); // dug at 60 ft
      EXPECT_GT(height(16, 15), before[15 * t->samples + 16]); // heaped 2 ft on
    }
  }
}

// Which samples a wheel stores: strong enough, finite, and never a NaN from a
// tile type whose bounds are equal.
TEST_F(Erosion, WheelSamplesKeptOnlyWhenStrongAndFinite) {
  bike_record *b = r->bike;
  struct c {
    const char *name;
    float force, speed, off, on, lower, upper;
    bool kept;
  } cases[] = {
      {"strong and fast", 100, 20, 10, 15, 50, 150, true},
      {"too weak", 40, 20, 10, 15, 50, 150, false},
      {"too slow", 100, 5, 10, 15, 50, 150, false},
      {"non-finite force", NAN, 20, 10, 15, 50, 150, false},
      {"equal speeds, at", 100, 10, 10, 10, 50, 50, true},
      {"equal speeds, below", 100, 9, 10, 10, 50, 50, false},
  };
  for (const c &k : cases) {
    float *e = t->erosion[0];
    e[EROSION_OFF_SPEED] = k.off;
    e[EROSION_ON_SPEED] = k.on;
    e[EROSION_LOWER] = k.lower;
    e[EROSION_UPPER] = k.upper;
    b->erosion_read = b->erosion_write = 7;
    wheel_contact *w = &b->rear_contact;
    w->depth = 0.1f;
    w->point[0] = w->point[2] = 40;
    dBodySetLinearVel(w->body, 0, 0, -k.speed);
    memset(&w->feedback, 0, sizeof w->feedback);
    w->feedback.f1[2] = -k.force;
    bike_record_wheel_slip(b, w);
    EXPECT_EQ(b->erosion_write == 8, k.kept) << k.name;
    if (!k.kept)
      continue;
    const erosion_sample &s = b->erosion_ring[7];
    EXPECT_TRUE(std::isfinite(s.force_z) && s.force_z < 0) << k.name;
    // Applied far from the bike with equal force bounds: a full displacement.
    std::vector<float> before = heights();
    w->depth = b->front_contact.depth = 0;
    erosion_amount = 100;
    bike_apply_erosion(b);
    EXPECT_EQ(b->erosion_read, 8) << k.name;
    for (float h : heights())
      ASSERT_TRUE(std::isfinite(h)) << k.name;
    EXPECT_NE(memcmp(before.data(), t->heights, before.size() * sizeof(float)), 0) << k.name;
  }
  // A full ring drops new samples.
  b->erosion_read = 0;
  b->erosion_write = BIKE_EROSION_SAMPLES - 1;
  b->rear_contact.depth = 0.1f;
  b->rear_contact.feedback.f1[2] = -100;
  dBodySetLinearVel(b->rear_contact.body, 0, 0, -20);
  bike_record_wheel_slip(b, &b->rear_contact);
  EXPECT_EQ(b->erosion_write, BIKE_EROSION_SAMPLES - 1);
}

} // namespace
