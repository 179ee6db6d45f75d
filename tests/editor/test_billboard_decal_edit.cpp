// The Billboards and Decals modes on the generated Rabbit Hill, driven by the
// editor's own events: presses, held-button ticks, keys and panel widgets.
#include <cmath>
#include <vector>

#include "core/maths.h"
#include "editor/object_edit.h"
#include "editor_fixture.h"
#include "track/billboards.h"
#include "track/decals.h"

namespace {

struct Objects : Editor {
  void SetUp() override {
    Editor::SetUp();
    editor_widgets.zoom.value = 6; // pick radius 0.5 ft, decal handles 4 ft ahead
    editor_widgets.billboard_spacing.value = 1;
    editor_widgets.decal_spacing.value = 0.75;
    editor_widgets.orientation.current = 0; // Copy
    editor_widgets.hide_different.current = 0;
    load("rabbithill");
  }
  void press() { editor_handle_event(CURSOR_LEFT, 1); }
  void release() { editor_handle_event(CURSOR_LEFT, 0); }
  // A held left button dragged to (x, z): one tick of the mode's drag.
  void drag_to(float x, float z) {
    cursor(x, z);
    editor_update();
  }
  void click(float x, float z) {
    cursor(x, z);
    press();
    release();
  }
  int billboards() { return track_objects.billboards.count; }
  billboard &bb(int i) { return *dyn_array_item<billboard>(&track_objects.billboards, i); }
  int file_billboard(int k) { return track_objects.first_file_billboard + k; }

