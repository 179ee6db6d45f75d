/*
 * Keeps the editor's list of gradients and turns them into heights. A gradient is a line on the
 * ground with a profile: points of distance and height, and a parallel array of segment types. The
 * value functions reduce a world position to a distance and look it up in the profile, which needs
 * its points in ascending order. The mouse functions share the selected gradient, the selected
 * point and pick_state: a press sets them, a drag acts on them, and a placement release refits a
 * flat profile to the moved line.
 */
#include "editor/gradients.h"

#include <cmath>
#include <cstring>

#include "editor/brushes.h"
#include "editor/editor.h"

static const float SIDEWAYS_COPY = 10;   // ft a copy lies beside its source
static const float NEW_LENGTH = 50;      // ft of a new gradient, along +x
// Both slacks are height differences from the straight line between a point's neighbours; below
// them, the terrain sampling drops the point.
static const float FLAT_SLACK = 1.0f / 1024;
static const float CURVE_SLACK = 0.0625f;

static gradient_point *point(const gradient *g, int i) { return dyn_array_item<gradient_point>(&g->points, i); }
// Type i describes the segment from point i to point i + 1, so the last point's type has no effect
// on the heights.
static uint8_t *type_of(const gradient *g, int i) { return dyn_array_item<uint8_t>(&g->types, i); }
static int point_count(const gradient *g) { return g->points.count; }

// The pointer leads into the list and may go stale when a gradient is appended. Callers test it
// for null.
gradient *gradient_selected() { return dyn_array_item<gradient>(&editor.gradients, editor.selected_gradient); }

float gradient_length(const gradient *g) { return hypotf(g->x1 - g->x0, g->z1 - g->z0); }

float gradient_segment_slope(const gradient *g, int i) {
  int n = point_count(g);
  // Outside the profile, and for two points at one distance, the slope is 0 instead of a division
  // by zero. From (0, 0) to (10, 5) it is 0.5.
  if (i < 0 || i + 1 >= n)
    return 0;
  gradient_point *a = point(g, i), *b = point(g, i + 1);
  float w = b->distance - a->distance;
  return w > 0 ? (b->height - a->height) / w : 0;
}

float gradient_point_slope(const gradient *g, int i) {
  int n = point_count(g);
  // An end point has only one segment to take its slope from.
  if (i < 1)
    return gradient_segment_slope(g, 0);
  if (i >= n - 1)
    return gradient_segment_slope(g, n - 2);
  // Next to a straight segment the curve takes over that segment's slope, so the two join without
  // a kink.
  if (*type_of(g, i - 1) != GRADIENT_CURVE)
    return gradient_segment_slope(g, i - 1);
  if (*type_of(g, i) != GRADIENT_CURVE)
    return gradient_segment_slope(g, i);
  // Between two curves the slopes are averaged: 0.5 and -0.1 give 0.2.
  return (gradient_segment_slope(g, i - 1) + gradient_segment_slope(g, i)) / 2;
}

float gradient_hermite(const gradient *g, int i, float t) {
  int n = point_count(g);
  if (i >= n - 1)
    return n ? point(g, n - 1)->height : 0;
  gradient_point *a = point(g, i), *b = point(g, i + 1);
  float w = b->distance - a->distance;
  // Slopes are per unit of distance, but t runs from 0 to 1 over the whole segment, so they are
  // scaled by its width.
  float m0 = gradient_point_slope(g, i) * w, m1 = gradient_point_slope(g, i + 1) * w;
  float h0 = a->height, h1 = b->height;
  // The cubic gives h0 at t = 0 and h1 at t = 1. With both slopes 0, h0 = 0 and h1 = 4, the middle
  // is 3 - 1 = 2.
  return h0 + m0 * t + (3 * (h1 - h0) - 2 * m0 - m1) * t * t + (m0 + m1 + 2 * (h0 - h1)) * t * t * t;
}

float gradient_profile_value(const gradient *g, float u) {
  int n = point_count(g);
  if (n == 0)
    return 0;
  // The profile doesn't end at its points: the first height holds before them and the last one
  // after them.
  if (u < point(g, 0)->distance)
    return point(g, 0)->height;
  for (int i = 0; i + 1 < n; i++) {
    gradient_point *a = point(g, i), *b = point(g, i + 1);
    // The half-open range gives a shared point to the segment it starts and skips segments of no
    // width, so the division below is never by zero.
    if (a->distance <= u && u < b->distance) {
      float t = (u - a->distance) / (b->distance - a->distance);
      if (*type_of(g, i) == GRADIENT_CURVE)
        return gradient_hermite(g, i, t);
      return a->height + t * (b->height - a->height);
    }
  }
  return point(g, n - 1)->height;
}

