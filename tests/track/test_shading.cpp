// The terrain's light map against the lighting maths worked out by hand, and
// deformations of known shape with the light kept up to date.
#include <algorithm>
#include <cmath>
#include <vector>

#include "terrain_fixture.h"
#include "track/shading.h"
#include "track/terrain_deform.h"
#include "tools/datagen/track_design.h"

namespace {

// An analytic terrain with its light and shadow maps, all in sun.
terrain *lit_terrain(int levels, float spacing, const std::function<float(float, float)> &h) {
  terrain *t = analytic_terrain(levels, spacing, h);
  int n = t->samples;
  t->shading = (uint8_t *)xmalloc(3 * n * n);
  t->shadow = (uint8_t *)xmalloc(n * n);
  memset(t->shading, 0, 3 * n * n);
  memset(t->shadow, 0, n * n);
  t->height_version = 1;
  return t;
}

// The byte the lighting gives a normal-to-sun cosine d in each channel.
int expected_byte(double d, double sun_colour, double ambient) {
  double v = (sun_colour * std::clamp(d, 0.0, 1.0) + ambient) * 0.5 * 255;
  return (int)std::clamp(v, 0.0, 255.0);
}

struct ShadingTest : ::testing::Test {
  void SetUp() override {
    // Channels of their own, so that a mixed-up channel shows.
    track_lighting = lighting_defaults();
    float colour[3] = {1, 0.6f, 0.3f}, ambient[3] = {0.5f, 0.3f, 0.12f};
    for (int c = 0; c < 3; c++)
      track_lighting.sun_colour[c] = colour[c], track_lighting.ambient[c] = ambient[c];
    set_sun(1, 1, 0);
  }
  void TearDown() override { terrain_free(terrain_instance()); }
  static void set_sun(double x, double y, double z) {
    double l = std::sqrt(x * x + y * y + z * z);
    track_lighting.sun[0] = (float)(x / l), track_lighting.sun[1] = (float)(y / l), track_lighting.sun[2] = (float)(z / l);
  }
  static void expect_lit(const uint8_t *b, double d, const char *what) {
    for (int c = 0; c < 3; c++)
      EXPECT_EQ(b[c], expected_byte(d, track_lighting.sun_colour[c], track_lighting.ambient[c])) << what << " channel " << c;
  }
};

TEST_F(ShadingTest, PlanesAreLitByTheirNormalTowardsTheSun) {
  // Sun 45 degrees up towards +x; planes rising along x at slope a have the
  // normal (-a, 1, 0) / sqrt(1 + a^2).
  struct plane {
    const char *name;
    float a, b; // h = a x + b z
    double d;   // cosine to the sun
  } planes[] = {
      {"flat", 0, 0, std::sqrt(0.5)},
      {"facing the sun", -1, 0, 1},
      {"half towards the sun", -0.5f, 0, (0.5 + 1) / std::sqrt(2 * 1.25)},
      {"away from the sun", 1, 0, 0},
      {"steeply away", 3, 0, 0},
      {"a little away", 0.25f, 0, (1 - 0.25) / std::sqrt(2 * 1.0625)},
      {"tilted across the sun", 0, 0.5f, 1 / std::sqrt(2 * 1.25)},
  };
  for (const plane &p : planes) {
    terrain *t = lit_terrain(6, 2, [&](float x, float z) { return p.a * x + p.b * z + 10; });
    uint8_t b[3];
    for (int ij : {1, 40, 127}) {
      terrain_shade_vertex(t, ij, 128 - ij, b);
      expect_lit(b, p.d, p.name);
    }
    terrain_free(t);
  }
}

TEST_F(ShadingTest, FlatGroundUnderAVerticalSunGetsTheWorkedValue) {
  track_lighting = lighting_defaults();
  set_sun(0, 1, 0);
  terrain *t = lit_terrain(6, 1, [](float, float) { return 3; });
  uint8_t b[3];
  for (int ij : {0, 64, 128}) { // edges read their own height beyond the grid
    terrain_shade_vertex(t, ij, ij, b);
    EXPECT_EQ(b[0], 191);
    EXPECT_EQ(b[1], 191);
    EXPECT_EQ(b[2], 191);
  }
}

TEST_F(ShadingTest, ShadowTakesAwaySunlightOnly) {
  set_sun(0, 1, 0);
  terrain *t = lit_terrain(6, 1, [](float, float) { return 0; });
  int n = t->samples;
  t->shadow[5 * n + 5] = 255;
  t->shadow[5 * n + 6] = 102;
  uint8_t b[3];
  terrain_shade_vertex(t, 5, 5, b);
  expect_lit(b, 0, "full shadow");
  terrain_shade_vertex(t, 6, 5, b);
  expect_lit(b, 1 - 102 / 255.0, "part shadow");
}

TEST_F(ShadingTest, AnUnusableSunGivesAmbientLightAndNoNaN) {
  terrain *t = lit_terrain(6, 1, [](float x, float z) { return 0.3f * x - 0.2f * z; });
  float suns[][3] = {{0, 0, 0}, {NAN, 1, 0}, {INFINITY, 1, 0}, {-INFINITY, -INFINITY, 0}};
  for (const float *sun : suns) {
    for (int k = 0; k < 3; k++)
      track_lighting.sun[k] = sun[k];
    uint8_t b[3];
    terrain_shade_vertex(t, 20, 30, b);
    expect_lit(b, 0, "unusable sun");
  }
  // A bright light saturates instead of wrapping.
  set_sun(0, 1, 0);
  track_lighting.sun_colour[0] = 1e30f;
  track_lighting.ambient[1] = 40;
  uint8_t b[3];
  terrain_shade_vertex(t, 3, 3, b);
  EXPECT_EQ(b[0], 255);
  EXPECT_EQ(b[1], 255);
}

// The terrain's one low-detail shading texture, clean; reshading marks it
// dirty for the renderer.
void watch_low_detail(terrain *t) {
  t->render_method = 2;
  t->low_detail_count = 1;
  t->low_detail_dirty = (uint8_t *)xmalloc(1);
  t->low_detail_dirty[0] = 0;
}
bool low_detail_dirty(terrain *t) { return t->low_detail_dirty[0] & 1; }

TEST_F(ShadingTest, ReshadingARegionRelightsOnlyItsGridPart) {
  terrain *t = lit_terrain(6, 1, [](float x, float z) { return std::sin(x / 5) * std::cos(z / 7) * 4; });
  watch_low_detail(t);
  int n = t->samples;
  struct region {
    int x0, z0, x1, z1;
    int lit[4]; // as limited to the grid
  } regions[] = {
      {10, 20, 14, 22, {10, 20, 14, 22}},
      {-50, -3, 2, 1, {0, 0, 2, 1}},
      {120, 125, 100000, 1 << 30, {120, 125, n - 1, n - 1}},
      {-(1 << 30), -(1 << 30), 1 << 30, 1 << 30, {0, 0, n - 1, n - 1}},
  };
  for (const region &r : regions) {
    memset(t->shading, 7, 3 * n * n);
    t->low_detail_dirty[0] = 0;
    terrain_reshade_region(t, r.x0, r.z0, r.x1, r.z1);
    EXPECT_TRUE(low_detail_dirty(t));
    for (int j = 0; j < n; j++)
      for (int i = 0; i < n; i++) {
        uint8_t want[3] = {7, 7, 7};
        if (i >= r.lit[0] && i <= r.lit[2] && j >= r.lit[1] && j <= r.lit[3])
          terrain_shade_vertex(t, i, j, want);
        ASSERT_EQ(0, memcmp(want, t->shading + 3 * (j * n + i), 3)) << i << "," << j;
      }
  }
}

// The generator lights its tracks as the game does under the same light.
TEST_F(ShadingTest, GeneratedTracksCarryTheGamesShading) {
  track_design d = track_design_small();
  track_terrain made = track_build_terrain(d);
  terrain *t = lit_terrain(made.levels, made.spacing, [](float, float) { return 0; });
  int n = t->samples;
  ASSERT_EQ(n, made.samples);
  memcpy(t->heights, made.heights.data(), sizeof(float) * n * n);
  float len = std::sqrt(d.sun[0] * d.sun[0] + d.sun[1] * d.sun[1] + d.sun[2] * d.sun[2]);
  for (int c = 0; c < 3; c++)
    track_lighting.sun[c] = d.sun[c] / len;
  for (int c = 0; c < 3; c++)
    track_lighting.sun_colour[c] = d.sun_colour, track_lighting.ambient[c] = d.ambient;
  terrain_reshade_region(t, 0, 0, n - 1, n - 1);
  EXPECT_EQ(0, memcmp(t->shading, made.shading.data(), 3 * n * n));
}

// Deformations: smooth step weight 2t^3 - 3t^2 + 1 inside the radius.
double bump(double dist, double radius) {
  if (dist > radius)
    return 0;
  double u = dist / radius;
  return 2 * u * u * u - 3 * u * u + 1;
}

struct DeformTest : ShadingTest {
  terrain *t = nullptr;
  int n = 0;
  std::vector<float> before;
  void SetUp() override {
    ShadingTest::SetUp();
    t = lit_terrain(6, 1, [](float x, float z) { return 0.01f * x + 0.02f * z + 5; });
    n = t->samples;
    t->min_height = 5, t->max_height = 5 + 0.03f * (n - 1);
    terrain_reshade_region(t, 0, 0, n - 1, n - 1);
    watch_low_detail(t);
    before.assign(t->heights, t->heights + n * n);
  }
  // Every sample moved by amount times the bump of its distance from (x, z).
  void expect_bump(float x, float z, float radius, float amount) {
    for (int j = 0; j < n; j++)
      for (int i = 0; i < n; i++) {
        double w = bump(std::hypot(x / t->spacing - i, z / t->spacing - j), radius / t->spacing);
        ASSERT_NEAR(t->heights[j * n + i], before[j * n + i] + amount * w, 1e-4) << i << "," << j;
      }
  }
  // Only samples inside the relit box x0, z0, x1, z1 changed their light.
  void expect_changed_within(const std::vector<uint8_t> &old, const int box[4]) {
    for (int j = 0; j < n; j++)
      for (int i = 0; i < n; i++)
        if (i < box[0] || i > box[2] || j < box[1] || j > box[3]) {
          ASSERT_EQ(0, memcmp(&old[3 * (j * n + i)], t->shading + 3 * (j * n + i), 3)) << i << "," << j;
        }
  }
  std::vector<uint8_t> shading_now() { return std::vector<uint8_t>(t->shading, t->shading + 3 * n * n); }
  // The light map is what relighting everything would give.
  void expect_shading_current() {
    for (int j = 0; j < n; j++)
      for (int i = 0; i < n; i++) {
        uint8_t want[3];
        terrain_shade_vertex(t, i, j, want);
        ASSERT_EQ(0, memcmp(want, t->shading + 3 * (j * n + i), 3)) << i << "," << j;
      }
  }
};

TEST_F(DeformTest, ARaiseFollowsTheSmoothBumpOfItsRadius) {
  std::vector<uint8_t> old = shading_now();
  terrain_deform(t, 32.5f, 40, 3, 2);
  expect_bump(32.5f, 40, 3, 2);
  EXPECT_NEAR(t->heights[40 * n + 32] - before[40 * n + 32], 2 * (1 - 3 / 36.0 + 2 / 216.0), 1e-5); // 0.5 ft
  EXPECT_FLOAT_EQ(t->heights[40 * n + 34] - before[40 * n + 34], 1);            // 1.5 ft: half
  EXPECT_EQ(t->heights[43 * n + 32], before[43 * n + 32]);                       // 3 ft: none
  EXPECT_EQ(t->modified, 1);
  EXPECT_EQ(t->height_version, 2);
  EXPECT_FLOAT_EQ(t->max_height, 5 + 0.03f * (n - 1));
  expect_shading_current();
  // n = 6 around cell (32, 40): relit from 3 before to 4 after.
  EXPECT_TRUE(low_detail_dirty(t));
  const int relit[4] = {29, 37, 36, 44};
  expect_changed_within(old, relit);
}

TEST_F(DeformTest, LoweringAndWiderSpacingScaleToSamples) {
  t->spacing = 2;
  terrain_reshade_region(t, 0, 0, n - 1, n - 1);
  terrain_deform(t, 101.3f, 57.9f, 9.7f, -3.5f);
  expect_bump(101.3f, 57.9f, 9.7f, -3.5f);
  EXPECT_LT(t->min_height, 5);
  float lowest = 1e9f;
  for (int k = 0; k < n * n; k++)
    lowest = std::min(lowest, t->heights[k]);
  EXPECT_EQ(t->min_height, lowest);
  expect_shading_current();
  // Deforming the same place back again restores the heights.
  terrain_deform(t, 101.3f, 57.9f, 9.7f, 3.5f);
  for (int k = 0; k < n * n; k++)
    ASSERT_NEAR(t->heights[k], before[k], 1e-5);
  expect_shading_current();
  EXPECT_EQ(t->height_version, 3);
}

TEST_F(DeformTest, AmountZeroAndUnusableInputsChangeNothing) {
  std::vector<uint8_t> shading(t->shading, t->shading + 3 * n * n);
  float bad[][4] = {{30, 30, 4, 0}, {NAN, 30, 4, 1}, {30, INFINITY, 4, 1}, {30, 30, NAN, 1}, {30, 30, 4, NAN},
                    {30, 30, -INFINITY, 1}, {30, 30, 4, INFINITY}};
  for (const float *b : bad) {
    terrain_deform(t, b[0], b[1], b[2], b[3]);
    EXPECT_EQ(t->height_version, 1);
  }
  EXPECT_EQ(0, memcmp(t->heights, before.data(), sizeof(float) * n * n));
  EXPECT_EQ(std::vector<uint8_t>(t->shading, t->shading + 3 * n * n), shading);
  EXPECT_EQ(t->modified, 0);
  EXPECT_FALSE(low_detail_dirty(t));
  // No radius: no sample moves, yet it counts as a change.
  terrain_deform(t, 30, 30, 0, 1);
  EXPECT_EQ(0, memcmp(t->heights, before.data(), sizeof(float) * n * n));
  EXPECT_EQ(t->height_version, 2);
}

TEST_F(DeformTest, AtAndBeyondTheEdgesOnlyGridSamplesChange) {
  struct c {
    float x, z, radius;
    int lit[4];
  } cases[] = {
      {0, 0, 3, {0, 0, 4, 4}},
      {128, 128, 5.5f, {122, 122, 128, 128}},
      {-2, 64, 4, {0, 60, 3, 69}},
      {-1e6f, 1e7f, 2, {0, 128, 0, 128}},   // far away: nothing moves
      {-1e6f, -1e6f, 1e9f, {0, 0, 128, 128}}, // huge: the whole grid, cheaply
      {3e38f, 3e38f, 3e38f, {0, 0, 128, 128}},
  };
  for (const c &k : cases) {
    before.assign(t->heights, t->heights + n * n);
    std::vector<uint8_t> old = shading_now();
    t->low_detail_dirty[0] = 0;
    terrain_deform(t, k.x, k.z, k.radius, 1.5f);
    expect_bump(k.x, k.z, k.radius, 1.5f);
    EXPECT_TRUE(low_detail_dirty(t)) << k.x << "," << k.z;
    expect_changed_within(old, k.lit);
    expect_shading_current();
  }
  for (int k = 0; k < n * n; k++)
    ASSERT_TRUE(std::isfinite(t->heights[k]));
  float highest = -1e9f;
  for (int k = 0; k < n * n; k++)
    highest = std::max(highest, t->heights[k]);
  EXPECT_EQ(t->max_height, highest);
}

TEST_F(DeformTest, TheLockKeepsTheHeightsButStillRelights) {
  t->deform_lock = 1;
  memset(t->shading, 0, 3 * n * n);
  terrain_deform(t, 50, 50, 4, 2);
  EXPECT_EQ(0, memcmp(t->heights, before.data(), sizeof(float) * n * n));
  EXPECT_EQ(t->modified, 0);
  EXPECT_EQ(t->height_version, 2);
  EXPECT_TRUE(low_detail_dirty(t));
  uint8_t want[3];
  terrain_shade_vertex(t, 50, 50, want);
  EXPECT_EQ(0, memcmp(want, t->shading + 3 * (50 * n + 50), 3));
  EXPECT_EQ(t->shading[3 * (40 * n + 40)], 0);
}

} // namespace
