#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "render/billboard_sort.h"

namespace {

const float eye0[3] = {0, 0, 0};
const float facing_minus_z[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // looks along -z

billboard make(float x, float z, texture_id tex, float size = 2, float aspect = 1) {
  billboard b{};
  b.x = x, b.z = z, b.size = size, b.aspect = aspect, b.texture = tex;
  b.r = b.g = b.b = b.a = 255;
  return b;
}

std::vector<int> sorted(std::vector<billboard> &list, int particles = 0, const float *rot = facing_minus_z,
                        const float *eye = eye0) {
  std::vector<int> order(2 * list.size() + 1, 7);
  int n = billboard_order(list.data(), (int)list.size(), particles, order.data(), eye, rot);
  EXPECT_EQ(order[n], -1);
  return std::vector<int>(order.begin(), order.begin() + n);
}

std::vector<int> batched(const std::vector<billboard> &list, std::vector<int> order, int window,
                         const float *eye = eye0) {
  order.push_back(-1);
  float right[2];
  EXPECT_TRUE(billboard_right(facing_minus_z, right));
  billboard_batch(list.data(), order.data(), eye, right, window);
  EXPECT_EQ(order.back(), -1);
  order.pop_back();
  return order;
}

int texture_changes(const std::vector<billboard> &list, const std::vector<int> &order) {
  int changes = 0;
  texture_id current = 0;
  for (int i : order)
    if (list[i].texture != current)
      changes++, current = list[i].texture;
  return changes;
}

TEST(BillboardOrder, FarToNearStableAndCulled) {
  std::vector<billboard> list = {make(0, -10, 1), make(1, -30, 1), make(2, -10, 2), make(0, 5, 1),
                                 make(0, -20, 0), make(0, -40, 1)};
  list[5].a = 0; // invisible pool entry
  // Farthest first; equal depths keep their index order; behind the eye, no
  // texture or no alpha: not kept.
  EXPECT_EQ(sorted(list), (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(list[1].sort_key, (int)std::floor(-30 * 1024.0 + 16777216));
}

TEST(BillboardOrder, ParticlesSortNearerByTheirWidth) {
  // Particle 0 at -10 with width 3 sorts as if at -7: after the plain one at -8.
  std::vector<billboard> list = {make(0, -10, 1, 1.5f, 2), make(0, -8, 1)};
  EXPECT_EQ(sorted(list, 1), (std::vector<int>{1, 0}));
  EXPECT_EQ(sorted(list, 0), (std::vector<int>{0, 1}));
  // On the camera plane after the shift: dropped.
  std::vector<billboard> edge = {make(0, -3, 1, 1.5f, 2)};
  EXPECT_TRUE(sorted(edge, 1).empty());
}

TEST(BillboardOrder, HostilePositionsNeitherOverflowNorBreakTheOrder) {
  float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  std::vector<billboard> list = {make(0, -10, 1), make(nan, -5, 1), make(0, -inf, 1),
                                 make(0, -1e30f, 1), make(0, -20000, 1)};
  // Non-finite ones are skipped; far ahead would overflow the key and clamps to
  // key 0: farthest.
  EXPECT_EQ(sorted(list), (std::vector<int>{3, 4, 0}));
  EXPECT_EQ(list[3].sort_key, 0);
}

TEST(BillboardOrder, StraightDownHasNoRightVector) {
  const float down[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0}; // back axis straight up
  float right[2] = {5, 5};
  EXPECT_FALSE(billboard_right(down, right));
  EXPECT_TRUE(billboard_right(facing_minus_z, right));
  EXPECT_FLOAT_EQ(right[0], 1);
  EXPECT_FLOAT_EQ(right[1], 0);
}

TEST(BillboardBatch, PullsASameTextureForwardOnlyWhenNothingIsCovered) {
  // P (texture 1) far, then Q (2) and S (1).
  std::vector<billboard> apart = {make(0, -30, 1), make(-10, -20, 2), make(10, -10, 1)};
  std::vector<int> order = sorted(apart);
  ASSERT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(batched(apart, order, 8), (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(texture_changes(apart, batched(apart, order, 8)), 2);
  // Q and S overlap as seen from the eye: the order stays.
  std::vector<billboard> covering = {make(0, -30, 1), make(0, -20, 2), make(0.5f, -10, 1)};
  EXPECT_EQ(batched(covering, sorted(covering), 8), (std::vector<int>{0, 1, 2}));
  // Window 1 or less: pure far-to-near order.
  for (int window : {1, 0, -3})
    EXPECT_EQ(batched(apart, order, window), order);
  // A window far larger than the list stops at its end.
  std::vector<billboard> lone = {make(0, -30, 1), make(5, -20, 2)};
  EXPECT_EQ(batched(lone, sorted(lone), 1000), (std::vector<int>{0, 1}));
}

TEST(BillboardBatch, RandomScenesKeepOverlappingPairsInDepthOrder) {
  std::mt19937 rng(24);
  std::uniform_real_distribution<float> x(-60, 60), z(-200, -5);
  for (int scene = 0; scene < 40; scene++) {
    std::vector<billboard> list;
    for (int i = 0; i < 60; i++)
      list.push_back(make(x(rng), z(rng), 1 + rng() % 4, 1 + rng() % 3, 0.5f + (rng() % 3) * 0.5f));
    std::vector<int> plain = sorted(list);
    float right[2] = {1, 0};
    for (int window : {2, 8, 32}) {
      std::vector<int> order = batched(list, plain, window);
      std::vector<int> a = order, b = plain;
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      ASSERT_EQ(a, b) << "a permutation";
      EXPECT_LE(texture_changes(list, order), texture_changes(list, plain));
      // Every pair whose extents overlap is drawn in depth order.
      std::vector<int> place(list.size(), -1);
      for (size_t k = 0; k < order.size(); k++)
        place[order[k]] = (int)k;
      for (size_t p = 0; p < plain.size(); p++)
        for (size_t q = p + 1; q < plain.size(); q++) {
          const billboard &i = list[plain[p]], &j = list[plain[q]];
          if (i.texture == j.texture)
            continue;
          auto ends = [&](const billboard &c, float &l, float &r) { // extents as angles
            float h = c.size * c.aspect / 2;
            l = std::atan2(c.x - right[0] * h, -c.z), r = std::atan2(c.x + right[0] * h, -c.z);
          };
          float il, ir, jl, jr;
          ends(i, il, ir);
          ends(j, jl, jr);
          if (il < jr && jl < ir) {
            ASSERT_LT(place[plain[p]], place[plain[q]]) << "window " << window << " pair " << plain[p] << "," << plain[q];
          }
        }
    }
  }
}

} // namespace
