/*
 * Draws one editor frame: the terrain from straight above, the statues, the marks of the current
 * mode and the tool panel on top. editor_draw sets an orthographic projection and scales world
 * feet so that the window height shows the view span. draw_overlays then picks the marks by mode
 * and draws them in world coordinates at y 0, while draw_panel resets the matrix and works in
 * panel units. The marks rely on a depth test that always passes, so whatever is drawn later
 * covers what came before, and the order of calls decides what is seen.
 */
#include <GL/gl.h>
#include <cmath>
#include <cstdio>

#include "core/font.h"
#include "core/maths.h"
#include "core/model.h"
#include "core/render_camera.h"
#include "core/shaders.h"
#include "core/text_draw.h"
#include "core/texture.h"
#include "editor/editor.h"
#include "editor/gradients.h"
#include "editor/object_edit.h"
#include "render/groundtex_cache.h"
#include "render/statue_draw.h"
#include "render/terrain_draw.h"
#include "render/world_render.h"
#include "track/decals.h"
#include "track/loaded_track.h"
#include "track/terrain_mesh.h"
#include "track/track_objects.h"

// The editor composes this many ground textures a frame: its view jumps about.
static const int EDITOR_GROUNDTEX_UPDATES = 8;
// Ring levels below this are not drawn outside Decals mode.
static const int EDITOR_COARSE_RING = 6;
// A scale in world feet, so the gate numbers grow on the screen as the view zooms in.
static const float GATE_NUMBER_SCALE = 25;
static const float DECAL_HANDLE_RANGE = 100; // ft round the cursor

static void colour(float grey, float a = 1) { glColor4f(grey, grey, grey, a); }

// A flat ring at y 0 between radius - width/2 and radius + width/2.
static void draw_ring(float cx, float cz, float radius, float width) {
  glBegin(GL_TRIANGLE_STRIP);
  // The 65th pair repeats the angle of the first, because a triangle strip does not close itself.
  // Angle 0 points along +z and grows toward +x.
  for (int k = 0; k <= 64; k++) {
    float a = (float)k * 2 * PI / 64, s = sinf(a), c = cosf(a);
    glVertex3f(cx + (radius - width / 2) * s, 0, cz + (radius - width / 2) * c);
    glVertex3f(cx + (radius + width / 2) * s, 0, cz + (radius + width / 2) * c);
  }
  glEnd();
}

static void draw_circle(float cx, float cz, float radius) {
  glBegin(GL_LINE_LOOP);
  // A line loop joins its last vertex to the first, so 64 points are enough here.
  for (int k = 0; k < 64; k++) {
    float a = (float)k * 2 * PI / 64;
    glVertex3f(cx + radius * sinf(a), 0, cz + radius * cosf(a));
  }
  glEnd();
}

// An outer ring of the first colour and an inner one of the second.
static void draw_ring_pair(float x, float z, float m, float outer, float inner) {
  // Both rings share the middle radius m/2. The outer band runs from 0.3125m to 0.6875m and the
  // inner from 0.375m to 0.625m, which leaves an edge of 0.0625m on either side. The inner ring
  // has to come second, or the outer one would cover it.
  colour(outer);
  draw_ring(x, z, m / 2, 0.375f * m);
  colour(inner);
  draw_ring(x, z, m / 2, 0.25f * m);
}

// In the object's own frame (forward -z): rings at the origin and at the
// handle, the bar between them and an arrow head at the handle.
static void draw_object_handle(float width) {
  // Units are those of the caller's scale: the handle sits 4 units ahead of the origin and the
  // arrow's tip at 4.75. The bar stops at the rings' middle radius, 0.5 from each centre, so the
  // rings stay open.
  const float r = 0.5f, d = 4;
  draw_ring(0, 0, r, width);
  draw_ring(0, -d, r, width);
  glBegin(GL_QUADS);
  glVertex3f(-width / 2, 0, -r);
  glVertex3f(width / 2, 0, -r);
  glVertex3f(width / 2, 0, -d + r);
  glVertex3f(-width / 2, 0, -d + r);
  glEnd();
  glBegin(GL_TRIANGLES);
  glVertex3f(0, 0, -d - 1.5f * r);
  glVertex3f(-r, 0, -d - 0.25f * r);
  glVertex3f(r, 0, -d - 0.25f * r);
  glEnd();
}

