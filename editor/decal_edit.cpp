#include <cmath>
#include <cstdlib>

#include "core/maths.h"
#include "core/memory.h"
#include "editor/editor.h"
#include "editor/object_edit.h"
#include "track/decals.h"

// Turns and moves below this (radians, feet) are the cursor standing still:
// they would only stale the ground textures under the decal.
static const float DECAL_MOVE_MIN = 0.001f;
// Uphill needs at least this much slope (squared horizontal part of the unit
// normal); flatter ground gets a random heading.
static const float DECAL_UPHILL_MIN = 1.0f / 1024;

enum { ORIENT_COPY, ORIENT_RANDOM, ORIENT_FLOW, ORIENT_FLOW2, ORIENT_UPHILL };

// The classic 15-bit linear congruential generator.
static uint32_t random_state = 1;

int editor_random() {
  random_state = random_state * 1103515245u + 12345u;
  return (int)((random_state >> 16) & 32767);
}

void editor_random_seed(uint32_t seed) { random_state = seed; }

static float random_heading() { return (float)editor_random() / 32767.0f * 2 * PI - PI; }

int editor_decal_same_image(const decal *a, const decal *b) {
  return a && b && a->pixels == b->pixels && a->texture == b->texture;
}

static terrain *decal_terrain() { return editor.t && editor.t->decals.element_size ? editor.t : nullptr; }

static decal *selected_decal() { return decal_at(editor.t, editor.selected_decal); }

// Whether "Hide different" lets decal d take part, beside the image noted.
static int considered(const decal *d, const decal *image) {
  return editor_widgets.hide_different.current != 1 || !image || editor_decal_same_image(d, image);
}

static int closer(float ax, float az, float bx, float bz, float r) {
  float dx = ax - bx, dz = az - bz;
  return dx * dx + dz * dz < r * r;
}

// Where a heading points: the world convention, (-sin h, -cos h).
static void heading_vector(float h, float *x, float *z) {
  *x = -sinf(h);
  *z = -cosf(h);
}

static float decal_step(const decal *d) { return (float)editor_widgets.decal_spacing.value * d->size; }

// The point half a step ahead of decal d, where Flow2 chains the next one.
static void front_point(const decal *d, float *fx, float *fz) {
  float hx, hz;
  heading_vector(d->angle, &hx, &hz);
  *fx = d->x + hx * decal_step(d) / 2;
  *fz = d->z + hz * decal_step(d) / 2;
}

void editor_decal_press() {
  terrain *t = decal_terrain();
  if (!t)
    return;
  float px, pz, r = editor_pick_radius(), a = 8 * r; // the handle sits 4 pick diameters ahead
  editor_mouse_world(&px, &pz);
  const decal *image = selected_decal();
  for (int state = 1; state <= 2; state++)
    for (int i = 0; i < t->decals.count; i++) {
      const decal *d = decal_at(t, i);
      if (!considered(d, image))
        continue;
      float x = d->x, z = d->z;
      if (state == 2) {
        float hx, hz;
        heading_vector(d->angle, &hx, &hz);
        x += hx * a, z += hz * a;
      }
      if (closer(x, z, px, pz, r)) {
        editor.selected_decal = i;
        editor.pick_state = state;
        return;
      }
    }
  editor.pick_state = 0;
  editor_decal_place(DECAL_AT_CURSOR);
}

