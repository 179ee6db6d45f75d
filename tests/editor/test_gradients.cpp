// Gradients: their profiles, the panel's operations, the placement and edit
// drags, and the "edinfo" file, on the small generated track.
#include <cstdio>
#include <random>
#include <vector>

#include "editor/brushes.h"
#include "editor/gradients.h"
#include "editor_fixture.h"

namespace {

// Each test builds gradients in memory or reads them from an edinfo file, then drives the editor
// with cursor, key and mouse events. SetUp puts zoom and granularity at 0 because
// EditingTheProfileGraph changes both. A drag is cursor, press(1), cursor, editor_update,
// press(0), in that order: the update moves what the press has picked.
struct Gradients : Editor {
  void SetUp() override {
    Editor::SetUp();
    editor_widgets.zoom.value = 0;
    editor_widgets.granularity.value = 0;
  }
  // Points without a type of their own become Lines. The result points into editor.gradients, so
  // the tests finish with it, or fetch it again, before they append another.
  gradient *make(float x0, float z0, float x1, float z1, std::vector<gradient_point> points,
                 std::vector<int> types = {}) {
    gradient *g = gradient_append(x0, z0, x1, z1);
    for (size_t i = 0; i < points.size(); i++)
      gradient_add_point(g, points[i].distance, points[i].height, i < types.size() ? types[i] : GRADIENT_LINE);
    return g;
  }
  // Returns a copy: later edits do not show in it, and a test that alters a point has to write to
  // g->points.data instead.
  std::vector<gradient_point> points(const gradient *g) {
    const gradient_point *p = (const gradient_point *)g->points.data;
    return std::vector<gradient_point>(p, p + g->points.count);
  }
  // Types sit in a byte array beside the points, under the same index; a point's type belongs to
  // the segment that begins there.
  int type(const gradient *g, int i) { return *dyn_array_item<uint8_t>(&g->types, i); }
  void put_edinfo(const char *folder, const std::string &text) {
    Files::put(std::string("home/Quorvel/") + folder + "/edinfo", text);
    file_index_build();
  }
  void press(int pressed) { editor_handle_event(CURSOR_LEFT, pressed); }
};

TEST_F(Gradients, TheProfileTable) {
  load("testoval");
  // Line 0..10 up to 4, Curve 10..20 down to 0, Line 20..30 level.
  gradient *g = make(0, 0, 30, 0, {{0, 0}, {10, 4}, {20, 0}, {30, 0}},
                     {GRADIENT_LINE, GRADIENT_CURVE, GRADIENT_LINE, GRADIENT_LINE});
  struct profile_case {
    // Outside 0..30 the end heights hold, hence 0 at -5 and at 99. At 5 the Line is halfway up to
    // 4 and gives 2.
    float u, want;
  } cases[] = {{-5, 0}, {0, 0}, {5, 2}, {10, 4}, {20, 0}, {25, 0}, {30, 0}, {99, 0}};
  for (const profile_case &c : cases)
    EXPECT_NEAR(gradient_profile_value(g, c.u), c.want, 1e-5) << c.u;
  // The curve leaves with the Line's slope and meets the level Line flat.
  EXPECT_FLOAT_EQ(gradient_point_slope(g, 1), 0.4f);
  // A curve's end takes the slope of the Line next to it: 4 / 10 = 0.4 at point 1, 0 / 10 = 0 at
  // point 2.
  EXPECT_FLOAT_EQ(gradient_point_slope(g, 2), 0);
  // Both differences are taken inside the curve. Near height 4 a float steps by about 5e-7, which
  // becomes 5e-4 once divided by e, hence the wide tolerance.
  float e = 1e-3f;
  EXPECT_NEAR((gradient_profile_value(g, 10 + e) - gradient_profile_value(g, 10)) / e, 0.4f, 1e-2);
  EXPECT_NEAR((gradient_profile_value(g, 20) - gradient_profile_value(g, 20 - e)) / e, 0, 1e-2);
  EXPECT_FLOAT_EQ(gradient_hermite(g, 1, 0), 4);
  EXPECT_FLOAT_EQ(gradient_hermite(g, 1, 1), 0);
  EXPECT_FLOAT_EQ(gradient_hermite(g, 3, 0.5f), 0) << "past the last segment: the last height";

  // Linear across the line, radial round the start and straight behind it.
  EXPECT_NEAR(gradient_linear_value(g, 5, 17), 2, 1e-5);
  EXPECT_NEAR(gradient_radial_value(g, 3, 4), 2, 1e-5);
  // Behind the start the distance across the line counts: 5 gives 2, whereas the true distance of
  // about 8.6 would give 3.4.
  EXPECT_NEAR(gradient_radial_value(g, -7, 5), 2, 1e-5);
  EXPECT_EQ(gradient_linear_value(nullptr, 1, 1), 0);
  gradient *empty = make(0, 0, 10, 0, {});
  EXPECT_EQ(gradient_linear_value(empty, 5, 0), 0);
  EXPECT_EQ(gradient_radial_value(empty, 5, 0), 0);
}

TEST_F(Gradients, DegenerateGradientsGiveNumbers) {
  load("testoval");
  // No length: both values are the profile at 0.
  gradient *g = make(50, 50, 50, 50, {{0, 3}, {10, 5}});
  // With equal ends there is no direction to project onto, so (80, 20), though 30 away on both
  // axes, still reads the height at 0.
  EXPECT_FLOAT_EQ(gradient_linear_value(g, 80, 20), 3);
  EXPECT_FLOAT_EQ(gradient_radial_value(g, 80, 20), 3);
  // One point: slope 0 and a level profile; two at one distance: no NaN.
  gradient *one = make(0, 0, 10, 0, {{0, 2}}, {GRADIENT_CURVE});
  EXPECT_EQ(gradient_point_slope(one, 0), 0);
  EXPECT_FLOAT_EQ(gradient_profile_value(one, 5), 2);
  // The first segment rises 4 over a distance of 0, so a plain division would give infinity and
  // spoil the slopes of the curve.
  gradient *twin = make(0, 0, 10, 0, {{0, 0}, {0, 4}, {10, 4}}, {GRADIENT_CURVE, GRADIENT_CURVE, GRADIENT_LINE});
  for (float u : {-1.0f, 0.0f, 5.0f, 10.0f}) {
    EXPECT_TRUE(std::isfinite(gradient_profile_value(twin, u))) << u;
    EXPECT_TRUE(std::isfinite(gradient_point_slope(twin, 1)));
  }

  // Painted into the terrain, the zero-length gradient gives finite heights,
  // and Copy leaves its copy where it is.
  editor.selected_gradient = 0;
  editor_widgets.focus.value = 1;
  editor_widgets.strength.value = 0;
  cursor(50, 50);
  for (int mode : {EDIT_GRADIENT_LINEAR_PAINT, EDIT_GRADIENT_RADIAL_ADD}) {
    editor.mode = mode;
    editor.ticks = 0;
    editor_brush_step();
  }
  terrain *t = editor.t;
  for (int k = 0; k < t->samples * t->samples; k++)
    ASSERT_TRUE(std::isfinite(t->heights[k])) << k;
  gradient_copy();
  // The copy is now the selected one. Without a direction there is no side to shift it to, so its
  // ends stay at 50.
  gradient *copy = gradient_selected();
  EXPECT_EQ(copy->x0, 50);
  EXPECT_EQ(copy->z1, 50);
}

TEST_F(Gradients, NewCopyAndSetFromTerrain) {
  load("testoval");
  terrain *t = editor.t;
  editor.selected_gradient = -1;
  gradient_copy();
  EXPECT_EQ(status(), "No gradient selected");

  cursor(100, 120);
  gradient_new();
  gradient *g = gradient_selected();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->x0, 100);
  EXPECT_EQ(g->x1, 150);
  ASSERT_EQ(points(g).size(), 2u);
  EXPECT_EQ(points(g)[1].distance, 50);
  points(g);
  gradient_copy();
  gradient *c = gradient_selected();
  EXPECT_EQ(editor.selected_gradient, 1);
  EXPECT_FLOAT_EQ(c->z0, 110) << "10 ft to the side";
  EXPECT_FLOAT_EQ(c->x1, 150);

