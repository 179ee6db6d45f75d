// Ground textures: composing in software, the fast spans, and the cache's
// choice of what to compose, seen through a recording composer.
#include <array>
#include <cmath>
#include <set>
#include <tuple>

#include "core/cpu.h"
#include "core/mip_chain.h"
#include "mesh_fixture.h"
#include "track/decals.h"
#include "render/groundtex_cache.h"
#include "render/groundtex_compose.h"
#include "track/groundtex_stale.h"

namespace {

// A terrain ready for the ground textures: flat, the given shading, tile
// types 0..3 of solid colours with a red outer sixteenth.
struct Ground : TrackFiles {
  terrain *t = nullptr;
  // These own the bytes that t->tile_pixels and the decals' pixels point to. Appending to
  // decal_images may move the inner vectors, but their heap buffers stay where they are, so
  // earlier decals keep valid pointers.
  std::vector<std::vector<uint8_t>> tiles, decal_images;
  // None of these has a red of 255 with a green of 0, so a red border texel can't be mistaken for
  // a tile's own colour.
  const uint8_t colours[4][3] = {{40, 200, 60}, {200, 100, 20}, {90, 90, 250}, {128, 128, 128}};

  // Builds the terrain from scratch, so a test that loops over settings calls terrain_free before
  // the next make. The tile map has 2^levels cells a side and the shading one RGB triple per
  // sample, all bytes equal to shade.
  void make(int levels, int method, int dim, uint8_t shade) {
    t = mesh_terrain(levels, 2, 0.01f, [](float, float) { return 0.0f; });
    int n = t->samples, S = 1 << levels;
    t->shading = (uint8_t *)malloc(3 * n * n);
    memset(t->shading, shade, 3 * n * n);
    t->tilemap = (uint8_t *)malloc(S * S);
    // The type follows the parity of column and row: column 5, row 2 gives 1 + 2 * 0 = 1. Tests
    // rebuild the same pattern from pixel positions.
    for (int r = 0; r < S; r++)
      for (int c = 0; c < S; c++)
        t->tilemap[r * S + c] = (uint8_t)((c & 1) + 2 * (r & 1));
    t->tile_count = 4;
    tiles.assign(4, {});
    for (int k = 0; k < 4; k++) {
      // Room for the whole mip chain: only level 0 is filled by hand, and image_build_mips_rgba
      // derives the smaller levels in the same buffer.
      tiles[k].resize(mip_chain_bytes(16, 16, 4));
      for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
          uint8_t *p = &tiles[k][4 * (y * 16 + x)];
          // A border one texel wide, which is a sixteenth of the 16-texel image on each side.
          bool edge = x == 0 || y == 0 || x == 15 || y == 15;
          p[0] = edge ? 255 : colours[k][0], p[1] = edge ? 0 : colours[k][1], p[2] = edge ? 0 : colours[k][2];
          p[3] = 255;
        }
      image_build_mips_rgba(tiles[k].data(), 16, 16);
      t->tile_pixels[k] = tiles[k].data();
      t->tile_width[k] = t->tile_height[k] = 16;
    }
    t->render_method = method;
    t->texture_dim = dim;
    decals_create(t);
  }
  // A decal of a w x h image whose left half (image columns) is one colour
  // and right half another, at one alpha.
  void add_decal(float x, float z, float angle, float size, float aspect, uint8_t alpha) {
    decal_images.push_back(std::vector<uint8_t>(mip_chain_bytes(8, 8, 4)));
    uint8_t *img = decal_images.back().data();
    for (int y = 0; y < 8; y++)
      for (int k = 0; k < 8; k++) {
        uint8_t *p = img + 4 * (y * 8 + k);
        // Yellow on the left, blue on the right: the two halves differ in every channel, so a
        // decal turned the wrong way round swaps its colours and fails the probes.
        p[0] = k < 4 ? 255 : 0, p[1] = k < 4 ? 255 : 0, p[2] = k < 4 ? 0 : 255, p[3] = alpha;
      }
    image_build_mips_rgba(img, 8, 8);
    decal d = {};
    d.pixels = img, d.width = d.height = 8;
    d.x = x, d.z = z, d.angle = angle, d.size = size, d.aspect = aspect;
    // The sine and cosine are stored beside the angle and have to agree with it.
    d.sin_angle = std::sin(angle), d.cos_angle = std::cos(angle);
    // Append comes first, since the grid takes the decal by its index in the list, here the last
    // one.
    dyn_array_append(&t->decals, &d);
    decal_grid_insert(t, t->decals.count - 1);
  }
  void TearDown() override {
    // The tile pixels belong to the vectors above, so the pointers are cleared before the base
    // class tears the terrain down.
    for (auto &p : t->tile_pixels)
      p = nullptr;
    // These are globals that outlive a test. The composer in particular may still be a recording
    // one, and the next test would then get no pixels.
    cpu_has_mmx = 0;
    groundtex_composer = groundtex_render_texture;
    groundtex_reset();
    TrackFiles::TearDown();
  }
  // Level 0 lies at the start of scratch as rows of texture_dim RGB triples. The next compose
  // overwrites it, so read the pixels before composing again.
  const uint8_t *pixel(int x, int y) { return t->scratch + 3 * (y * t->texture_dim + x); }
};

