// Height, normal and tile queries against terrains whose shape is known.
#include <cmath>

#include "terrain_fixture.h"

namespace {

struct shape {
  const char *name;
  float (*h)(float, float);
  bool linear; // interpolation is exact
};

float flat(float, float) { return 7.5f; }
float tilted(float x, float z) { return 0.25f * x - 0.125f * z + 3; }
float bowl(float x, float z) { return ((x - 64) * (x - 64) + (z - 40) * (z - 40)) / 64; }

const shape shapes[] = {{"plane", flat, true}, {"tilted plane", tilted, true}, {"paraboloid", bowl, false}};

TEST(HeightQueries, SamplePointsGiveTheirHeightsExactly) {
  for (const shape &sh : shapes) {
    terrain *t = analytic_terrain(6, 2, sh.h);
    int n = t->samples;
    for (int j = 0; j < n; j += 7)
      for (int i = 0; i < n; i += 5)
        EXPECT_EQ(terrain_height_at(t, i * 2.0f, j * 2.0f), t->heights[j * n + i]) << sh.name << " " << i << "," << j;
    free(t->heights);
  }
}

TEST(HeightQueries, BetweenSamplesFollowTheSurface) {
  for (const shape &sh : shapes) {
    terrain *t = analytic_terrain(6, 2, sh.h);
    for (float x = 0.3f; x < 250; x += 3.7f)
      for (float z = 0.9f; z < 250; z += 5.3f) {
        float h = terrain_height_at(t, x, z);
        if (sh.linear) {
          EXPECT_NEAR(h, sh.h(x, z), 1e-4f) << sh.name << " " << x << "," << z;
        } else {
          // A convex surface lies under its triangles, by at most the
          // curvature over one cell diagonal.
          EXPECT_GE(h, sh.h(x, z) - 1e-3f) << x << "," << z;
          EXPECT_LE(h, sh.h(x, z) + 2 * 4.0f / 64 + 1e-3f) << x << "," << z;
        }
      }
    free(t->heights);
  }
}

// The diagonal of each cell alternates with the parity of i + j.
TEST(HeightQueries, CellsSplitAlongAlternatingDiagonals) {
  struct c {
    int i, j;        // cell
    int si, sj;      // the one raised sample
    float expected;  // height at (i + 0.75, j + 0.25) with the sample at 1
  } cases[] = {
      // i + j even: triangle (i, j), (i+1, j), (i+1, j+1).
      {10, 10, 11, 11, 0.25f}, {10, 10, 10, 11, 0}, {10, 10, 11, 10, 0.5f},
      // i + j odd: triangle (i, j), (i+1, j), (i, j+1).
      {11, 10, 12, 11, 0}, {11, 10, 11, 11, 0.25f}, {11, 10, 12, 10, 0.75f},
  };
  for (const c &k : cases) {
    terrain *t = analytic_terrain(6, 1, flat);
    memset(t->heights, 0, sizeof(float) * t->samples * t->samples);
    t->heights[k.sj * t->samples + k.si] = 1;
    EXPECT_NEAR(terrain_height_at(t, k.i + 0.75f, k.j + 0.25f), k.expected, 1e-6f)
        << k.i << "," << k.j << " raised " << k.si << "," << k.sj;
    free(t->heights);
  }
}

TEST(HeightQueries, OutsideTheGridTheBorderContinuesLevel) {
  terrain *t = analytic_terrain(6, 2, tilted);
  int n = t->samples;
  float w = t->world_size;
  EXPECT_EQ(terrain_height_at(t, -10, -10), t->heights[0]);
  EXPECT_EQ(terrain_height_at(t, w + 50, w + 50), t->heights[n * n - 1]);
  EXPECT_NEAR(terrain_height_at(t, -30, 100), tilted(0, 100), 1e-4f);
  EXPECT_NEAR(terrain_height_at(t, 100, w + 1e6f), tilted(100, w), 1e-4f);
  EXPECT_NEAR(terrain_height_at(t, w, w), tilted(w, w), 1e-4f);
  // Far away, infinite or not a number: a border height, never a crash or NaN.
  for (float v : {1e30f, -1e30f, INFINITY, -INFINITY, NAN}) {
    float h = terrain_height_at(t, v, v);
    EXPECT_TRUE(std::isfinite(h)) << v;
    float out[3];
    terrain_normal_at(t, v, 3, out);
    EXPECT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2])) << v;
  }
  free(t->heights);
}

