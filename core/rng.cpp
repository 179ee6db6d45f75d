#include "core/rng.h"

enum { MT_N = 624, MT_M = 397 };

static uint32_t mt[MT_N];
static int mt_index = MT_N + 1; // unseeded

void rng_seed(uint32_t seed) {
  mt[0] = seed;
  for (int i = 1; i < MT_N; i++)
    mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + (uint32_t)i;
  mt_index = MT_N;
}

uint32_t rng_next() {
  if (mt_index > MT_N)
    rng_seed(5489); // the reference generator's default seed
  if (mt_index >= MT_N)
    mt_index = 0;
  // Rebuild each word just before it is used; the words above i are still
  // those of the previous round, exactly as in the block-wise reference twist.
  int i = mt_index;
  uint32_t y = (mt[i] & 0x80000000u) | (mt[(i + 1) % MT_N] & 0x7fffffffu);
  mt[i] = mt[(i + MT_M) % MT_N] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
  uint32_t z = mt[i];
  mt_index++;
  z ^= z >> 11;
  z ^= (z << 7) & 0x9d2c5680u;
  z ^= (z << 15) & 0xefc60000u;
  z ^= z >> 18;
  return z;
}