  int decals() { return editor.t->decals.count; }
  decal &dc(int i) { return *decal_at(editor.t, i); }
  // Leaves only copies of the track's decals k at the given centres and
  // angles (one image per k), with the grid rebuilt.
  struct spot { int image; float x, z, angle; };
  void only_decals(std::vector<spot> spots) {
    terrain *t = editor.t;
    std::vector<decal> images;
    for (int k = 0; k < t->decals.count; k++)
      images.push_back(dc(k));
    std::vector<decal> made;
    for (spot s : spots) {
      decal d = images[image_index(images, s.image)];
      d.x = s.x, d.z = s.z, d.angle = s.angle;
      d.sin_angle = sinf(s.angle), d.cos_angle = cosf(s.angle);
      d.name = xstrdup(d.name);
      made.push_back(d);
    }
    for (decal &d : images)
      free(d.name);
    t->decals.count = 0;
    for (decal &d : made)
      dyn_array_append(&t->decals, &d);
    decal_grid_rebuild(t);
  }
  // The first decal of the k-th distinct image of the track.
  static int image_index(const std::vector<decal> &all, int k) {
    std::vector<int> firsts;
    for (int i = 0; i < (int)all.size(); i++) {
      bool seen = false;
      for (int f : firsts)
        seen |= editor_decal_same_image(&all[f], &all[i]);
      if (!seen)
        firsts.push_back(i);
    }
    return firsts.at(k);
  }
  // The grid finds exactly the decals 0..n-1, each where it is.
  void expect_grid_matches() {
    terrain *t = editor.t;
    for (int i = 0; i < decals(); i++) {
      const dyn_array *near = decal_grid_query(t, dc(i).x, dc(i).z, dc(i).x, dc(i).z);
      bool found = false;
      for (int k = 0; k < near->count; k++)
        found |= *dyn_array_item<int>(near, k) == i;
      EXPECT_TRUE(found) << "decal " << i << " in its grid cell";
    }
    const dyn_array *all = decal_grid_query(t, 0, 0, t->world_size, t->world_size);
    EXPECT_EQ(all->count, decals());
  }
};

const float X0 = 900, Z0 = 900; // open ground away from Rabbit Hill's objects

TEST_F(Objects, BillboardPressesCycleThroughOverlappingOnesThenPlaceCopies) {
  editor.mode = EDIT_BILLBOARDS;
  int a = file_billboard(0);
  billboard first = bb(a);
  int b = billboard_add(first.x, 4.5f, first.z, 3, 1, "@rabbithill/banner.png");
  editor.selected_billboard = -1;
  click(first.x, first.z);
  EXPECT_EQ(editor.selected_billboard, a);
  EXPECT_EQ(editor_widgets.billboard_height.value, first.y_offset);
  click(first.x, first.z);
  EXPECT_EQ(editor.selected_billboard, b) << "the search starts after the selection";
  EXPECT_EQ(editor_widgets.billboard_height.value, 4.5);
  click(first.x, first.z);
  EXPECT_EQ(editor.selected_billboard, a) << "and wraps around";
  EXPECT_EQ(editor.last_billboard, -1);

  // On open ground the selection is copied, with its colour.
  int orange = file_billboard(1);
  click(bb(orange).x, bb(orange).z);
  ASSERT_EQ(editor.selected_billboard, orange);
  int n = billboards();
  click(X0, Z0);
  ASSERT_EQ(billboards(), n + 1);
  billboard &copy = bb(n);
  EXPECT_EQ(editor.last_billboard, n);
  EXPECT_EQ(editor.selected_billboard, orange) << "the selection stays the original";
  EXPECT_EQ(copy.x, X0);
  EXPECT_EQ(copy.z, Z0);
  EXPECT_EQ(copy.texture, bb(orange).texture);
  EXPECT_EQ(copy.size, bb(orange).size);
  EXPECT_EQ(copy.aspect, bb(orange).aspect);
  EXPECT_EQ(copy.y_offset, bb(orange).y_offset);
  EXPECT_FLOAT_EQ(copy.y, terrain_height_at(editor.t, X0, Z0) + copy.y_offset);
  EXPECT_EQ((int)copy.r << 16 | copy.g << 8 | copy.b, 0xff8000);
  EXPECT_EQ(track_objects.billboard_order.count, 2 * billboards());

  // Beyond where the track load keeps billboards, nothing is placed.
  int count = billboards();
  click(-2 * editor.t->world_size, Z0);
  EXPECT_EQ(billboards(), count);
}

TEST_F(Objects, ABillboardStrokeLeavesCopiesSpacingWidthsApart) {
  editor.mode = EDIT_BILLBOARDS;
  int from = file_billboard(0);
  float width = bb(from).size * bb(from).aspect; // 12 ft
  editor.selected_billboard = from;
  editor_widgets.billboard_spacing.value = 1.5;
  cursor(X0, Z0);
  press();
  int n = billboards();
  drag_to(X0 + 1.5f * width - 0.5f, Z0);
  EXPECT_EQ(billboards(), n) << "closer than a step to the last one";
  drag_to(X0 + 1.5f * width + 0.5f, Z0);
  ASSERT_EQ(billboards(), n + 1);
  EXPECT_EQ(editor.last_billboard, n);
  drag_to(X0 + 1.5f * width + 5, Z0);
  EXPECT_EQ(billboards(), n + 1);
  // Far from the last copy but close to the first: no copy on top of it.
  drag_to(X0 - 10, Z0);
  EXPECT_EQ(billboards(), n + 1);
  release();
  drag_to(X0 + 100, Z0);
  EXPECT_EQ(billboards(), n + 1) << "no trail once released";

  // Without width every tick would place one: the press places the only one.
  float z = Z0 + 300;
  for (auto zero : {&billboard::size, &billboard::aspect}) {
    billboard &b = bb(from);
    float kept = b.*zero;
    b.*zero = 0;
    n = billboards();
    z += 100;
    cursor(X0, z);
    press();
    for (int k = 1; k <= 20; k++)
      drag_to(X0 + k, z);
    release();
    EXPECT_EQ(billboards(), n + 1);
    bb(from).*zero = kept;
  }
}

TEST_F(Objects, PoolAndFlaggerBillboardsAreCopiedButNeverDeleted) {
  editor.mode = EDIT_BILLBOARDS;
  int pool = loaded_track.particle_billboards[7];
  bb(pool).x = X0 + 50, bb(pool).z = Z0; // the pool lies at the origin until roost flies
  int flagger = loaded_track.finish_flagger.billboard;
  ASSERT_GE(flagger, TRACK_PARTICLE_BILLBOARDS);
  ASSERT_LT(flagger, track_objects.first_file_billboard);
  for (int kept : {pool, flagger}) {
    editor.selected_billboard = kept - 1;
    click(bb(kept).x, bb(kept).z);
    ASSERT_EQ(editor.selected_billboard, kept);
    int n = billboards();
    click(X0, Z0 + 100 + (kept == flagger) * 100);
    EXPECT_EQ(billboards(), n + 1) << kept << " is copied";
    EXPECT_EQ(bb(n).texture, bb(kept).texture);
    cursor(bb(kept).x, bb(kept).z);
    for (int code : {(int)'x', 127})
      EXPECT_EQ(key(code), 1);
    EXPECT_EQ(billboards(), n + 1) << kept << " stays";
  }

  // The file's billboards go, and the indices held keep naming the same ones.
  int a = file_billboard(0), c = file_billboard(2);
  billboard last = bb(c);
  editor.selected_billboard = c;
  editor.last_billboard = c;
  int n = billboards();
  cursor(bb(a).x, bb(a).z);
  key('x');
  EXPECT_EQ(billboards(), n - 1);
  EXPECT_EQ(track_objects.billboard_order.count, 2 * billboards());
  EXPECT_EQ(editor.selected_billboard, c - 1);
  EXPECT_EQ(editor.last_billboard, c - 1);
  EXPECT_EQ(bb(c - 1).x, last.x);
  cursor(last.x, last.z);
  key(127);
  EXPECT_EQ(billboards(), n - 2);
  EXPECT_EQ(editor.selected_billboard, -1) << "the selected one is gone";
  EXPECT_EQ(editor.last_billboard, -1);
  click(X0, Z0);
  EXPECT_EQ(billboards(), n - 2) << "nothing selected: nothing to copy";
}

TEST_F(Objects, TheHeightSliderLiftsTheSelectedBillboard) {
  editor.mode = EDIT_BILLBOARDS;
  int b = file_billboard(2);
  editor.selected_billboard = b;
  editor_widgets.billboard_height.value = 3;
  hover(EW_BILLBOARD_HEIGHT);
  EXPECT_EQ(editor_handle_event(RIGHT_ARROW, 1), 1);
  EXPECT_EQ(editor_widgets.billboard_height.value, 3.25);
  EXPECT_EQ(bb(b).y_offset, 3.25f);
  EXPECT_FLOAT_EQ(bb(b).y, terrain_height_at(editor.t, bb(b).x, bb(b).z) + 3.25f);
  // Dragging the bar follows the mouse.
  press();
  slider_option &height = editor_widgets.billboard_height;
  EXPECT_EQ(bb(b).y_offset, -50) << "the click is at the start of the bar";
  widget_mouse_x = (height.bar_start + 3 * height.bar_end) / 4;
  editor_update();
  release();
  EXPECT_NEAR(height.value, 25, 0.5);
  EXPECT_EQ(bb(b).y_offset, (float)height.value);
}

TEST_F(Objects, TheTerrainLockLeavesBillboardsAndDecalsEditable) {
  editor.t->deform_lock = 1;
  editor.mode = EDIT_BILLBOARDS;
  editor.selected_billboard = file_billboard(0);
  int n = billboards();
  click(X0, Z0);
  EXPECT_EQ(billboards(), n + 1);
  editor.mode = EDIT_DECALS;
  int m = decals();
  click(X0, Z0);
  EXPECT_EQ(decals(), m + 1);
  key('x');
  EXPECT_EQ(decals(), m);
}

TEST_F(Objects, DecalPressesPickCentreOrHandleElsePlace) {
  editor.mode = EDIT_DECALS;
  only_decals({{0, X0, Z0, 0}, {1, X0 + 20, Z0, PI / 2}});
  editor.selected_decal = 1;
  // Decal 0 heads along -z: its handle is 4 ft ahead.
  click(X0, Z0 - 4);
  EXPECT_EQ(editor.selected_decal, 0);
  EXPECT_EQ(editor.pick_state, 2);
  click(X0 + 20, Z0);
  EXPECT_EQ(editor.selected_decal, 1);
  EXPECT_EQ(editor.pick_state, 1);

  // Hiding the others, decal 0 under the cursor is passed over and a copy
  // of the selected one is placed there.
  editor_widgets.hide_different.current = 1;
  click(X0, Z0);
  ASSERT_EQ(decals(), 3);
  EXPECT_EQ(editor.selected_decal, 2);
  EXPECT_EQ(editor.pick_state, 0);
  EXPECT_TRUE(editor_decal_same_image(&dc(2), &dc(1)));
  EXPECT_EQ(dc(2).x, X0);
  EXPECT_STREQ(dc(2).name, dc(1).name);
  EXPECT_NE(dc(2).name, dc(1).name) << "each decal owns its name";
  expect_grid_matches();
}

TEST_F(Objects, MovingAndTurningADecalGoThroughTheGrid) {
  editor.mode = EDIT_DECALS;
  only_decals({{0, X0, Z0, 0.5f}});
  cursor(X0, Z0);
  press();
  ASSERT_EQ(editor.pick_state, 1);
  drag_to(X0 + 0.0005f, Z0);
  EXPECT_EQ(dc(0).x, X0) << "below the threshold";
  drag_to(X0 + 700, Z0 + 300);
  EXPECT_EQ(dc(0).x, X0 + 700);
  EXPECT_EQ(dc(0).z, Z0 + 300);
  expect_grid_matches();
  release();

  // Turning by the handle: the decal heads toward the cursor.
  float x = dc(0).x, z = dc(0).z;
  cursor(x - 4 * sinf(0.5f), z - 4 * cosf(0.5f));
  press();
  ASSERT_EQ(editor.pick_state, 2);
  drag_to(x + 10, z);
  EXPECT_FLOAT_EQ(dc(0).angle, -PI / 2);
  EXPECT_FLOAT_EQ(dc(0).sin_angle, -1);
  // On its own centre the heading is undefined: the decal stays as it was.
  drag_to(x, z);
  EXPECT_FLOAT_EQ(dc(0).angle, -PI / 2);
  EXPECT_EQ(dc(0).x, x);
  release();
  // Nor is there a step toward a cursor on the centre.
  cursor(x, z);
  EXPECT_EQ(key('d'), 1);
  EXPECT_EQ(decals(), 1);
  for (float v : {dc(0).x, dc(0).z, dc(0).angle, dc(0).sin_angle, dc(0).cos_angle})
    EXPECT_TRUE(std::isfinite(v));
}

TEST_F(Objects, PaintingLeavesATrailSpacedBySize) {
  editor.mode = EDIT_DECALS;
  only_decals({{1, X0, Z0, 0}});
  float step = 0.75f * dc(0).size;
  editor.selected_decal = 0;
  cursor(X0 + 100, Z0);
  press();
  ASSERT_EQ(decals(), 2);
  drag_to(X0 + 100 + step - 0.1f, Z0);
  EXPECT_EQ(decals(), 2);
  drag_to(X0 + 100 + step + 0.1f, Z0);
  EXPECT_EQ(decals(), 3);
  EXPECT_EQ(editor.selected_decal, 2);
  release();

  // A decal of size 0 gets one copy per press, not one a tick.
  dc(2).size = 0;
  cursor(X0 + 300, Z0);
  press();
  for (int k = 1; k <= 20; k++)
    drag_to(X0 + 300 + k, Z0);
  release();
  EXPECT_EQ(decals(), 4);
}

TEST_F(Objects, OrientationsOfAPlacedDecal) {
  editor.mode = EDIT_DECALS;
  terrain *t = editor.t;
  int n = t->samples;
  float s = t->spacing;
  // Flat ground here, a slope rising toward +x over there.
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++)
      t->heights[j * n + i] = i * s > 1400 ? (i * s - 1400) * 0.5f : 0;
  only_decals({{0, X0, Z0, 0.25f}});
  struct { int orientation; float x, z; float angle; } cases[] = {
      {0, X0 + 60, Z0 - 60, 0.25f}, // Copy
      {2, X0 + 30, Z0, -PI / 2},    // Flow: heads from the selected one to the cursor
      {2, X0, Z0 + 30, PI},
      {4, 1700, Z0, -PI / 2},       // Uphill: heads up the slope, +x
  };
  for (auto c : cases) {
    editor.selected_decal = 0;
    editor_widgets.orientation.current = c.orientation;
    click(c.x, c.z);
    EXPECT_NEAR(std::remainder(dc(decals() - 1).angle - c.angle, 2 * PI), 0, 1e-5) << c.orientation;
    EXPECT_FLOAT_EQ(dc(decals() - 1).sin_angle, sinf(dc(decals() - 1).angle));
  }
  // Random, and Uphill on flat ground, draw from the editor's generator.
  for (int orientation : {1, 4}) {
    editor_random_seed(7);
    float expected = editor_random() / 32767.0f * 2 * PI - PI;
    editor_random_seed(7);
    editor.selected_decal = 0;
    editor_widgets.orientation.current = orientation;
    click(X0 - 30 * orientation, Z0);
    EXPECT_FLOAT_EQ(dc(decals() - 1).angle, expected) << orientation;
  }
  for (int k = 0; k < 1000; k++) {
    int v = editor_random();
    ASSERT_TRUE(v >= 0 && v <= 32767);
  }
}

