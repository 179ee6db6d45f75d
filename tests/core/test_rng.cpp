/*
 * Compares rng_seed and rng_next with std::mt19937 for several seeds, 0 and the largest 32-bit
 * value included, and checks the ten-thousandth output the C++ standard gives for seed 5489.
 */
#include <gtest/gtest.h>

#include <random>

#include "core/rng.h"

TEST(Rng, MatchesTheReferenceGenerator) {
  for (uint32_t seed : {5489u, 0u, 1u, 19800u, 0xffffffffu}) {
    std::mt19937 reference(seed);
    rng_seed(seed);
    for (int i = 0; i < 2000; i++) // crosses the regeneration of the state twice
      ASSERT_EQ(rng_next(), reference()) << "seed " << seed << " output " << i;
  }
}

TEST(Rng, TenThousandthOutputOfTheDefaultSeed) {
  rng_seed(5489);
  uint32_t v = 0;
  for (int i = 0; i < 10000; i++)
    v = rng_next();
  EXPECT_EQ(v, 4123659995u);
}