TEST_F(Ground, SoftwareTilesAndShadingGiveExactColours) {
  // A shade of 128 leaves a colour as it is, 64 halves it and 255 nearly doubles it up to the
  // limit: 40 becomes 40 * 255 / 128 = 79, while 200 would reach 398 and stops at 255.
  for (int shade : {64, 128, 255}) {
    make(6, 1, 64, (uint8_t)shade);
    // The start cell (2, 2) is even both ways, so the parity of a cell inside the texture equals
    // its parity in the tile map and the formula below needs no offset.
    groundtex_render_texture(t, 0, 2, 2, 4); // 4 x 4 cells of 16 pixels
    for (int y = 0; y < 64; y++)
      for (int x = 0; x < 64; x++) {
        int tile = (x / 16 & 1) + 2 * (y / 16 & 1);
        for (int c = 0; c < 3; c++)
          ASSERT_EQ(pixel(x, y)[c], std::min(colours[tile][c] * shade / 128, 255))
              << "shade " << shade << " at " << x << "," << y;
      }
    // One quad for each of the 4 x 4 cells, as there are no decals.
    EXPECT_EQ(t->groundtex_quads, 16);
    // The whole chain follows level 0, each level the box mean of the last.
    const uint8_t *level1 = t->scratch + 3 * 64 * 64;
    EXPECT_EQ(level1[0], (pixel(0, 0)[0] + pixel(1, 0)[0] + pixel(0, 1)[0] + pixel(1, 1)[0]) >> 2);
    terrain_free(t);
  }
}

TEST_F(Ground, DecalsBlendByAlphaWhicheverWayTheyTurn) {
  const float pi = 3.14159265f;
  for (int alpha : {0, 128, 255})
    for (float angle : {0.0f, pi / 4, pi / 2, 3 * pi / 4}) {
      // Shade 128 keeps the colours unchanged, so the expected values are the plain blend.
      make(6, 1, 64, 128);
      // Square (0, 0, 4) spans 16 ft: 4 pixels a foot; the decal 8 x 4 ft.
      add_decal(8, 8, angle, 4, 2, (uint8_t)alpha);
      groundtex_render_texture(t, 0, 0, 0, 4);
      // 16 cells and one decal. The decal is counted at alpha 0 too, though it changes no pixel.
      EXPECT_EQ(t->groundtex_quads, 17);
      // The direction in which the image's u axis runs over the ground. A positive angle turns it
      // towards negative z: at pi / 2 it is (0, -1), so the yellow probe at -2 lies at z = 10,
      // pixel row 40.
      float ux = std::cos(angle), uz = -std::sin(angle);
      // A quarter of the length from the centre on each side of the u axis.
      struct probe {
        float along;
        uint8_t rgb[3];
      } probes[] = {{-2, {255, 255, 0}}, {2, {0, 0, 255}}};
      for (const probe &p : probes) {
        int x = (int)((8 + p.along * ux) * 4), y = (int)((8 + p.along * uz) * 4);
        int tile = (x / 16 & 1) + 2 * (y / 16 & 1);
        // Integer blend with the fraction cut off. Alpha 128 with a decal red of 255 over a tile
        // red of 200 gives (255 * 128 + 200 * 127) / 255 = 227.
        for (int c = 0; c < 3; c++)
          EXPECT_EQ(pixel(x, y)[c], (p.rgb[c] * alpha + colours[tile][c] * (255 - alpha)) / 255)
              << "alpha " << alpha << " angle " << angle << " at " << x << "," << y;
      }
      // Its area in pixels, and nothing outside its box.
      int covered = 0;
      for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
          int tile = (x / 16 & 1) + 2 * (y / 16 & 1);
          covered += memcmp(pixel(x, y), colours[tile], 3) != 0;
        }
      // 8 x 4 ft at 4 pixels a foot is 32 x 16 = 512 pixels. The slack of 40 is for pixels along
      // turned edges; at alpha 0 not a single pixel may change.
      EXPECT_NEAR(covered, alpha ? 32 * 16 : 0, alpha ? 40 : 0) << "alpha " << alpha << " angle " << angle;
      terrain_free(t);
    }
}

