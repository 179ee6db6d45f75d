/*
 * Checks the layout, filtering and conversion of mip chains, in which all levels lie one after
 * another in a single buffer, largest first. The size functions give the offsets that the other
 * tests use to find a level. Small images with known pixels are then reduced, cut out of a custom
 * image or widened to RGBA, and the bytes are compared with values worked out by hand.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "core/mip_chain.h"

using pixels = std::vector<unsigned char>;

TEST(MipChain, LevelsHalveDownToOnePixel) {
  struct Case {
    int w, h;
    std::vector<std::pair<int, int>> levels;
  } cases[] = {
      {1, 1, {{1, 1}}},
      {5, 3, {{5, 3}, {2, 1}, {1, 1}}},
      {8, 2, {{8, 2}, {4, 1}, {2, 1}, {1, 1}}},
      {1, 5, {{1, 5}, {1, 2}, {1, 1}}},
      {64, 64, {{64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    ASSERT_EQ(mip_level_count(c.w, c.h), (int)c.levels.size());
    for (int channels : {1, 3, 4}) {
      size_t offset = 0;
      // The running sum is the expected offset. For 5 x 3 with 3 channels the levels take 45, 6
      // and 3 bytes, so they start at 0, 45 and 51 and the chain has 54.
      for (size_t k = 0; k < c.levels.size(); k++) {
        EXPECT_EQ(mip_level_offset(c.w, c.h, channels, (int)k), offset);
        offset += (size_t)c.levels[k].first * c.levels[k].second * channels;
      }
      EXPECT_EQ(mip_chain_bytes(c.w, c.h, channels), offset);
    }
  }
}

TEST(MipChain, SizesAreBoundedWithoutOverflow) {
  // The products show the bound: 8192 x 8192 x 4 is 2^28 bytes and passes, 16384 x 16384 x 4 is
  // 2^30 and does not. 65536 x 65536 is 2^32, which would wrap to 0 in 32 bits and look small.
  struct Case {
    int w, h, bytes;
    bool ok;
  } cases[] = {
      {1, 1, 4, true},          {8192, 8192, 4, true},     {4097, 4097, 2, true},
      {0, 5, 3, false},         {5, -1, 3, false},         {IMAGE_MAX_SIDE + 1, 1, 1, false},
      {16384, 16384, 4, false}, {16384, 16384, 1, true},   {INT_MAX, INT_MAX, 4, false},
      {65536, 65536, 1, false}, {INT_MIN, INT_MIN, 1, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(image_size_ok(c.w, c.h, c.bytes), c.ok) << c.w << " x " << c.h << " x " << c.bytes;
}

// One RGBA pixel.
static pixels px(int r, int g, int b, int a) { return {(unsigned char)r, (unsigned char)g, (unsigned char)b, (unsigned char)a}; }

static pixels blend_of(std::vector<pixels> in, int flags) {
  pixels line;
  for (const pixels &p : in)
    line.insert(line.end(), p.begin(), p.end());
  // Four pixels form a 2 x 2 block and two form a 2 x 1 pair; either way the next level is a
  // single pixel.
  int w = 2, h = in.size() == 4 ? 2 : 1;
  // Room for the next level behind the source. Inserting the pixels sized the vector exactly, so
  // without this the result would have no place in it.
  line.resize(line.size() + 4 * 4);
  unsigned char *next = image_mip_next_level(line.data(), w, h, 4, flags);
  return pixels(next, next + 4);
}

TEST(MipChain, AlphaWeightsTheColour) {
  // Colour is weighted by alpha while alpha itself is a plain mean, both rounded down. In
  // "weighted", red is 200 * 100 / 300 = 66, green is 90 * 150 / 300 = 45 and alpha is 300 / 4 =
  // 75. With MIP_MAX_ALPHA the alpha is the largest one instead. If all alphas are 0 there is no
  // weight to divide by, so the colours are averaged evenly.
  struct Case {
    const char *what;
    std::vector<pixels> in;
    int flags;
    pixels out;
  } cases[] = {
      {"one opaque red among transparent black", {px(0, 0, 0, 0), px(0, 0, 0, 0), px(0, 0, 0, 0), px(255, 0, 0, 255)}, 0, px(255, 0, 0, 63)},
      {"the same with the largest alpha", {px(0, 0, 0, 0), px(0, 0, 0, 0), px(0, 0, 0, 0), px(255, 0, 0, 255)}, MIP_MAX_ALPHA, px(255, 0, 0, 255)},
      {"all transparent: plain mean", {px(100, 0, 0, 0), px(0, 0, 0, 0), px(0, 40, 0, 0), px(1, 0, 0, 0)}, 0, px(25, 10, 0, 0)},
      {"all opaque: plain mean", {px(100, 3, 0, 255), px(0, 0, 0, 255), px(0, 40, 0, 255), px(1, 0, 0, 255)}, 0, px(25, 10, 0, 255)},
      {"weighted", {px(200, 0, 0, 100), px(0, 0, 0, 50), px(0, 90, 0, 150), px(0, 0, 0, 0)}, 0, px(66, 45, 0, 75)},
      {"pair: one opaque", {px(0, 0, 0, 0), px(0, 200, 0, 255)}, 0, px(0, 200, 0, 127)},
      {"pair: largest alpha", {px(0, 0, 0, 0), px(0, 200, 0, 255)}, MIP_MAX_ALPHA, px(0, 200, 0, 255)},
      {"pair: both opaque", {px(10, 0, 0, 255), px(21, 0, 0, 255)}, 0, px(15, 0, 0, 255)},
      {"pair: both transparent", {px(10, 0, 0, 0), px(21, 0, 0, 0)}, 0, px(15, 0, 0, 0)},
  };
  for (const Case &c : cases)
    EXPECT_EQ(blend_of(c.in, c.flags), c.out) << c.what;
}

TEST(MipChain, OddSidesDropTheLastColumnAndRow) {
  // 5 x 3 RGBA: the last column and row are white and must not reach level 1.
  int w = 5, h = 3;
  // The levels are 5 x 3, 2 x 1 and 1 x 1, which makes 60 + 8 + 4 = 72 bytes. The filler differs
  // from all expected values, so a byte left unwritten shows up.
  pixels chain(mip_chain_bytes(w, h, 4), 0xEE);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      // Rows 0 and 1 have green 0 and 10, hence 5 in level 1. The columns give red 40 and 80
      // there, and their mean 60 in level 2.
      pixels p = x == 4 || y == 2 ? px(255, 255, 255, 255) : px(x < 2 ? 40 : 80, y * 10, 0, 255);
      memcpy(&chain[(y * w + x) * 4], p.data(), 4);
    }
  image_build_mips_rgba(chain.data(), w, h);
  const unsigned char *l1 = chain.data() + mip_level_offset(w, h, 4, 1);
  const unsigned char *l2 = chain.data() + mip_level_offset(w, h, 4, 2);
  EXPECT_EQ(pixels(l1, l1 + 8), (pixels{40, 5, 0, 255, 80, 5, 0, 255}));
  EXPECT_EQ(pixels(l2, l2 + 4), px(60, 5, 0, 255)); // by the pair rule
  EXPECT_EQ(l2 + 4, chain.data() + chain.size());
}

TEST(MipChain, OtherChannelCountsTakeThePlainMean) {
  // 2 x 2 gray blocks, then a 1 x 3 column of RGB (pairs, last dropped).
  pixels gray = {1, 2, 2, 2, 0};
  image_build_mips(gray.data(), 2, 2, 1, MIP_MAX_ALPHA);
  EXPECT_EQ(gray[4], 1);
  // The last three bytes are the next level. The first two pixels average to 10, 20, 30 after
  // rounding down; the white third pixel would raise that if it were included.
  pixels column = {10, 20, 30, 11, 21, 31, 255, 255, 255, 0, 0, 0};
  image_build_mips_rgb(column.data(), 1, 3);
  EXPECT_EQ(pixels(column.begin() + 9, column.end()), (pixels{10, 20, 30}));
}

// An image whose every byte tells where it came from.
static pixels marked_image(int w, int h) {
  // Red and green hold the position, so pixels differ from each other as long as no side exceeds
  // 256.
  pixels image((size_t)w * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      unsigned char *p = &image[((size_t)y * w + x) * 4];
      p[0] = (unsigned char)x;
      p[1] = (unsigned char)y;
      p[2] = (unsigned char)(x ^ y);
      p[3] = 255;
    }
  return image;
}

TEST(MipChain, CustomLevelsAreTakenFromTheirPlaces) {
  int w = 64, h = 96;
  pixels image = marked_image(w, h);
  unsigned char *chain = mip_chain_from_custom(image.data(), w, h, 4);
  ASSERT_NE(chain, nullptr);
  // Level k: size, and where in the image it starts.
  struct Level {
    // The top 64 rows are level 0 and the 32 rows below hold the rest. Level 1 is at their left;
    // the smaller ones stand in a column at x = 32, each starting where the one above ends: 64 +
    // 16 = 80, then 88, 92 and 94.
    int size, x, y;
  } levels[] = {{64, 0, 0}, {32, 0, 64}, {16, 32, 64}, {8, 32, 80}, {4, 32, 88}, {2, 32, 92}, {1, 32, 94}};
  ASSERT_EQ(mip_level_count(64, 64), 7);
  for (int k = 0; k < 7; k++) {
    const Level &l = levels[k];
    // The chain is laid out for 64 x 64, not for the 64 x 96 of the source image, whose extra
    // third is only storage for the smaller levels.
    const unsigned char *level = chain + mip_level_offset(64, 64, 4, k);
    for (int y = 0; y < l.size; y++)
      for (int x = 0; x < l.size; x++)
        ASSERT_EQ(0, memcmp(level + (y * l.size + x) * 4, &image[((l.y + y) * w + l.x + x) * 4], 4))
            << "level " << k << " at " << x << ", " << y;
  }
  free(chain);
}

TEST(MipChain, CustomLevelsThatDoNotFitAreRefused) {
  // Two thirds of the height belong to level 0, so the height must divide by 3: 9 rows give a
  // level of 5 x 6. The third level starts to the right of the second, at x = 1 for both narrow
  // images, which is inside a width of 2 but outside a width of 1.
  struct Case {
    int w, h;
    bool ok;
  } cases[] = {
      {64, 96, true}, {64, 48, true}, {5, 9, true}, {3, 3, true},
      {64, 64, false}, // no multiple of 3
      {64, 97, false},
      {1, 96, false}, // the third level would start right of the image
      {2, 96, true}, // the narrow levels go down one column
  };
  for (const Case &c : cases) {
    pixels image = marked_image(c.w, c.h);
    unsigned char *chain = mip_chain_from_custom(image.data(), c.w, c.h, 4);
    EXPECT_EQ(chain != nullptr, c.ok) << c.w << " x " << c.h;
    // A refused image gives a null pointer, which free accepts.
    free(chain);
  }
}

TEST(MipChain, WideningToRgbaCoversEveryLevel) {
  int w = 3, h = 2;
  // This counts all levels: 3 x 2 and 1 x 1 make 7 pixels, or 21 bytes, and the loop below checks
  // all 7.
  size_t n = mip_chain_bytes(w, h, 3);
  unsigned char *rgb = (unsigned char *)malloc(n);
  for (size_t i = 0; i < n; i++)
    rgb[i] = (unsigned char)(i * 7);
  // The comparison uses this copy and does not read rgb after the conversion. The one buffer freed
  // at the end is the returned one.
  pixels copy(rgb, rgb + n);
  unsigned char *rgba = mip_chain_to_rgba(rgb, w, h);
  for (size_t i = 0; i < n / 3; i++) {
    EXPECT_EQ(pixels(rgba + 4 * i, rgba + 4 * i + 3), pixels(&copy[3 * i], &copy[3 * i] + 3));
    EXPECT_EQ(rgba[4 * i + 3], 255);
  }
  free(rgba);
}
