// Statues, billboards, their track files and the statue grid.
#include <chrono>
#include <cmath>

#include "core/model.h"
#include "core/texture.h"
#include "terrain_fixture.h"
#include "tools/datagen/image_writer.h"
#include "tools/datagen/mesh_builder.h"
#include "tools/datagen/shape_writer.h"
#include "tools/datagen/track_objects_writer.h"
#include "track/billboards.h"
#include "track/statue_grid.h"
#include "track/statues.h"

namespace {

// All pixels are black, since the tests check only whether a name loads as a texture, not what it
// shows.
std::string tiny_png() {
  unsigned char rgb[4 * 4 * 3] = {};
  return png_bytes(rgb, 4, 4, 3);
}

// The builder keeps a pointer to the part, so the part is pushed first. Pushing another one later
// could move the vector's storage and leave that pointer dangling.
std::string box_rq() {
  rq_model m;
  m.parts.push_back({});
  mesh_builder b = {&m.parts[0], {}};
  mesh_box(&b, {0, 1, 0}, {1, 1, 1});
  return rq_text(m);
}

// One sphere of radius 2 at the origin.
std::string ball_shp() { return shape_bytes({{{0, 0, 0}, 2, 1, 1000, 100}}); }

// A terrain of world size 1024 in the track folder "@trk", with the heights h.
struct Objects : TrackFiles {
  void SetUp() override {
    TrackFiles::SetUp();
    ground([](float, float) { return 0.0f; });
  }
  // Swaps the terrain and starts with empty object lists, so a test that wants other heights calls
  // this before it adds statues or billboards. The saves take no folder argument and write to the
  // terrain's folder, which is why it is set here.
  void ground(const std::function<float(float, float)> &h) {
    terrain_free(terrain_instance());
    terrain *t = analytic_terrain(6, 8, h);
    t->folder = xstrdup("@trk");
    track_objects_create();
  }
  void TearDown() override {
    // Statues and billboards still refer to shapes, models and textures, so they are freed before
    // those are reset.
    track_objects_free();
    shape_cache_reset();
    model_reset();
    texture_reset();
    TrackFiles::TearDown();
  }
  const billboard *bb(int i) { return dyn_array_item<billboard>(&track_objects.billboards, i); }
  const statue *st(int i) { return dyn_array_item<statue>(&track_objects.statues, i); }
  std::string saved(const char *name) { return read_file(home + "trk/" + name); }
};

TEST_F(Objects, BillboardColourPrefixesAndGroundHeight) {
  // The height is x / 2, so at x = 100 the ground is at 50 and the offset 3 must give y = 53. On
  // flat ground at 0 a missing terrain height would go unnoticed.
  ground([](float x, float) { return x * 0.5f; });
  put("trk", "flag.png", tiny_png());
  struct c {
    const char *name;
    uint8_t r, g, b;
    bool textured;
  } cases[] = {
      {"#ff8000#@trk/flag.png", 255, 128, 0, true},
      {"#ff8000#", 255, 128, 0, false},
      {"#ggg000#@trk/flag.png", 255, 255, 255, false}, // not a prefix: the whole name is tried
      {"#FF8000@trk/flag.png", 255, 255, 255, false},
      {"@trk/flag.png", 255, 255, 255, true},
      {nullptr, 255, 255, 255, false},
  };
  int n = 0;
  // A prefix is six hex digits between two # signs: ff8000 gives 255, 128, 0. The fourth case has
  // no closing #, so it stays white and finds no texture. A name without a texture, or no name,
  // still adds a billboard.
  for (const c &k : cases) {
    SCOPED_TRACE(k.name ? k.name : "null");
    int i = billboard_add(100, 3, 40, 6, 2, k.name);
    // The list starts empty, so the index returned equals the number added before. The increment
    // makes n count the new billboard too, as the billboard_order check below needs: two entries
    // for each billboard.
    ASSERT_EQ(i, n++);
    const billboard *b = bb(i);
    EXPECT_EQ(b->r, k.r);
    EXPECT_EQ(b->g, k.g);
    EXPECT_EQ(b->b, k.b);
    EXPECT_EQ(b->a, 255);
    EXPECT_EQ(b->texture != 0, k.textured);
    if (k.textured) {
      EXPECT_STREQ(texture_name(b->texture), "@trk/flag.png");
    }
    EXPECT_FLOAT_EQ(b->y, 53);
    EXPECT_EQ(track_objects.billboard_order.count, 2 * n);
  }
}

TEST_F(Objects, BillboardsFileRoundTrip) {
  put("trk", "flag.png", tiny_png());
  put("trk", "tree.png", tiny_png());
  // The second item has a tab and a line break inside its brackets and must still read as one
  // item. The third has a colour but no texture: it is read, but the save leaves it out, hence 3
  // read and 2 expected in the file.
  put("trk", "billboards",
      "[ 10 1.5 20 ] 6 2 @trk/tree.png\n"
      "[30\t0\n40]   4 0.5 #ff8000#@trk/flag.png\n"
      "[ 50 0 60 ] 1 1 #ff8000#\n");
  billboard_add(0, 0, 0, 1, 1, "@trk/tree.png"); // a particle: not the file's
  // Index 0 is kept out of the save by this mark. The file's items follow at 1, 2 and 3, so bb(2)
  // is the flag with z = 40.
  track_objects.first_file_billboard = 1;
  EXPECT_EQ(billboards_read("@trk"), 3);
  ASSERT_EQ(track_objects.billboards.count, 4);
  EXPECT_FLOAT_EQ(bb(2)->z, 40);
  EXPECT_FLOAT_EQ(bb(2)->aspect, 0.5f);
  const std::string expected = "[10.000000 1.500000 20.000000] 6.000000 2.000000 @trk/tree.png\n"
                               "[30.000000 0.000000 40.000000] 4.000000 0.500000 #ff8000#@trk/flag.png\n";
  ASSERT_EQ(billboards_save(), 1);
  EXPECT_EQ(saved("billboards"), expected);
  EXPECT_FALSE(file_exists(home + "trk/billboards.new"));

  // The saved file reads back as the same billboards.
  track_objects_create();
  EXPECT_EQ(billboards_read("@trk"), 2);
  // No particle was added after the lists were recreated, so the file's items now start at 0. A
  // mark of 1 would drop the tree from the save.
  track_objects.first_file_billboard = 0;
  ASSERT_EQ(billboards_save(), 1);
  EXPECT_EQ(saved("billboards"), expected);
}

TEST_F(Objects, BadBillboardAndStatueItemsAreSkippedWithALine) {
  put("trk", "flag.png", tiny_png());
  put("trk", "box.rq", box_rq());
  put("trk", "billboards",
      "[ 1e39 0 0 ] 1 1 @trk/flag.png\n"
      "[ 0 0 0 ] 1 1 /etc/passwd\n"
      "[ 0 0 0 ] 1 1 #ff0000#@../flag.png\n"
      "[ 5 0 5 ] 1 1 @trk/flag.png\n"
      "[ 5 0 5 ] one 1 @trk/flag.png\n"
      "[ 6 0 6 ] 1 1 @trk/flag.png\n");
  EXPECT_EQ(billboards_read("@trk"), 1);
  EXPECT_TRUE(printed("Bad billboard values at line 1 of '@trk/billboards': skipped"));
  EXPECT_TRUE(printed("Line 5 of '@trk/billboards' cannot be read: the rest are skipped"));
  EXPECT_TRUE(printed("Bad name '/etc/passwd' in 'billboards'"));
  EXPECT_TRUE(printed("Bad name '@../flag.png' in 'billboards'"));
  EXPECT_EQ(track_objects.billboards.count, 1);

  put("trk", "statues",
      "[ 0 0 0 ] -1e39 @trk/box.rq null null\n"
      "[ 0 0 0 ] 0 @trk/box.rq C:x.png null\n"
      "[ 0 0 0 ] 0 @trk/box.rq null @/abs.shp\n"
      "[ 7 0 7 ] 0 @trk/box.rq null null\n"
      "[ 7 0 7 ] 0 @trk/box.rq\n");
  EXPECT_EQ(statues_read("@trk"), 1);
  EXPECT_TRUE(printed("Bad statue values at line 1 of '@trk/statues': skipped"));
  EXPECT_TRUE(printed("Line 5 of '@trk/statues' cannot be read: the rest are skipped"));
  EXPECT_TRUE(printed("Bad name 'C:x.png' in 'statues'"));
  EXPECT_TRUE(printed("Bad name '@/abs.shp' in 'statues'"));
  ASSERT_EQ(track_objects.statues.count, 1);
  EXPECT_FLOAT_EQ(st(0)->x, 7);
}

TEST_F(Objects, SavesThatCannotOpenReportIt) {
  billboard_add(0, 0, 0, 1, 1, "#ff0000#");
  // Changing the terrain's folder is enough to make both saves fail. The statue list is empty
  // here, and its save must still report that the file can't be opened.
  free(terrain_instance()->folder);
  terrain_instance()->folder = xstrdup("@bad:folder");
  EXPECT_EQ(billboards_save(), 0);
  EXPECT_TRUE(printed("Can't open 'billboards'"));
  EXPECT_EQ(statues_save(), 0);
  EXPECT_TRUE(printed("Can't open 'statues'"));
}

TEST_F(Objects, StatuesFileRoundTripWithMapsAndShapes) {
  put("trk", "box.rq", box_rq());
  put("trk", "fence-repeat.png", tiny_png());
  put("trk", "fence_norm-repeat.png", tiny_png());
  put("trk", "box.png", tiny_png());
  put("trk", "box_spec.ppm", "P3 1 1 255 9 9 9\n"); // found beside the model
  put("trk", "ball.shp", ball_shp());
  // The three items cover a statue with everything, one without a normal map or shape, and one
  // without a model whose shape file doesn't exist.
  put("trk", "statues",
      "[ 100 0.5 200 ] 0.25 @trk/box.rq @trk/fence-repeat.png @trk/ball.shp\n"
      "[ 300 0 400 ] 4 @trk/box.rq @trk/box.png null\n"
      "[ 500 0 600 ] 0 null @trk/box.png @trk/missing.shp\n");
  statue_add(1, 0, 1, 0, "@trk/box.rq", nullptr, nullptr); // a starting gate
  track_objects.first_file_statue = 1;
  EXPECT_EQ(statues_read("@trk"), 3);
  ASSERT_EQ(track_objects.statues.count, 4);

  const statue *a = st(1), *b = st(2), *c = st(3);
  EXPECT_NE(a->model, nullptr);
  // The _norm part goes before -repeat, not at the end of the name. The second statue's box.png
  // has no such neighbour, so its normal map stays 0.
  EXPECT_STREQ(texture_name(a->normal_map), "@trk/fence_norm-repeat.png");
  EXPECT_STREQ(texture_name(a->specular_map), "@trk/box_spec.ppm"); // from the model's name
  ASSERT_NE(a->shape, nullptr);
  EXPECT_FLOAT_EQ(a->y, 0.5f);
  EXPECT_EQ(b->normal_map, 0u);
  EXPECT_STREQ(texture_name(b->specular_map), "@trk/box_spec.ppm");
  // The angle field of 4 gives a facing distance of 16, yet the save below must write the 4 again.
  EXPECT_FLOAT_EQ(b->facing_distance, 16);
  // No model: no textures; a missing shape is only a warning.
  EXPECT_EQ(c->model, nullptr);
  EXPECT_EQ(c->texture, 0u);
  EXPECT_EQ(c->shape, nullptr);
  EXPECT_TRUE(printed("Warning: missing shape file @trk/missing.shp"));

  // The save writes what was loaded, not what the file named: the third statue's texture and
  // missing shape both become null. The statue at index 0 lies before first_file_statue and is
  // left out.
  ASSERT_EQ(statues_save(), 1);
  EXPECT_EQ(saved("statues"),
            "[100.000000 0.500000 200.000000] 0.250000 @trk/box.rq @trk/fence-repeat.png @trk/ball.shp\n"
            "[300.000000 0.000000 400.000000] 4.000000 @trk/box.rq @trk/box.png null\n"
            "[500.000000 0.000000 600.000000] 0.000000 null null null\n");
}

TEST_F(Objects, TextureLoadReplacingSuffix) {
  put("trk", "a_norm.png", tiny_png());
  // The suffix is replaced only where the name ends in it: a.png becomes a_norm.png, while .ppm
  // doesn't match. The last name is shorter than the suffix and must give 0 too.
  EXPECT_NE(texture_load_replacing_suffix("@trk/a.png", ".png", "_norm.png"), 0u);
  EXPECT_EQ(texture_load_replacing_suffix("@trk/a.png", ".ppm", "_norm.png"), 0u);
  EXPECT_EQ(texture_load_replacing_suffix("g", "long.png", "_norm.png"), 0u);
}

void expect_rotation(const float m[9], const float want[9]) {
  for (int k = 0; k < 9; k++)
    EXPECT_NEAR(m[k], want[k], 1e-5f) << "element " << k;
}

TEST_F(Objects, OrientationOnTheTerrain) {
  float m[9];
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // The matrices are stored row by row, with the cosine at 0 and 8, the sine at 2 and its negative
  // at 6. A quarter turn has cosine 0 and sine 1. An angle of 4 isn't used as a turn and gives the
  // identity.
  terrain_aligned_orientation(m, 500, 500, (float)M_PI / 2);
  const float quarter[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  expect_rotation(m, quarter);
  terrain_aligned_orientation(m, 500, 500, 4);
  expect_rotation(m, identity);

  // On a slope rising along x the up axis is the terrain's normal, except
  // for an upright statue.
  ground([](float x, float) { return x * 0.5f; });
  // An angle of -7 keeps the statue upright on the slope, but is still used as the turn about the
  // vertical.
  terrain_aligned_orientation(m, 500, 500, -7);
  const float upright[9] = {std::cos(-7.0f), 0, std::sin(-7.0f), 0, 1, 0, std::sin(7.0f), 0, std::cos(-7.0f)};
  expect_rotation(m, upright);
  terrain_aligned_orientation(m, 500, 500, 0);
  // The slope y = x / 2 has the normal (-0.5, 1, 0), whose length is the root of 1.25. Scaled to
  // length 1 it is about (-0.447, 0.894, 0), found in the middle column: elements 1, 4 and 7.
  float k = 1 / std::sqrt(1.25f);
  EXPECT_NEAR(m[1], -0.5f * k, 1e-5f);
  EXPECT_NEAR(m[4], k, 1e-5f);
  EXPECT_NEAR(m[7], 0, 1e-5f);
  // The columns stay orthonormal.
  for (int a = 0; a < 3; a++)
    for (int b = 0; b < 3; b++) {
      float d = m[a] * m[b] + m[3 + a] * m[3 + b] + m[6 + a] * m[6 + b];
      EXPECT_NEAR(d, a == b ? 1 : 0, 1e-5f);
    }

  // After the terrain changed, a reposition follows it.
  int i = statue_add(500, 2, 500, 0, nullptr, nullptr, nullptr);
  // The ground at x = 500 is at 250, plus the offset 2. Once all heights are 10, the reposition
  // must give 12, so the offset has to be kept apart from y.
  EXPECT_FLOAT_EQ(st(i)->y, 252);
  terrain *t = terrain_instance();
  for (int q = 0; q < t->samples * t->samples; q++)
    t->heights[q] = 10;
  statue *s = dyn_array_item<statue>(&track_objects.statues, i);
  statue_reposition(s);
  EXPECT_FLOAT_EQ(s->y, 12);
  expect_rotation(s->rotation, identity);
}

TEST(StatueGrid, CellOfACoordinate) {
  struct c {
    float v;
    int cell;
  } cases[] = {
      {-5000, 0}, {0, 0}, {128, 0}, {223, 0}, {224, 1}, {510, 3}, {514, 4},
      {600, 4},   {608, 5}, {799, 6}, {800, 7}, {1024, 7}, {1e30f, 7}, {NAN, 0},
  };
  // For a world size of 1024 the expected cells are 96 wide and start at 128: (v - 128) / 96, held
  // to 0..7. So 223 gives 0, 224 gives 1, 608 gives 5 and 800 gives 7. The huge value and NAN need
  // settling before a conversion to int, which is undefined for them.
  for (const c &k : cases)
    EXPECT_EQ(statue_grid_cell(k.v, 1024), k.cell) << k.v;
}

TEST_F(Objects, GridListsStatuesWhereTheirCircleTouches) {
  put("trk", "ball.shp", ball_shp());
  struct c {
    float x, z;
    int c0, c1, r0, r1;
  } cases[] = {
      {512, 512, 3, 4, 3, 4},
      {600, 600, 4, 4, 4, 4},
      {-9000, 300, 0, 0, 1, 1},
      {5000, 5000, 7, 7, 7, 7},
      {128, 1000, 0, 0, 7, 7},
  };
  // Columns follow x and rows follow z. The ball's radius is 2, so the statue at 512 reaches from
  // 510 to 514, across the cell border at 512, and is listed in cells 3 and 4 both ways. Statues
  // far outside go to the edge cells.
  for (const c &k : cases)
    statue_add(k.x, 0, k.z, 0, nullptr, nullptr, "@trk/ball.shp");
  statue_add(512, 0, 512, 0, nullptr, nullptr, nullptr); // no shape: never listed
  statue_grid_rebuild();
  statue_grid_rebuild(); // a rebuild starts from empty cells
  for (int row = 0; row < 8; row++)
    for (int column = 0; column < 8; column++) {
      std::vector<int> want;
      // Statue indices equal case indices, because the cases were added first to an empty list.
      // Comparing whole vectors also checks the ascending order and that the second rebuild left
      // no duplicates.
      for (int i = 0; i < (int)std::size(cases); i++) {
        const c &k = cases[i];
        if (column >= k.c0 && column <= k.c1 && row >= k.r0 && row <= k.r1)
          want.push_back(i);
      }
      const dyn_array &cell = track_objects.statue_grid[row][column];
      std::vector<int> got((int32_t *)cell.data, (int32_t *)cell.data + cell.count);
      EXPECT_EQ(got, want) << "row " << row << " column " << column;
    }
}

TEST_F(Objects, EachStatueHasItsOwnShape) {
  put("trk", "ball.shp", ball_shp());
  int a = statue_add(10, 0, 10, 0, nullptr, nullptr, "@trk/ball.shp");
  int b = statue_add(20, 0, 20, 0, nullptr, nullptr, "@trk/ball.shp");
  shape_instance *sa = st(a)->shape, *sb = st(b)->shape;
  ASSERT_TRUE(sa && sb);
  EXPECT_NE(sa, sb);
  EXPECT_EQ(sa->source, sb->source);
  // Asking for writable spheres gives this instance its own copy. The other statue and the common
  // source must keep their centre at 0.
  shape_instance_writable(sa)[0].centre[0] = 99; // the contact code's world-space copy
  EXPECT_FLOAT_EQ(sb->spheres[0].centre[0], 0);
  EXPECT_FLOAT_EQ(sa->source->spheres[0].centre[0], 0);
}

// 65,536 statues of one 4,096-sphere shape: they share its spheres, and those
// past the track's sphere budget stand without a shape (said once).
TEST_F(Objects, ManyStatuesOfALargeShapeStayWithinTheSphereBudget) {
  std::vector<sphere> spheres(4096, sphere{{0, 1, 0}, 0.5f, 1, 1000, 100});
  put("trk", "big.shp", shape_bytes(spheres));
  std::string items;
  for (int i = 0; i < 65536; i++)
    items += "[500 0 500] 0 null null @trk/big.shp\n";
  put("trk", "statues", items);
  // The clock starts after the text is built and written, so the limit covers the reading alone.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(statues_read("@trk"), 65536);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
  int with_shape = 0;
  for (int i = 0; i < track_objects.statues.count; i++)
    if (const shape_instance *sh = st(i)->shape) {
      with_shape++;
      EXPECT_TRUE(shape_instance_is_shared(sh));
    }
  // 1 << 20 is 1048576 spheres, and at 4096 each that is enough for 256 statues. The other 65280
  // are still added, without a shape, and must not be reported as missing a file.
  EXPECT_EQ(with_shape, (1 << 20) / 4096);
  EXPECT_TRUE(printed("Warning: statue shape @trk/big.shp left out: the statues pass 1048576 spheres"));
  EXPECT_FALSE(printed("Warning: missing shape file @trk/big.shp"));
}

TEST_F(Objects, GeneratedTrackObjectsLoad) {
  // The home changes to the generated data, and the file layer is reset so that names resolve
  // there. The fixture's terrain is freed before the track's own is loaded.
  setenv("QV_HOME", QV_DATA_DIR, 1);
  file_layer_reset();
  terrain_free(terrain_instance());
  track_design d = track_design_outdoor();
  std::string folder = "@" + d.folder;
  terrain *t = terrain_instance();
  ASSERT_EQ(terrain_load(t, folder.c_str(), 1), 1);
  track_objects_create();
  EXPECT_EQ(billboards_read(folder.c_str()), 3);
  int statues = statues_read(folder.c_str());
  EXPECT_GE(statues, 4);
  message_ring_clear();
  for (int i = 0; i < track_objects.billboards.count; i++)
    EXPECT_NE(bb(i)->texture, 0u);
  EXPECT_EQ(bb(1)->g, 128);
  statue_grid_rebuild();
  // The lists were empty before the read, so the first indices are the file's statues in order.
  // Their offset is 0, so y must equal the terrain height exactly where they stand.
  for (int i = 0; i < statues; i++) {
    const statue *s = st(i);
    EXPECT_NE(s->model, nullptr);
    EXPECT_NE(s->texture, 0u);
    ASSERT_NE(s->shape, nullptr);
    EXPECT_FLOAT_EQ(s->y, terrain_height_at(t, s->x, s->z));
    // Beside the course, not on it.
    EXPECT_NE(terrain_tile_at(t, s->x, s->z), TILE_HARDPACK);
    int listed = 0;
    for (auto &row : track_objects.statue_grid)
      for (const dyn_array &cell : row)
        for (int k = 0; k < cell.count; k++)
          listed += ((int32_t *)cell.data)[k] == i;
    // A circle can touch several cells, so a statue may be listed more than once, but it must be
    // found in at least one.
    EXPECT_GE(listed, 1);
  }
  // The files are what the generator writes.
  EXPECT_EQ(read_name(folder + "/statues"), statues_text(d));
}

} // namespace
