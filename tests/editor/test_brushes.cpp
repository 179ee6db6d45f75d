// The editor's height brushes, Snap and tile painting on the small generated
// track (L = 6, 2 ft spacing), with the cursor at the window centre.
#include <random>
#include <vector>

#include "core/rng.h"
#include "editor/brushes.h"
#include "editor/gradients.h"
#include "editor_fixture.h"

namespace {

struct Brushes : Editor {
  terrain *t = nullptr;
  int n = 0;
  void SetUp() override {
    Editor::SetUp();
    load("testoval");
    t = editor.t;
    n = t->samples;
    editor_widgets.zoom.value = 0; // 256 ft over 720 pixels
    editor_widgets.radius.value = 64;
    editor_widgets.focus.value = 0.5;
    editor_widgets.strength.value = 3; // S = 8
    editor_widgets.submode.current = 0;
    editor_widgets.tile.value = 0;
    flatten(0);
  }
  void TearDown() override {
    editor_widgets.submode.current = 0;
    Editor::TearDown();
  }
  // Every height h(i, j), taken as the reference.
  template <class F> void fill(F h) {
    for (int j = 0; j < n; j++)
      for (int i = 0; i < n; i++)
        t->heights[j * n + i] = h(i, j);
    editor_snapshot();
  }
  void flatten(float h) { fill([h](int, int) { return h; }); }
  // One step of the mode's brush as the first tick after a press.
  void step(int mode) {
    editor.mode = mode;
    editor.ticks = 0;
    if (mode == EDIT_SNAP)
      editor_snap_step();
    else if (mode == EDIT_TILEMAP)
      editor_tile_step();
    else
      editor_brush_step();
  }
  float &h(int i, int j) { return t->heights[j * n + i]; }
  float outer() { return (float)editor_widgets.radius.value * editor_feet_per_pixel(); }
  std::vector<float> heights() { return std::vector<float>(t->heights, t->heights + n * n); }
};

TEST_F(Brushes, RaiseLowerAndTheirSubModes) {
  cursor(64, 64); // sample (32, 32)
  float R = outer(), s = t->spacing;
  ASSERT_GT(R, 20);
  int version = t->height_version;

  // Press, hold for 33 ticks: the second step finds the target already reached.
  editor_handle_event(CURSOR_LEFT, 1);
  editor_update();
  std::vector<float> once = heights();
  EXPECT_FLOAT_EQ(h(32, 32), 8);
  EXPECT_GT(t->height_version, version);
  EXPECT_EQ(status(), "Update needed!");
  EXPECT_EQ(t->modified, 1);
  for (int k = 0; k < 32; k++)
    editor_update();
  EXPECT_TRUE(heights() == once) << "a held stroke does not compound";
  editor_handle_event(CURSOR_LEFT, 0);
  EXPECT_EQ(editor.dirty, 0) << "the release takes a snapshot";

  // Focus 0.5: full inside R/2, the smoothstep out to R, nothing beyond.
  for (int i = 32; i < 32 + (int)(R / s) + 2; i++) {
    float d = (float)(i - 32) * s, w = 1;
    if (d >= R / 2) {
      float u = (d - R / 2) / (R / 2);
      w = d < R ? 2 * u * u * u - 3 * u * u + 1 : 0;
    }
    EXPECT_NEAR(h(i, 32), 8 * w, 1e-4) << "sample " << i;
  }

  // Focus 1 is a hard edge; Focus 0 starts the falloff at the cursor.
  struct focus_case {
    double focus;
    float at_half; // the weight at R/2
  } cases[] = {{1, 1}, {0, 0.5f}};
  for (const focus_case &c : cases) {
    flatten(0);
    editor_widgets.focus.value = c.focus;
    editor_widgets.radius.value = 90; // R = 32 ft: R/2 falls on a sample
    step(EDIT_RAISE);
    EXPECT_FLOAT_EQ(h(32, 32), 8) << c.focus;
    EXPECT_NEAR(h(40, 32), 8 * c.at_half, 1e-3) << c.focus;
    EXPECT_EQ(h(48, 32), 0) << "at R: " << c.focus;
    if (c.focus == 1) {
      for (int i = 33; i < 48; i++)
        EXPECT_FLOAT_EQ(h(i, 32), 8) << i;
    }
  }

  // Raise Only with Lower: a live height raised above the reference goes back
  // to it, and nothing goes below it.
  flatten(0);
  editor_widgets.focus.value = 1;
  editor_widgets.strength.value = 2;
  step(EDIT_RAISE); // live 4 over the disc, reference still 0
  editor_widgets.strength.value = 3;
  editor_widgets.submode.current = 1;
  step(EDIT_LOWER);
  for (int i = 0; i < n; i++)
    EXPECT_EQ(h(i, 32), 0) << i;
  // And Lower Only keeps Raise from going up.
  editor_widgets.submode.current = 2;
  step(EDIT_RAISE);
  EXPECT_EQ(h(32, 32), 0);
}

TEST_F(Brushes, DeformLockWritesNothingButSaysSo) {
  cursor(64, 64);
  std::vector<float> before = heights();
  std::vector<uint8_t> tiles(t->tilemap, t->tilemap + 64 * 64);
  t->deform_lock = 1;
  t->modified = 0;
  for (int mode : {EDIT_RAISE, EDIT_SMOOTH, EDIT_SNAP, EDIT_TILEMAP}) {
    editor.status = "OK";
    editor_widgets.tile.value = 1;
    step(mode);
    EXPECT_TRUE(heights() == before) << mode;
    EXPECT_TRUE(std::vector<uint8_t>(t->tilemap, t->tilemap + 64 * 64) == tiles) << mode;
    if (mode != EDIT_TILEMAP) {
      EXPECT_EQ(status(), "Update needed!") << mode;
    }
  }
  EXPECT_EQ(t->modified, 0);
}

// The disc mean of the reference heights, sample by sample.
double disc_mean(const float *ref, int n, int q, int x, int z) {
  double sum = 0;
  long count = 0;
  for (int i = -(q - 1); i <= q - 1; i++) {
    int w = (int)lround(sqrt((double)q * q - (double)i * i));
    for (int c = x - w; c <= x + w; c++) {
      sum += ref[std::clamp(z + i, 0, n - 1) * n + std::clamp(c, 0, n - 1)];
      count++;
    }
  }
  return sum / count;
}

TEST_F(Brushes, SmoothsRunningSumsAreTheDiscMean) {
  std::mt19937 gen(17);
  std::uniform_real_distribution<float> height(-40, 40);
  editor_widgets.focus.value = 1; // the full mean inside the radius
  const float spots[][2] = {{0, 0}, {256, 100}, {128, 128}, {30, 256}};
  for (int q = 1; q <= 32; q++) {
    fill([&](int, int) { return height(gen); });
    std::vector<float> ref(editor.reference_heights, editor.reference_heights + n * n);
    editor_widgets.strength.value = log2((double)q);
    const float *spot = spots[q % 4];
    cursor(spot[0], spot[1]);
    step(EDIT_SMOOTH);
    float R = outer();
    int checked = 0;
    for (int j = 0; j < n; j++)
      for (int i = 0; i < n; i++) {
        if (!(hypotf(i * t->spacing - spot[0], j * t->spacing - spot[1]) < R)) {
          ASSERT_EQ(h(i, j), ref[j * n + i]);
          continue;
        }
        ASSERT_NEAR(h(i, j), disc_mean(ref.data(), n, q, i, j), 1e-4) << "q " << q << " at " << i << ", " << j;
        checked++;
      }
    EXPECT_GT(checked, 100) << q;
  }
}

TEST_F(Brushes, SnapPlanesTheCoarseCellUnderTheCursor) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> height(0, 20);
  fill([&](int, int) { return height(gen); });
  std::vector<float> ref = heights();

