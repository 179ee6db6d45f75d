// The level-of-detail mesh: node errors, ring windows and the fans of a draw.
#include <array>
#include <cmath>
#include <map>
#include <set>

#include "mesh_fixture.h"
#include "tools/datagen/track_design.h"

namespace {

// The two globals cleared here outlive a test, so a capture hook or a texture reduction left set
// would change the draws of the next one.
struct Mesh : TrackFiles {
  void TearDown() override {
    terrain_fan_capture = nullptr;
    ground_texture_reduction = 0;
    TrackFiles::TearDown();
  }
};

// Takes a copy, so a later pass over the same terrain cannot change a result kept for comparison.
std::vector<float> errors_of(const terrain *t) {
  return std::vector<float>(t->node_error, t->node_error + terrain_node_count(t->levels));
}

// Puts the recompute back at its very start. It begins at the finest level, t->levels, because a
// coarser node's error is bounded from the errors one level below it.
void restart_recompute(terrain *t) {
  t->recompute_version = 0;
  t->recompute_level = t->levels;
  t->recompute_row = t->recompute_column = 0;
  t->recompute_half_done = t->recompute_scan_line = 0;
  t->recompute_deviation = 0;
}

// A pass cut into small budgets has to resume exactly where it stopped. Budget 0 is included
// because even that call must make some progress, or the loop would not end.
TEST_F(Mesh, BudgetedPassesGiveTheUnlimitedPassBitForBit) {
  srand(7);
  terrain *t = mesh_terrain(7, 1.5f, 0.002f, random_height);
  ASSERT_EQ(terrain_update_errors(t, 2147483647), 1);
  std::vector<float> whole = errors_of(t);
  for (int budget : {0, 1, 37, 8000}) {
    restart_recompute(t);
    // Zeroed so that a node skipped by the budgeted pass shows up as a difference instead of
    // keeping its right value from the whole pass.
    memset(t->node_error, 0, sizeof(float) * whole.size());
    long calls = 1;
    while (!terrain_update_errors(t, budget))
      calls++;
    // Proves the work was really split: a budget that was ignored would finish in one call and
    // still give equal errors.
    EXPECT_GT(calls, budget == 8000 ? 10 : 1000) << budget;
    std::vector<float> got = errors_of(t);
    // Compares the bytes, not the values, so even a different rounding order between budgets
    // fails.
    ASSERT_EQ(0, memcmp(got.data(), whole.data(), sizeof(float) * whole.size())) << "budget " << budget;
    EXPECT_EQ(terrain_update_errors(t, 0), 1) << "nothing left to do";
  }
}

TEST_F(Mesh, AHeightChangeDuringAPassIsTakenByTheNextPass) {
  srand(3);
  terrain *t = mesh_terrain(6, 2, 0.002f, random_height);
  ASSERT_EQ(terrain_update_errors(t, 8000), 0);
  // Heights are stored row by row along z, so this is column 77 of row 40. It changes while the
  // first pass is half done.
  t->heights[40 * t->samples + 77] += 50;
  t->max_height = std::max(t->max_height, t->heights[40 * t->samples + 77]);
  // The version is what marks the heights as changed; without the bump no further pass would be
  // due.
  t->height_version++;
  while (!terrain_update_errors(t, 8000)) {
  }
  // The pass that was running ends on the version it started from ...
  EXPECT_EQ(terrain_update_errors(t, 0), 0);
  while (!terrain_update_errors(t, 8000)) {
  }
  std::vector<float> budgeted = errors_of(t);
  // ... and the next one equals a fresh pass over the changed heights.
  restart_recompute(t);
  ASSERT_EQ(terrain_update_errors(t, 2147483647), 1);
  EXPECT_EQ(budgeted, errors_of(t));
  // The raised sample's level-L node sees it.
  int L = t->levels;
  // Level-L nodes span two samples, so column 77 and row 40 fall in node (38, 20), on the middle
  // of its edge. The deviation of about 50 over the detail 0.002 is 25000, and the error is its
  // square; the factor 0.9 leaves room for the random heights around it.
  EXPECT_GT(t->node_error[terrain_node_index(L, 77 / 2, 40 / 2)], 50.0f / 0.002f * 50.0f / 0.002f * 0.9f);
}

TEST_F(Mesh, NodeErrorsBoundTheirChildrenAndFinerNeighbours) {
  srand(11);
  terrain *t = mesh_terrain(7, 2, 0.01f, [](float x, float z) {
    return 30 * std::sin(x / 40) * std::cos(z / 25) + (float)(rand() % 100) * 0.01f;
  });
  terrain_update_errors(t, 2147483647);
  int L = t->levels;
  float W = t->world_size;
  // Stops one level above the finest, since level-L nodes have no children to compare with.
  for (int d = 0; d < L; d++)
    for (int b = 0; b < 1 << d; b++)
      for (int a = 0; a < 1 << d; a++) {
        float e = t->node_error[terrain_node_index(d, a, b)];
        // Bit 0 of j picks the child's half in x and bit 1 its half in z: j = 3 is child (2a + 1,
        // 2b + 1).
        for (int j = 0; j < 4; j++)
          ASSERT_GE(e, t->node_error[terrain_node_index(d + 1, 2 * a + (j & 1), 2 * b + (j >> 1))]);
        // The eight nodes of the children's level that share an edge with the block of four
        // children, as offsets from child (2a, 2b). Nodes touching only at a corner are left out.
        static const int around[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};
        for (const auto &o : around) {
          int na = 2 * a + o[0], nb = 2 * b + o[1];
          if (na < 0 || nb < 0 || na >= 2 << d || nb >= 2 << d)
            continue;
          // Errors are squared radii, so the root is taken before a distance is added. In child
          // widths the node's centre is (1, 1) and that of neighbour (2, 0) is (2.5, 0.5), which
          // is sqrt(1.5² + 0.5²) = sqrt(2.5) apart. A radius of at least this sum encloses the
          // neighbour's circle, so a point inside that circle is inside the node's as well.
          double reach = std::sqrt((double)t->node_error[terrain_node_index(d + 1, na, nb)]) +
                         std::sqrt(2.5) * W / (2 << d);
          ASSERT_GE((double)e, reach * reach * (1 - 1e-6)) << d << " " << a << " " << b;
        }
      }
  // A flat level-L node's error is its half diagonal squared; a raised
  // edge midpoint adds its deviation over the detail.
  terrain_free(t);
  terrain *flat = mesh_terrain(6, 2, 0.5f, [](float, float) { return 3.0f; });
  flat->heights[0 * flat->samples + 1] = 4; // midpoint of node (6, 0, 0)'s lower edge
  terrain_update_errors(flat, 2147483647);
  // Level 6 has 64 nodes a side, and half the diagonal of a square is its side times sqrt(0.5).
  float half = (float)(flat->world_size * 0.7071067811865476) / 64;
  EXPECT_FLOAT_EQ(flat->node_error[terrain_node_index(6, 5, 5)], half * half);
  // The midpoint stands 4 - 3 = 1 above the line between its neighbours; over the detail 0.5 that
  // is 2, added to the radius before squaring.
  EXPECT_FLOAT_EQ(flat->node_error[terrain_node_index(6, 0, 0)], (2 + half) * (2 + half));
}

TEST_F(Mesh, ADetailOfZeroOrNoNumberStillGivesFiniteErrors) {
  for (float detail : {0.0f, -1.0f, NAN, INFINITY}) {
    // A step of 5 at x = 100 gives some nodes a deviation, so the division by the detail matters;
    // the rest stay flat.
    terrain *t = mesh_terrain(6, 2, detail, [](float x, float) { return x > 100 ? 5.0f : 0.0f; });
    terrain_update_errors(t, 2147483647);
    for (float e : errors_of(t))
      ASSERT_TRUE(std::isfinite(e) && e > 0) << detail;
    // Flat ground away from the step still splits round the camera.
    std::vector<captured_fan> fans = draw_fans(t, 20, 5, 20);
    EXPECT_GT(triangle_count(fans), 64u) << detail;
    terrain_free(t);
  }
}

// Camera cell 500 lies in square 250 of ring 0, where squares are 2 cells wide, and the window
// starts two squares before it at 248. In ring 3 squares are 16 cells wide, giving 31 and 29.
// Level 9 has 512 squares in ring 0, so a window of four cannot start past 508.
TEST(RingWindows, FirstSquaresFollowTheCameraAndStopAtTheGridsEdge) {
  struct c {
    int levels, k, cell, first;
  } cases[] = {
      {9, 0, 0, 0},      {9, 0, 500, 248}, {9, 3, 500, 29},   {9, 0, 1024, 508},
      {9, 5, 1024, 12},  {9, 2, -5000, 0}, {9, 0, 524288, 508},
      {6, 5, 0, 0},      {6, 5, 100, -2}, // partly outside the grid, whatever the camera
      {6, 4, 100, 0},    {6, 0, 64, 30},
  };
  for (const c &k : cases)
    EXPECT_EQ(terrain_ring_first(k.levels, k.k, k.cell), k.first) << k.levels << " " << k.k << " " << k.cell;
  // Positions are divided by the spacing 2 and rounded down, not towards zero: -3.5 gives -1.75
  // and so cell -2. Huge values stop at the bounds before they become an int, and NaN lands on the
  // lower one.
  struct p {
    float position;
    int cell;
  } cells[] = {{-3.5f, -2}, {3.9f, 1}, {1e30f, 524288}, {-1e30f, -524288}, {NAN, -524288}, {INFINITY, 524288}};
  for (const p &k : cells)
    EXPECT_EQ(terrain_camera_cell(k.position, 2), k.cell) << k.position;
}

// Triangles keyed by their edges in sample units.
using edge = std::pair<std::pair<int, int>, std::pair<int, int>>;

// Checks a mesh without knowing how it was split. If a large triangle meets two small ones along
// one side, the long edge and both short ones are each counted once, so all three come out bad.
void expect_closed_mesh(const terrain *t, const std::vector<captured_fan> &fans, const char *where) {
  std::map<edge, int> edges;
  double area = 0;
  int last = t->samples - 1;
  // Rounds to whole sample indices, so that corners reached from different fans compare equal.
  auto key = [&](const std::array<float, 3> &v) {
    return std::pair<int, int>{(int)std::lround(v[0] / t->spacing), (int)std::lround(v[2] / t->spacing)};
  };
  for (const captured_fan &f : fans) {
    ASSERT_GE(f.vertices.size(), 3u);
    // A level-L node covers two by two cells: its centre, eight samples round it and the first of
    // those again to close the fan make ten vertices.
    ASSERT_LE(f.vertices.size(), 10u);
    for (size_t i = 1; i + 1 < f.vertices.size(); i++) {
      const auto &a = f.vertices[0], &b = f.vertices[i], &c = f.vertices[i + 1];
      // The absolute value makes overlapping triangles add up whatever their winding, instead of
      // cancelling out.
      area += std::fabs((b[0] - a[0]) * (c[2] - a[2]) - (c[0] - a[0]) * (b[2] - a[2])) / 2;
      auto p = key(a), q = key(b), r = key(c);
      // The smaller end goes first, because two neighbouring triangles may walk their common edge
      // in opposite directions.
      for (auto e : {edge{std::min(p, q), std::max(p, q)}, edge{std::min(q, r), std::max(q, r)},
                     edge{std::min(r, p), std::max(r, p)}})
        edges[e]++;
    }
  }
  EXPECT_NEAR(area, (double)t->world_size * t->world_size, 1e-3 * t->world_size) << where;
  int bad = 0;
  for (const auto &[e, count] : edges) {
    // An edge lies on the border only when both ends share the same outer row or column; one end
    // touching it is not enough.
    bool border = (e.first.first == e.second.first && (e.first.first == 0 || e.first.first == last)) ||
                  (e.first.second == e.second.second && (e.first.second == 0 || e.first.second == last));
    bad += count != (border ? 1 : 2);
  }
  EXPECT_EQ(bad, 0) << where << ": edges not shared by exactly two triangles (a crack or an overlap)";
}

TEST_F(Mesh, FansMeetWithoutCracksFromAnyCamera) {
  srand(5);
  terrain *t = mesh_terrain(7, 2, 0.003f, [](float x, float z) {
    return 20 * std::sin(x / 30) * std::sin(z / 45) + (float)(rand() % 50) * 0.02f;
  });
  terrain_update_errors(t, 2147483647);
  float W = t->world_size;
  // Some eyes stand outside the terrain or have negative coordinates. The mesh must still cover
  // the whole square there, since no view direction is given to cull by.
  struct eye {
    float x, z;
    const char *where;
  } eyes[] = {{W / 2, W / 2, "centre"}, {1, 1, "corner"}, {W - 3, 7, "other corner"}, {W + 300, W / 3, "outside"},
              {-77, -500, "negative"}, {W / 2 + 0.5f, 2.25f, "edge"}};
  for (const eye &e : eyes) {
    std::vector<captured_fan> fans = draw_fans(t, e.x, 10, e.z);
    expect_closed_mesh(t, fans, e.where);
    EXPECT_LE(triangle_count(fans), 2u * (t->samples - 1) * (t->samples - 1));
  }
}

TEST_F(Mesh, AtATinyDetailTheMeshIsTheFullGridOfTheHeightQuery) {
  srand(9);
  // The tiny detail makes the deviations so large that every node splits down to single cells.
  terrain *t = mesh_terrain(6, 3, 1e-7f, random_height);
  terrain_update_errors(t, 2147483647);
  std::vector<captured_fan> fans = draw_fans(t, 40, 30, 90);
  int cells = t->samples - 1;
  ASSERT_EQ(triangle_count(fans), 2u * cells * cells);
  expect_closed_mesh(t, fans, "full grid");
  std::vector<std::array<std::array<float, 3>, 3>> tris;
  for (const captured_fan &f : fans)
    for (size_t i = 1; i + 1 < f.vertices.size(); i++)
      tris.push_back({f.vertices[0], f.vertices[i], f.vertices[i + 1]});
  // Equal heights at random points also prove that the fans cut each cell along the same diagonal
  // as the height query.
  for (int k = 0; k < 300; k++) {
    float x = (float)(rand() % 100000) / 100000 * t->world_size;
    float z = (float)(rand() % 100000) / 100000 * t->world_size;
    bool found = false;
    for (const auto &tr : tris) {
      // Barycentric weights in the ground plane.
      double x0 = tr[0][0], z0 = tr[0][2], x1 = tr[1][0], z1 = tr[1][2], x2 = tr[2][0], z2 = tr[2][2];
      double det = (x1 - x0) * (z2 - z0) - (x2 - x0) * (z1 - z0);
      double u = ((x - x0) * (z2 - z0) - (x2 - x0) * (z - z0)) / det;
      double v = ((x1 - x0) * (z - z0) - (x - x0) * (z1 - z0)) / det;
      // The tolerance lets a point on a common edge belong to either triangle; both give the same
      // height there.
      if (u < -1e-6 || v < -1e-6 || u + v > 1 + 1e-6)
        continue;
      double h = tr[0][1] + u * (tr[1][1] - tr[0][1]) + v * (tr[2][1] - tr[0][1]);
      EXPECT_NEAR(h, terrain_height_at(t, x, z), 1e-3) << x << ", " << z;
      found = true;
      break;
    }
    EXPECT_TRUE(found);
  }
}

TEST_F(Mesh, CullingDropsNodesBehindTheViewAndAZeroViewDropsNone) {
  srand(2);
  terrain *t = mesh_terrain(7, 2, 0.003f, random_height);
  terrain_update_errors(t, 2147483647);
  float mid = t->world_size / 2;
  size_t all = triangle_count(draw_fans(t, mid, 10, mid));
  std::vector<captured_fan> ahead = draw_fans(t, mid, 10, mid, 1, 0, 0);
  EXPECT_LT(triangle_count(ahead), all);
  for (const captured_fan &f : ahead) {
    float far_x = 0;
    for (const auto &v : f.vertices)
      far_x = std::max(far_x, v[0]);
    // A fan that straddles the plane through the eye must stay, so only its farthest vertex is
    // tested.
    EXPECT_GE(far_x, mid);
  }
  // Each axis has a bit, 1, 2 and 4 for x, y and z, set when the view component is not negative.
  // (1, 0, 0) sets all three, while (-1, -0.5, 0) keeps only z.
  EXPECT_EQ(t->view_octant, 1 + 2 + 4);
  draw_fans(t, mid, 10, mid, -1, -0.5f, 0);
  EXPECT_EQ(t->view_octant, 4);
}

TEST_F(Mesh, FansTakeRenderedRingTexturesDownToTheMinimumRingLevel) {
  // Level 8: ring 5 covers half the grid, block textures the rest.
  terrain *t = mesh_terrain(8, 2, 0.003f, [](float x, float z) { return std::sin(x / 9) * std::cos(z / 7) * 5; });
  terrain_update_errors(t, 2147483647);
  texture_id blocks[16];
  for (int i = 0; i < 16; i++)
    blocks[i] = 901 + i;
  t->block_textures = blocks;
  for (int l = 0; l < 6; l++)
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++)
        t->ring_textures[l][r][c] = 100 * (l + 1) + 4 * r + c;
  auto levels_used = [&](int reduction) {
    ground_texture_reduction = reduction;
    std::set<int> used;
    for (const captured_fan &f : draw_fans(t, 100, 10, 150)) {
      used.insert(f.level);
      if (f.level == 6)
        EXPECT_GE(f.texture, 901u);
      else
        EXPECT_EQ(f.texture / 100, (unsigned)f.level + 1);
    }
    return used;
  };
  EXPECT_EQ(levels_used(0), std::set<int>{6}) << "nothing rendered yet";
  for (auto &level : t->ring_rendered)
    for (auto &row : level)
      for (int &slot : row)
        slot = 1;
  EXPECT_EQ(levels_used(0), (std::set<int>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(levels_used(3), (std::set<int>{3, 4, 5, 6}));
  EXPECT_EQ(levels_used(6), std::set<int>{6});
  // The names live in this function's array, so the terrain must not keep the pointer after the
  // test.
  t->block_textures = nullptr;
}

TEST_F(Mesh, DrawsCountRingVerticesAndTheFrameCounterSkipsZero) {
  terrain *t = mesh_terrain(6, 2, 0.01f, [](float, float) { return 0.0f; });
  terrain_update_errors(t, 2147483647);
  // Two steps before the counter would overflow: the first draw reaches the largest int and the
  // second wraps to 1, passing over 0.
  t->frame_counter = 2147483646;
  std::vector<captured_fan> fans = draw_fans(t, 64, 3, 64);
  size_t ring = 0;
  // The first vertex of a fan is its centre, which the counter leaves out.
  for (const captured_fan &f : fans)
    ring += f.vertices.size() - 1;
  EXPECT_EQ((size_t)t->fan_vertices, ring);
  EXPECT_EQ(t->frame_counter, 2147483647);
  draw_fans(t, 64, 3, 64);
  EXPECT_EQ(t->frame_counter, 1);
  EXPECT_EQ(t->camera_cell[0], 32);
}

// Along the course of the outdoor track at Ground Geometric Detail 70.
TEST_F(Mesh, TheOutdoorTrackStaysWithinItsTriangleBudget) {
  setenv("QV_HOME", QV_DATA_DIR, 1);
  file_layer_reset();
  terrain_settings.terrain_detail = 0.125f / 70;
  terrain *t = terrain_instance();
  ASSERT_EQ(terrain_load(t, "@rabbithill", 1), 1);
  track_design d = track_design_outdoor();
  size_t most = 0, full = 2u * (t->samples - 1) * (t->samples - 1);
  // Looks along the driving direction and slightly down from 6 above the ground, and keeps the
  // largest count of the whole course.
  for (const centre_sample &c : track_centre_line(d, 150)) {
    float y = terrain_height_at(t, c.x, c.z) + 6;
    std::vector<captured_fan> fans = draw_fans(t, c.x, y, c.z, c.dx, -0.2f, c.dz);
    most = std::max(most, triangle_count(fans));
  }
  // The lower bound keeps an almost empty draw from passing as a cheap one.
  EXPECT_GT(most, 1000u);
  EXPECT_LT(most, 40000u);
  EXPECT_LT(most, full);
}

} // namespace