// Bikes, particles, billboards and statues all ask the game's terrain the one
// way, and get one answer when there is none.
TEST(HeightQueries, TheGroundIsTheLoadedTerrainOrNoGroundAtAll) {
  terrain *t = analytic_terrain(6, 2, tilted);
  EXPECT_EQ(terrain_ground_height(31, 17), terrain_height_at(t, 31, 17));
  free(t->heights);
  t->heights = nullptr;
  EXPECT_EQ(terrain_ground_height(31, 17), TERRAIN_NO_GROUND);
}

TEST(NormalQueries, TiltedPlaneGivesItsSlopeScaledBySpacingSquared) {
  terrain *t = analytic_terrain(6, 2, tilted);
  for (float x = 0.5f; x < 256; x += 13.1f)
    for (float z = 0.2f; z < 256; z += 11.7f) {
      float out[3];
      terrain_normal_at(t, x, z, out);
      EXPECT_NEAR(out[0], -0.25f * 4, 1e-4f);
      EXPECT_NEAR(out[1], 4, 1e-4f);
      EXPECT_NEAR(out[2], 0.125f * 4, 1e-4f);
    }
  free(t->heights);
}

TEST(NormalQueries, MatchTheSlopeOfTheTriangleUnderThePoint) {
  terrain *t = analytic_terrain(6, 2, bowl);
  const float d = 0.01f;
  for (float x = 3.3f; x < 250; x += 7.9f)
    for (float z = 2.1f; z < 250; z += 9.1f) {
      // Away from the cell's edges and diagonals, where the steps stay in one triangle.
      float u = x / 2 - floorf(x / 2), v = z / 2 - floorf(z / 2);
      auto near_int = [](float a) { return fabsf(a - roundf(a)) < 0.05f; };
      if (near_int(u) || near_int(v) || near_int(u + v) || near_int(u - v))
        continue;
      float out[3];
      terrain_normal_at(t, x, z, out);
      float dx = (terrain_height_at(t, x + d, z) - terrain_height_at(t, x - d, z)) / (2 * d);
      float dz = (terrain_height_at(t, x, z + d) - terrain_height_at(t, x, z - d)) / (2 * d);
      EXPECT_GT(out[1], 0);
      EXPECT_NEAR(out[0] / out[1], -dx, 2e-2f) << x << "," << z;
      EXPECT_NEAR(out[2] / out[1], -dz, 2e-2f) << x << "," << z;
    }
  free(t->heights);
}

TEST(NormalQueries, OutsideTheGridPointStraightUp) {
  terrain *t = analytic_terrain(6, 2, tilted);
  float w = t->world_size;
  float points[][2] = {{-10, -10}, {-5, 100}, {100, w + 20}, {w + 3, w + 3}};
  for (auto &p : points) {
    float out[3];
    terrain_normal_at(t, p[0], p[1], out);
    EXPECT_NEAR(out[1], 4, 1e-4f) << p[0] << "," << p[1];
  }
  // Beyond one side only, the slope along that side stays.
  float out[3];
  terrain_normal_at(t, -5, 100, out);
  EXPECT_NEAR(out[0], 0, 1e-4f);
  EXPECT_NEAR(out[2], 0.125f * 4, 1e-4f);
  free(t->heights);
}

TEST(TileQueries, TheQuotientIsClampedBeforeItIsTruncated) {
  terrain *t = analytic_terrain(6, 2, flat);
  int S = 64;
  t->tilemap = (uint8_t *)xmalloc(S * S);
  for (int k = 0; k < S * S; k++)
    t->tilemap[k] = (uint8_t)(k % 251);
  auto tile = [&](int c, int r) { return t->tilemap[r * S + c]; };
  EXPECT_EQ(terrain_tile_at(t, 0, 0), tile(0, 0));
  EXPECT_EQ(terrain_tile_at(t, 4.1f, 3.9f), tile(1, 0));
  EXPECT_EQ(terrain_tile_at(t, -100, 300), tile(0, 63));
  EXPECT_EQ(terrain_tile_at(t, NAN, 1e30f), tile(0, 63));
  free(t->tilemap);
  free(t->heights);
}

} // namespace