// The unit vector from start to end; 0 when the two coincide.
static int direction(const gradient *g, float *ex, float *ez) {
  float len = gradient_length(g);
  if (!(len > 0)) {
    *ex = *ez = 0;
    return 0;
  }
  *ex = (g->x1 - g->x0) / len;
  *ez = (g->z1 - g->z0) / len;
  return 1;
}

float gradient_linear_value(const gradient *g, float x, float z) {
  if (!g || !point_count(g))
    return 0;
  float ex, ez;
  direction(g, &ex, &ez); // no direction: every point is at distance 0
  // The dot product keeps only the distance along the line, so moving sideways changes nothing.
  // For a line from (0, 0) along +x, the position (20, 7) is at distance 20.
  return gradient_profile_value(g, (x - g->x0) * ex + (z - g->z0) * ez);
}

float gradient_radial_value(const gradient *g, float x, float z) {
  if (!g || !point_count(g))
    return 0;
  float ex, ez;
  if (!direction(g, &ex, &ez))
    return gradient_profile_value(g, 0);
  float px = x - g->x0, pz = z - g->z0, along = px * ex + pz * ez;
  // Ahead of the start the distance is measured from the start point, behind it from the line
  // extended backwards. With the start at (0, 0) and +x as direction, (3, 4) gives 5 and (-3, 4)
  // gives 4. Both agree where along is 0, so there is no step.
  float r = along >= 0 ? hypotf(px, pz) : hypotf(px - along * ex, pz - along * ez);
  return gradient_profile_value(g, r);
}

// Point lists ----------------------------------------------------------------------

int gradient_add_point(gradient *g, float distance, float height, int type) {
  gradient_point p = {distance, height};
  uint8_t t = (uint8_t)type;
  if (!dyn_array_append(&g->points, &p))
    return 0;
  if (!dyn_array_append(&g->types, &t)) {
    // Takes the point back, since both arrays must keep the same length.
    g->points.count--;
    return 0;
  }
  return 1;
}

// The segment before the removed point now reaches to the next point and keeps its type. The index
// must be valid.
static void remove_point(gradient *g, int i) {
  int n = point_count(g);
  memmove(point(g, i), point(g, i) + 1, (size_t)(n - 1 - i) * sizeof(gradient_point));
  memmove(type_of(g, i), type_of(g, i) + 1, (size_t)(n - 1 - i));
  g->points.count--;
  g->types.count--;
}

// Appending first makes the room, and a failure there leaves the profile as it was. The old tail
// then moves up over the appended item: inserting at 1 into three points gives n = 4 and moves
// two. The caller picks i so that distances stay in order.
static int insert_point(gradient *g, int i, float distance, float height, int type) {
  if (!gradient_add_point(g, distance, height, type))
    return 0;
  int n = point_count(g);
  memmove(point(g, i) + 1, point(g, i), (size_t)(n - 1 - i) * sizeof(gradient_point));
  memmove(type_of(g, i) + 1, type_of(g, i), (size_t)(n - 1 - i));
  *point(g, i) = {distance, height};
  *type_of(g, i) = (uint8_t)type;
  return 1;
}

static void clear_points(gradient *g) {
  g->points.count = 0;
  g->types.count = 0;
}

gradient *gradient_append(float x0, float z0, float x1, float z1) {
  // An element size of 0 means that the list has not been set up yet.
  if (!editor.gradients.element_size)
    editor.gradients = dyn_array_of(sizeof(gradient));
  gradient g = {x0, z0, x1, z1, dyn_array_of(sizeof(gradient_point)), dyn_array_of(1)};
  if (!dyn_array_append(&editor.gradients, &g))
    return nullptr;
  // The new gradient becomes the selected one and has no points; the caller fills its profile.
  editor.selected_gradient = editor.gradients.count - 1;
  return gradient_selected();
}

void gradients_free() {
  for (int i = 0; i < editor.gradients.count; i++) {
    gradient *g = dyn_array_item<gradient>(&editor.gradients, i);
    // The point and type arrays go first, because they can only be reached through the list.
    dyn_array_free(&g->points);
    dyn_array_free(&g->types);
  }
  dyn_array_free(&editor.gradients);
  editor.selected_gradient = -1;
  editor.selected_point = -1;
}

// The panel's operations -----------------------------------------------------------------

void gradient_reset_profile() {
  gradient *g = gradient_selected();
  if (!g)
    return;
  clear_points(g);
  gradient_add_point(g, 0, 0, GRADIENT_LINE);
  // The last distance is the line's present length, so a flat profile has to be reset after its
  // line has changed.
  gradient_add_point(g, gradient_length(g), 0, GRADIENT_LINE);
  editor.selected_point = -1;
}

