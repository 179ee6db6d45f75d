// The widget records apart from their drawing: the menu layout in window
// pixels, window rectangles, hit tests, input and values set from text. None of it needs OpenGL, so records
// that hold settings (the bike setup's) go without a context.
#include "core/widgets.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// None until start-up resolves them.
int menu_keys[MENU_KEY_COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// At -1 the pointer lies outside the window until a position is set.
int widget_mouse_x = -1, widget_mouse_y = -1;
int widget_window_width = 640, widget_window_height = 480;

// Fits the largest 4:3 area into the window, centred, with u units to its height. For 1920 x 1080
// and u = 27 a unit is 40 pixels and bar_x is 240, so the pen starts 6 units further right. The y
// scale is negative because the pen's y grows upwards and window y downwards.
overlay_pen overlay_menu_layout(float u, float start_x, float start_y, float *bar_x, float *bar_y) {
  float W = (float)(widget_window_width > 0 ? widget_window_width : 1);
  float H = (float)(widget_window_height > 0 ? widget_window_height : 1);
  // Written this way round so that NaN is replaced as well as zero and negative values.
  if (!(u > 0))
    u = 1;
  float unit;
  *bar_x = *bar_y = 0;
  if (W / H > 4.0f / 3) {
    unit = H / u;
    *bar_x = (W - H * 4 / 3) / 2;
  } else {
    // A window narrower than 4:3 gets its bars above and below: 600 x 800 leaves an area 450 high
    // and a bar_y of 175.
    unit = W * 3 / 4 / u;
    *bar_y = (H - W * 3 / 4) / 2;
  }
  return {start_x + *bar_x / unit, start_y - *bar_y / unit, unit, -unit};
}

// With equal edges the strict comparisons of widget_mouse_inside can never hold, so a cleared rect
// is never hit.
void widget_rect_clear(widget_rect *r) { r->x0 = r->y0 = r->x1 = r->y1 = -1; }

// A row is one unit high, and y + 1 is its top, which the negative sy makes the smaller window y.
// A pen at (2, -3) with scales 40 and -40 and w = 5 gives 80, 80 to 280, 120.
widget_rect widget_hit_rect(const overlay_pen *p, float w) {
  return {(int)(p->x * p->sx), (int)((p->y + 1) * p->sy), (int)((p->x + w) * p->sx),
          (int)(p->y * p->sy)};
}

const char *widget_choice_name(const choice_option *c) {
  if (!c->options || c->current < 0 || c->current >= c->count)
    return nullptr;
  return c->options[c->current];
}

float widget_slider_fraction(const slider_option *s) {
  double range = s->max - s->min;
  if (!(range != 0) || !std::isfinite(range))
    return 0;
  double f = (s->value - s->min) / range;
  return f > 0 ? (f < 1 ? (float)f : 1) : 0; // NaN goes to 0 too
}

// Hit tests and input ------------------------------------------------------------

int widget_mouse_inside(const widget_rect *r) {
  return r->x0 < widget_mouse_x && widget_mouse_x < r->x1 && r->y0 < widget_mouse_y &&
         widget_mouse_y < r->y1;
}

// The array ends with a null pointer; where rects overlap, the first one wins.
int widget_list_hit(const widget_rect *const *rects) {
  for (int i = 0; rects && rects[i]; i++)
    if (widget_mouse_inside(rects[i]))
      return i;
  return -1;
}

static int is_enter(int key) {
  return key == menu_keys[MENU_KEY_ENTER] || key == menu_keys[MENU_KEY_KEYPAD_ENTER] || key == ' ';
}

// Tests against the rect stored when the widget was last placed or drawn.
static int is_click(int key, const widget_rect *r) {
  return key == menu_keys[MENU_KEY_CURSOR_LEFT] && widget_mouse_inside(r);
}

int widget_is_activated(const menu_button *b, int key) { return is_enter(key) || is_click(key, &b->rect); }

void widget_choice_handle_input(choice_option *c, int key) {
  // With no options the wrapping below would leave current at -1.
  if (c->count <= 0)
    return;
  if (is_enter(key) || key == menu_keys[MENU_KEY_RIGHT] || is_click(key, &c->rect))
    c->current++;
  else if (key == menu_keys[MENU_KEY_LEFT])
    c->current--;
  else
    return;
  // Wraps at both ends: with 3 options, right from 2 goes to 0 and left from 0 goes to 2.
  if (c->current < 0)
    c->current = c->count - 1;
  if (c->current >= c->count)
    c->current = 0;
}

// The arrow keys move by one step from the present value, while the mouse sets a position snapped
// to whole steps from min. Both end in the same clamp.
void widget_slider_handle_input(slider_option *s, int key) {
  double v = s->value;
  if (key == menu_keys[MENU_KEY_LEFT]) {
    v -= s->step;
  } else if (key == menu_keys[MENU_KEY_RIGHT]) {
    v += s->step;
  } else if (key == menu_keys[MENU_KEY_CURSOR_LEFT] || key == WIDGET_KEY_DRAG) {
    int x = widget_mouse_x;
    // The rect covers the label and the number too, so being inside it is not enough: the pointer
    // must also be on the bar or within the slack.
    if (!widget_mouse_inside(&s->rect) || x < s->bar_start - SLIDER_MOUSE_SLACK ||
        x > s->bar_end + SLIDER_MOUSE_SLACK)
      return;
    // A bar of no length, an empty range or no step has no position to take.
    double bar = s->bar_end - s->bar_start, range = s->max - s->min;
    if (!(bar > 0) || !(range > 0) || !(s->step > 0))
      return;
    // Counts steps along the bar and rounds to the nearest. With a bar from 100 to 300, a range of
    // 0 to 10 and a step of 0.5, x = 157 gives q = 5.7, hence 6 steps and the value 3.
    double q = (x - s->bar_start) / bar * range / s->step;
    v = s->min + s->step * floor(q + 0.5);
  } else {
    return;
  }
  // Rounding to a step can pass the end: a step of 4 on 0 to 10 reaches 12, which becomes 10. The
  // clamp works on the float that is stored.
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
  // The arrows are matched before the range check, so their key codes need not fit in 0 to 255.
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
  // The caret may lie outside the text if either was changed elsewhere; the moves below need it
  // within 0 to length.
  if (t->caret > length)
    t->caret = length;
  if (t->caret < 0)
    t->caret = 0;
  char *p = t->text + t->caret;
  if (key == WIDGET_KEY_BACKSPACE) {
    if (t->caret > 0) {
      // The + 1 moves the terminator as well: "abcd" with the caret at 2 becomes "acd" with the
      // caret at 1.
      memmove(p - 1, p, length - t->caret + 1);
      t->caret--;
    }
  } else if (key == WIDGET_KEY_DELETE) {
    if (t->caret < length)
      memmove(p, p + 1, length - t->caret);
  } else if (printable(key) && t->caret < t->capacity) {
    if (t->insert) {
      // In a full buffer the last character drops out. With capacity 5, typing X into "abcde" at
      // caret 1 keeps "bcd" and gives "aXbcd".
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
  // Names must match exactly and the first match wins; without one the current choice stays.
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
  // The value is clamped but not snapped to a step.
  s->value = v < s->min ? s->min : v > s->max ? s->max : v;
  return 1;
}

void widget_text_set(text_option *t, const char *text) {
  if (!t->text || t->capacity < 0)
    return;
  // The buffer holds capacity characters plus a terminator. All of it is zeroed because, without
  // insert mode, a character typed at the end overwrites the terminator, and the byte after it
  // must already be 0.
  memset(t->text, 0, (size_t)t->capacity + 1);
  if (text)
    snprintf(t->text, (size_t)t->capacity + 1, "%s", text);
  int length = (int)strlen(t->text);
  if (t->caret > length)
    t->caret = length;
  if (t->caret < 0)
    t->caret = 0;
}
