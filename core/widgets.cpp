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

// None until start-up resolves them.
int menu_keys[MENU_KEY_COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
int widget_mouse_x = -1, widget_mouse_y = -1;
int widget_window_width = 640, widget_window_height = 480;

static const float B = WIDGET_BORDER;

// Placement ------------------------------------------------------------------

// Plane units per window pixel on z = -1.
static float plane_per_pixel() {
  int w = widget_window_width > 0 ? widget_window_width : 1;
  return 2 * render_camera.tan_x / (float)w;
}

overlay_pen overlay_menu_layout(float u, float start_x, float start_y, float *bar_x, float *bar_y) {
  float W = (float)(widget_window_width > 0 ? widget_window_width : 1);
  float H = (float)(widget_window_height > 0 ? widget_window_height : 1);
  if (!(u > 0))
    u = 1;
  float unit;
  *bar_x = *bar_y = 0;
  if (W / H > 4.0f / 3) {
    unit = H / u;
    *bar_x = (W - H * 4 / 3) / 2;
  } else {
    unit = W * 3 / 4 / u;
    *bar_y = (H - W * 3 / 4) / 2;
  }
  return {start_x + *bar_x / unit, start_y - *bar_y / unit, unit, -unit};
}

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
  float line = 2 * render_camera.tan_y / lines;
  glPushMatrix();
  glTranslatef(-render_camera.tan_x, render_camera.tan_y - line, -1);
  glScalef(line, line, line);
}

void overlay_end() { glPopMatrix(); }

void overlay_advance(overlay_pen *pen, float dx, float dy) {
  glTranslatef(dx, dy, 0);
  pen->x += dx;
  pen->y += dy;
}