static void draw_handle_at(float x, float z, float heading, float m, int selected) {
  glPushMatrix();
  glTranslatef(x, 0, z);
  // The heading is in radians and OpenGL wants degrees. Heading 0 points to -z, up the screen, and
  // PI / 2 turns the arrow to -x, the left.
  glRotatef(heading * 180 / PI, 0, 1, 0);
  glScalef(m, m, m);
  // The wide pass leaves an outline round the narrow one: grey round black normally, black round
  // white when selected.
  colour(selected ? 0 : 0.5f);
  draw_object_handle(0.375f);
  colour(selected ? 1 : 0);
  draw_object_handle(0.25f);
  glPopMatrix();
}

static void draw_statue_models() {
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  colour(0);
  const dyn_array &list = track_objects.statues;
  for (int i = 0; i < list.count; i++) {
    const statue *s = dyn_array_item<statue>(&list, i);
    // A statue without a model has no wireframe here but still gets its handle in Statues mode.
    if (!s->model)
      continue;
    const float *r = s->rotation;
    // Row-major rotation with the local axes as columns, as OpenGL's
    // column-major matrix.
    float m[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0, s->x, s->y, s->z, 1};
    glPushMatrix();
    glMultMatrixf(m);
    // A model is a chain of parts, all placed by the same matrix.
    for (const model *part = s->model; part; part = part->next)
      model_draw_wireframe(part);
    glPopMatrix();
  }
}

static void draw_snap_cell(const terrain *t, float px, float pz) {
  float c = t->spacing, want = exp2f((float)editor_widgets.strength.value);
  // Doubles the spacing until it reaches 2^strength: spacing 2 and strength 3 give 2, 4, 8.
  for (int k = 0; k < t->levels && c < want; k++) // the snap's level stops at the finest
    c *= 2;
  // A spacing of zero would stay zero through the doubling and divide by zero below; written this
  // way the test also stops a NaN.
  if (!(c > 0))
    return;
  // floorf rounds down on both sides of zero, so the cell contains the cursor for negative
  // coordinates too: with c 8, 21 gives 16 and -3 gives -8.
  float x0 = floorf(px / c) * c, z0 = floorf(pz / c) * c;
  colour(1);
  glBegin(GL_LINE_LOOP);
  glVertex3f(x0, 0, z0);
  glVertex3f(x0 + c, 0, z0);
  glVertex3f(x0 + c, 0, z0 + c);
  glVertex3f(x0, 0, z0 + c);
  glEnd();
}

static void draw_gates(float m) {
  for (int i = 0; i < loaded_track.checkpoint_count; i++) {
    const checkpoint &g = loaded_track.checkpoints[i];
    int selected = i == editor.selected_gate;
    // The gate's horizontal direction as an angle from +z toward +x, the same convention as the
    // sinf and cosf pairs below.
    float a0 = atan2f(g.direction[0], g.direction[2]);
    colour(selected ? 1 : 0);
    glBegin(GL_LINE_STRIP);
    for (int k = 0; k <= 32; k++) {
      // A half circle from 90 degrees before the gate's direction to 90 degrees after it, in 32
      // steps.
      float a = a0 - PI / 2 + (float)k * PI / 32;
      glVertex3f(g.centre[0] + g.radius * sinf(a), 0, g.centre[2] + g.radius * cosf(a));
    }
    glEnd();
    // The second ring sits at the middle of the arc, where the gate's direction meets it.
    float hx = g.centre[0] + g.radius * sinf(a0), hz = g.centre[2] + g.radius * cosf(a0);
    draw_ring_pair(g.centre[0], g.centre[2], m, selected ? 0 : 0.5f, selected ? 1 : 0);
    draw_ring_pair(hx, hz, m, selected ? 0 : 0.5f, selected ? 1 : 0);
  }
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // The numbers need texture and blending, so they get a pass of their own after the untextured
  // marks; this also keeps them above the rings of neighbouring gates.
  for (int i = 0; i < loaded_track.checkpoint_count; i++) {
    const checkpoint &g = loaded_track.checkpoints[i];
    char number[16];
    snprintf(number, sizeof number, "%d", i);
    glPushMatrix();
    glTranslatef(g.centre[0], 0, g.centre[2]);
    glRotatef(-90, 1, 0, 0); // text up is world -z, up on the screen
    glScalef(GATE_NUMBER_SCALE, GATE_NUMBER_SCALE, GATE_NUMBER_SCALE);
    text_draw_rgba(1, 1, 1, 1, number);
    glPopMatrix();
  }
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
}

