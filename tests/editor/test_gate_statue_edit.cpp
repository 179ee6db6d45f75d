// The Timing Gate and Statues modes on the generated Rabbit Hill, driven by
// the editor's events as the player gives them.
#include <cmath>
#include <vector>

#include "core/maths.h"
#include "editor/object_edit.h"
#include "editor_fixture.h"
#include "track/statue_grid.h"
#include "track/statues.h"
#include "track/timing_gates.h"

namespace {

// Selects, drags, turns, copies and deletes timing gates and statues on a loaded track by the
// editor's own events. press_at puts the cursor on a world point and presses, drag_to moves it and
// runs editor_update, which applies the held drag, and release ends it, so they are called in that
// order. The press sets pick_state: 1 for the centre, 2 for the turning handle, 0 for a gate
// picked by its circle. Results are read from the shared loaded_track and track_objects, and
// setting deform_lock must stop the changes.
struct ObjectEdit : Editor {
  void SetUp() override {
    Editor::SetUp();
    load("rabbithill");
    editor_widgets.zoom.value = 3; // pick radius 1.28 ft, handles 10.24 ft out
  }
  void press_at(float x, float z) {
    cursor(x, z);
    editor_handle_event(CURSOR_LEFT, 1);
  }
  void drag_to(float x, float z) {
    cursor(x, z);
    editor_update();
  }
  void release() { editor_handle_event(CURSOR_LEFT, 0); }
  void click_widget(int widget) {
    hover(widget);
    editor_handle_event(CURSOR_LEFT, 1);
    editor_handle_event(CURSOR_LEFT, 0);
  }
  // The first lap's entries come first and the normal lap's follow from index first() on. An entry
  // is a gate number, with LAP_ENTRY_UNTIMED added where the gate is not timed.
  int *laps() { return loaded_track.lap_sequence; }
  int first() { return loaded_track.first_lap_count; }
};

checkpoint &gate(int i) { return loaded_track.checkpoints[i]; }
statue *st(int i) { return dyn_array_item<statue>(&track_objects.statues, i); }
int statue_count() { return track_objects.statues.count; }

// Searches every cell instead of the one the position gives, so an index left behind in a wrong
// cell is found too.
bool in_grid(int index) {
  for (auto &row : track_objects.statue_grid)
    for (dyn_array &cell : row)
      for (int k = 0; k < cell.count; k++)
        if (*dyn_array_item<int32_t>(&cell, k) == index)
          return true;
  return false;
}

bool finite_statue(const statue *s) {
  bool ok = std::isfinite(s->x) && std::isfinite(s->y) && std::isfinite(s->z) && std::isfinite(s->heading);
  for (float v : s->rotation)
    ok &= std::isfinite(v);
  return ok;
}

TEST_F(ObjectEdit, TheGeneratedTrackHasWhatTheObjectModesNeed) {
  // Statues before first_file_statue are starting gates, not the file's. The heading also codes
  // the kind: -2 * PI or less is upright, 3.25 or more is facing, and both lie outside the -PI to
  // PI of an ordinary turn.
  int f = track_objects.first_file_statue, upright = 0, facing = 0, same = 0;
  for (int i = f; i < statue_count(); i++) {
    upright += st(i)->heading <= -2 * PI;
    facing += st(i)->heading >= 3.25f;
    same += st(i)->model == st(f)->model && st(i)->texture == st(f)->texture;
  }
  EXPECT_GE(same, 3);
  EXPECT_EQ(upright, 1);
  EXPECT_EQ(facing, 1);
  int timed = 0, untimed = 0;
  for (int k = 0; k < first(); k++)
    (laps()[k] >= LAP_ENTRY_UNTIMED ? untimed : timed)++;
  EXPECT_GT(timed, 0);
  EXPECT_GT(untimed, 0);
}

TEST_F(ObjectEdit, SwitchPointsToggleEveryEntryOfTheGate) {
  key('9');
  ASSERT_EQ(editor.mode, EDIT_TIMING_GATE);
  int F = first(), P = loaded_track.normal_lap_count;
  // These entries fix the indices used below: the normal lap starts with gate 1, so gate 2 is at F
  // + 1, gate 3 at F + 2 and gate 5 at F + 4.
  ASSERT_EQ(laps()[0], LAP_ENTRY_UNTIMED) << "the holeshot gate, first lap only";
  ASSERT_EQ(laps()[1], 1);
  ASSERT_EQ(laps()[F], 1) << "gate 1 again in the normal lap";
  // Gate 2 once timed and once untimed; gate 5 nowhere (gate 6 in its place).
  laps()[F + 1] = 2 + LAP_ENTRY_UNTIMED;
  laps()[5] = 6;
  laps()[F + 4] = 6;
  // The timed counts are derived from the list, so they must be refreshed after a direct write and
  // before they become the base for the cases.
  lap_sequence_changed();
  int timed1 = loaded_track.first_lap_timed, timed2 = loaded_track.normal_lap_timed;

  // The cases build on one another, while the counts are measured from the base. Gate 1 is timed
  // in both laps, so clearing it gives -1, -1 and setting it 0, 0. Gate 2 starts timed in the
  // first lap alone: setting adds 1 to the normal lap, then clearing leaves -1, 0, which the
  // unlisted gate 5 does not change.
  struct {
    int gate;
    const char *before;
    int button;
    const char *after;
    int first_timed, normal_timed; // changes of the counts
  } cases[] = {
      {0, "Switch Point: No", EW_SET_SWITCH_POINT, "Switch Point: Yes", +1, 0},
      {0, "Switch Point: Yes", EW_CLEAR_SWITCH_POINT, "Switch Point: No", 0, 0},
      {1, "Switch Point: Yes", EW_CLEAR_SWITCH_POINT, "Switch Point: No", -1, -1},
      {1, "Switch Point: No", EW_SET_SWITCH_POINT, "Switch Point: Yes", 0, 0},
      {2, "Switch Point: Mixed", EW_SET_SWITCH_POINT, "Switch Point: Yes", 0, +1},
      {2, "Switch Point: Yes", EW_CLEAR_SWITCH_POINT, "Switch Point: No", -1, 0},
      {5, "Gate not referenced", EW_SET_SWITCH_POINT, "Gate not referenced", -1, 0},
      {5, "Gate not referenced", EW_CLEAR_SWITCH_POINT, "Gate not referenced", -1, 0},
  };
  for (auto c : cases) {
    const checkpoint &g = gate(c.gate);
    press_at(g.centre[0], g.centre[2]);
    release();
    ASSERT_EQ(editor.selected_gate, c.gate);
    EXPECT_STREQ(editor_switch_point_text(), c.before) << c.gate;
    click_widget(c.button);
    EXPECT_STREQ(editor_switch_point_text(), c.after) << c.gate;
    EXPECT_EQ(loaded_track.first_lap_timed, timed1 + c.first_timed) << c.gate;
    EXPECT_EQ(loaded_track.normal_lap_timed, timed2 + c.normal_timed) << c.gate;
    EXPECT_EQ(loaded_track.line_sections, loaded_track.first_lap_timed + loaded_track.normal_lap_timed);
  }
  EXPECT_EQ(laps()[1], 1);
  EXPECT_EQ(laps()[F], 1);
  EXPECT_EQ(laps()[2], 2 + LAP_ENTRY_UNTIMED);
  EXPECT_EQ(laps()[F + 1], 2 + LAP_ENTRY_UNTIMED);
  EXPECT_EQ(editor.t->modified, 1);

  // The last timed gate of a lap list stays timed: a list without one
  // would make the saved track load without gates.
  for (int k = F; k < F + P; k++)
    if (laps()[k] != 3)
      laps()[k] = laps()[k] % LAP_ENTRY_UNTIMED + LAP_ENTRY_UNTIMED;
  // The remainder strips a mark already there before one is added, so no entry is marked twice.
  // Gate 3 is now the normal lap's single timed gate.
  lap_sequence_changed();
  editor.selected_gate = 3;
  click_widget(EW_CLEAR_SWITCH_POINT);
  // The first lap still has gate 1 timed and could spare gate 3, but the clear is refused for both
  // lists together.
  EXPECT_EQ(laps()[3], 3);
  EXPECT_EQ(laps()[F + 2], 3);
  EXPECT_EQ(loaded_track.normal_lap_timed, 1);

  // Nor in a multiplayer race.
  editor.t->deform_lock = 1;
  editor.selected_gate = 0;
  click_widget(EW_SET_SWITCH_POINT);
  EXPECT_EQ(laps()[0], LAP_ENTRY_UNTIMED);
}

TEST_F(ObjectEdit, GatesMoveByTheCentreAndTurnBySizeByTheHandle) {
  editor.mode = EDIT_TIMING_GATE;
  const int g = 4;
  checkpoint before = gate(g);
  float cx = before.centre[0], cz = before.centre[2];
  // The direction need not have unit length, so it is divided by its length in the ground plane.
  // The handle stands on the circle, one radius from the centre.
  float d = std::hypot(before.direction[0], before.direction[2]);
  float hx = cx + before.direction[0] / d * before.radius, hz = cz + before.direction[2] / d * before.radius;

  // Inside the circle: in front of the gate selects it, behind does not.
  press_at(cx + (hx - cx) / 2, cz + (hz - cz) / 2);
  EXPECT_EQ(editor.selected_gate, g);
  EXPECT_EQ(editor.pick_state, 0);
  drag_to(cx + 50, cz);
  EXPECT_EQ(gate(g).centre[0], cx) << "the circle picks but does not move";
  release();
  // The pick area lies on the side that direction points to; the same distance behind the centre
  // misses this gate.
  press_at(cx - (hx - cx) / 2, cz - (hz - cz) / 2);
  release();
  EXPECT_NE(editor.selected_gate, g);

  // The handle turns and sizes; the handle dragged onto the centre leaves
  // the gate as it was.
  press_at(hx, hz);
  EXPECT_EQ(editor.selected_gate, g);
  EXPECT_EQ(editor.pick_state, 2);
  // The cursor's offset becomes the direction as it stands, and its length the radius: the root of
  // 12 * 12 + 5 * 5 is 13.
  drag_to(cx + 12, cz - 5);
  EXPECT_NEAR(gate(g).direction[0], 12, 1e-3);
  EXPECT_EQ(gate(g).direction[1], 0);
  EXPECT_NEAR(gate(g).direction[2], -5, 1e-3);
  EXPECT_NEAR(gate(g).radius, 13, 1e-3);
  EXPECT_EQ(editor.t->modified, 1);
  checkpoint turned = gate(g);
  drag_to(cx, cz);
  EXPECT_EQ(memcmp(&gate(g), &turned, sizeof turned), 0);
  release();

  // The centre moves the gate, at height 0.
  press_at(cx, cz);
  EXPECT_EQ(editor.pick_state, 1);
  drag_to(cx + 30, cz + 7);
  EXPECT_FLOAT_EQ(gate(g).centre[0], cx + 30);
  EXPECT_EQ(gate(g).centre[1], 0);
  EXPECT_FLOAT_EQ(gate(g).centre[2], cz + 7);
  EXPECT_EQ(gate(g).radius, turned.radius);

  // Not in a multiplayer race.
  editor.t->deform_lock = 1;
  // The lock is set while the button is still down, so it has to hold during the drag and not just
  // at the press.
  checkpoint locked = gate(g);
  drag_to(cx + 60, cz);
  EXPECT_EQ(memcmp(&gate(g), &locked, sizeof locked), 0);
  release();
}

TEST_F(ObjectEdit, TurningAStatueKeepsItsKind) {
  key('9');
  editor.mode = EDIT_STATUES;
  const int i = statue_count() - 2; // the upright bale, alone in its corner
  const float a = PI / 2; // the cursor 10 ft toward -x
  // An upright statue's new heading is stored 4 * PI lower. One turn less would not do: PI / 2 - 2
  // * PI is -4.71, above the -6.28 limit, while PI / 2 - 4 * PI is -11.0. The limit itself counts
  // as upright, and headings from 3.25 on keep their value.
  struct { float heading, after; } cases[] = {
      {0, a}, {-1, a}, {-7, a - 4 * PI}, {-2 * PI, a - 4 * PI}, {3.5f, 3.5f}, {3.25f, 3.25f},
  };
  for (auto c : cases) {
    st(i)->heading = c.heading;
    statue_reposition(st(i));
    float x = st(i)->x, z = st(i)->z, m = 2 * editor_pick_radius();
    // The handle is 8 pick radii out, 8 * 1.28 = 10.24 ft, against the direction of the heading.
    press_at(x - std::sin(c.heading) * 4 * m, z - std::cos(c.heading) * 4 * m);
    ASSERT_EQ(editor.selected_statue, i) << c.heading;
    ASSERT_EQ(editor.pick_state, 2) << c.heading;
    drag_to(x - 10, z);
    EXPECT_FLOAT_EQ(st(i)->heading, c.after) << c.heading;
    EXPECT_EQ(st(i)->heading <= -2 * PI, c.heading <= -2 * PI) << "upright stays upright";
    float turned = st(i)->heading;
    drag_to(x, z); // onto the centre: no heading to take
    EXPECT_EQ(st(i)->heading, turned);
    EXPECT_TRUE(finite_statue(st(i)));
    EXPECT_EQ(st(i)->x, x);
    release();
  }
  press_at(1, 1);
  EXPECT_EQ(editor.selected_statue, -1) << "nothing there";
}

TEST_F(ObjectEdit, StatuesMoveWithTheirGrid) {
  editor.mode = EDIT_STATUES;
  const int i = track_objects.first_file_statue + 1;
  float x = st(i)->x, z = st(i)->z, off = st(i)->y_offset;
  press_at(x, z);
  ASSERT_EQ(editor.pick_state, 1);
  drag_to(x + 400, z - 300);
  EXPECT_EQ(st(i)->x, x + 400);
  EXPECT_EQ(st(i)->z, z - 300);
  EXPECT_FLOAT_EQ(st(i)->y, terrain_ground_height(x + 400, z - 300) + off);
  EXPECT_EQ(editor.t->modified, 1);
  int row = statue_grid_cell(z - 300, editor.t->world_size), col = statue_grid_cell(x + 400, editor.t->world_size);
  bool listed = false;
  const dyn_array &cell = track_objects.statue_grid[row][col];
  for (int k = 0; k < cell.count; k++)
    listed |= *dyn_array_item<int32_t>(&cell, k) == i;
  EXPECT_TRUE(listed) << "the grid follows the statue";

  editor.t->deform_lock = 1;
  drag_to(x, z);
  EXPECT_EQ(st(i)->x, x + 400);
  release();
}

TEST_F(ObjectEdit, InterpolateSpacesTheStatuesOrMovesNone) {
  editor.mode = EDIT_STATUES;
  const int A = track_objects.first_file_statue, last = statue_count() - 1, m = last - A;
  ASSERT_GE(m, 3);
  std::vector<float> x0, z0;
  for (int i = 0; i < statue_count(); i++)
    x0.push_back(st(i)->x), z0.push_back(st(i)->z);

  // A statue of another texture after the selection: nothing moves.
  texture_id own = st(last - 1)->texture;
  // The odd one out is near the end of the run, so it shows that the whole run is checked before
  // the first statue moves.
  st(last - 1)->texture = st(0)->texture;
  editor.selected_statue = A;
  key('i');
  EXPECT_EQ(status(), "Bad match for interpolate!");
  for (int i = 0; i < statue_count(); i++)
    EXPECT_EQ(st(i)->x, x0[i]);
  st(last - 1)->texture = own;

  // The second to last has one statue after it: no message, no move.
  editor.selected_statue = last - 1;
  key('i');
  EXPECT_EQ(status(), "Pressed 0x69 ('i')");
  // Other modes leave the key alone.
  editor.selected_statue = A;
  editor.mode = EDIT_BILLBOARDS;
  key('i');
  for (int i = 0; i < statue_count(); i++)
    EXPECT_EQ(st(i)->z, z0[i]);

  editor.mode = EDIT_STATUES;
  editor.t->deform_lock = 1;
  key('i');
  EXPECT_EQ(st(A + 1)->x, x0[A + 1]);
  editor.t->deform_lock = 0;

  key('i');
  EXPECT_EQ(status(), "Pressed 0x69 ('i')");
  // The statues between the two ends are spread evenly by index: with m = 4, the one at k = 1 goes
  // a quarter of the way. The ends stay put.
  for (int k = 1; k < m; k++) {
    const statue *s = st(A + k);
    EXPECT_EQ(s->x, x0[A] + (x0[last] - x0[A]) * (float)k / (float)m) << k;
    EXPECT_EQ(s->z, z0[A] + (z0[last] - z0[A]) * (float)k / (float)m) << k;
    EXPECT_FLOAT_EQ(s->y, terrain_ground_height(s->x, s->z) + s->y_offset);
  }
  EXPECT_EQ(st(A)->x, x0[A]);
  EXPECT_EQ(st(last)->x, x0[last]);
  for (int i = 0; i < A; i++)
    EXPECT_EQ(st(i)->x, x0[i]) << "the starting gates stay";
  EXPECT_EQ(editor.t->modified, 1);
}

TEST_F(ObjectEdit, DeleteSparesTheStartingGatesAndDuplicateCopies) {
  editor.mode = EDIT_STATUES;
  const int f = track_objects.first_file_statue;
  int n = statue_count();
  ASSERT_GT(f, 0);
  cursor(st(0)->x, st(0)->z);
  EXPECT_EQ(key('x'), 1);
  EXPECT_EQ(statue_count(), n) << "a starting gate is not the file's";

  // Duplicate the second file statue somewhere else; the selection stays.
  const int i = f + 1;
  statue original = *st(i);
  // Duplicate copies the selected statue to the cursor, while delete takes the one under the
  // cursor, whatever is selected.
  editor.selected_statue = i;
  cursor(1000, 1200);
  EXPECT_EQ(key('d'), 1);
  ASSERT_EQ(statue_count(), n + 1);
  const statue *copy = st(n);
  EXPECT_EQ(copy->x, 1000);
  EXPECT_EQ(copy->z, 1200);
  EXPECT_EQ(copy->heading, original.heading);
  EXPECT_EQ(copy->y_offset, original.y_offset);
  EXPECT_EQ(copy->model, original.model);
  EXPECT_EQ(copy->texture, original.texture);
  ASSERT_NE(copy->shape, nullptr);
  EXPECT_STREQ(shape_get_name(copy->shape), shape_get_name(original.shape));
  EXPECT_TRUE(in_grid(n));
  EXPECT_EQ(editor.selected_statue, i);

  // Delete (127) the original: the later statues move down one, and the
  // selection with them; the selected one deleted leaves none selected.
  float next_x = st(i + 1)->x;
  editor.selected_statue = i + 1;
  cursor(original.x, original.z);
  EXPECT_EQ(key(127), 1);
  ASSERT_EQ(statue_count(), n);
  EXPECT_EQ(st(i)->x, next_x);
  // The grid stores indices, so an n left in a cell would point past the end of the shortened
  // array.
  EXPECT_FALSE(in_grid(n));
  EXPECT_EQ(editor.t->modified, 1);
  EXPECT_EQ(editor.selected_statue, i) << "still the statue that was selected";
  cursor(st(i)->x, st(i)->z);
  EXPECT_EQ(key('x'), 1);
  EXPECT_EQ(editor.selected_statue, -1);
  cursor(1000, 1200);
  key('d');
  EXPECT_EQ(statue_count(), n - 1) << "nothing selected, nothing copied";
  n--;

  // In a multiplayer race neither.
  editor.t->deform_lock = 1;
  cursor(1000, 1200);
  // The copy still stands here, so the key has something to delete if the lock does not hold.
  key('x');
  key('d');
  EXPECT_EQ(statue_count(), n);
}

} // namespace