void editor_decal_place(int where) {
  terrain *t = decal_terrain();
  const decal *from = t ? selected_decal() : nullptr;
  if (!from)
    return; // nothing to copy: an empty array gets no first decal here
  if (t->decals.count >= DECALS_MAX)
    return; // the next load would drop decals past this
  decal d = *from;
  float px, pz, step = decal_step(from);
  editor_mouse_world(&px, &pz);
  int orientation = editor_widgets.orientation.current;
  d.x = px, d.z = pz;
  if (where == DECAL_TOWARD_CURSOR && orientation != ORIENT_FLOW2) {
    float dx = px - from->x, dz = pz - from->z, length = sqrtf(dx * dx + dz * dz);
    if (!(length > 0))
      return; // the cursor on the centre gives no direction
    d.x = from->x + dx / length * step;
    d.z = from->z + dz / length * step;
  }
  switch (orientation) {
  case ORIENT_COPY: break;
  case ORIENT_RANDOM: d.angle = random_heading(); break;
  case ORIENT_FLOW: d.angle = atan2f(from->x - px, from->z - pz); break;
  case ORIENT_FLOW2: {
    float fx, fz, hx, hz;
    front_point(from, &fx, &fz);
    d.angle = atan2f(fx - px, fz - pz);
    heading_vector(d.angle, &hx, &hz);
    float side = where == DECAL_TOWARD_CURSOR ? 1.0f : -1.0f;
    // Toward the cursor the new decal starts at the old one's front;
    // at the cursor it ends there.
    float bx = where == DECAL_TOWARD_CURSOR ? fx : px, bz = where == DECAL_TOWARD_CURSOR ? fz : pz;
    d.x = bx + side * hx * step / 2;
    d.z = bz + side * hz * step / 2;
    break;
  }
  case ORIENT_UPHILL: {
    float n[3];
    terrain_normal_at(t, d.x, d.z, n);
    float length = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    float nx = length > 0 ? n[0] / length : 0, nz = length > 0 ? n[2] / length : 0;
    d.angle = nx * nx + nz * nz >= DECAL_UPHILL_MIN ? atan2f(nx, nz) : random_heading();
    break;
  }
  default: break;
  }
  d.sin_angle = sinf(d.angle);
  d.cos_angle = cosf(d.angle);
  if (!decal_fits(t, &d))
    return; // its cells are full: the next load would drop it
  d.name = from->name ? xstrdup(from->name) : nullptr;
  if (!dyn_array_append(&t->decals, &d)) {
    free(d.name);
    return;
  }
  editor.selected_decal = t->decals.count - 1;
  decal_grid_insert(t, editor.selected_decal);
}

void editor_decal_drag() {
  terrain *t = decal_terrain();
  decal *d = t ? selected_decal() : nullptr;
  if (!d)
    return;
  int i = editor.selected_decal;
  float px, pz;
  editor_mouse_world(&px, &pz);
  if (editor.pick_state == 1) {
    if (fabsf(d->x - px) < DECAL_MOVE_MIN && fabsf(d->z - pz) < DECAL_MOVE_MIN)
      return;
    decal_grid_remove(t, i);
    d->x = px, d->z = pz;
    decal_grid_insert(t, i);
  } else if (editor.pick_state == 2) {
    if (d->x == px && d->z == pz)
      return; // the cursor on the centre gives no heading: the decal stays as it is
    float a = atan2f(d->x - px, d->z - pz);
    if (!(fabsf(a - d->angle) >= DECAL_MOVE_MIN))
      return;
    decal_grid_remove(t, i);
    d->angle = a;
    d->sin_angle = sinf(a);
    d->cos_angle = cosf(a);
    decal_grid_insert(t, i);
  } else {
    float step = decal_step(d);
    // A decal without length (size 0) makes no trail: the press placed the
    // one copy it gets.
    if (!(step > 0) || !std::isfinite(step))
      return;
    float dx = px - d->x, dz = pz - d->z, distance = sqrtf(dx * dx + dz * dz);
    if (editor_widgets.orientation.current == ORIENT_FLOW2) {
      float fx, fz;
      front_point(d, &fx, &fz);
      distance = fminf(distance, hypotf(px - fx, pz - fz));
    }
    if (distance > step)
      editor_decal_place(DECAL_AT_CURSOR);
  }
}

void editor_decals_delete(float radius) {
  terrain *t = decal_terrain();
  if (!t)
    return;
  float px, pz, r = radius > 0 ? radius : editor_pick_radius();
  editor_mouse_world(&px, &pz);
  const decal *chosen = selected_decal();
  decal image = {};
  if (chosen)
    image = *chosen; // its image outlives its removal
  const decal *noted = chosen ? &image : nullptr;
  for (int i = 0; i < t->decals.count;) {
    decal *d = decal_at(t, i);
    if (!considered(d, noted) || !closer(d->x, d->z, px, pz, r)) {
      i++;
      continue;
    }
    decal_grid_remove(t, i);
    free(d->name);
    dyn_array_remove(&t->decals, i);
    if (i < editor.selected_decal)
      editor.selected_decal--;
    else if (i == editor.selected_decal)
      editor.selected_decal = -1;
  }
  if (editor.selected_decal < 0) {
    int last_same = -1;
    for (int i = 0; noted && i < t->decals.count; i++)
      if (editor_decal_same_image(decal_at(t, i), noted))
        last_same = i;
    editor.selected_decal = last_same >= 0 ? last_same : t->decals.count > 0 ? t->decals.count - 1 : 0;
  }
  decal_grid_rebuild(t);
}