TEST_F(Objects, Flow2ChainsDecalsEndToEnd) {
  editor.mode = EDIT_DECALS;
  editor_widgets.orientation.current = 3; // Flow2
  only_decals({{1, X0, Z0, 0.3f}});
  float half = 0.75f * dc(0).size / 2;
  auto front = [&](const decal &d, float sign) {
    return std::pair<float, float>(d.x - sign * sinf(d.angle) * half, d.z - sign * cosf(d.angle) * half);
  };
  // "d" steps toward the cursor: each new decal starts where the last one ends.
  editor.selected_decal = 0;
  float targets[][2] = {{X0 + 40, Z0 - 10}, {X0 + 40, Z0 + 30}, {X0 - 20, Z0 + 30}};
  for (auto &target : targets) {
    int before = editor.selected_decal;
    auto f = front(dc(before), 1);
    cursor(target[0], target[1]);
    EXPECT_EQ(key('d'), 1);
    const decal &d = dc(decals() - 1);
    EXPECT_EQ(editor.selected_decal, decals() - 1);
    auto back = front(d, -1);
    EXPECT_NEAR(back.first, f.first, 1e-3);
    EXPECT_NEAR(back.second, f.second, 1e-3);
    // and heads from there toward the cursor
    EXPECT_NEAR(d.angle, atan2f(f.first - target[0], f.second - target[1]), 1e-5);
  }
  // Placed at the cursor, the new decal ends there, heading away from the last one's front.
  auto f = front(dc(decals() - 1), 1);
  click(X0 + 200, Z0 + 200);
  const decal &d = dc(decals() - 1);
  auto end = front(d, 1);
  EXPECT_NEAR(end.first, X0 + 200, 1e-3);
  EXPECT_NEAR(end.second, Z0 + 200, 1e-3);
  EXPECT_NEAR(d.angle, atan2f(f.first - (X0 + 200), f.second - (Z0 + 200)), 1e-5);
  expect_grid_matches();
}