void overlay_fill_rect(overlay_color c, float x0, float y0, float x1, float y1) {
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
  glDisable(GL_TEXTURE_2D);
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

void widget_rect_clear(widget_rect *r) { r->x0 = r->y0 = r->x1 = r->y1 = -1; }

// Drawing ----------------------------------------------------------------------

// The box from x over width w: filled once, then its four border strips again,
// so the frame shows the colour at twice the inside's coverage.
static void draw_frame(overlay_color c, float x, float w) {
  overlay_fill_rect(c, x - B, -B, x + w + B, 1 + B);
  overlay_fill_rect(c, x - B, 1, x + w + B, 1 + B);
  overlay_fill_rect(c, x - B, -B, x + w + B, 0);
  overlay_fill_rect(c, x - B, 0, x, 1);
  overlay_fill_rect(c, x + w, 0, x + w + B, 1);
}

void widget_draw_text_box(const char *text, overlay_color tc, overlay_color bc, float w, float align) {
  if (!text)
    text = "";
  float tw = text_width(text);
  float box = tw > w ? tw : w;
  draw_frame(bc, 0, box);
  glPushMatrix();
  glTranslatef((box - tw) * align, 0, 0);
  text_draw_rgba(tc.r, tc.g, tc.b, tc.a, text);
  glPopMatrix();
}

widget_rect widget_hit_rect(const overlay_pen *p, float w) {
  return {(int)(p->x * p->sx), (int)((p->y + 1) * p->sy), (int)((p->x + w) * p->sx),
          (int)(p->y * p->sy)};
}

static const overlay_colors &pair_of(int highlighted) {
  return highlighted ? colors_highlighted : colors_normal;
}

void widget_draw_button_colors(menu_button *b, const overlay_pen *pen, float w, float align,
                               overlay_color tc, overlay_color bc) {
  b->rect = widget_hit_rect(pen, w);
  widget_draw_text_box(b->label, tc, bc, w, align);
}

void widget_draw_button(menu_button *b, int highlighted, const overlay_pen *pen, float w, float align) {
  const overlay_colors &c = pair_of(highlighted);
  widget_draw_button_colors(b, pen, w, align, c.text, c.box);
}

void widget_draw_list_row(menu_button *b, int highlighted, const overlay_pen *pen, float w,
                          float align, int row) {
  const overlay_colors &c = highlighted ? colors_highlighted : row % 2 ? colors_row_odd : colors_row_even;
  widget_draw_button_colors(b, pen, w, align, c.text, c.box);
}

// A label box w * split - B wide, then the modelview moved to the value part
// (w * split + B on) for the caller to draw, and back.
template <class F>
static void draw_labelled(const char *label, float w, float align, float split, F value_part) {
  widget_draw_text_box(label, colors_label.text, colors_label.box, w * split - B, align);
  glPushMatrix();
  glTranslatef(w * split + B, 0, 0);
  value_part(w * (1 - split) - B);
  glPopMatrix();
}

const char *widget_choice_name(const choice_option *c) {
  if (!c->options || c->current < 0 || c->current >= c->count)
    return nullptr;
  return c->options[c->current];
}

void widget_draw_choice(choice_option *c, int highlighted, const overlay_pen *pen, float w,
                        float align, float split) {
  c->rect = widget_hit_rect(pen, w);
  const overlay_colors &pair = pair_of(highlighted);
  const char *name = widget_choice_name(c);
  draw_labelled(c->label, w, align, split, [&](float vw) {
    widget_draw_text_box(name ? name : "", pair.text, pair.box, vw, align);
  });
}

float widget_slider_fraction(const slider_option *s) {
  double range = s->max - s->min;
  if (!(range != 0) || !std::isfinite(range))
    return 0;
  double f = (s->value - s->min) / range;
  return f > 0 ? (f < 1 ? (float)f : 1) : 0; // NaN goes to 0 too
}

void widget_draw_slider(slider_option *s, int highlighted, const overlay_pen *pen, float w,
                        float align, float split) {
  widget_slider_place(s, pen, w, split);
  const overlay_colors &pair = pair_of(highlighted);
  char widest[64], value[64];
  snprintf(widest, sizeof widest, "%.2f", s->max > 1000 ? s->max : 1000.0);
  snprintf(value, sizeof value, "%.2f", s->value);
  float L = w * split, T = text_width(widest);
  widget_draw_text_box(s->label, colors_label.text, colors_label.box, L - T - 3 * B, align);
  glPushMatrix();
  glTranslatef(L - T - B, 0, 0);
  widget_draw_text_box(value, colors_label.text, colors_label.box, T, 1);
  glPopMatrix();
  float bar = w - (L + B);
  draw_frame(pair.box, L + B, bar);
  float f = widget_slider_fraction(s);
  if (f > 0)
    overlay_fill_rect(pair.text, L + B, 0, L + B + bar * f, 1);
}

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
    if (focused)
      widget_draw_caret(t, CARET_COLOR, t->caret);
    text_draw_rgba(pair.text.r, pair.text.g, pair.text.b, pair.text.a, t->text);
  });
}