TEST_F(Ground, TheTileImagesOuterSixteenthNeverShows) {
  make(6, 1, 128, 128);
  // The cell size runs from 128 pixels at n = 1, where the 16-texel image is strongly magnified,
  // down to 16 at n = 8. With cx = 60 and n = 8 the square covers cells 60..67 and so passes the
  // end of the 64-cell grid.
  for (int n : {1, 2, 4, 8})
    for (int cx : {0, 5, 60}) {
      groundtex_render_texture(t, 0, cx, 3, n);
      for (int k = 0; k < 128 * 128; k++)
        ASSERT_FALSE(t->scratch[3 * k] == 255 && t->scratch[3 * k + 1] == 0) << n << " " << cx;
    }
}

// Squares of ring 5 on a level-6 grid start two squares before it: their
// cells and samples are looked up inside the grid (ASan watches).
TEST_F(Ground, SquaresReachingPastTheGridReadOnlyTheGrid) {
  make(6, 1, 64, 100);
  t->shading[0] = 7; // sample (0, 0)
  // Cells -64..-33 lie wholly before the grid, so the lookup has to settle on its first sample.
  // The bound below is 255 * 7 / 128 = 13; at the general shade of 100 even the smallest tile red,
  // 40, would give 31 and fail.
  groundtex_render_texture(t, 0, -64, -64, 32);
  EXPECT_LE(pixel(0, 0)[0], 255 * 7 / 128) << "lit by sample (0, 0)";
  // Nothing is compared here; the calls only exercise the lookups before, inside and, from cz =
  // 48, beyond the far side of the grid.
  for (int cx : {-64, -32, 0, 32})
    for (int cz : {-64, 32, 48})
      groundtex_render_texture(t, 0, cx, cz, 32);
}

TEST(FastSpans, StayWithinOneOfThePlainSpans) {
  // A fixed seed repeats the same cases on every run, so a reported round can be reproduced.
  srand(17);
  uint8_t src[4 * 8 * 8];
  for (int round = 0; round < 400; round++) {
    for (uint8_t &b : src)
      b = (uint8_t)(rand() % 4 == 0 ? (rand() % 2) * 255 : rand() % 256); // alpha 0 and 255 too
    // Sides of 1, 2, 4 or 8 texels; src is sized for the largest.
    int w = 1 << (rand() % 4), h = 1 << (rand() % 4);
    uint8_t a[3 * 32], b[3 * 32];
    for (uint8_t &v : a)
      v = (uint8_t)(rand() % 256);
    // Blending reads what is already in the target, so both versions must start from the same
    // pixels.
    memcpy(b, a, sizeof a);
    // With w << 16 as one image width, the start runs from half a width before the image to one
    // and a half widths along it, so positions outside the image are covered too.
    int s = rand() % (w << 17) - (w << 15), tt = rand() % (h << 17) - (h << 15);
    int ds = rand() % 40000 - 20000, dt = rand() % 40000 - 20000;
    bool bilinear = round % 2;
    if (bilinear) {
      groundtex_blend_span_bilinear(a, 32, src, w, h, s, tt, ds, dt);
      groundtex_blend_span_bilinear_mmx(b, 32, src, w, h, s, tt, ds, dt);
    } else {
      groundtex_blend_span(a, 32, src, w, h, s, tt, ds, dt);
      groundtex_blend_span_mmx(b, 32, src, w, h, s, tt, ds, dt);
    }
    for (int k = 0; k < 96; k++)
      ASSERT_LE(std::abs(a[k] - b[k]), 1) << (bilinear ? "bilinear " : "nearest ") << round << " at " << k;
  }
  const int N = 9;
  uint8_t shading[3 * N * N];
  for (int round = 0; round < 200; round++) {
    for (uint8_t &v : shading)
      v = (uint8_t)(rand() % 256);
    uint8_t a[3 * 32], b[3 * 32];
    for (uint8_t &v : a)
      v = (uint8_t)(rand() % 256);
    memcpy(b, a, sizeof a);
    // The last sample has index 8, but the start may lie almost at 9 and 31 steps can add over 9
    // more, so the spans also get positions past the last sample.
    int px = rand() % (N << 16), pz = rand() % (N << 16), step = rand() % 20000;
    groundtex_shade_span(a, 32, shading, N, px, pz, step);
    groundtex_shade_span_mmx(b, 32, shading, N, px, pz, step);
    for (int k = 0; k < 96; k++)
      ASSERT_LE(std::abs(a[k] - b[k]), 1) << "shading " << round << " at " << k;
  }
}