TEST_F(Objects, DeletingDecalsFixesTheSelection) {
  editor.mode = EDIT_DECALS;
  // Two images, 0 and 1; the cursor is at X0, Z0.
  std::vector<spot> layout = {{0, X0 - 300, Z0, 0}, {1, X0, Z0, 0}, {0, X0 + 300, Z0, 0},
                              {1, X0 + 600, Z0, 0}, {0, X0 + 10, Z0, 0}, {1, X0 + 900, Z0, 0}};
  struct {
    int selected, hide;
    float radius; // 0: "x"
    int count_after, selected_after;
  } cases[] = {
      {3, 0, 0, 5, 2},    // removed before the selection: it moves down
      {0, 0, 0, 5, 0},    // removed after it: it stays
      {1, 0, 0, 5, 4},    // the selection removed: the last of its image
      {1, 0, 50, 4, 3},   // "X" takes both within 50 ft; the last of image 1 is now 3
      {2, 1, 50, 5, 2},   // showing image 0 only: decal 4 goes, decal 1 stays
      {4, 1, 0, 6, 4},    // showing image 0 only: none of it under the cursor
  };
  for (auto c : cases) {
    only_decals(layout);
    editor.selected_decal = c.selected;
    editor_widgets.hide_different.current = c.hide;
    cursor(X0, Z0);
    if (c.radius == 0)
      EXPECT_EQ(key('x'), 0) << "the loop's bindings see it too";
    else
      EXPECT_EQ(key('X'), 1);
    EXPECT_EQ(decals(), c.count_after) << c.selected << " " << c.radius;
    EXPECT_EQ(editor.selected_decal, c.selected_after) << c.selected << " " << c.radius;
    expect_grid_matches();
  }

  // The last of an image gone, the selection is the last decal; none left, 0.
  only_decals({{0, X0 - 300, Z0, 0}, {1, X0, Z0, 0}});
  editor.selected_decal = 1;
  key('x');
  EXPECT_EQ(editor.selected_decal, 0);
  key(127);
  EXPECT_EQ(decals(), 1) << "decal 0 is not under the cursor";
  cursor(X0 - 300, Z0);
  key('x');
  EXPECT_EQ(decals(), 0);
  EXPECT_EQ(editor.selected_decal, 0);
}

