/*
 * Hashes a run of bytes into a 20-byte digest. Input gathers in the context's 64-byte block, and
 * ripemd160_compress folds each full block into five chaining words; ripemd160_final adds the
 * padding and length, then writes the words out as bytes. A context needs ripemd160_init before
 * its first update and again before a new message, since final leaves the chaining words and the
 * byte count as they are.
 */
#include "core/ripemd160.h"

#include <cstdio>
#include <cstring>

// Message word order and rotation amounts of the left and right lines.
static const uint8_t word_l[80] = {
    0,  1,  2,  3,  4,  5,  6,  7, 8,  9, 10, 11, 12, 13, 14, 15, 7,  4, 13, 1,
    10, 6,  15, 3,  12, 0,  9,  5, 2,  14, 11, 8,  3,  10, 14, 4,  9, 15, 8, 1,
    2,  7,  0,  6,  13, 11, 5,  12, 1, 9,  11, 10, 0,  8,  12, 4, 13, 3,  7, 15,
    14, 5,  6,  2,  4,  0,  5,  9, 7,  12, 2,  10, 14, 1,  3,  8, 11, 6, 15, 13};
static const uint8_t word_r[80] = {
    5,  14, 7,  0,  9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12, 6,  11, 3, 7,
    0,  13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,  15, 5,  1,  3,  7,  14, 6, 9,
    11, 8,  12, 2,  10, 0,  4,  13, 8,  6,  4,  1,  3,  11, 15, 0,  5,  12, 2, 13,
    9,  7,  10, 14, 12, 15, 10, 4,  1,  5,  8,  7,  6,  2,  13, 14, 0,  3,  9, 11};
static const uint8_t rot_l[80] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,  7,  6,  8,  13,
    11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12, 11, 13, 6,  7,  14, 9,  13, 15,
    14, 8,  13, 6,  5,  12, 7,  5,  11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,
    8,  6,  5,  12, 9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
static const uint8_t rot_r[80] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,  9,  13, 15, 7,
    12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11, 9,  7,  15, 11, 8,  6,  6,  14,
    12, 13, 5,  14, 13, 13, 7,  5,  15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,
    12, 5,  15, 8,  8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
static const uint32_t add_l[5] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E};
static const uint32_t add_r[5] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0x00000000};

// n must lie in 1..31, as shifting by 32 is undefined; the rotation tables and the fixed 10 stay
// within 5..15.
static inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

template <int round> static inline uint32_t mix(uint32_t x, uint32_t y, uint32_t z) {
  if constexpr (round == 0)
    return x ^ y ^ z;
  else if constexpr (round == 1)
    return (x & y) | (~x & z);
  else if constexpr (round == 2)
    return (x | ~y) ^ z;
  else if constexpr (round == 3)
    return (x & z) | (y & ~z);
  else
    return x ^ (y | ~z);
}

struct line_state {
  uint32_t a, b, c, d, e;
};

// Sixteen steps of one round on both lines; the right line runs the rounds'
// functions in reverse order.
template <int round> static inline void sixteen_steps(line_state &l, line_state &r, const uint32_t x[16]) {
#pragma GCC unroll 16
  // j counts over all 80 steps, so round 1 reads entries 16..31 of the word and rotation tables,
  // while the added constant changes only with the round.
  for (int j = round * 16; j < round * 16 + 16; j++) {
    // The sum goes through t because the old b and c are still needed: each word moves on one
    // place, c being rotated by 10 on its way to d.
    uint32_t t = rol(l.a + mix<round>(l.b, l.c, l.d) + x[word_l[j]] + add_l[round], rot_l[j]) + l.e;
    l.a = l.e;
    l.e = l.d;
    l.d = rol(l.c, 10);
    l.c = l.b;
    l.b = t;
    t = rol(r.a + mix<4 - round>(r.b, r.c, r.d) + x[word_r[j]] + add_r[round], rot_r[j]) + r.e;
    r.a = r.e;
    r.e = r.d;
    r.d = rol(r.c, 10);
    r.c = r.b;
    r.b = t;
  }
}

