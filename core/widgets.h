// The overlay widget kit: 2-D overlays laid out on the plane z = -1 in front
// of an identity modelview, framed text boxes, and the setting records that
// are at the same time the menu widgets showing them. A record holds its
// value, its label and the window rectangle of its last draw.
#pragma once

struct ravn_axis;

// Pen position in overlay units (y up) and the scale from units to window
// pixels; sy is negative so that products count pixels from the top.
struct overlay_pen {
  float x, y;
  float sx, sy;
};

// Window pixels, y from the top; all -1 for an item that is not on screen.
struct widget_rect {
  int x0, y0, x1, y1;
};

struct overlay_color {
  float r, g, b, a;
};

struct overlay_colors {
  overlay_color box, text;
};

extern const overlay_colors colors_normal, colors_highlighted, colors_row_even, colors_row_odd,
    colors_label, colors_green, colors_bright_green, colors_good, colors_bad;

const float WIDGET_BORDER = 0.125f;          // units
const int SLIDER_MOUSE_SLACK = 15;           // pixels beyond either end of a bar
const overlay_color CARET_COLOR = {0.5f, 0.5f, 0.5f, 1};

struct menu_button {
  const char *label;
  widget_rect rect;
};

struct choice_option {
  const char *label;
  const char *const *options;
  int count;
  int current;
  widget_rect rect;
};

struct slider_option {
  const char *label;
  double value, step, min, max;
  widget_rect rect;
  int bar_start, bar_end; // window pixels
};

// The buffer holds capacity + 1 bytes: always terminated, and the bytes after
// the text kept zero.
struct text_option {
  const char *label;
  int capacity;
  char *text;
  int caret;  // 0..length
  int insert; // 1 insert, 0 overwrite
  widget_rect rect;
};

// A key name, or an axis with its limits (min above max reverses it).
struct key_binding {
  const char *label;
  const char *key_name; // null when an axis is bound
  int key_code;
  const char *axis_name;
  ravn_axis *axis;
  float axis_min, axis_max;
  widget_rect rect;
  float value;
};

// Inputs the game sets: the mouse in window pixels (x from the left, y from
// the top), the window size in pixels, and the menu keys' event codes.
enum {
  MENU_KEY_UP,
  MENU_KEY_DOWN,
  MENU_KEY_LEFT,
  MENU_KEY_RIGHT,
  MENU_KEY_ENTER,
  MENU_KEY_KEYPAD_ENTER,
  MENU_KEY_ESC,
  MENU_KEY_PAUSE,
  MENU_KEY_CURSOR_LEFT,
  MENU_KEY_CURSOR_RIGHT,
  MENU_KEY_PAGE_UP,
  MENU_KEY_PAGE_DOWN,
  MENU_KEY_COUNT
};
extern int menu_keys[MENU_KEY_COUNT];
extern int widget_mouse_x, widget_mouse_y;
extern int widget_window_width, widget_window_height;

// The code the frame loop passes while the mouse moves with its button held.
enum { WIDGET_KEY_DRAG = 16, WIDGET_KEY_BACKSPACE = 8, WIDGET_KEY_DELETE = 127 };

// Placement ------------------------------------------------------------------

// A 4:3 virtual screen u units high centred in the window, its origin at the
// top-left corner, y up, the modelview moved to (start x, start y). The pen
// is relative to the window's top-left corner.
overlay_pen overlay_begin_menu(float units_high, float start_x, float start_y);
// The same pen without OpenGL, with the bars beside or above the virtual
// screen in pixels.
overlay_pen overlay_menu_layout(float units_high, float start_x, float start_y, float *bar_x,
                                float *bar_y);
// Flat drawing over the frame: depth test, lighting, culling, alpha test and
// fog off, the model-view matrix reset; overlay_screen_end restores the
// enables, the current colour and the matrix.
void overlay_screen_begin();
void overlay_screen_end();
// n text lines per window height, the origin at the left edge one line below the top.
void overlay_begin_hud(float lines);
void overlay_end();
void overlay_advance(overlay_pen *pen, float dx, float dy);
void overlay_fill_rect(overlay_color c, float x0, float y0, float x1, float y1);
void widget_rect_clear(widget_rect *rect);

// Drawing: one unit high at the pen (the line spans y 0..1), w units wide;
// align 0 left, 0.5 centred, 1 right.
void widget_draw_text_box(const char *text, overlay_color text_color, overlay_color box_color,
                          float w, float align);
void widget_draw_button(menu_button *b, int highlighted, const overlay_pen *pen, float w, float align);
void widget_draw_button_colors(menu_button *b, const overlay_pen *pen, float w, float align,
                               overlay_color text_color, overlay_color box_color);
void widget_draw_list_row(menu_button *b, int highlighted, const overlay_pen *pen, float w,
                          float align, int row);
void widget_draw_choice(choice_option *c, int highlighted, const overlay_pen *pen, float w,
                        float align, float split);
void widget_draw_slider(slider_option *s, int highlighted, const overlay_pen *pen, float w,
                        float align, float split);
void widget_draw_text_field(text_option *t, int focused, const overlay_pen *pen, float w,
                            float align, float split);
void widget_draw_caret(const text_option *t, overlay_color c, int position);

// The rectangle a widget at the pen, w units wide, occupies.
widget_rect widget_hit_rect(const overlay_pen *pen, float w);
// A slider's rectangle and bar as widget_draw_slider places them, without drawing.
void widget_slider_place(slider_option *s, const overlay_pen *pen, float w, float split);
// The filled part of a slider's bar, 0..1; 0 for a slider without a range.
float widget_slider_fraction(const slider_option *s);

// Hit tests and input ----------------------------------------------------------

int widget_mouse_inside(const widget_rect *rect);
// Index of the first rect of a null-terminated list that holds the mouse, else -1.
int widget_list_hit(const widget_rect *const *rects);
int widget_is_activated(const menu_button *b, int key);
void widget_choice_handle_input(choice_option *c, int key);
void widget_slider_handle_input(slider_option *s, int key);
void widget_text_handle_key(text_option *t, int key);

// Setting values from text --------------------------------------------------------

// 1 when an option is named exactly so (the first becomes current), else 0.
int widget_choice_set_by_name(choice_option *c, const char *name);
// 1 when the text begins with a finite number, which becomes the value
// clamped to the range; 0 (value unchanged) otherwise.
int widget_slider_set_from_text(slider_option *s, const char *text);
// At most capacity characters; the caret stays within the new text.
void widget_text_set(text_option *t, const char *text);
// The current option's name, or null when there is none.
const char *widget_choice_name(const choice_option *c);