TEST_F(Objects, XRemovesEveryDecalWithinFiftyFeet) {
  editor.mode = EDIT_DECALS;
  only_decals({{0, X0 + 10, Z0, 0}, {1, X0, Z0 - 49.5f, 0}, {2, X0 + 35, Z0 + 35, 0},
               {0, X0 + 50.5f, Z0, 0}, {3, X0 - 40, Z0 - 40, 0}});
  editor.selected_decal = 4;
  cursor(X0, Z0);
  key('X');
  ASSERT_EQ(decals(), 2);
  EXPECT_EQ(dc(0).x, X0 + 50.5f) << "just outside";
  EXPECT_EQ(dc(1).x, X0 - 40);
  EXPECT_EQ(editor.selected_decal, 1);
  expect_grid_matches();
}

TEST_F(Objects, WithoutDecalsNothingIsPlaced) {
  editor.mode = EDIT_DECALS;
  only_decals({});
  click(X0, Z0);
  key('d');
  cursor(X0 + 50, Z0);
  press();
  drag_to(X0 + 100, Z0);
  release();
  EXPECT_EQ(decals(), 0);

  // A track without a decal array: every decal operation does nothing.
  load("testoval");
  ASSERT_EQ(editor.t->decals.element_size, 0);
  editor.mode = EDIT_DECALS;
  click(X0, Z0);
  key('d');
  key('x');
  key('X');
  EXPECT_EQ(editor.t->decals.count, 0);
}