static void draw_billboard_rings(const billboard &b, float m, float first, float second) {
  colour(first);
  // The circle's diameter is size times aspect: size 20 and aspect 0.5 give a radius of 5 ft.
  draw_circle(b.x, b.z, b.size * b.aspect / 2);
  draw_ring_pair(b.x, b.z, m, second, first);
}

static void draw_billboards(float m) {
  const dyn_array &list = track_objects.billboards;
  // Entries before first_file_billboard get no rings, and the selection below is held to the same
  // limit.
  for (int i = track_objects.first_file_billboard; i < list.count; i++)
    draw_billboard_rings(*dyn_array_item<billboard>(&list, i), m, 0, 0.5f);
  // The selected billboard is drawn once more after the others, so that overlapping rings cannot
  // hide its highlight.
  if (const billboard *b = dyn_array_item<billboard>(&list, editor.selected_billboard))
    if (editor.selected_billboard >= track_objects.first_file_billboard)
      draw_billboard_rings(*b, m, 1, 0);
}

static void draw_statue_handles(float m) {
  const dyn_array &list = track_objects.statues;
  for (int i = 0; i < list.count; i++) {
    const statue *s = dyn_array_item<statue>(&list, i);
    draw_handle_at(s->x, s->z, s->heading, m, i == editor.selected_statue);
  }
}

static void draw_decal_handles(terrain *t, float px, float pz, float m) {
  // An element size of zero means the list was not set up, so no item may be looked up in it.
  if (!t->decals.element_size)
    return;
  const decal *chosen = dyn_array_item<decal>(&t->decals, editor.selected_decal);
  // Hiding other images needs a selected decal to compare with; without one all decals in range
  // are shown.
  int same_only = editor_widgets.hide_different.current == 1 && chosen;
  const float R = DECAL_HANDLE_RANGE;
  const dyn_array *near = decal_grid_query(t, px - R, pz - R, px + R, pz + R);
  for (int k = 0; near && k < near->count; k++) {
    int i = *dyn_array_item<int>(near, k);
    const decal *d = dyn_array_item<decal>(&t->decals, i);
    if (!d)
      continue;
    // The query takes a square, and this cuts it to a circle: a decal at dx 80, dz 80 is about 113
    // ft away and is left out.
    float dx = d->x - px, dz = d->z - pz;
    if (fabsf(dx) > R || fabsf(dz) > R || dx * dx + dz * dz > R * R)
      continue;
    if (same_only && !editor_decal_same_image(d, chosen))
      continue;
    draw_handle_at(d->x, d->z, d->angle, m, i == editor.selected_decal);
  }
}

static void draw_brush_circles(float px, float pz) {
  // The slider counts pixels, so the circle keeps its size on the screen at any zoom while its
  // extent in feet changes: 50 at 2 ft per pixel is 100 ft. Focus is a fraction of that radius,
  // and 0.5 puts the inner circle at 50 ft.
  float f = editor_feet_per_pixel(), r = (float)editor_widgets.radius.value * f;
  colour(1);
  draw_circle(px, pz, r);
  if (editor_widgets.focus.value > 0)
    draw_circle(px, pz, r * (float)editor_widgets.focus.value);
}