  editor_widgets.strength.value = 1; // S = s: each sample keeps its own height
  cursor(65, 65);
  step(EDIT_SNAP);
  EXPECT_TRUE(heights() == ref);

  // S = 4s: cells of 4 samples; cell (8, 8) splits along (0,0)-(1,1), cell
  // (9, 8) along (1,0)-(0,1).
  editor_widgets.strength.value = 3;
  struct cell_case {
    int cx, cz;
  } cells[] = {{8, 8}, {9, 8}};
  for (const cell_case &c : cells) {
    cursor(c.cx * 8 + 3.5f, c.cz * 8 + 1.25f);
    step(EDIT_SNAP);
    int x0 = c.cx * 4, z0 = c.cz * 4;
    float h00 = ref[z0 * n + x0], h10 = ref[z0 * n + x0 + 4], h01 = ref[(z0 + 4) * n + x0],
          h11 = ref[(z0 + 4) * n + x0 + 4];
    for (int j = 0; j <= 4; j++)
      for (int i = 0; i <= 4; i++) {
        float u = i / 4.0f, v = j / 4.0f, want;
        if ((c.cx + c.cz) % 2 == 0)
          want = u >= v ? h00 + u * (h10 - h00) + v * (h11 - h10) : h00 + v * (h01 - h00) + u * (h11 - h01);
        else
          want = u + v <= 1 ? h00 + u * (h10 - h00) + v * (h01 - h00)
                            : h11 + (1 - u) * (h01 - h11) + (1 - v) * (h10 - h11);
        EXPECT_NEAR(h(x0 + i, z0 + j), want, 1e-4) << c.cx << " " << i << "," << j;
      }
    EXPECT_EQ(h(x0 + 5, z0), ref[z0 * n + x0 + 5]) << "outside the cell";
    editor_snapshot();
  }

  // A strength far past the grid stops at the whole terrain as one cell.
  editor_widgets.strength.value = 5;
  t->spacing = 0.25f;
  step(EDIT_SNAP);
  t->spacing = 2;
  for (float v : heights())
    ASSERT_TRUE(std::isfinite(v));
}

