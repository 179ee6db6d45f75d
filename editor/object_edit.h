// The editor's object modes: the press that picks or places, the per-tick
// drag while the left button is held, and the keys and buttons that act on
// the selection. Objects are edited in place in the track's own records;
// Save writes them back.
#pragma once
#include <cstdint>

struct decal;

// An index into a list after the element at `removed` was taken out: later
// ones move down by one, the removed one is gone (-1).
inline int editor_index_after_removal(int index, int removed) {
  return index == removed ? -1 : index > removed ? index - 1 : index;
}

// Timing gates ---------------------------------------------------------------------

// Picks a gate by its centre (pick state 1), its handle (2) or the front
// half of its circle (0).
void editor_gate_press();
// Moves the picked centre, or turns and sizes the gate by its handle.
void editor_gate_drag();
// Every lap-sequence entry of the selected gate made timed (1) or untimed
// (0); the robots' racing-line sections follow the timed gates.
void editor_gate_switch_point(int timed);
// The panel's line for the selected gate: "Switch Point: Yes", "...: No",
// "...: Mixed" or "Gate not referenced".
const char *editor_switch_point_text();

// Statues --------------------------------------------------------------------------

// Picks a statue by its centre (pick state 1) or its handle (2).
void editor_statue_press();
// Moves the picked statue to the cursor, or turns it toward the cursor.
void editor_statue_drag();
// Removes the first statue of the track file near the cursor.
void editor_statue_delete();
// A copy of the selected statue at the cursor.
void editor_statue_duplicate();
// Spaces the statues between the selected one and the last evenly on the
// line between them; they must all share its model and texture.
void editor_statues_interpolate();

// Billboards -----------------------------------------------------------------------

// Picks the next billboard under the cursor after the selection, else places
// a copy of the selected one there.
void editor_billboard_press();
// While the left button is held: copies of the selected billboard along the
// stroke, Spacing widths apart.
void editor_billboard_drag();
// Delete or "x": the next billboard under the cursor, when it is the track
// file's (the particle pool and the flaggers stay).
void editor_billboard_delete();
// The "Height" slider moved: the selected billboard takes its value.
void editor_billboard_height_changed();

// Decals ---------------------------------------------------------------------------

enum { DECAL_AT_CURSOR, DECAL_TOWARD_CURSOR };
// "X" removes every decal this close to the cursor (feet).
constexpr float DECAL_WIDE_DELETE = 50;

// 1 when both decals show the same image ("Hide different").
int editor_decal_same_image(const decal *a, const decal *b);
// Picks a decal's centre or handle under the cursor, else places a decal.
void editor_decal_press();
// While the left button is held: moves or turns the picked decal, or paints
// a trail of copies.
void editor_decal_drag();
// A copy of the selected decal at the cursor or one step toward it, turned by
// "Orientation"; it becomes the selection.
void editor_decal_place(int where);
// Removes the decals within radius of the cursor (0: the pick radius).
void editor_decals_delete(float radius);

// The Random orientation's numbers, 0..32767, from a generator of the
// editor's own so that a seed repeats a session.
int editor_random();
void editor_random_seed(uint32_t seed);