void ripemd160_compress(uint32_t h[5], const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; i++)
    x[i] = (uint32_t)block[4 * i] | (uint32_t)block[4 * i + 1] << 8 |
           (uint32_t)block[4 * i + 2] << 16 | (uint32_t)block[4 * i + 3] << 24;

  line_state l = {h[0], h[1], h[2], h[3], h[4]}, r = l;
  sixteen_steps<0>(l, r, x);
  sixteen_steps<1>(l, r, x);
  sixteen_steps<2>(l, r, x);
  sixteen_steps<3>(l, r, x);
  sixteen_steps<4>(l, r, x);
  // Each new word adds an old one to a word from either line. The new h[0] waits in t because h[4]
  // still needs the old one.
  uint32_t t = h[1] + l.c + r.d;
  h[1] = h[2] + l.d + r.e;
  h[2] = h[3] + l.e + r.a;
  h[3] = h[4] + l.a + r.b;
  h[4] = h[0] + l.b + r.c;
  h[0] = t;
}

void ripemd160_init(ripemd160_ctx *ctx) {
  memset(ctx, 0, sizeof *ctx);
  ctx->h[0] = 0x67452301;
  ctx->h[1] = 0xEFCDAB89;
  ctx->h[2] = 0x98BADCFE;
  ctx->h[3] = 0x10325476;
  ctx->h[4] = 0xC3D2E1F0;
}

void ripemd160_update(ripemd160_ctx *ctx, const void *bytes, size_t n) {
  const uint8_t *p = (const uint8_t *)bytes;
  uint32_t low = ctx->count_low + (uint32_t)n;
  // A wrapped low half comes out smaller than before: 0xFFFFFFF0 + 0x20 gives 0x10, so 1 is
  // carried into the high half.
  ctx->count_high += (uint32_t)((uint64_t)n >> 32) + (low < ctx->count_low ? 1 : 0);
  ctx->count_low = low;
  while (n > 0) {
    size_t take = 64 - ctx->block_used;
    if (take > n)
      take = n;
    memcpy(ctx->block + ctx->block_used, p, take);
    ctx->block_used += (int)take;
    p += take;
    n -= take;
    // Folding a full block at once keeps block_used at 0..63 between calls, which leaves final
    // room for its 0x80 byte.
    if (ctx->block_used == 64) {
      ripemd160_compress(ctx->h, ctx->block);
      ctx->block_used = 0;
    }
  }
}

void ripemd160_final(ripemd160_ctx *ctx) {
  uint64_t bits = ((uint64_t)ctx->count_high << 32 | ctx->count_low) * 8;
  ctx->block[ctx->block_used++] = 0x80;
  // The length needs the last 8 bytes. With 55 bytes pending the marker makes 56 and the length
  // still fits; with 56 it makes 57, so this block is filled with zeros and the length goes into
  // another.
  if (ctx->block_used > 56) {
    memset(ctx->block + ctx->block_used, 0, 64 - ctx->block_used);
    ripemd160_compress(ctx->h, ctx->block);
    ctx->block_used = 0;
  }
  memset(ctx->block + ctx->block_used, 0, 56 - ctx->block_used);
  // Least significant byte first, the same order in which compress reads its words and the digest
  // is written.
  for (int i = 0; i < 8; i++)
    ctx->block[56 + i] = (uint8_t)(bits >> (8 * i));
  ripemd160_compress(ctx->h, ctx->block);
  ctx->block_used = 0;
  for (int i = 0; i < 20; i++)
    ctx->digest[i] = (uint8_t)(ctx->h[i / 4] >> (8 * (i % 4)));
}

void ripemd160(const void *bytes, size_t n, uint8_t digest[20]) {
  ripemd160_ctx ctx;
  ripemd160_init(&ctx);
  ripemd160_update(&ctx, bytes, n);
  ripemd160_final(&ctx);
  memcpy(digest, ctx.digest, 20);
}

// Compares one byte per pair of digits, the first being the high half: "3f" must equal 63.
// Characters after the fortieth are not looked at.
int digest_matches_hex(const char *text, const uint8_t digest[20]) {
  for (int i = 0; i < 20; i++) {
    char pair[3] = {text[2 * i], 0, 0};
    if (!pair[0])
      return 0;
    pair[1] = text[2 * i + 1];
    unsigned value;
    if (sscanf(pair, "%2x", &value) != 1 || value != digest[i])
      return 0;
  }
  return 1;
}
