#include <cmath>

#include "core/texture.h"
#include "editor/editor.h"
#include "editor/object_edit.h"
#include "track/billboards.h"
#include "track/track_objects.h"

static billboard *billboard_item(int i) { return dyn_array_item<billboard>(&track_objects.billboards, i); }

// The first billboard closer than radius to (x, z), searching from after the
// selection and wrapping around, so that clicks on a crowded spot take each
// in turn; -1 none.
static int billboard_near(float x, float z, float radius) {
  int n = track_objects.billboards.count;
  int start = editor.selected_billboard + 1;
  start = start < 0 || start >= n ? 0 : start;
  for (int k = 0; k < n; k++) {
    int i = (start + k) % n;
    const billboard *b = billboard_item(i);
    float dx = b->x - x, dz = b->z - z;
    if (dx * dx + dz * dz < radius * radius)
      return i;
  }
  return -1;
}

// A copy of the selected billboard, colour included, standing at (x, z).
static void place_copy(float x, float z) {
  const billboard *from = billboard_item(editor.selected_billboard);
  if (!from)
    return;
  billboard b = *from; // billboard_add may move the list
  // Where the track load still keeps it: one it would skip is lost at the next load.
  if (!track_point_ok(x, b.y_offset, z))
    return;
  int before = track_objects.billboards.count;
  int i = billboard_add(x, b.y_offset, z, b.size, b.aspect, b.texture ? texture_name(b.texture) : nullptr);
  if (track_objects.billboards.count == before)
    return; // the list could not grow
  billboard *added = billboard_item(i);
  added->r = b.r, added->g = b.g, added->b = b.b;
  editor.last_billboard = i;
}

void editor_billboard_press() {
  float px, pz;
  editor_mouse_world(&px, &pz);
  int i = billboard_near(px, pz, editor_pick_radius());
  if (i >= 0) {
    editor.selected_billboard = i;
    editor.last_billboard = -1;
    editor_widgets.billboard_height.value = billboard_item(i)->y_offset;
    return;
  }
  place_copy(px, pz);
}

void editor_billboard_drag() {
  const billboard *last = billboard_item(editor.last_billboard);
  if (!billboard_item(editor.selected_billboard) || !last)
    return;
  float D = (float)editor_widgets.billboard_spacing.value * last->aspect * last->size;
  // A billboard without width (size or aspect 0) makes no trail: the press
  // placed the one copy it gets.
  if (!(D > 0) || !std::isfinite(D))
    return;
  float px, pz;
  editor_mouse_world(&px, &pz);
  float dx = px - last->x, dz = pz - last->z;
  if (dx * dx + dz * dz < D * D || billboard_near(px, pz, D) >= 0)
    return;
  place_copy(px, pz);
}


void editor_billboard_delete() {
  float px, pz;
  editor_mouse_world(&px, &pz);
  int i = billboard_near(px, pz, editor_pick_radius());
  if (i < track_objects.first_file_billboard)
    return; // none, or one of the particle pool or a flagger
  dyn_array_remove(&track_objects.billboards, i);
  track_objects.billboard_order.count -= 2; // the renderer's scratch: two per billboard
  editor.selected_billboard = editor_index_after_removal(editor.selected_billboard, i);
  editor.last_billboard = editor_index_after_removal(editor.last_billboard, i);
}

void editor_billboard_height_changed() {
  billboard *b = billboard_item(editor.selected_billboard);
  if (!b)
    return;
  b->y_offset = (float)editor_widgets.billboard_height.value;
  b->y = terrain_height_at(editor.t, b->x, b->z) + b->y_offset;
}
