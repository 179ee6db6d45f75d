/*
 * Checks the one-shot hash against a table of known digests, the incremental interface against the
 * one-shot result, and the comparison of a digest with hexadecimal text. Digests pass through hex
 * before they are compared, so a failure prints two readable strings and not raw bytes. The
 * incremental test needs no known digest of its own: digest_of supplies it for the same message.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/ripemd160.h"

static std::string hex(const uint8_t d[20]) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 20; i++) {
    // The high half of the byte comes first: 0x9c gives "9c".
    s += digits[d[i] >> 4];
    s += digits[d[i] & 15];
  }
  return s;
}

static std::string digest_of(const std::string &m) {
  uint8_t d[20];
  ripemd160(m.data(), m.size(), d);
  return hex(d);
}

static std::string repeat(const std::string &s, int n) {
  std::string r;
  while (n-- > 0)
    r += s;
  return r;
}

TEST(Ripemd160, PublishedVectors) {
  struct {
    std::string message;
    const char *digest;
  } cases[] = {
      {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
      {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
      {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
      {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
      {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "b0e20b6e3116640286ed3a87a5713079b21f5189"},
      {repeat("1234567890", 8), "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
      // Lengths around the padding boundary.
      {std::string(55, 'a'), "0d8a8c9063a48576a7c97e9f95253a6e53ff6765"},
      {std::string(56, 'a'), "e72334b46c83cc70bef979e15453706c95b888be"},
      {std::string(63, 'a'), "e640041293fe663b9bf3f8c21ffecac03819e6b2"},
      {std::string(64, 'a'), "9dfb7d374ad924f3f88de96291c33e9abed53e32"},
      {std::string(65, 'a'), "99724bb11811e7166af38f671b6a082d8ab4960b"},
      {std::string(1000000, 'a'), "52783243c1697bdbe16d37f97f68f08325dc1528"},
  };
  for (auto &c : cases)
    EXPECT_EQ(digest_of(c.message), c.digest) << "length " << c.message.size();
}

TEST(Ripemd160, UnevenPiecesGiveTheSameDigest) {
  std::string m;
  // Steps of 7 modulo 256 pass through all 256 byte values before repeating, so zero bytes and
  // bytes above 127 are hashed too.
  for (int i = 0; i < 1000; i++)
    m += (char)(i * 7 + 3);
  std::string whole = digest_of(m);
  // 63, 64 and 65 lie around the 64-byte block, 1 fills it byte by byte, and 200 spans several
  // blocks in one call.
  for (size_t piece : {1, 3, 55, 63, 64, 65, 200}) {
    ripemd160_ctx ctx;
    ripemd160_init(&ctx);
    // The last piece is cut to what remains: pieces of 3 end with a single byte, as 1000 is 333 *
    // 3 + 1.
    for (size_t at = 0; at < m.size(); at += piece)
      ripemd160_update(&ctx, m.data() + at, std::min(piece, m.size() - at));
    ripemd160_final(&ctx);
    EXPECT_EQ(hex(ctx.digest), whole) << "pieces of " << piece;
  }
}

TEST(Ripemd160, DigestMatchesHexInEitherCase) {
  uint8_t d[20];
  ripemd160("abc", 3, d);
  EXPECT_EQ(digest_matches_hex("8eb208f7e05d987a9b044a8e98c6b087f15a0bfc", d), 1);
  EXPECT_EQ(digest_matches_hex("8EB208F7E05D987A9B044A8E98C6B087F15A0BFC", d), 1);
  // The wrong digit is the last here and the first below, so both ends must be compared.
  EXPECT_EQ(digest_matches_hex("8eb208f7e05d987a9b044a8e98c6b087f15a0bfd", d), 0);
  EXPECT_EQ(digest_matches_hex("9eb208f7e05d987a9b044a8e98c6b087f15a0bfc", d), 0);
  EXPECT_EQ(digest_matches_hex("8eb208", d), 0); // short text: no read past its end
}