static void draw_gradient(int index, float m) {
  const gradient *g = dyn_array_item<gradient>(&editor.gradients, index);
  int selected = index == editor.selected_gradient;
  // Full opacity is given to the selected gradient in placement mode, where its ends are what is
  // being moved.
  float a = selected && editor.mode == EDIT_GRADIENT_PLACEMENT ? 1 : 0.25f;
  colour(1, a);
  glBegin(GL_LINES);
  glVertex3f(g->x0, 0, g->z0);
  glVertex3f(g->x1, 0, g->z1);
  // A cross of 4m by 4m marks the start, the end from which point distances are measured.
  glVertex3f(g->x0 - 2 * m, 0, g->z0);
  glVertex3f(g->x0 + 2 * m, 0, g->z0);
  glVertex3f(g->x0, 0, g->z0 - 2 * m);
  glVertex3f(g->x0, 0, g->z0 + 2 * m);
  glEnd();
  for (int end = 0; end < 2; end++) {
    float x = end ? g->x1 : g->x0, z = end ? g->z1 : g->z0;
    colour(0, a);
    draw_ring(x, z, m / 2, 0.375f * m);
    colour(1, a);
    draw_ring(x, z, m / 2, 0.25f * m);
  }
  if (!selected)
    return;
  // The faint circle passes through the gradient's end, or in edit mode through the selected
  // point's distance, which shows where on the ground that point lies.
  float radius = gradient_length(g);
  const gradient_point *p = dyn_array_item<gradient_point>(&g->points, editor.selected_point);
  if (editor.mode == EDIT_GRADIENT_EDIT && p)
    radius = p->distance;
  colour(1, 0.25f);
  draw_circle(g->x0, g->z0, radius);
}

static void draw_gradients(float m) {
  for (int i = 0; i < editor.gradients.count; i++)
    draw_gradient(i, m);
}

// The selected gradient's profile at its start point: distance to the right,
// height upward on the screen.
static void draw_profile_graph(float m) {
  // Distance and height share the scale of the ground, one foot to one foot, so slopes in the
  // graph are not exaggerated. The backing covers heights 0 to 100, but the curve itself is not
  // clipped to it.
  const gradient *g = gradient_selected();
  int n = g ? g->points.count : 0;
  if (!n)
    return;
  const gradient_point *p = (const gradient_point *)g->points.data;
  const uint8_t *types = (const uint8_t *)g->types.data;
  // The first and last points bound the graph, which holds because the points are kept in distance
  // order.
  float d0 = p[0].distance, d1 = p[n - 1].distance;
  glPushMatrix();
  glTranslatef(g->x0, 0, g->z0);
  colour(1, 0.25f);
  glBegin(GL_QUADS);
  glVertex3f(d0, 0, 0);
  glVertex3f(d1, 0, 0);
  glVertex3f(d1, 0, -100);
  glVertex3f(d0, 0, -100);
  glEnd();
  glBegin(GL_LINES);
  // The coarse grid has lines every 10 ft, and the fainter fine one every 2.5 ft.
  for (int fine = 0; fine < 2; fine++) {
    float step = fine ? 2.5f : 10;
    colour(0, fine ? 0.0625f : 0.25f);
    for (float h = 0; h <= 100; h += step) {
      glVertex3f(d0, 0, -h);
      glVertex3f(d1, 0, -h);
    }
    // Lines fall on whole multiples of the step rather than at offsets from d0: with d0 at 3 the
    // coarse ones start at 10 and the fine ones at 5.
    for (float d = ceilf(d0 / step) * step; d <= d1; d += step) {
      glVertex3f(d, 0, 0);
      glVertex3f(d, 0, -100);
    }
  }
  glEnd();
  colour(0);
  glBegin(GL_LINE_STRIP);
  for (int i = 0; i < n; i++) {
    glVertex3f(p[i].distance, 0, -p[i].height);
    // A segment's type is stored with its left point, so the last point's type draws nothing.
    if (i + 1 < n && types[i] == GRADIENT_CURVE) {
      float w = p[i + 1].distance - p[i].distance;
      // Curves are sampled every quarter foot, and the next point's own vertex closes the segment:
      // a width of 1 adds samples at 0.25, 0.5 and 0.75. With zero width the loop does not run, so
      // nothing is divided by it.
      for (float d = 0.25f; d < w; d += 0.25f)
        glVertex3f(p[i].distance + d, 0, -gradient_hermite(g, i, d / w));
    }
  }
  glEnd();
  for (int i = 0; i < n; i++) {
    int sel = i == editor.selected_point;
    draw_ring_pair(p[i].distance, -p[i].height, m, sel ? 0 : 0.5f, sel ? 1 : 0);
  }
  glPopMatrix();
}