// The cache --------------------------------------------------------------

struct composed {
  texture_id texture;
  int cx, cz, n;
  // Compares every field, so one EXPECT_EQ checks the texture together with its place and size.
  bool operator==(const composed &) const = default;
};
std::vector<composed> renders;
// Stands in for the composer: it notes the request and leaves scratch and textures alone, so these
// tests check the cache's choices and no pixels.
void record(terrain *, texture_id texture, int cx, int cz, int n) { renders.push_back({texture, cx, cz, n}); }

struct Cache : Ground {
  // Level 8: 4 x 4 blocks; distinct texture names stand in for GL ones.
  void SetUp() override {
    Ground::SetUp();
    make(8, 1, 32, 128);
    groundtex_create_textures(t);
    for (int l = 0; l < 6; l++)
      for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
          t->ring_textures[l][r][c] = 1000 + 100 * l + 4 * r + c;
    // Ring names stay below 1600 (ring 5, row 3, column 3 is 1515), so a name tells a ring slot
    // from a block and which one it is.
    for (int i = 0; i < 16; i++)
      t->block_textures[i] = 5000 + i;
    groundtex_composer = record;
    renders.clear();
  }
  void update_at(float x, float z) {
    t->camera_position[0] = x, t->camera_position[2] = z;
    groundtex_update_cache(t);
  }
  void settle(float x, float z) {
    // There are 16 blocks and 6 x 16 ring slots, 112 textures in all, so 200 updates suffice even
    // at one texture per update. The records are then dropped, and a test sees only what its own
    // changes cause.
    for (int k = 0; k < 200; k++)
      update_at(x, z);
    renders.clear();
  }
  std::set<texture_id> ring_names(int l) {
    std::set<texture_id> names;
    for (auto &row : t->ring_textures[l])
      names.insert(std::begin(row), std::end(row));
    return names;
  }
};

TEST_F(Cache, TheFirstUpdateRendersEveryBlockThenOneRingFiveSlot) {
  update_at(300, 500); // sample cell (150, 250)
  ASSERT_EQ(renders.size(), 17u);
  for (int i = 0; i < 16; i++)
    EXPECT_EQ(renders[i], (composed{5000u + i, 64 * (i % 4), 64 * (i / 4), 64}));
  // A ring-5 square is 32 cells wide, hence the factor 32 from square numbers to cells.
  int x0 = terrain_ring_first(8, 5, 150), z0 = terrain_ring_first(8, 5, 250);
  EXPECT_EQ(renders[16], (composed{t->ring_textures[5][0][0], 32 * x0, 32 * z0, 32}));
  renders.clear();
  update_at(300, 500);
  ASSERT_EQ(renders.size(), 1u);
  EXPECT_EQ(renders[0].n, 32) << "ring 5 is filled before the finer ones";
}

// The framebuffer fallback remakes every texture from inside a compose.
bool remade;
void remake_on_first(terrain *t, texture_id texture, int cx, int cz, int n) {
  // The first compose remakes the textures and records nothing, so the request it was called for
  // is lost unless the cache asks again.
  if (!remade)
    remade = true, groundtex_remake_textures(t, t->texture_dim);
  else
    record(t, texture, cx, cz, n);
}

TEST_F(Cache, ABlockComposedWhileTheTexturesAreRemadeIsComposedAgain) {
  remade = false;
  groundtex_composer = remake_on_first;
  update_at(300, 500);
  update_at(300, 500);
  std::set<std::pair<int, int>> blocks;
  for (const composed &c : renders)
    if (c.n == 64)
      blocks.insert({c.cx, c.cz});
  EXPECT_EQ(blocks.size(), 16u) << "every block of the new set is composed";
  // Block (0, 0) is the first one composed, so it is the one interrupted by the remake. Marking it
  // done after the call returned would leave it missing here.
  EXPECT_TRUE(blocks.count({0, 0}));
}

