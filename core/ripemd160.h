// RIPEMD-160: the game-data check, track identity and network message fields.
#pragma once
#include <cstddef>
#include <cstdint>

struct ripemd160_ctx {
  uint32_t h[5];
  uint32_t count_low, count_high; // bytes fed so far
  uint8_t block[64];
  int block_used;
  uint8_t digest[20]; // filled by ripemd160_final
};

void ripemd160_init(ripemd160_ctx *ctx);
void ripemd160_update(ripemd160_ctx *ctx, const void *bytes, size_t n);
void ripemd160_final(ripemd160_ctx *ctx);
void ripemd160_compress(uint32_t h[5], const uint8_t block[64]);

// One call for a whole buffer.
void ripemd160(const void *bytes, size_t n, uint8_t digest[20]);

// 1 when the 40 hexadecimal digits of text (either case) spell the digest.
int digest_matches_hex(const char *text, const uint8_t digest[20]);
