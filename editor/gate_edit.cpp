// Timing Gate mode: moving, turning and sizing the gates, and the robots'
// switch points (which lap-sequence entries are timed).
#include <cmath>

#include "editor/editor.h"
#include "editor/object_edit.h"
#include "track/loaded_track.h"
#include "track/timing_gates.h"
#include "track/track_objects.h"

static checkpoint *selected_gate() {
  int g = editor.selected_gate;
  return g >= 0 && g < loaded_track.checkpoint_count ? &loaded_track.checkpoints[g] : nullptr;
}

// centre + unit(direction x, z) * radius; the centre for a direction without
// a horizontal part.
static void gate_handle(const checkpoint &g, float *x, float *z) {
  float d = std::sqrt(squared(g.direction[0], g.direction[2]));
  float f = d > 0 ? g.radius / d : 0;
  *x = g.centre[0] + g.direction[0] * f;
  *z = g.centre[2] + g.direction[2] * f;
}

void editor_gate_press() {
  float px, pz;
  editor_mouse_world(&px, &pz);
  float r = editor_pick_radius();
  const loaded_track_record &t = loaded_track;
  editor.selected_gate = -1;
  editor.pick_state = 0;
  for (int i = 0; i < t.checkpoint_count; i++)
    if (squared(t.checkpoints[i].centre[0] - px, t.checkpoints[i].centre[2] - pz) < r * r) {
      editor.selected_gate = i;
      editor.pick_state = 1;
      return;
    }
  for (int i = 0; i < t.checkpoint_count; i++) {
    float hx, hz;
    gate_handle(t.checkpoints[i], &hx, &hz);
    if (squared(hx - px, hz - pz) < r * r) {
      editor.selected_gate = i;
      editor.pick_state = 2;
      return;
    }
  }
  for (int i = 0; i < t.checkpoint_count; i++) {
    const checkpoint &g = t.checkpoints[i];
    float dx = px - g.centre[0], dz = pz - g.centre[2];
    if (squared(dx, dz) < g.radius * g.radius && dx * g.direction[0] + dz * g.direction[2] > 0) {
      editor.selected_gate = i;
      return;
    }
  }
}

void editor_gate_drag() {
  checkpoint *g = selected_gate();
  if (!g || editor.t->deform_lock)
    return;
  float px, pz;
  editor_mouse_world(&px, &pz);
  if (editor.pick_state == 1) {
    // Where the track loader still keeps it: a gate it would skip is lost at the next load.
    if (!track_point_ok(px, 0, pz))
      return;
    g->centre[0] = px, g->centre[1] = 0, g->centre[2] = pz;
  } else if (editor.pick_state == 2) {
    float dx = px - g->centre[0], dz = pz - g->centre[2], radius = std::sqrt(squared(dx, dz));
    // The handle on the centre gives no direction: the gate stays as it was.
    if (!(radius > 0) || radius > editor.t->world_size)
      return;
    g->direction[0] = dx, g->direction[1] = 0, g->direction[2] = dz;
    g->radius = radius;
  } else {
    return;
  }
  editor.t->modified = 1;
}

void editor_gate_switch_point(int timed) {
  loaded_track_record &t = loaded_track;
  if (!selected_gate() || !t.lap_sequence || editor.t->deform_lock)
    return;
  int g = editor.selected_gate, from = timed ? g + LAP_ENTRY_UNTIMED : g, to = timed ? g : g + LAP_ENTRY_UNTIMED;
  // A lap list without a timed gate makes the track load without gates:
  // the last timed entry of a list is not cleared.
  struct { int begin, count; } lists[2] = {{0, t.first_lap_count}, {t.first_lap_count, t.normal_lap_count}};
  int changed = 0;
  for (auto list : lists) {
    int left = 0, hits = 0;
    for (int k = list.begin; k < list.begin + list.count; k++) {
      left += t.lap_sequence[k] < LAP_ENTRY_UNTIMED && t.lap_sequence[k] != from;
      hits += t.lap_sequence[k] == from;
    }
    if (!timed && hits && !left)
      return;
    changed += hits;
  }
  if (!changed)
    return;
  for (int k = 0; k < t.first_lap_count + t.normal_lap_count; k++)
    if (t.lap_sequence[k] == from)
      t.lap_sequence[k] = to;
  lap_sequence_changed();
  editor.t->modified = 1;
}

const char *editor_switch_point_text() {
  int g = editor.selected_gate, timed = 0, untimed = 0;
  const loaded_track_record &l = loaded_track;
  for (int k = 0; g >= 0 && l.lap_sequence && k < l.first_lap_count + l.normal_lap_count; k++) {
    int entry = l.lap_sequence[k];
    if (entry % LAP_ENTRY_UNTIMED == g)
      (entry >= LAP_ENTRY_UNTIMED ? untimed : timed)++;
  }
  if (timed && untimed)
    return "Switch Point: Mixed";
  if (timed)
    return "Switch Point: Yes";
  if (untimed)
    return "Switch Point: No";
  return "Gate not referenced";
}