void gradient_new() {
  float x, z;
  editor_screen_to_world(widget_window_width / 2, widget_window_height / 2, &x, &z);
  if (gradient_append(x, z, x + NEW_LENGTH, z))
    gradient_reset_profile();
}

void gradient_copy() {
  gradient *source = gradient_selected();
  if (!source) {
    editor.status = "No gradient selected";
    return;
  }
  // Appending changes the selection and may move the list, so the source is remembered by index.
  int from = editor.selected_gradient;
  float dx = source->x1 - source->x0, dz = source->z1 - source->z0, len = gradient_length(source);
  float ox = 0, oz = 0;
  if (len > 0) { // a gradient without a direction has no side to move to
    // The offset is the direction turned by a right angle and scaled to SIDEWAYS_COPY: a line of
    // 50 along +x gives (0, -10).
    ox = dz * SIDEWAYS_COPY / len;
    oz = -dx * SIDEWAYS_COPY / len;
  }
  gradient *g = gradient_append(source->x0 + ox, source->z0 + oz, source->x1 + ox, source->z1 + oz);
  if (!g)
    return;
  source = dyn_array_item<gradient>(&editor.gradients, from); // the list may have moved
  for (int i = 0; i < point_count(source); i++)
    gradient_add_point(g, point(source, i)->distance, point(source, i)->height, *type_of(source, i));
}

// Distance of point i's height from the straight line between its neighbours.
static float off_line(const gradient *g, int i) {
  // Needs a neighbour on both sides, so i runs from 1 to the count minus 2. Between (0, 0) and
  // (10, 10), a point at (5, 6) is off by 1.
  gradient_point *a = point(g, i - 1), *p = point(g, i), *b = point(g, i + 1);
  float w = b->distance - a->distance;
  float line = w > 0 ? a->height + (p->distance - a->distance) * (b->height - a->height) / w : a->height;
  return fabsf(p->height - line);
}

void gradient_set_from_terrain() {
  gradient *g = gradient_selected();
  if (!g)
    return;
  terrain *t = editor.t;
  float len = gradient_length(g), s = t->spacing;
  clear_points(g);
  // Samples one terrain spacing apart, stopping before the end, which is added separately so that
  // the last distance is exactly the length. A length of 50 with a spacing of 16 gives 0, 16, 32,
  // 48 and 50.
  for (int k = 0; (float)k * s < len; k++) {
    float d = (float)k * s, f = d / len;
    float x = g->x0 + (g->x1 - g->x0) * f, z = g->z0 + (g->z1 - g->z0) * f;
    gradient_add_point(g, d, editor_reference_height_at_point(t, t->levels, x, z), GRADIENT_CURVE);
  }
  gradient_add_point(g, len, editor_reference_height_at_point(t, t->levels, g->x1, g->z1), GRADIENT_CURVE);
  // Going backwards, a removal doesn't shift the points still to be tested, and both ends stay.
  // Heights 0, 1, 2 at equal distances lose the middle point and become one straight segment.
  for (int i = point_count(g) - 2; i >= 1; i--) {
    if (off_line(g, i) < FLAT_SLACK) {
      remove_point(g, i);
      *type_of(g, i - 1) = GRADIENT_LINE;
    }
  }
  // Thins out the curves with the wider slack. Points that touch a straight segment stay, because
  // removing them would change where it begins or ends.
  for (int i = point_count(g) - 2; i >= 1; i--)
    if (*type_of(g, i) == GRADIENT_CURVE && *type_of(g, i - 1) == GRADIENT_CURVE && off_line(g, i) < CURVE_SLACK)
      remove_point(g, i);
  editor.selected_point = -1;
}

void gradient_segment_type_changed() {
  gradient *g = gradient_selected();
  if (g && editor.selected_point >= 0 && editor.selected_point < point_count(g))
    *type_of(g, editor.selected_point) = (uint8_t)(editor_widgets.segment_type.current == 1);
}

static int within(float ax, float az, float bx, float bz, float r) {
  float dx = ax - bx, dz = az - bz;
  return dx * dx + dz * dz <= r * r;
}

// At most two points, all at height 0: the end can move freely.
static int flat(const gradient *g) {
  if (point_count(g) > 2)
    return 0;
  for (int i = 0; i < point_count(g); i++)
    if (point(g, i)->height != 0)
      return 0;
  return 1;
}