TEST_F(Objects, AFullDecalArrayTakesNoMore) {
  editor.mode = EDIT_DECALS;
  std::vector<spot> spots;
  for (int k = 0; k < DECALS_MAX; k++)
    spots.push_back({0, 100 + (float)(k % 256) * 6, 100 + (float)(k / 256) * 6, 0});
  only_decals(spots);
  ASSERT_EQ(decals(), DECALS_MAX);
  editor.selected_decal = 0;
  click(X0 + 3, Z0 + 3);
  key('d');
  EXPECT_EQ(decals(), DECALS_MAX) << "a save would hold decals the next load drops";
}

TEST_F(Objects, ADecalIsNotPlacedWhereItsCellIsFull) {
  editor.mode = EDIT_DECALS;
  terrain *t = editor.t;
  float cell = t->world_size / (float)DECAL_GRID, x = 3.5f * cell, z = 3.5f * cell, size = 0.6f * cell;
  only_decals({{0, x, z, 0}});
  dc(0).size = size, dc(0).aspect = 1;
  decal_grid_rebuild(t);
  editor.selected_decal = 0;
  // Copies a foot apart, each inside the one cell: the load keeps twice the
  // cell's area of them.
  int fit = (int)(2 * cell * cell / (size * size));
  for (int k = 1; k <= fit + 3; k++)
    click(x + (float)k, z);
  EXPECT_EQ(decals(), fit) << "a save would hold decals the next load drops";
  expect_grid_matches();
}

} // namespace
