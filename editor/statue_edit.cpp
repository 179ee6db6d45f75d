// Statues mode: moving and turning statues, deleting, copying and spacing
// them out along a line.
#include <cmath>

#include "core/maths.h"
#include "core/texture.h"
#include "editor/editor.h"
#include "editor/object_edit.h"
#include "track/statue_grid.h"
#include "track/statues.h"
#include "track/track_objects.h"

static statue *statue_at(int i) { return dyn_array_item<statue>(&track_objects.statues, i); }

// The handle stands a = 4 m ahead of the statue, m = twice the pick radius.
static void statue_handle(const statue &s, float *x, float *z) {
  float a = 8 * editor_pick_radius();
  *x = s.x - std::sin(s.heading) * a;
  *z = s.z - std::cos(s.heading) * a;
}

void editor_statue_press() {
  float px, pz;
  editor_mouse_world(&px, &pz);
  float r = editor_pick_radius();
  const dyn_array &list = track_objects.statues;
  editor.pick_state = 0;
  editor.selected_statue = -1;
  for (int i = 0; i < list.count; i++)
    if (squared(statue_at(i)->x - px, statue_at(i)->z - pz) < r * r) {
      editor.selected_statue = i;
      editor.pick_state = 1;
      return;
    }
  for (int i = 0; i < list.count; i++) {
    float hx, hz;
    statue_handle(*statue_at(i), &hx, &hz);
    if (squared(hx - px, hz - pz) < r * r) {
      editor.selected_statue = i;
      editor.pick_state = 2;
      return;
    }
  }
}

// The heading that turns a statue toward the cursor, by its kind: a
// camera-facing statue keeps its heading, an upright one stays upright.
static float heading_toward(float heading, float a) {
  if (heading >= 3.25f)
    return heading;
  return heading > -2 * PI ? a : a - 4 * PI;
}

void editor_statue_drag() {
  statue *s = statue_at(editor.selected_statue);
  if (!s || editor.t->deform_lock)
    return;
  float px, pz;
  editor_mouse_world(&px, &pz);
  if (editor.pick_state == 1) {
    // Where the track loader still keeps it: a statue it would skip is lost at the next load.
    if (!track_point_ok(px, s->y_offset, pz))
      return;
    s->x = px, s->z = pz, s->y = 0;
    statue_reposition(s);
    editor.t->modified = 1;
    statue_grid_rebuild();
  } else if (editor.pick_state == 2) {
    float dx = s->x - px, dz = s->z - pz;
    if (dx == 0 && dz == 0)
      return; // the cursor on the centre gives no heading
    s->heading = heading_toward(s->heading, std::atan2(dx, dz));
    statue_reposition(s);
    editor.t->modified = 1;
  }
}

void editor_statue_delete() {
  if (editor.t->deform_lock)
    return;
  float px, pz;
  editor_mouse_world(&px, &pz);
  float r = editor_pick_radius();
  dyn_array &list = track_objects.statues;
  for (int i = track_objects.first_file_statue; i < list.count; i++) {
    statue *s = statue_at(i);
    if (squared(s->x - px, s->z - pz) >= r * r)
      continue;
    shape_instance_free(s->shape);
    dyn_array_remove(&list, i);
    editor.selected_statue = editor_index_after_removal(editor.selected_statue, i);
    statue_grid_rebuild();
    editor.t->modified = 1;
    return;
  }
}

void editor_statue_duplicate() {
  const statue *s = statue_at(editor.selected_statue);
  if (!s || editor.t->deform_lock)
    return;
  float px, pz;
  editor_mouse_world(&px, &pz);
  if (!track_point_ok(px, s->y_offset, pz))
    return;
  // The names live in the model, texture and shape caches: they outlast the
  // list growing under s.
  statue_add(px, s->y_offset, pz, s->heading, s->model ? model_name(s->model) : nullptr,
             s->texture ? texture_name(s->texture) : nullptr, s->shape ? shape_get_name(s->shape) : nullptr);
  statue_grid_rebuild();
  editor.t->modified = 1;
}

void editor_statues_interpolate() {
  const dyn_array &list = track_objects.statues;
  int first = editor.selected_statue, m = list.count - 1 - first;
  if (editor.t->deform_lock || !statue_at(first) || m < 2)
    return;
  const statue a = *statue_at(first), b = *statue_at(list.count - 1);
  for (int i = first + 1; i < list.count; i++)
    if (statue_at(i)->model != a.model || statue_at(i)->texture != a.texture) {
      editor.status = "Bad match for interpolate!";
      return;
    }
  for (int k = 1; k < m; k++) {
    statue *s = statue_at(first + k);
    s->x = a.x + (b.x - a.x) * (float)k / (float)m;
    s->z = a.z + (b.z - a.z) * (float)k / (float)m;
    s->y = 0;
    statue_reposition(s);
  }
  editor.t->modified = 1;
  statue_grid_rebuild();
}