// Ends of the selected gradient are tested first, so it keeps the mouse where several overlap.
// State 1 holds the start, 2 the end and 0 nothing.
void gradient_placement_press() {
  gradient *g = gradient_selected();
  if (!g)
    return;
  float px, pz, r = editor_pick_radius();
  editor_mouse_world(&px, &pz);
  if (within(g->x0, g->z0, px, pz, r)) {
    editor.pick_state = 1;
  } else if (within(g->x1, g->z1, px, pz, r)) {
    editor.pick_state = 2;
  } else {
    editor.pick_state = 0;
    // A press on another gradient only selects it; moving it takes a further press. The search
    // doesn't stop at a hit, so the last match wins.
    for (int i = 0; i < editor.gradients.count; i++) {
      gradient *o = dyn_array_item<gradient>(&editor.gradients, i);
      if (within(o->x0, o->z0, px, pz, r) || within(o->x1, o->z1, px, pz, r)) {
        editor.selected_gradient = i;
        editor.selected_point = -1;
      }
    }
  }
}

void gradient_placement_drag() {
  gradient *g = gradient_selected();
  if (!g)
    return;
  float px, pz;
  editor_mouse_world(&px, &pz);
  if (editor.pick_state == 1) {
    // A shaped profile must keep its length, so the end moves along with the start. This has to
    // come before x0 and z0 are overwritten.
    if (!flat(g)) {
      g->x1 += px - g->x0;
      g->z1 += pz - g->z0;
    }
    g->x0 = px;
    g->z0 = pz;
  } else if (editor.pick_state == 2) {
    if (flat(g)) {
      g->x1 = px;
      g->z1 = pz;
      return;
    }
    // The profile keeps its length; the mouse on the start keeps the direction.
    float dx = px - g->x0, dz = pz - g->z0, d = hypotf(dx, dz), ex, ez;
    if (d > 0) {
      ex = dx / d;
      ez = dz / d;
    } else if (!direction(g, &ex, &ez)) {
      return;
    }
    // The last point's distance sets the length, and the mouse only the direction. With the start
    // at (0, 0), the mouse at (30, 40) and a profile of 25, the end goes to (15, 20).
    float len = point_count(g) ? point(g, point_count(g) - 1)->distance : 0;
    g->x1 = g->x0 + ex * len;
    g->z1 = g->z0 + ez * len;
  }
}

void gradient_placement_release() {
  gradient *g = gradient_selected();
  // Dragging a flat gradient changed its length, so its two points are made anew; a shaped profile
  // is left alone.
  if (g && editor.pick_state && flat(g))
    gradient_reset_profile();
}

void gradient_edit_press() {
  gradient *g = gradient_selected();
  if (!g)
    return;
  float px, pz, r = editor_pick_radius();
  editor_mouse_world(&px, &pz);
  int n = point_count(g);
  for (int i = 0; i < n; i++) {
    // The profile lies on the map as a graph, with distance along +x from the start and height
    // along -z. With the start at (100, 200), the point (20, 5) is at (120, 195).
    if (within(g->x0 + point(g, i)->distance, g->z0 - point(g, i)->height, px, pz, r)) {
      editor.selected_point = i;
      editor.pick_state = 1;
      editor_widgets.segment_type.current = *type_of(g, i);
      return;
    }
  }
  editor.pick_state = 0;
  for (int i = 1; i < n; i++) {
    // A press between two points adds one there, whatever its height. The strict comparisons keep
    // distances ascending, and the new point takes over the type of the segment it splits.
    if (g->x0 + point(g, i - 1)->distance < px && px < g->x0 + point(g, i)->distance) {
      if (!insert_point(g, i, px - g->x0, g->z0 - pz, *type_of(g, i - 1)))
        return;
      editor.selected_point = i;
      // Lets the same press go on to drag the new point.
      editor.pick_state = 1;
      editor_widgets.segment_type.current = *type_of(g, i);
      return;
    }
  }
}

// Rounds to the nearest multiple of g: 1.3 with 0.5 gives 1.5. A step of 0 leaves the value as it
// is.
static float snap_to(float v, float g) { return g != 0 ? floorf(v / g + 0.5f) * g : v; }

void gradient_edit_drag() {
  gradient *g = gradient_selected();
  int i = editor.selected_point, n = g ? point_count(g) : 0;
  if (!g || editor.pick_state != 1 || i < 0 || i >= n)
    return;
  float px, pz, step = (float)editor_widgets.granularity.value;
  editor_mouse_world(&px, &pz);
  float a = snap_to(px - g->x0, step), b = snap_to(g->z0 - pz, step);
  // End points move only in height, so the profile keeps its length.
  if (i == 0 || i == n - 1) {
    point(g, i)->height = b;
  } else if (point(g, i - 1)->distance < a && a < point(g, i + 1)->distance) {
    *point(g, i) = {a, b};
  } else {
    // An inner point dragged to or past a neighbour is deleted: between 10 and 20, 15 moves it and
    // 20 removes it. Clearing the state ends the drag, so the point that slides into this index
    // isn't dragged next.
    remove_point(g, i);
    editor.pick_state = 0;
    editor.selected_point = -1;
  }
}
