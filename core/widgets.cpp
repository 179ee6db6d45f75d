/*
 * Draws the menu and overlay widgets with immediate-mode OpenGL on the plane z = -1, in units of
 * one text line. A caller opens a placement with overlay_begin_menu or overlay_begin_hud, draws,
 * moves on with overlay_advance and closes with overlay_end. The menu pen follows the modelview in
 * window pixels, and drawing a widget stores its rect from that pen, which the input code later
 * tests the mouse against. Pen and modelview must therefore move together, or clicks would miss
 * what is seen.
 */
#include "core/widgets.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/font.h"
#include "core/render_camera.h"
#include "core/text_draw.h"

const overlay_colors colors_normal = {{0.5f, 0.5f, 0.5f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const overlay_colors colors_highlighted = {{0.9f, 0.9f, 0.9f, 0.8f}, {0, 0, 0, 1}};
const overlay_colors colors_row_even = {{0.3f, 0.3f, 0.3f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const overlay_colors colors_row_odd = {{0.2f, 0.2f, 0.2f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const overlay_colors colors_label = {{0, 0, 0, 0.25f}, {0.9f, 0.9f, 0.9f, 1}};
const overlay_colors colors_green = {{0, 1, 0, 0.3f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const overlay_colors colors_bright_green = {{0, 1, 0, 0.8f}, {0.9f, 0.9f, 0.9f, 1}};
const overlay_colors colors_good = {{0, 1, 0, 0.5f}, {0.9f, 0.9f, 0.9f, 1}};
const overlay_colors colors_bad = {{1, 0, 0, 0.5f}, {0, 0, 0, 1}};

// In the same units as the boxes, which are 1 high inside the border.
static const float B = WIDGET_BORDER;

// Placement ------------------------------------------------------------------

// Plane units per window pixel on z = -1.
static float plane_per_pixel() {
  int w = widget_window_width > 0 ? widget_window_width : 1;
  // The plane is 2 * tan_x wide at z = -1, shared out over the window's width.
  return 2 * render_camera.tan_x / (float)w;
}

// Moves to the top left corner of the 4:3 area, scales so that one unit is one menu unit, then
// moves to the start. The returned pen comes from the same layout, so it names the same point in
// pixels. The pushed matrix stays until overlay_end.
overlay_pen overlay_begin_menu(float u, float start_x, float start_y) {
  float bar_x, bar_y;
  overlay_pen pen = overlay_menu_layout(u, start_x, start_y, &bar_x, &bar_y);
  float k = plane_per_pixel(), unit = pen.sx;
  glPushMatrix();
  glTranslatef(-render_camera.tan_x + bar_x * k, render_camera.tan_y - bar_y * k, -1);
  glScalef(unit * k, unit * k, unit * k);
  glTranslatef(start_x, start_y, 0);
  return pen;
}

void overlay_begin_hud(float lines) {
  if (!(lines > 0))
    lines = 1;
  // Puts the origin at the bottom left of the top line. With tan_y = 0.5 and 20 lines, a line is
  // 0.05 high and the origin lies at y = 0.45.
  float line = 2 * render_camera.tan_y / lines;
  glPushMatrix();
  glTranslatef(-render_camera.tan_x, render_camera.tan_y - line, -1);
  glScalef(line, line, line);
}

void overlay_end() { glPopMatrix(); }

void overlay_screen_begin() {
  // The matrix mode is not among the saved bits, so it stays GL_MODELVIEW after
  // overlay_screen_end.
  glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_FOG);
}

void overlay_screen_end() {
  // Chosen again because drawing in between may have left another matrix mode, and the pop must
  // take the modelview pushed at the start.
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopAttrib();
}

// Moves the modelview and the pen by the same amount, which keeps hit rects in line with the
// drawing. The move adds to earlier ones until overlay_end.
void overlay_advance(overlay_pen *pen, float dx, float dy) {
  glTranslatef(dx, dy, 0);
  pen->x += dx;
  pen->y += dy;
}

void overlay_fill_rect(overlay_color c, float x0, float y0, float x1, float y1) {
  // The colour buffer bit saves the blend function, so the caller's blending returns with the pop.
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_CULL_FACE); // the corners may come in either order
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(c.r, c.g, c.b, c.a);
  glBegin(GL_QUADS);
  glVertex3f(x0, y0, 0);
  glVertex3f(x1, y0, 0);
  glVertex3f(x1, y1, 0);
  glVertex3f(x0, y1, 0);
  glEnd();
  glPopAttrib();
}

// Drawing ----------------------------------------------------------------------

// The box from x over width w: filled once, then its four border strips again,
// so the frame shows the colour at twice the inside's coverage.
static void draw_frame(overlay_color c, float x, float w) {
  overlay_fill_rect(c, x - B, -B, x + w + B, 1 + B);
  // The top and bottom strips take the corners and the side strips only the height between, so no
  // part of the border is covered by two strips.
  overlay_fill_rect(c, x - B, 1, x + w + B, 1 + B);
  overlay_fill_rect(c, x - B, -B, x + w + B, 0);
  overlay_fill_rect(c, x - B, 0, x, 1);
  overlay_fill_rect(c, x + w, 0, x + w + B, 1);
}

void widget_draw_text_box(const char *text, overlay_color tc, overlay_color bc, float w, float align) {
  if (!text)
    text = "";
  float tw = text_width(text);
  // The box grows to hold text wider than w, and the text then has no room to shift. Otherwise
  // align places it from 0 (left) to 1 (right): a text of 4 in a box of 10 at 0.5 starts at 3.
  float box = tw > w ? tw : w;
  draw_frame(bc, 0, box);
  glPushMatrix();
  glTranslatef((box - tw) * align, 0, 0);
  text_draw_rgba(tc.r, tc.g, tc.b, tc.a, text);
  glPopMatrix();
}

static const overlay_colors &pair_of(int highlighted) {
  return highlighted ? colors_highlighted : colors_normal;
}

void widget_draw_button_colors(menu_button *b, const overlay_pen *pen, float w, float align,
                               overlay_color tc, overlay_color bc) {
  // The rect is w wide and one unit high, without the border. It is taken afresh on each draw, as
  // the window or the pen may have changed.
  b->rect = widget_hit_rect(pen, w);
  widget_draw_text_box(b->label, tc, bc, w, align);
}

void widget_draw_button(menu_button *b, int highlighted, const overlay_pen *pen, float w, float align) {
  const overlay_colors &c = pair_of(highlighted);
  widget_draw_button_colors(b, pen, w, align, c.text, c.box);
}

void widget_draw_list_row(menu_button *b, int highlighted, const overlay_pen *pen, float w,
                          float align, int row) {
  // The highlight goes before the row's own shade.
  const overlay_colors &c = highlighted ? colors_highlighted : row % 2 ? colors_row_odd : colors_row_even;
  widget_draw_button_colors(b, pen, w, align, c.text, c.box);
}

// A label box w * split - B wide, then the modelview moved to the value part
// (w * split + B on) for the caller to draw, and back.
template <class F>
static void draw_labelled(const char *label, float w, float align, float split, F value_part) {
  // With w = 20 and split = 0.4 the label box ends at 8 - B and the value box runs from 8 + B to
  // 20, so their borders meet at 8.
  widget_draw_text_box(label, colors_label.text, colors_label.box, w * split - B, align);
  glPushMatrix();
  glTranslatef(w * split + B, 0, 0);
  value_part(w * (1 - split) - B);
  glPopMatrix();
}

void widget_draw_choice(choice_option *c, int highlighted, const overlay_pen *pen, float w,
                        float align, float split) {
  c->rect = widget_hit_rect(pen, w);
  const overlay_colors &pair = pair_of(highlighted);
  // The name is null when current names no option; the value box is then drawn empty.
  const char *name = widget_choice_name(c);
  draw_labelled(c->label, w, align, split, [&](float vw) {
    widget_draw_text_box(name ? name : "", pair.text, pair.box, vw, align);
  });
}

void widget_draw_slider(slider_option *s, int highlighted, const overlay_pen *pen, float w,
                        float align, float split) {
  widget_slider_place(s, pen, w, split);
  const overlay_colors &pair = pair_of(highlighted);
  char widest[64], value[64];
  // The number's column is sized for at least "1000.00", not for the present value, so label and
  // bar keep their places while the value changes.
  snprintf(widest, sizeof widest, "%.2f", s->max > 1000 ? s->max : 1000.0);
  snprintf(value, sizeof value, "%.2f", s->value);
  float L = w * split, T = text_width(widest);
  // The 3 * B leaves room for this box's right border and both borders of the number box, which
  // ends at L - B. The bar starts at L + B, so all three borders touch.
  widget_draw_text_box(s->label, colors_label.text, colors_label.box, L - T - 3 * B, align);
  glPushMatrix();
  glTranslatef(L - T - B, 0, 0);
  // Aligned right, so the decimal points stay in one column.
  widget_draw_text_box(value, colors_label.text, colors_label.box, T, 1);
  glPopMatrix();
  float bar = w - (L + B);
  draw_frame(pair.box, L + B, bar);
  float f = widget_slider_fraction(s);
  if (f > 0)
    overlay_fill_rect(pair.text, L + B, 0, L + B + bar * f, 1);
}

// Makes no OpenGL calls. bar_start and bar_end are the pixel columns of the bar's inside as
// widget_draw_slider draws it, so a mouse position and the filled part agree.
void widget_slider_place(slider_option *s, const overlay_pen *pen, float w, float split) {
  s->rect = widget_hit_rect(pen, w);
  s->bar_start = (int)((pen->x + w * split + B) * pen->sx);
  s->bar_end = (int)((pen->x + w) * pen->sx);
}

void widget_draw_text_field(text_option *t, int focused, const overlay_pen *pen, float w,
                            float align, float split) {
  t->rect = widget_hit_rect(pen, w);
  const overlay_colors &pair = pair_of(focused);
  draw_labelled(t->label, w, align, split, [&](float vw) {
    draw_frame(pair.box, 0, vw);
    // The caret goes over the frame but under the text, so the character it covers stays readable.
    if (focused)
      widget_draw_caret(t, CARET_COLOR, t->caret);
    text_draw_rgba(pair.text.r, pair.text.g, pair.text.b, pair.text.a, t->text);
  });
}

void widget_draw_caret(const text_option *t, overlay_color c, int position) {
  if (!t->text)
    return;
  int length = (int)strlen(t->text);
  // A position equal to the length is allowed: it is the place after the last character, where the
  // caret is as wide as a space.
  if (position < 0 || position > length)
    return;
  char before[1024];
  snprintf(before, sizeof before, "%.*s", position, t->text);
  char at[2] = {position < length ? t->text[position] : ' ', 0};
  // Measures the text before the caret and then the character under it, so the block fits letters
  // of different widths.
  float x0 = text_width(before), x1 = x0 + text_width(at);
  glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
  // Without blending the block is solid, whatever alpha the colour has.
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glColor4f(c.r, c.g, c.b, 1);
  glBegin(GL_QUADS);
  glVertex3f(x0, 0, 0);
  glVertex3f(x1, 0, 0);
  glVertex3f(x1, 1, 0);
  glVertex3f(x0, 1, 0);
  glEnd();
  glPopAttrib();
}