  // Flat ground and a uniform slope: two points joined by a Line; a bump
  // keeps curve points.
  struct ground_case {
    const char *name;
    // Height of the ground at (x, z). The bump is 6 high midway along the gradient and about 0.26
    // at both ends, so two points could not describe it.
    float (*h)(float x, float z);
    bool curved;
  } grounds[] = {
      {"flat", [](float, float) { return 3.0f; }, false},
      {"slope", [](float x, float) { return 0.25f * x; }, false},
      {"bump", [](float x, float) { return 6 * expf(-(x - 125) * (x - 125) / 200); }, true},
  };
  for (const ground_case &k : grounds) {
    for (int j = 0; j < t->samples; j++)
      for (int i = 0; i < t->samples; i++)
        t->heights[j * t->samples + i] = k.h(i * t->spacing, j * t->spacing);
    editor_snapshot();
    editor.selected_gradient = 0;
    // The fit replaces the points, so an index chosen earlier would name another point or none; it
    // has to be cleared.
    editor.selected_point = 2;
    gradient_set_from_terrain();
    // Fetched again because gradient_copy has appended to the list since g was taken.
    g = gradient_selected();
    std::vector<gradient_point> p = points(g);
    EXPECT_EQ(editor.selected_point, -1);
    if (!k.curved) {
      ASSERT_EQ(p.size(), 2u) << k.name;
      EXPECT_EQ(type(g, 0), GRADIENT_LINE) << k.name;
      // The rise is compared, not the heights themselves: 0.25 * 50 = 12.5 on the slope and 0 on
      // the flat.
      EXPECT_NEAR(p[1].height - p[0].height, k.h(150, 120) - k.h(100, 120), 1e-4) << k.name;
    } else {
      EXPECT_GT(p.size(), 3u);
      int curves = 0;
      for (size_t i = 0; i + 1 < p.size(); i++)
        curves += type(g, (int)i) == GRADIENT_CURVE;
      EXPECT_GT(curves, 0);
      for (float u = 0; u <= 50; u += 1.5f)
        EXPECT_NEAR(gradient_profile_value(g, u), k.h(100 + u, 120), 0.15) << u;
    }
  }
}