TEST_F(Brushes, SmudgeFollowsTheCursorAndStopsWithIt) {
  fill([](int i, int) { return (float)(i % 7); });
  std::vector<float> ref = heights();
  cursor(64, 64);
  editor.mode = EDIT_SMUDGE;
  editor_handle_event(CURSOR_LEFT, 1); // the anchor under the cursor
  editor_update();
  EXPECT_TRUE(heights() == ref) << "the cursor has not moved";
  cursor(70, 64);
  editor.ticks = 32;
  editor_update();
  EXPECT_NEAR(editor.smudge_x, 69, 1e-4) << "the anchor trails 1 ft behind the cursor";
  EXPECT_FALSE(heights() == ref);
  editor_handle_event(CURSOR_LEFT, 0);
}

TEST_F(Brushes, GradientPaintClimbsAtMostStrengthOfTheWay) {
  gradient *g = gradient_append(40, 64, 80, 64);
  gradient_add_point(g, 0, 0, GRADIENT_LINE);
  gradient_add_point(g, 40, 10, GRADIENT_LINE);
  editor_widgets.focus.value = 1;
  cursor(64, 64); // 24 ft along: the profile says 6
  editor_widgets.strength.value = -1;
  step(EDIT_GRADIENT_LINEAR_PAINT);
  EXPECT_NEAR(h(32, 32), 3, 1e-4) << "half the way";
  editor.ticks = 32;
  editor_brush_step();
  EXPECT_NEAR(h(32, 32), 6, 1e-4);
  EXPECT_NEAR(h(32, 26), 6, 1e-4) << "the same height across the line";

  editor_snapshot();
  editor_widgets.strength.value = 0;
  step(EDIT_GRADIENT_RADIAL_ADD);
  EXPECT_NEAR(h(32, 32), 12, 1e-4) << "added: the reference 6 and 24 ft out";
  EXPECT_NEAR(h(32, 38), 6 + 10 * hypotf(24, 12) / 40, 1e-3) << "round the start in front of it";
}

// Tiles 0 (a) and 1 (b), blends of a with b at the corners of their flags
// (one missing), and a second b with b's code.
struct Tiles : Brushes {
  int missing = 5;
  int blend[16] = {};
  void SetUp() override {
    Brushes::SetUp();
    int count = 0;
    t->transition_codes[count++] = 0;
    t->transition_codes[count++] = 1 << 16 | 1 << 8;
    for (int m = 1; m < 15; m++)
      if (m != missing) {
        blend[m] = count;
        t->transition_codes[count++] = 0 << 16 | 1 << 8 | m;
      }
    t->tile_count = count;
    memset(t->tilemap, 0, 64 * 64);
    editor_widgets.radius.value = 1; // one cell
  }
  int tile(int cx, int cz) { return t->tilemap[cz * 64 + cx]; }
};

TEST_F(Tiles, PaintingBAtTheCentreOfAnAFieldBlendsItsNeighbours) {
  editor_widgets.tile.value = 1;
  int version = t->height_version;
  cursor(41 * 2, 41 * 2); // centre of cell (20, 20)
  step(EDIT_TILEMAP);
  EXPECT_EQ(tile(20, 20), 1);
  EXPECT_EQ(t->modified, 1);
  // The neighbour's corners toward the centre: +x+z 1, -x+z 2, +x-z 4, -x-z 8.
  struct neighbour {
    int dx, dz, mask;
  } around[] = {{-1, -1, 1}, {0, -1, 3}, {1, -1, 2}, {-1, 0, 5},
                {1, 0, 10},  {-1, 1, 4}, {0, 1, 12}, {1, 1, 8}};
  for (const neighbour &a : around) {
    int want = a.mask == missing ? 0 : blend[a.mask];
    EXPECT_EQ(tile(20 + a.dx, 20 + a.dz), want) << a.dx << "," << a.dz;
  }
  EXPECT_EQ(tile(22, 20), 0);
  EXPECT_EQ(t->height_version, version) << "the heights did not change";

  // A slider value past the table writes nothing.
  memset(t->tilemap, 0, 64 * 64);
  editor_widgets.tile.value = t->tile_count;
  step(EDIT_TILEMAP);
  for (int k = 0; k < 64 * 64; k++)
    ASSERT_EQ(t->tilemap[k], 0);
}

TEST_F(Tiles, EqualCodesAreChosenAtRandom) {
  t->transition_codes[t->tile_count++] = 1 << 16 | 1 << 8; // a second b
  int alt = t->tile_count - 1;
  rng_seed(7);
  editor_widgets.tile.value = 1;
  editor_widgets.radius.value = 128;
  cursor(128, 128);
  step(EDIT_TILEMAP);
  int counts[2] = {};
  for (int k = 0; k < 64 * 64; k++)
    if (t->tilemap[k] == 1 || t->tilemap[k] == alt)
      counts[t->tilemap[k] == alt]++;
  EXPECT_GT(counts[0], 50);
  EXPECT_GT(counts[1], 50);
  EXPECT_EQ(tile(32, 32) == 1 || tile(32, 32) == alt, true);
}

} // namespace
