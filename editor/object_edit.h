// The editor's object modes: the press that picks or places, the per-tick
// drag while the left button is held, and the keys and buttons that act on
// the selection. Objects are edited in place in the track's own records;
// Save writes them back.
#pragma once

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
