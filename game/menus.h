// The menu screens drawn over the running scene: one screen at a time
// (menu_screen), each with numbered items of which one (menu_item) is
// current. The layout of a screen is a pass that also runs without OpenGL:
// it places every item's rectangle from the window size, so keys, clicks and
// hover work the same whether or not a frame was drawn.
#pragma once
#include "core/widgets.h"

// The screens menu_screen shows besides MENU_NONE, MENU_MAIN and MENU_CONSOLE.
enum {
  MENU_NEW_RACE = 1,
  MENU_CHOOSER = 2,
  MENU_PLAYBACK = 3,
  MENU_SERIES_LIST = 4,
  MENU_SERIES_STANDINGS = 5,
  MENU_TIME_TRIAL = 6,
  MENU_BIKE_SETUP = 7,
  MENU_CONTROLS = 10,
  MENU_GRAPHICS_SOUND = 11,
  MENU_MULTIPLAYER = 13,
  MENU_QUIT = 18,
  MENU_SCREENS = 19,
};

// Layout, in units of the 32-unit virtual screen.
constexpr float MENU_UNITS = 32;
constexpr float MENU_ROW = 1.375f;       // a line and three borders
constexpr float MENU_LIST_ROW = 1.25f;   // a line and two borders
constexpr float MENU_BUTTON_WIDTH = 15;
constexpr float MENU_TITLE_GAP = 2;      // from the title to the first item
constexpr float MENU_FULL_X = 0.33f;     // full-width items start here
constexpr float MENU_FULL_WIDTH = 41.9967f;
constexpr float MENU_PEN_Y = -1.125f;    // one line and a border below the top
constexpr int MENU_PAGE_ROWS = 20;

// Called by the frame loop and the per-tick input.
void draw_menu_screen();
// 0 when the key was not taken (no screen, or the screen changed this frame).
int menu_handle_key(int code);
void update_menu_hover();
void draw_menu_backdrop();
// Places the current screen's items without drawing.
void menu_layout();
// The current screen's item rectangles in item order, ending with null.
const widget_rect *const *menu_item_rects(int screen);
// Shows a screen with its first item current.
void menu_goto(int screen);

// The list chooser over a choice's options.
// A choice that opens the chooser on activation and steps with Left and
// Right; 1 when it stepped.
int chooser_choice_key(choice_option *c, const char *title, void (*callback)(int), int key);
void chooser_open(choice_option *choice, const char *title, void (*callback)(int index));
void chooser_store_choice(int index);

// For the screens: the pen and item drawers that only place rectangles
// while the layout pass runs.
overlay_pen menu_begin(float units, float x, float y);
void menu_end();
void menu_move(overlay_pen *pen, float dx, float dy);
void menu_title(const char *text);
void menu_draw_button(menu_button *b, int item, const overlay_pen *pen, float w);
void menu_draw_green_button(menu_button *b, int item, const overlay_pen *pen, float w);
// A row without a label is not shown and cannot be hovered.
void menu_draw_list_row(menu_button *b, int item, const overlay_pen *pen, int row);
void menu_draw_choice(choice_option *c, int item, const overlay_pen *pen, float w, float split);
void menu_draw_slider(slider_option *s, int item, const overlay_pen *pen, float w, float split);
void menu_hide(widget_rect *rect);
// 1 while the screens draw, 0 during the layout pass.
int menu_drawing();

// Up and down move the current item within 0..last; 1 when the key was one of them.
int menu_navigate(int key, int last, int *direction);

// A list shown 20 entries a page.
struct menu_page_list {
  int page;
  menu_button rows[MENU_PAGE_ROWS];
};
// The last page of a list of that many entries (0 for none).
int menu_last_page(int entries);
// The page moved by step within the list, then the rows labelled with the
// page's names (null beyond the list).
void menu_page_fill(menu_page_list *list, int step, int entries, const char *(*name)(int index));
// After up or down: an item on a row without an entry moves on in the same
// direction, down to next_item or up to the last filled row.
void menu_skip_empty_rows(const menu_page_list *list, int first_row_item, int next_item, int direction);

// One line of the Multiplayer screen's rider table.
struct multiplayer_rider_line {
  char slot[8], ping[16], number[8], bike[64], name[64];
};
// The table's lines while connected and racing: every slot whose network
// line-up entry is 5 or 1, in slot order, the ping in milliseconds. Returns
// how many (at most max).
int multiplayer_rider_lines(multiplayer_rider_line *lines, int max);

// Back to no screen and no chooser (tests).
void menus_reset();