static void draw_overlays(terrain *t, float px, float pz) {
  // Twice the pick radius, so the middle of a ring of radius m/2 lies exactly at the picking
  // distance. A 2000 ft view gives m 20 and a ring of 10 ft.
  float m = 2 * editor_pick_radius();
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  switch (editor.mode) {
  case EDIT_SNAP: draw_snap_cell(t, px, pz); break;
  case EDIT_GRADIENT_PLACEMENT: draw_gradients(m); break;
  case EDIT_GRADIENT_EDIT:
    draw_gradients(m);
    draw_profile_graph(m);
    break;
  case EDIT_TIMING_GATE: draw_gates(m); break;
  case EDIT_BILLBOARDS: draw_billboards(m); break;
  case EDIT_STATUES: draw_statue_handles(m); break;
  case EDIT_DECALS: draw_decal_handles(t, px, pz, m); break;
  default:
    // The gradient paint modes show the gradients under the brush circles; the remaining brushes
    // and Tilemap mode get the circles alone.
    if (editor.mode >= EDIT_GRADIENT_LINEAR_PAINT && editor.mode <= EDIT_GRADIENT_RADIAL_ADD)
      draw_gradients(m);
    draw_brush_circles(px, pz);
    break;
  }
}

// The panel's text lines --------------------------------------------------------------

// The text of a line, or null when it shows nothing now.
static const char *panel_text(terrain *t, int line, char *buffer, int size) {
  // Some lines return text held elsewhere and leave the buffer alone, so the caller must use the
  // result, not the buffer, and do so before the next call.
  float f = editor_feet_per_pixel(), r = (float)editor_widgets.radius.value;
  switch (line) {
  case PANEL_ACTUAL_RADIUS:
    snprintf(buffer, size, "Actual Radius: %.2f (%.2f)", r * f, r * (float)editor_widgets.focus.value * f);
    return buffer;
  case PANEL_ACTUAL_STRENGTH:
    snprintf(buffer, size, "Actual Strength: %.3f", exp2f((float)editor_widgets.strength.value));
    return buffer;
  case PANEL_BILLBOARD_TEXTURE: {
    const billboard *b = dyn_array_item<billboard>(&track_objects.billboards, editor.selected_billboard);
    // A missing billboard, one before the file's own, one without a texture and a texture without
    // a name all end as "[none]".
    const char *name = b && editor.selected_billboard >= track_objects.first_file_billboard && b->texture
                           ? texture_name(b->texture)
                           : nullptr;
    return name ? name : "[none]";
  }
  case PANEL_SWITCH_POINT: return editor_switch_point_text();
  case PANEL_GRADIENT_LENGTH: {
    const gradient *g = gradient_selected();
    if (!g)
      return nullptr;
    snprintf(buffer, size, "Length: %.2f", gradient_length(g));
    return buffer;
  }
  case PANEL_SLOPE:
  case PANEL_HEIGHT: {
    const gradient *g = gradient_selected();
    int i = editor.selected_point;
    const gradient_point *p = g ? dyn_array_item<gradient_point>(&g->points, i) : nullptr;
    if (!p)
      return nullptr;
    if (line == PANEL_HEIGHT) {
      snprintf(buffer, size, "Height: %.2f", p->height);
      return buffer;
    }
    const uint8_t *type = dyn_array_item<uint8_t>(&g->types, i);
    // On a straight segment the slope shown is that of the segment to the right of the point.
    // Curves and the last point, which has no segment after it, show the slope at the point.
    int line_segment = i + 1 < g->points.count && type && *type == GRADIENT_LINE;
    snprintf(buffer, size, "Slope: %.3f", line_segment ? gradient_segment_slope(g, i) : gradient_point_slope(g, i));
    return buffer;
  }
  case PANEL_CURSOR: {
    float x, z;
    editor_screen_to_world(widget_mouse_x, widget_mouse_y, &x, &z);
    snprintf(buffer, size, "%.2f %.2f %.2f", x, terrain_height_at(t, x, z), z);
    return buffer;
  }
  case PANEL_STATUS: return editor.status;
  default: return nullptr;
  }
}