TEST_F(Gradients, PlacementMovesEndsAndKeepsShapedLengths) {
  load("testoval");
  editor.mode = EDIT_GRADIENT_PLACEMENT;
  cursor(100, 100);
  gradient_new();
  gradient *g = gradient_selected();

  // A flat gradient's end follows the mouse; the release fits the profile.
  cursor(150, 100);
  press(1);
  // pick_state tells what is being dragged: 1 for the start, 2 for the end.
  EXPECT_EQ(editor.pick_state, 2);
  cursor(130, 140);
  editor_update();
  press(0);
  EXPECT_FLOAT_EQ(g->x1, 130);
  EXPECT_FLOAT_EQ(g->z1, 140);
  ASSERT_EQ(points(g).size(), 2u);
  EXPECT_FLOAT_EQ(points(g)[1].distance, 50);
  EXPECT_EQ(points(g)[1].height, 0);

  // Shaped: the end turns toward the mouse at the profile's length; the
  // mouse on the start keeps the direction; the start moves it all.
  ((gradient_point *)g->points.data)[1].height = 2;
  cursor(130, 140);
  press(1);
  // The mouse is 100 from the start, but the shaped profile is 50 long, so the end stops halfway,
  // at (100, 150).
  cursor(100, 200);
  editor_update();
  EXPECT_FLOAT_EQ(g->x1, 100);
  EXPECT_FLOAT_EQ(g->z1, 150);
  cursor(100, 100);
  editor_update();
  EXPECT_FLOAT_EQ(g->z1, 150);
  press(0);
  EXPECT_FLOAT_EQ(points(g)[1].height, 2) << "a shaped profile is kept";
  cursor(100, 100);
  press(1);
  EXPECT_EQ(editor.pick_state, 1);
  // The start moves by (-10, -20) and takes the end along, from (100, 150) to (90, 130).
  cursor(90, 80);
  editor_update();
  press(0);
  EXPECT_FLOAT_EQ(g->x0, 90);
  EXPECT_FLOAT_EQ(g->z1, 130);

  // A press elsewhere selects the gradient whose end is under the mouse.
  cursor(10, 10);
  gradient_new();
  EXPECT_EQ(editor.selected_gradient, 1);
  cursor(90, 130);
  press(1);
  press(0);
  EXPECT_EQ(editor.selected_gradient, 0);
}