void widget_draw_caret(const text_option *t, overlay_color c, int position) {
  if (!t->text)
    return;
  int length = (int)strlen(t->text);
  if (position < 0 || position > length)
    return;
  char before[1024];
  snprintf(before, sizeof before, "%.*s", position, t->text);
  char at[2] = {position < length ? t->text[position] : ' ', 0};
  float x0 = text_width(before), x1 = x0 + text_width(at);
  glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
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

// Hit tests and input ------------------------------------------------------------

int widget_mouse_inside(const widget_rect *r) {
  return r->x0 < widget_mouse_x && widget_mouse_x < r->x1 && r->y0 < widget_mouse_y &&
         widget_mouse_y < r->y1;
}

int widget_list_hit(const widget_rect *const *rects) {
  for (int i = 0; rects && rects[i]; i++)
    if (widget_mouse_inside(rects[i]))
      return i;
  return -1;
}

static int is_enter(int key) {
  return key == menu_keys[MENU_KEY_ENTER] || key == menu_keys[MENU_KEY_KEYPAD_ENTER] || key == ' ';
}

static int is_click(int key, const widget_rect *r) {
  return key == menu_keys[MENU_KEY_CURSOR_LEFT] && widget_mouse_inside(r);
}

int widget_is_activated(const menu_button *b, int key) { return is_enter(key) || is_click(key, &b->rect); }

void widget_choice_handle_input(choice_option *c, int key) {
  if (c->count <= 0)
    return;
  if (is_enter(key) || key == menu_keys[MENU_KEY_RIGHT] || is_click(key, &c->rect))
    c->current++;
  else if (key == menu_keys[MENU_KEY_LEFT])
    c->current--;
  else
    return;
  if (c->current < 0)
    c->current = c->count - 1;
  if (c->current >= c->count)
    c->current = 0;
}

void widget_slider_handle_input(slider_option *s, int key) {
  double v = s->value;
  if (key == menu_keys[MENU_KEY_LEFT]) {
    v -= s->step;
  } else if (key == menu_keys[MENU_KEY_RIGHT]) {
    v += s->step;
  } else if (key == menu_keys[MENU_KEY_CURSOR_LEFT] || key == WIDGET_KEY_DRAG) {
    int x = widget_mouse_x;
    if (!widget_mouse_inside(&s->rect) || x < s->bar_start - SLIDER_MOUSE_SLACK ||
        x > s->bar_end + SLIDER_MOUSE_SLACK)
      return;
    // A bar of no length, an empty range or no step has no position to take.
    double bar = s->bar_end - s->bar_start, range = s->max - s->min;
    if (!(bar > 0) || !(range > 0) || !(s->step > 0))
      return;
    double q = (x - s->bar_start) / bar * range / s->step;
    v = s->min + s->step * floor(q + 0.5);
  } else {
    return;
  }
  float f = (float)v;
  if (f < (float)s->min)
    f = (float)s->min;
  if (f > (float)s->max)
    f = (float)s->max;
  s->value = f;
}

// Latin-1 letters from 160 on are printable: the platform types Latin-1.
static int printable(int c) { return (c >= 32 && c < 127) || (c >= 160 && c <= 255); }

void widget_text_handle_key(text_option *t, int key) {
  if (!t->text || t->capacity <= 0)
    return;
  int length = (int)strlen(t->text);
  if (key == menu_keys[MENU_KEY_LEFT]) {
    if (t->caret > 0)
      t->caret--;
    return;
  }
  if (key == menu_keys[MENU_KEY_RIGHT]) {
    if (t->caret < length)
      t->caret++;
    return;
  }
  if (key < 0 || key > 255)
    return;
  if (t->caret > length)
    t->caret = length;
  if (t->caret < 0)
    t->caret = 0;
  char *p = t->text + t->caret;
  if (key == WIDGET_KEY_BACKSPACE) {
    if (t->caret > 0) {
      memmove(p - 1, p, length - t->caret + 1);
      t->caret--;
    }
  } else if (key == WIDGET_KEY_DELETE) {
    if (t->caret < length)
      memmove(p, p + 1, length - t->caret);
  } else if (printable(key) && t->caret < t->capacity) {
    if (t->insert) {
      int keep = length < t->capacity ? length - t->caret : t->capacity - 1 - t->caret;
      memmove(p + 1, p, keep);
      t->text[t->caret + 1 + keep] = 0;
    }
    *p = (char)key;
    t->caret++;
  }
}

// Setting values from text ----------------------------------------------------------

int widget_choice_set_by_name(choice_option *c, const char *name) {
  if (!name || !c->options)
    return 0;
  for (int i = 0; i < c->count; i++)
    if (c->options[i] && strcmp(c->options[i], name) == 0) {
      c->current = i;
      return 1;
    }
  return 0;
}

int widget_slider_set_from_text(slider_option *s, const char *text) {
  double v;
  // "nan" and "inf" read as numbers, but would pass every clamp into the
  // physics and the projection.
  if (!text || sscanf(text, "%lf", &v) != 1 || !std::isfinite(v))
    return 0;
  s->value = v < s->min ? s->min : v > s->max ? s->max : v;
  return 1;
}

void widget_text_set(text_option *t, const char *text) {
  if (!t->text || t->capacity < 0)
    return;
  memset(t->text, 0, (size_t)t->capacity + 1);
  if (text)
    snprintf(t->text, (size_t)t->capacity + 1, "%s", text);
  int length = (int)strlen(t->text);
  if (t->caret > length)
    t->caret = length;
  if (t->caret < 0)
    t->caret = 0;
}