// The tile's texture; with software ground textures the tile has only its
// image, which goes into one texture of the editor's own at each draw (a
// tile is small).
static texture_id tile_preview_texture(terrain *t, int tile) {
  static GLuint own;
  // The slider can point past the tiles of this track; 0 tells the caller to draw nothing.
  if (tile >= t->tile_count)
    return 0;
  if (t->tile_textures[tile])
    return t->tile_textures[tile];
  const uint8_t *pixels = t->tile_pixels[tile];
  if (!pixels || t->tile_width[tile] <= 0 || t->tile_height[tile] <= 0)
    return 0;
  if (!own)
    own = texture_name_new(); // the one source of texture names
  glBindTexture(GL_TEXTURE_2D, own);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Just one image level is uploaded. OpenGL's default minifying filter expects mipmaps, and
  // without this setting the texture would count as incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t->tile_width[tile], t->tile_height[tile], 0, GL_RGBA,
               GL_UNSIGNED_BYTE, pixels);
  return own;
}

static void draw_tile_preview(terrain *t) {
  // The slider holds a fractional value: it is limited to 0-255 first and then rounded to a tile
  // number.
  int tile = (int)lround(clampd(editor_widgets.tile.value, 0, 255));
  texture_id id = tile_preview_texture(t, tile);
  if (!id)
    return;
  // Saves the enables, texture state and colour this function changes. The matrix is not included:
  // the scale below is undone by the glPopMatrix in draw_panel.
  glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
  glEnable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  // The quad covers 4 x 4 panel units and rises from the pen, as y points up in the panel.
  glScalef(4, 4, 1);
  colour(1);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex3f(0, 0, 0);
  glTexCoord2f(1, 0);
  glVertex3f(1, 0, 0);
  glTexCoord2f(1, 1);
  glVertex3f(1, 1, 0);
  glTexCoord2f(0, 1);
  glVertex3f(0, 1, 0);
  glEnd();
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glPopAttrib();
}

static void draw_panel(terrain *t) {
  editor_panel_entry entries[EDITOR_PANEL_MAX];
  int n = editor_panel_layout(entries);
  overlay_pen pen = editor_panel_pen();
  // The projection is 2 * tan_y high, and this divides it into 64 panel units, so the panel fills
  // the window height at any size. With tan_y 0.5 a unit is 1/64.
  float unit = 2 * render_camera.tan_y / EDITOR_PANEL_UNITS;
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // Puts the origin in the window's top left corner; entries go down from it with negative y.
  glTranslatef(-render_camera.tan_x, render_camera.tan_y, -1);
  glScalef(unit, unit, unit);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  overlay_fill_rect({0, 0, 0, 0.5f}, 0, 0, 21, -EDITOR_PANEL_UNITS);
  glDisable(GL_TEXTURE_2D);
  glBegin(GL_QUADS); // the panel's edge fades out
  glColor4f(0, 0, 0, 0.5f);
  glVertex3f(21, 0, 0);
  glVertex3f(21, -EDITOR_PANEL_UNITS, 0);
  glColor4f(0, 0, 0, 0);
  glVertex3f(21.25f, -EDITOR_PANEL_UNITS, 0);
  glVertex3f(21.25f, 0, 0);
  glEnd();

  char buffer[128];
  for (int k = 0; k < n; k++) {
    const editor_panel_entry &e = entries[k];
    // The widget calls receive the pen as well as the matrix, so both have to stand at the entry.
    pen.x = e.x;
    pen.y = e.y;
    glPushMatrix();
    glTranslatef(e.x, e.y, 0);
    int w = e.widget;
    if (w >= 0) {
      const editor_widget_entry &we = editor_widget_table[w];
      // Mode buttons share their numbers with the modes, so the button of the current mode stays
      // lit without being hovered.
      int lit = w == editor.hovered || (w < EDIT_MODE_COUNT && w == editor.mode);
      if (we.kind == EDITOR_BUTTON)
        widget_draw_button(we.button, lit, &pen, EDITOR_PANEL_WIDTH, 0.5f);
      else if (we.kind == EDITOR_CHOICE)
        widget_draw_choice(we.choice, lit, &pen, EDITOR_PANEL_WIDTH, 0, 0.5f);
      else
        widget_draw_slider(we.slider, lit, &pen, EDITOR_PANEL_WIDTH, 0, 0.5f);
    } else if (e.text_line == PANEL_TILE_PREVIEW) {
      draw_tile_preview(t);
    } else if (const char *text = panel_text(t, e.text_line, buffer, sizeof buffer)) {
      widget_draw_text_box(text, colors_normal.text, colors_normal.box, EDITOR_PANEL_WIDTH, 0);
    }
    glPopMatrix();
  }
  glDisable(GL_BLEND);
}