TEST_F(Cache, AMoveOfOneSquareKeepsTwelveSlotsAndEveryName) {
  settle(300, 300);
  std::set<texture_id> before = ring_names(5);
  update_at(300 + 128, 300); // one ring-5 square (64 samples) along x
  // Of 4 x 4 slots one column of four leaves the ring and the other 12 keep their contents.
  int kept = 0;
  for (auto &row : t->ring_rendered[5])
    for (int r : row)
      kept += r;
  EXPECT_EQ(kept, 12 + (renders.size() && renders[0].n == 32)); // and one entering slot composed at once
  // The names move between slots but none is lost or doubled; a duplicate would also shrink the
  // sets counted below.
  EXPECT_EQ(ring_names(5), before);
  for (int l = 0; l < 6; l++)
    EXPECT_EQ(ring_names(l).size(), 16u);
}

TEST_F(Cache, TheStalestGoesFirstAndTiesByRingRowColumnRingsBeforeBlocks) {
  settle(300, 300);
  // A stamp of 0 means up to date, and among the others the lowest is the stalest. Block 9 with
  // stamp 4 therefore precedes everything stamped 5.
  t->ring_stamps[4][0][0] = 5;
  t->ring_stamps[2][3][0] = 5;
  t->ring_stamps[2][1][3] = 5;
  t->block_stamps[1] = 5;
  t->block_stamps[0] = 5;
  t->block_stamps[9] = 4;
  std::vector<texture_id> want = {5009, t->ring_textures[2][1][3], t->ring_textures[2][3][0], t->ring_textures[4][0][0],
                                  5000, 5001, 0};
  std::vector<texture_id> order;
  // Six textures are stale; the seventh update must find nothing to do, which is the 0 at the end
  // of the list.
  for (int k = 0; k < 7; k++) {
    renders.clear();
    update_at(300, 300);
    order.push_back(renders.empty() ? 0 : renders[0].texture);
  }
  EXPECT_EQ(order, want);
}

TEST_F(Cache, AMinimumRingLevelOfSixUsesBlocksOnly) {
  // The rings are numbered 0..5, so a minimum of 6 rules them all out. The setting is global and
  // is put back at the end of the test.
  ground_texture_reduction = 6;
  update_at(300, 300);
  update_at(700, 100);
  EXPECT_EQ(renders.size(), 16u);
  t->frame_counter = 9;
  groundtex_dirty_region(t, 0, 0, 512, 512);
  for (auto &level : t->ring_stamps)
    for (auto &row : level)
      for (int s : row)
        EXPECT_EQ(s, 0);
  EXPECT_GT(t->block_stamps[0], 0);
  ground_texture_reduction = 0;
}

TEST_F(Cache, HardwareMethodsMarkShadingAndItsUploadStampsWhatItFeeds) {
  t->render_method = 2;
  groundtex_build_low_detail(t);
  settle(300, 300);
  ASSERT_EQ(t->low_detail_count, 2); // 513 samples: pieces of 448
  groundtex_dirty_region(t, 500, 10, 510, 20);
  // One bit per piece, row * 2 + column: samples 500..510 lie in column 1 of row 0, giving bit 1.
  // The later region at z = 460 lies in row 1, column 0, giving bit 2.
  EXPECT_EQ(t->low_detail_dirty[0], 1 << 1);
  for (int i = 0; i < 16; i++)
    EXPECT_EQ(t->block_stamps[i], 0) << "nothing stale before the upload";
  groundtex_dirty_region(t, 10, 460, 12, 470);
  // The upload stamps with the frame counter of its own time, so 33 marks the blocks it made
  // stale.
  t->frame_counter = 33;
  groundtex_upload_low_detail(t, 1);
  EXPECT_EQ(t->low_detail_dirty[0], 1 << 2) << "one upload per call";
  // Piece (0, 1) covers samples 448..896 of x: blocks 3 and 4+ of row 0.
  EXPECT_EQ(t->block_stamps[3], 33);
  EXPECT_EQ(t->block_stamps[0], 0);
  groundtex_upload_low_detail(t, 1);
  EXPECT_EQ(t->low_detail_dirty[0], 0);
  // Block 12 is row 3, column 0, covering samples 384..512 of z, which the piece starting at
  // sample 448 overlaps.
  EXPECT_EQ(t->block_stamps[12], 33);
  EXPECT_FLOAT_EQ(t->low_detail_texel, 1.0f / 128); // 512 - 448 + 64 = 128
}

} // namespace