TEST_F(Gradients, EditingTheProfileGraph) {
  load("testoval");
  editor.mode = EDIT_GRADIENT_EDIT;
  editor_widgets.zoom.value = 4; // a pick radius of 1 ft
  // The graph lies on the map with the gradient as its base line: here distance is added to x and
  // height is subtracted from z.
  gradient *g = make(100, 100, 140, 100, {{0, 0}, {20, 5}, {40, 0}},
                     {GRADIENT_LINE, GRADIENT_CURVE, GRADIENT_LINE});
  // Point 1 is drawn at (120, 95).
  cursor(120, 95.5f);
  press(1);
  EXPECT_EQ(editor.selected_point, 1);
  EXPECT_EQ(editor_widgets.segment_type.current, GRADIENT_CURVE);
  editor_widgets.granularity.value = 0.25;
  // Distance 10.1 and height 100 - 92.1 = 7.9 snap to steps of 0.25, giving 10 and 8.
  cursor(110.1f, 92.1f);
  editor_update();
  EXPECT_FLOAT_EQ(points(g)[1].distance, 10);
  EXPECT_FLOAT_EQ(points(g)[1].height, 8);
  // Past its neighbour the point is gone.
  cursor(141, 95);
  // Distance 41 lies beyond the end point at 40. The selection goes with the removed point,
  // because index 1 now belongs to the end point.
  editor_update();
  press(0);
  ASSERT_EQ(points(g).size(), 2u);
  EXPECT_EQ(editor.selected_point, -1);
  EXPECT_EQ(editor.pick_state, 0);

  // A press between two points adds one there with the type before it; the
  // end points take heights only.
  cursor(125, 97);
  press(1);
  ASSERT_EQ(points(g).size(), 3u);
  EXPECT_EQ(editor.selected_point, 1);
  EXPECT_FLOAT_EQ(points(g)[1].distance, 25);
  EXPECT_FLOAT_EQ(points(g)[1].height, 3);
  editor_widgets.segment_type.current = GRADIENT_CURVE;
  gradient_segment_type_changed();
  EXPECT_EQ(type(g, 1), GRADIENT_CURVE);
  press(0);
  cursor(140, 100);
  press(1);
  EXPECT_EQ(editor.selected_point, 2);
  // Distance 60 is ignored, so this drag cannot change the profile's length; the height becomes
  // 100 - 90 = 10.
  cursor(160, 90);
  editor_update();
  press(0);
  EXPECT_FLOAT_EQ(points(g)[2].distance, 40);
  EXPECT_FLOAT_EQ(points(g)[2].height, 10);

  key('f');
  ASSERT_EQ(points(g).size(), 2u);
  EXPECT_FLOAT_EQ(points(g)[1].distance, 40);
}