void editor_draw() {
  terrain *t = editor.t;
  if (!t)
    return;
  float px, pz;
  editor_screen_to_world(widget_mouse_x, widget_mouse_y, &px, &pz);
  // The terrain's camera is set to the ground point under the cursor, not to the centre of the
  // view, and has to be in place before the ground texture updates below.
  t->camera_position[0] = px;
  t->camera_position[1] = 0;
  t->camera_position[2] = pz;
  t->view_direction[0] = t->view_direction[1] = t->view_direction[2] = 0;
  for (int k = 0; k < EDITOR_GROUNDTEX_UPDATES; k++)
    groundtex_update_cache(t);

  float tx = render_camera.tan_x, ty = render_camera.tan_y;
  glViewport(0, 0, widget_window_width, widget_window_height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The bounds are the render camera's own tangents, which the panel uses to find the window's
  // corner and its unit size.
  glOrtho(-tx, tx, -ty, ty, -1000, 1000);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  if (shader_programs_in_use()) {
    static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    shader_set_envmat(identity);
  }
  glEnable(GL_DEPTH_TEST);
  // Each fragment passes, but depth is still written, which switching the depth test off would
  // prevent. The statues are tested against those depths later.
  glDepthFunc(GL_ALWAYS);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  // The window is 2 * tan_y high and shows the view span, so k turns feet into eye units: tan_y
  // 0.5 and a span of 2000 ft give 0.0005.
  float k = 2 / editor_view_span() * ty;
  // Applied to a point from the last call to the first: the view centre moves to the origin, feet
  // are scaled, and the rotation then lays +z down the screen with height toward the viewer.
  glRotatef(90, 1, 0, 0);
  glTranslatef(0, -1, 0);
  glScalef(k, k, k);
  glTranslatef(-editor.view_x, 0, -editor.view_z);

  // The setting is shared with other drawing, so it is changed for this one call and put back.
  // Decals mode keeps the full setting, where the fine levels matter for placing.
  int reduction = ground_texture_reduction;
  if (editor.mode != EDIT_DECALS)
    ground_texture_reduction = EDITOR_COARSE_RING;
  terrain_draw(t);
  ground_texture_reduction = reduction;

  render_set_sun_light();
  // Statues need a real depth comparison, so that near parts hide far ones; the alpha test drops
  // texels below 0.75 instead of blending them.
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GEQUAL, 0.75f);
  draw_statue_models();
  float eye[3] = {px, 1000, pz};
  draw_statues(eye);
  glDisable(GL_ALPHA_TEST);
  // The marks lie at y 0 and would vanish under higher ground with a real comparison.
  glDepthFunc(GL_ALWAYS);

  draw_overlays(t, px, pz);
  draw_panel(t);
  // The overlays and panel leave texturing off; it is switched back on for whatever is drawn next.
  glEnable(GL_TEXTURE_2D);
}
