// Decals: the grid of index lists, stale ground textures and the "decals" file.
#include <cmath>
#include <vector>

#include "core/mip_chain.h"
#include "core/texture.h"
#include "terrain_fixture.h"
#include "tools/datagen/decals_writer.h"
#include "tools/datagen/image_writer.h"
#include "track/decals.h"
#include "track/terrain_mesh.h"

namespace {

// The grid lists hold int indices into t->decals, not decals, so a test can compare a whole list,
// order included, with the numbers add() returned.
std::vector<int> items(const dyn_array *list) {
  return std::vector<int>((int *)list->data, (int *)list->data + list->count);
}

// Gives each test a flat terrain in memory with an empty decal grid, and fixed stamps that show
// which ground textures a new decal made stale.
struct Decals : TrackFiles {
  terrain *t = nullptr;
  int32_t stamps[16] = {}; // 4 x 4 blocks of a level-8 grid
  void SetUp() override {
    TrackFiles::SetUp();
    // Level 8 makes (2 << 8) + 1 = 513 samples a side, and 512 steps of 2 ft span 1024 ft.
    t = analytic_terrain(8, 2, [](float, float) { return 0.0f; }); // W = 1024, cells of 128 ft
    decals_create(t);
    t->block_stamps = stamps;
    // A block that goes stale is stamped with the current frame, so 77 in a stamp means "marked by
    // this test".
    t->frame_counter = 77;
    // Keeps the window round the camera far from every decal until a test moves it.
    t->camera_cell[0] = t->camera_cell[1] = -1000000;
  }
  void TearDown() override {
    // The stamps are a member of the fixture, so the terrain must let go of them before the base
    // class passes it to terrain_free. A test that has loaded another terrain no longer points
    // here and is left alone.
    if (t->block_stamps == stamps)
      t->block_stamps = nullptr;
    texture_reset();
    TrackFiles::TearDown();
  }
  // Returns the new decal's index. The append has to come first, because decal_grid_insert finds
  // the decal by its index in t->decals.
  int add(float x, float z, float angle, float size, float aspect) {
    decal d = {};
    d.x = x, d.z = z, d.angle = angle, d.size = size, d.aspect = aspect;
    d.sin_angle = std::sin(angle), d.cos_angle = std::cos(angle);
    dyn_array_append(&t->decals, &d);
    decal_grid_insert(t, t->decals.count - 1);
    return t->decals.count - 1;
  }
};

TEST_F(Decals, AStraddlingDecalIsInBothCellsAndReturnedOnce) {
  add(50, 50, 0, 10, 1);           // cell (0, 0) only
  int across = add(128, 60, 0, 20, 1); // x 118..138: cells 0 and 1 of row 0
  add(200, 70, 0, 4, 1);           // cell (0, 1)
  EXPECT_EQ(items(&t->decal_grid[0][0]), (std::vector<int>{0, across}));
  EXPECT_EQ(items(&t->decal_grid[0][1]), (std::vector<int>{across, 2}));
  // The rectangle covers cells 0 and 1 of row 0. Both list the straddling decal, yet the merged
  // result names it once.
  EXPECT_EQ(items(decal_grid_query(t, 10, 10, 250, 100)), (std::vector<int>{0, 1, 2}));
  // Inside one cell the cell's own list, decals far from the rectangle too.
  const dyn_array *one = decal_grid_query(t, 1, 1, 2, 2);
  EXPECT_EQ(one, &t->decal_grid[0][0]);
  EXPECT_EQ(items(one), (std::vector<int>{0, across}));
  // Beyond the terrain: the edge cells.
  int outside = add(-400, 5000, 0, 10, 2);
  EXPECT_EQ(items(&t->decal_grid[7][0]), std::vector<int>{outside});
  // The arguments are x0, z0, x1, z1. Both x values clamp to column 0 and the z range to row 7,
  // where the outside decal was filed.
  EXPECT_EQ(items(decal_grid_query(t, -1e9f, 2000, -1e9f, 1e9f)), std::vector<int>{outside});
}

TEST_F(Decals, RemovingAndRebuildingKeepTheListsInStep) {
  for (int i = 0; i < 5; i++)
    add(20.0f + 100 * i, 20, 0, 8, 1);
  // Only the grid forgets decal 1. The array still holds five decals, so the others keep their
  // numbers.
  decal_grid_remove(t, 1);
  EXPECT_EQ(items(&t->decal_grid[0][0]), (std::vector<int>{0}));
  decal_grid_remove(t, 1); // not listed any more: nothing changes
  EXPECT_EQ(items(decal_grid_query(t, 0, 0, 1023, 100)), (std::vector<int>{0, 2, 3, 4}));
  // The editor deletes decal 1 and rebuilds: the later ones move down.
  decal *d = decal_at(t, 0);
  // Moves decals 2 to 4 down to 1 to 3. Until the rebuild the grid still lists the old numbers,
  // among them 4, which is now past the end.
  memmove(d + 1, d + 2, sizeof(decal) * 3);
  t->decals.count--;
  decal_grid_rebuild(t);
  // The decal at x = 220, once number 2, is now number 1 in the cell from 128 to 256 ft.
  EXPECT_EQ(items(&t->decal_grid[0][1]), (std::vector<int>{1}));
  EXPECT_EQ(items(&t->decal_grid[0][3]), (std::vector<int>{3}));
  EXPECT_EQ(items(decal_grid_query(t, 0, 0, 1023, 100)), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(Decals, ExtentsFollowTheAngleAndAQuarterTurnSwapsThem) {
  // Size is the depth and size times aspect the width: 10 by 30 ft, so the half extents are 5 and
  // 15.
  int i = add(300, 300, 0, 10, 3);
  float ex, ez, rx, rz;
  decal_extents(decal_at(t, i), &ex, &ez);
  EXPECT_FLOAT_EQ(ex, 15);
  EXPECT_FLOAT_EQ(ez, 5);
  int j = add(300, 300, 3.14159265f / 2, 10, 3);
  decal_extents(decal_at(t, j), &rx, &rz);
  EXPECT_NEAR(rx, ez, 1e-4);
  EXPECT_NEAR(rz, ex, 1e-4);
  int k = add(300, 300, 3.14159265f / 4, 10, 1);
  decal_extents(decal_at(t, k), &rx, &rz);
  // At 45 degrees both sides add to the extent: (10 + 10) / 2 * sqrt(0.5), about 7.07.
  EXPECT_NEAR(rx, 10 * std::sqrt(0.5), 1e-4);
}

TEST_F(Decals, ADecalMakesTheCleanTexturesUnderItStale) {
  // Blocks are 128 samples wide and numbered row * 4 + column, so 5 is block (1, 1). The decal
  // touches it, but only a stamp of 0, meaning clean, is overwritten.
  stamps[5] = 3; // stale since frame 3: keeps its stamp
  t->block_stamps[0] = 0;
  add(250, 250, 0, 20, 1); // samples 120..130: blocks (0..1, 0..1)
  EXPECT_EQ(stamps[0], 77);
  EXPECT_EQ(stamps[1], 77);
  EXPECT_EQ(stamps[4], 77);
  EXPECT_EQ(stamps[5], 3);
  EXPECT_EQ(stamps[2], 0);
  // Far outside the terrain only the edge blocks are touched.
  memset(stamps, 0, sizeof stamps);
  add(5000, -1e7f, 0.3f, 100, 1);
  // x clamps to the last column and z to the first row, which leaves block 3 alone.
  EXPECT_EQ(stamps[3], 77);
  EXPECT_EQ(std::count(stamps, stamps + 16, 77), 1);
  // Ring slots in the window round the camera.
  t->camera_cell[0] = t->camera_cell[1] = 300;
  memset(t->ring_stamps, 0, sizeof t->ring_stamps);
  // A new frame number tells the ring slots marked by the next decal from anything stamped
  // earlier.
  t->frame_counter = 90;
  add(610, 610, 0, 4, 1); // samples 303..307
  int marked = 0;
  for (auto &level : t->ring_stamps)
    for (auto &row : level)
      for (int slot : row)
        marked += slot == 90;
  EXPECT_GT(marked, 0);
  // A slot away from the decal stays clean, so the whole ring is not simply marked.
  EXPECT_EQ(t->ring_stamps[0][0][0], 0);
}

// An opaque white image 8 wide and 4 high; the load test checks that width.
std::string chalk_png() {
  unsigned char rgba[4 * 8 * 4];
  memset(rgba, 255, sizeof rgba);
  return png_bytes(rgba, 8, 4, 4);
}

TEST_F(Decals, TheFileKeepsEveryDecalInOrderThroughASave) {
  // Detached by hand, since terrain_free runs here before the fixture's teardown could do it.
  t->block_stamps = nullptr;
  terrain_free(t);
  put_small_track("oval");
  put("oval", "chalk.png", chalk_png());
  // Of these nine lines the first, second and seventh survive. A line with bad values is skipped
  // and reading goes on, while a malformed one ends it. 1e39 is too large for a float.
  put("oval", "decals",
      "[10 20] 0.5 4 2 @oval/chalk.png\n"
      "[ 30.5 40 ]0 8 1 @oval/missing.png\n" // its image is missing: kept, written back
      "[1 2] 1e39 4 1 @oval/chalk.png\n"     // no finite angle, no size: left out
      "[1 2] 0 0 1 @oval/chalk.png\n"
      "[1 2] 0 4 -1 @oval/chalk.png\n"
      "[1 2] 0 4 1 @../../etc/passwd\n" // outside the data: left out
      "[100 100] 1 6 0.5 @oval/chalk.png\n"
      "[3 4] 0 bad\n"
      "[50 50] 0 4 1 @oval/chalk.png\n"); // after a malformed line: not read
  t = terrain_instance();
  ASSERT_EQ(terrain_load(t, "@oval", 1), 1);
  ASSERT_EQ(t->decals.count, 3);
  EXPECT_EQ(decal_at(t, 0)->width, 8);
  // A decal without its image still counts and keeps its index, so code that draws decals has to
  // expect null pixels.
  EXPECT_EQ(decal_at(t, 1)->pixels, nullptr);
  EXPECT_FLOAT_EQ(decal_at(t, 2)->x, 100);
  EXPECT_FLOAT_EQ(decal_at(t, 2)->cos_angle, std::cos(1.0f));
  EXPECT_TRUE(printed("Bad name '@../../etc/passwd' in 'decals'"));
  ASSERT_EQ(terrain_save(t), 1);
  std::string written = read_file(home + "oval/decals");
  // Numbers come back with six decimals, and the lines left out on loading are gone from the saved
  // file.
  EXPECT_EQ(written, "[10.000000 20.000000] 0.500000 4.000000 2.000000 @oval/chalk.png\n"
                     "[30.500000 40.000000] 0.000000 8.000000 1.000000 @oval/missing.png\n"
                     "[100.000000 100.000000] 1.000000 6.000000 0.500000 @oval/chalk.png\n");
  ASSERT_EQ(terrain_load(t, "@oval", 1), 1);
  ASSERT_EQ(t->decals.count, 3);
  EXPECT_FLOAT_EQ(decal_at(t, 1)->x, 30.5f);
  EXPECT_EQ(items(&t->decal_grid[0][0]), (std::vector<int>{0}));
  EXPECT_EQ(items(&t->decal_grid[1][1]), (std::vector<int>{1})); // x 26.5..34.5, z 36..44 of 32 ft cells
}

// The outdoor track's decals as the generator places them.
TEST(GeneratedDecals, TheOutdoorTrackCarriesATurnedAndAStraddlingDecal) {
  track_design d = track_design_outdoor();
  std::string text = decals_text(d);
  float world = (float)(2 << d.levels) * d.spacing;
  int lines = 0, turned = 0, straddling = 0, chalk = 0;
  char name[200];
  float x, z, angle, size, aspect;
  // Stops at the first line that does not yield all six fields, or at the end of the text. Each
  // line must end in a newline for the step to the next one.
  for (const char *p = text.c_str(); sscanf(p, "[%f %f] %f %f %f %199s", &x, &z, &angle, &size, &aspect, name) == 6;
       p = strchr(p, '\n') + 1) {
    lines++;
    // Accepts an eighth of a turn in either direction.
    turned += std::fabs(std::fabs(angle) - 3.14159265f / 4) < 1e-3f;
    float ex = std::fabs(size * aspect * std::cos(angle) / 2) + std::fabs(size * std::sin(angle) / 2);
    // The middle of the world is a border between grid cells, so a decal across it belongs to two
    // columns.
    straddling += x - ex < world / 2 && x + ex > world / 2;
    chalk += strstr(name, "chalk.png") != nullptr;
    EXPECT_GT(size, 0);
    EXPECT_GT(aspect, 0);
  }
  // Also catches a parse that stopped early at a line it could not read.
  EXPECT_GE(lines, 6);
  EXPECT_GE(turned, 1);
  EXPECT_GE(straddling, 1);
  EXPECT_EQ(chalk, 1);
  EXPECT_EQ(text, decals_text(d)) << "the same on every run";
}

} // namespace

namespace {

struct GeneratedTrackDecals : TrackFiles {};

TEST_F(GeneratedTrackDecals, TheOutdoorTracksDecalsLoadWithTheirImages) {
  // Points the file layer at the generated data; the reset follows so that it starts over with the
  // new folder.
  setenv("QV_HOME", QV_DATA_DIR, 1);
  file_layer_reset();
  terrain *t = terrain_instance();
  ASSERT_EQ(terrain_load(t, "@rabbithill", 1), 1);
  ASSERT_GE(t->decals.count, 6);
  for (int i = 0; i < t->decals.count; i++) {
    const decal *d = decal_at(t, i);
    // The count alone would not reveal a missing image, because such decals are kept with null
    // pixels.
    ASSERT_NE(d->pixels, nullptr) << d->name;
    EXPECT_TRUE(is_power_of_two(d->width) && is_power_of_two(d->height)) << d->name;
  }
  // The logo is listed on both sides of x = 1024.
  const dyn_array *left = &t->decal_grid[3][3], *right = &t->decal_grid[3][4];
  // Indices follow the file's order and are appended to the lists in turn, so the file's last
  // decal ends every list it is in. This relies on the logo being placed last.
  int last = t->decals.count - 1;
  EXPECT_EQ(((int *)left->data)[left->count - 1], last);
  EXPECT_EQ(((int *)right->data)[right->count - 1], last);
  // This fixture has no teardown of its own to do it, unlike Decals.
  texture_reset();
}

} // namespace
