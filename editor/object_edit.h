// The editor's object modes: the presses, drags and keys that pick, move,
// add and remove the track's placed objects in the top view. editor.cpp
// dispatches to them by mode; the objects are the track's own records,
// changed in place and written back by Save.
#pragma once
#include <cstdint>

struct decal;

// Billboards (mode 12) ---------------------------------------------------------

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

// Decals (mode 15) -------------------------------------------------------------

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