TEST_F(Gradients, EdinfoReadsWhatItCanAndRoundTrips) {
  put_edinfo("testoval", "add_point 0 5 5\n"                     // no gradient yet
                         "  add_gradient 10 20 50 20\n"
                         "add_point 2 0 1\n"                     // type 2 is a Line
                         "add_point 1 30 4\n"
                         "add_point 0 10 nan\n"                  // not a number
                         "add_point 0 inf 3\n"
                         "add_point 0 10 2\n"
                         "add_point 1 10 9\n"                    // the distance of the one before
                         "add_pointless 0 20 0\n"
                         "add_point x 20 0\n"
                         "garbage\n"
                         "add_gradient 1 2 3\n"                   // too few numbers
                         "add_gradient 0 0 nan 0\n"
                         "add_point 0 " + std::string(1200, '7') + "\n"
                         "add_gradient 0 0 40 0\n"
                         "add_point 0 0 0\n");
  load("testoval");
  // The indented line and the last one count. The two with a missing or bad number create nothing,
  // and reading goes on after them.
  ASSERT_EQ(editor.gradients.count, 2);
  const gradient *g = dyn_array_item<gradient>(&editor.gradients, 0);
  EXPECT_EQ(g->x0, 10);
  EXPECT_EQ(g->x1, 50);
  std::vector<gradient_point> p = points(g);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].distance, 0);
  EXPECT_EQ(type(g, 0), GRADIENT_LINE);
  EXPECT_EQ(p[1].distance, 10);
  EXPECT_EQ(p[1].height, 2) << "sorted, the first of equal distances kept";
  EXPECT_EQ(p[2].distance, 30);
  // The points stood in the file as 0, 30, 10, so a type has to move with its point when they are
  // sorted.
  EXPECT_EQ(type(g, 2), GRADIENT_CURVE);
  EXPECT_EQ(points(dyn_array_item<gradient>(&editor.gradients, 1)).size(), 1u);

  // Random gradients written and read again, within the file's six decimals.
  gradients_free();
  // The fixed seed makes runs repeatable. Compilers may evaluate the arguments below in different
  // orders, which does not matter, as the result is compared with what was built.
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> v(-2, 2);
  for (int k = 0; k < 5; k++) {
    gradient *r = make(v(gen), v(gen), v(gen), v(gen), {});
    float d = 0;
    // Points stay at least 0.25 apart, because loading drops a point at the distance of the one
    // before it.
    for (int i = 0; i < 6; i++, d += 0.25f + fabsf(v(gen)))
      gradient_add_point(r, d, v(gen), (int)(gen() % 2));
  }
  std::vector<gradient> saved;
  std::vector<std::vector<gradient_point>> saved_points;
  std::vector<std::vector<int>> saved_types;
  for (int k = 0; k < 5; k++) {
    const gradient *r = dyn_array_item<gradient>(&editor.gradients, k);
    saved.push_back(*r);
    saved_points.push_back(points(r));
    std::vector<int> types;
    for (int i = 0; i < r->types.count; i++)
      types.push_back(type(r, i));
    saved_types.push_back(types);
  }
  EXPECT_EQ(key('s'), 1);
  EXPECT_EQ(status(), "Saved!");
  EXPECT_FALSE(file_exists(home + "testoval/edinfo.new"));
  file_index_build();
  load("testoval");
  ASSERT_EQ(editor.gradients.count, 5);
  for (int k = 0; k < 5; k++) {
    const gradient *r = dyn_array_item<gradient>(&editor.gradients, k);
    // Six decimals round by at most half of 0.000001, which is 5e-7.
    EXPECT_NEAR(r->x0, saved[k].x0, 5e-7);
    EXPECT_NEAR(r->z0, saved[k].z0, 5e-7);
    EXPECT_NEAR(r->x1, saved[k].x1, 5e-7);
    EXPECT_NEAR(r->z1, saved[k].z1, 5e-7);
    std::vector<gradient_point> p = points(r);
    ASSERT_EQ(p.size(), saved_points[k].size());
    for (size_t i = 0; i < p.size(); i++) {
      EXPECT_NEAR(p[i].distance, saved_points[k][i].distance, 5e-7);
      EXPECT_NEAR(p[i].height, saved_points[k][i].height, 5e-7);
      EXPECT_EQ(type(r, (int)i), saved_types[k][i]);
    }
  }
}

TEST_F(Gradients, EdinfoStopsAtItsLimits) {
  std::string text;
  // One pair more than the 4096 that are kept. The last point must be skipped too, not added to
  // the last gradient that fitted.
  for (int k = 0; k < 4097; k++)
    text += "add_gradient 0 0 10 0\nadd_point 0 0 0\n";
  put_edinfo("testoval", text);
  load("testoval");
  EXPECT_EQ(editor.gradients.count, 4096);
  EXPECT_TRUE(printed("'edinfo': 2 lines past the limits skipped")) << "the gradient and its point";
}

} // namespace
