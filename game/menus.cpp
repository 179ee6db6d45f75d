/*
 * Draws the menu screens and routes keys and mouse movement to them through one table indexed by
 * menu_screen. Each screen function serves two passes chosen by the drawing flag: when it is set
 * the helpers paint, and when it is clear they only store the rectangles that clicks and hover are
 * tested against. Outside the console, a key first runs the layout pass and then goes to the
 * screen's handler, which works on menu_item. The main menu, list chooser, multiplayer and quit
 * screens are defined here; the race and setup screens plug into the same table.
 */
#include "game/menus.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstring>

#include "core/game_clock.h"
#include "core/message_ring.h"
#include "core/render_camera.h"
#include "core/settings.h"
#include "core/text_draw.h"
#include "game/console.h"
#include "game/controls.h"
#include "game/frame_loop.h"
#include "game/net_client.h"
#include "game/race_menus.h"
#include "game/setup_menus.h"
#include "game/startup.h"

constexpr float DISCLAIMER_FADE_END = 10; // s of the game clock

static int drawing; // 1 while the screens draw, 0 in the layout pass

// Main Menu -------------------------------------------------------------------

static menu_button main_buttons[] = {
    {"New Race", {}},       {"Playback Race", {}},        {"Points Series", {}},
    {"Time Trial", {}},     {"Multiplayer", {}},          {"Bike Setup", {}},
    {"Graphics/Sound Setup", {}}, {"Customize Controls", {}}, {"Quit", {}},
};
constexpr int MAIN_ITEMS = sizeof main_buttons / sizeof main_buttons[0];
// Parallel to main_buttons: a button and its target share an index, so both tables change
// together. A target left out would become 0, which is MENU_MAIN.
static const int main_targets[MAIN_ITEMS] = {MENU_NEW_RACE,   MENU_PLAYBACK,    MENU_SERIES_LIST,
                                             MENU_TIME_TRIAL, MENU_MULTIPLAYER, MENU_BIKE_SETUP,
                                             MENU_GRAPHICS_SOUND, MENU_CONTROLS, MENU_QUIT};

// List chooser ------------------------------------------------------------------

enum { CHOOSER_CANCEL, CHOOSER_PREV, CHOOSER_FIRST_ROW, CHOOSER_NEXT = CHOOSER_FIRST_ROW + MENU_PAGE_ROWS };

// One chooser serves every caller. Its item numbers are fixed: Cancel 0, Prev 1, the 20 rows 2 to
// 21, Next 22.
static struct {
  // Borrowed, not copied: it must outlive the chooser, because its options and count are read
  // again on page turns and row picks.
  choice_option *choice;
  void (*callback)(int);
  const char *title;
  int return_screen;
  menu_button cancel, prev, next;
  menu_page_list list;
} chooser = {nullptr, nullptr, nullptr, MENU_MAIN, {"Cancel", {}}, {"Prev Page", {}}, {"Next Page", {}}, {}};

// Multiplayer -------------------------------------------------------------------

static menu_button mp_back = {"Back to Main Menu", {}}, mp_connect = {"Connect", {}},
                   mp_restart = {"Request Restart", {}};
static int history_index = -1; // browsing the server history; -1 not browsing

static int mouse_known, last_mouse_x, last_mouse_y; // where hover last saw the mouse

// The chooser's title and return screen keep their old values, since chooser_open sets both before
// it shows the list.
void menus_reset() {
  menu_screen = MENU_NONE;
  menu_item = 0;
  chooser.choice = nullptr;
  chooser.callback = nullptr;
  chooser.list = {};
  history_index = -1;
  mouse_known = 0;
  race_menus_reset();
}

void menu_goto(int screen) {
  menu_screen = screen;
  // An item number from the old screen could lie past the last item of the new one.
  menu_item = 0;
}

// Pen and item drawers ------------------------------------------------------------

int menu_drawing() { return drawing; }

// Both branches take the same units and origin, so rectangles from the layout pass line up with
// the painted items.
overlay_pen menu_begin(float units, float x, float y) {
  if (drawing)
    return overlay_begin_menu(units, x, y);
  float bar_x, bar_y;
  return overlay_menu_layout(units, x, y, &bar_x, &bar_y);
}

void menu_end() {
  if (drawing)
    overlay_end();
}

void menu_move(overlay_pen *pen, float dx, float dy) {
  if (drawing) {
    overlay_advance(pen, dx, dy);
  } else {
    // The layout pass moves only the pen's numbers and so needs no GL context.
    pen->x += dx;
    pen->y += dy;
  }
}

void menu_title(const char *text) {
  if (drawing)
    widget_draw_text_box(text, colors_label.text, colors_label.box, MENU_BUTTON_WIDTH, 0.5f);
}

// The item number must be the one the screen's key handler uses, because comparing it with
// menu_item decides the highlight.
void menu_draw_button(menu_button *b, int item, const overlay_pen *pen, float w) {
  if (drawing)
    widget_draw_button(b, item == menu_item, pen, w, 0.5f);
  else
    b->rect = widget_hit_rect(pen, w);
}

void menu_draw_green_button(menu_button *b, int item, const overlay_pen *pen, float w) {
  const overlay_colors &c = item == menu_item ? colors_bright_green : colors_green;
  if (drawing)
    widget_draw_button_colors(b, pen, w, 0.5f, c.text, c.box);
  else
    b->rect = widget_hit_rect(pen, w);
}

void menu_draw_list_row(menu_button *b, int item, const overlay_pen *pen, int row) {
  // Tested before either pass, so a rectangle left over from a fuller page is cleared and cannot
  // catch the mouse.
  if (!b->label)
    widget_rect_clear(&b->rect);
  else if (drawing)
    widget_draw_list_row(b, item == menu_item, pen, MENU_FULL_WIDTH, 0, row);
  else
    b->rect = widget_hit_rect(pen, MENU_FULL_WIDTH);
}

void menu_draw_choice(choice_option *c, int item, const overlay_pen *pen, float w, float split) {
  if (drawing)
    widget_draw_choice(c, item == menu_item, pen, w, 0.5f, split);
  else
    c->rect = widget_hit_rect(pen, w);
}

void menu_draw_slider(slider_option *s, int item, const overlay_pen *pen, float w, float split) {
  if (drawing)
    widget_draw_slider(s, item == menu_item, pen, w, 0.5f, split);
  else
    widget_slider_place(s, pen, w, split);
}

void menu_hide(widget_rect *rect) { widget_rect_clear(rect); }

// Navigation ----------------------------------------------------------------------

int menu_navigate(int key, int last, int *direction) {
  *direction = 0;
  if (key == menu_keys[MENU_KEY_DOWN])
    *direction = 1;
  else if (key == menu_keys[MENU_KEY_UP])
    *direction = -1;
  else
    return 0;
  // The item stops at either end and does not wrap. The key still counts as taken there, so it
  // never reaches the item itself.
  menu_item += *direction;
  if (menu_item > last)
    menu_item = last;
  if (menu_item < 0)
    menu_item = 0;
  return 1;
}

int menu_last_page(int entries) {
  // A division rounded up, less one: 41 entries give 60 / 20 - 1 = 2, so pages 0 to 2, while 40
  // give 59 / 20 - 1 = 1. An empty list gives -1, which is raised to 0.
  int last = (entries + MENU_PAGE_ROWS - 1) / MENU_PAGE_ROWS - 1;
  return last > 0 ? last : 0;
}

void menu_page_fill(menu_page_list *list, int step, int entries, const char *(*name)(int)) {
  list->page += step;
  // The clamp comes after the step, so even a step of 0 pulls back a page that lies beyond a list
  // that has become shorter.
  int last = menu_last_page(entries);
  if (list->page > last)
    list->page = last;
  if (list->page < 0)
    list->page = 0;
  for (int r = 0; r < MENU_PAGE_ROWS; r++) {
    // Page 2, row 1 is entry 41. In a list of 41 entries the last is 40, so that row gets a null
    // label and counts as empty.
    int k = list->page * MENU_PAGE_ROWS + r;
    list->rows[r].label = k < entries ? name(k) : nullptr;
  }
}

// Meant to follow menu_navigate, which has already moved menu_item and supplies the direction.
// Items outside the rows and rows with a label stay as they are.
void menu_skip_empty_rows(const menu_page_list *list, int first_row_item, int next_item, int direction) {
  int row = menu_item - first_row_item;
  if (direction == 0 || row < 0 || row >= MENU_PAGE_ROWS || list->rows[row].label)
    return;
  // Pages are filled from the top, so below an empty row there are no more entries to stop at.
  if (direction > 0) {
    menu_item = next_item;
    return;
  }
  // With three entries, Up from Next lands on item 21, which is row 19; the walk ends at row 2,
  // item 4.
  while (row > 0 && !list->rows[row].label)
    row--;
  // A page without entries leaves nothing to stand on: back to the item above the rows.
  menu_item = list->rows[row].label ? first_row_item + row : first_row_item - 1;
}

// Backdrop ----------------------------------------------------------------------

void draw_menu_backdrop() {
  // At distance 1 the view reaches tan_x sideways and tan_y upwards, so this rectangle covers all
  // of it.
  float tx = render_camera.tan_x, ty = render_camera.tan_y;
  glPushMatrix();
  glTranslatef(0, 0, -1);
  overlay_fill_rect({0.2f, 0.2f, 0.2f, 0.5f}, -tx, ty, tx, -ty);
  glPopMatrix();
  const float lines = 32;
  overlay_begin_hud(lines);
  // Moves to the last of the 32 lines. The width passed below is in the same line units: 32 * 4 /
  // 3, about 42.7, on a 4:3 view.
  glTranslatef(0, -(lines - 1), 0);
  text_draw_right_shadow_rgba(0.75f, 0.75f, 0.75f, 1, lines * tx / ty, "2012-08-10 snapshot");
  overlay_end();
}

// Main Menu ---------------------------------------------------------------------

static void main_menu_screen() {
  overlay_pen pen = menu_begin(MENU_UNITS, 0, -4.5f);
  for (int i = 0; i < MAIN_ITEMS; i++) {
    menu_draw_button(&main_buttons[i], i, &pen, MENU_BUTTON_WIDTH);
    menu_move(&pen, 0, -MENU_ROW);
  }
  menu_end();
  // The text below is not an item, so the layout pass has nothing more to place.
  if (!drawing)
    return;
  // Clamped to 0..1, this stays at full strength until 9 s and then fades over one second: at 9.25
  // s it is 0.75, and from 10 s on nothing is drawn.
  float alpha = (float)(DISCLAIMER_FADE_END - game_clock);
  alpha = alpha < 0 ? 0 : alpha > 1 ? 1 : alpha;
  if (alpha <= 0)
    return;
  const float lines = 40;
  overlay_begin_hud(lines);
  float width = lines * render_camera.tan_x / render_camera.tan_y;
  glTranslatef(0, -36, 0);
  text_draw_centered_rgba(1, 1, 1, alpha, 0, width,
                          "Although this software depicts real objects and places, it is not");
  glTranslatef(0, -1, 0);
  text_draw_centered_rgba(1, 1, 1, alpha, 0, width,
                          "endorsed by or affiliated with any of the subjects depicted.");
  overlay_end();
}

// Declared early because the table it reads is itself built from handlers such as the one below.
static int menu_table_has(int screen);

static void handle_main_menu_screen(int key) {
  int direction;
  if (menu_navigate(key, MAIN_ITEMS - 1, &direction))
    return;
  int target = main_targets[menu_item];
  // The setup screens are not there yet: their buttons open nothing.
  if (!widget_is_activated(&main_buttons[menu_item], key) || !menu_table_has(target))
    return;
  menu_goto(target);
  // The quit handler accepts whatever key it gets. With this flag set, menu_handle_key refuses
  // further keys, so a second key of the same frame cannot quit at once.
  if (target == MENU_QUIT)
    loop.menu_changed = 1;
}

// List chooser -------------------------------------------------------------------

void chooser_store_choice(int index) {
  // An index outside the options, or a call before a choice was set, leaves the selection
  // unchanged.
  if (chooser.choice && index >= 0 && index < chooser.choice->count)
    chooser.choice->current = index;
}

// Needs no checks of its own: menu_page_fill asks only for indices below chooser_entries, which is
// 0 when the choice or its options are null.
static const char *chooser_name(int k) { return chooser.choice->options[k]; }

static int chooser_entries() { return chooser.choice && chooser.choice->options ? chooser.choice->count : 0; }

void chooser_open(choice_option *choice, const char *title, void (*callback)(int)) {
  chooser.choice = choice;
  chooser.title = title;
  chooser.callback = callback;
  // Must be read before menu_goto replaces menu_screen; Cancel and a picked row both return here.
  chooser.return_screen = menu_screen;
  chooser.list.page = 0;
  menu_page_fill(&chooser.list, 0, chooser_entries(), chooser_name);
  menu_goto(MENU_CHOOSER);
}

static void chooser_screen() {
  overlay_pen pen = menu_begin(MENU_UNITS, 0, MENU_PEN_Y);
  menu_title(chooser.title);
  menu_move(&pen, 0, -MENU_TITLE_GAP);
  menu_draw_button(&chooser.cancel, CHOOSER_CANCEL, &pen, MENU_BUTTON_WIDTH);
  menu_move(&pen, MENU_FULL_X, -MENU_TITLE_GAP);
  menu_draw_button(&chooser.prev, CHOOSER_PREV, &pen, MENU_FULL_WIDTH);
  for (int r = 0; r < MENU_PAGE_ROWS; r++) {
    // The first row keeps a full menu row's distance from Prev, and the others use the tighter
    // list spacing.
    menu_move(&pen, 0, r ? -MENU_LIST_ROW : -MENU_ROW);
    menu_draw_list_row(&chooser.list.rows[r], CHOOSER_FIRST_ROW + r, &pen, r);
  }
  menu_move(&pen, 0, -MENU_ROW);
  menu_draw_button(&chooser.next, CHOOSER_NEXT, &pen, MENU_FULL_WIDTH);
  menu_end();
}

static void handle_chooser_screen(int key) {
  int direction;
  // Up and Down first move through all 23 item numbers as if the page were full, and the call
  // below then corrects a stop on an empty row.
  if (menu_navigate(key, CHOOSER_NEXT, &direction)) {
    menu_skip_empty_rows(&chooser.list, CHOOSER_FIRST_ROW, CHOOSER_NEXT, direction);
    return;
  }
  int item = menu_item;
  if (item == CHOOSER_CANCEL) {
    if (widget_is_activated(&chooser.cancel, key))
      menu_goto(chooser.return_screen);
  } else if (item == CHOOSER_PREV || item == CHOOSER_NEXT) {
    if (widget_is_activated(item == CHOOSER_PREV ? &chooser.prev : &chooser.next, key))
      menu_page_fill(&chooser.list, item == CHOOSER_PREV ? -1 : 1, chooser_entries(), chooser_name);
  } else {
    menu_button *row = &chooser.list.rows[item - CHOOSER_FIRST_ROW];
    if (!row->label || !widget_is_activated(row, key))
      return;
    // On page 2, item 5 is entry 2 * 20 + 5 - 2 = 43.
    int index = chooser.list.page * MENU_PAGE_ROWS + item - CHOOSER_FIRST_ROW;
    // Returning comes before the callback, so a callback that switches to another screen has the
    // last word.
    menu_goto(chooser.return_screen);
    // The list may have shrunk since the page was filled.
    if (index < chooser_entries() && chooser.callback)
      chooser.callback(index);
  }
}

// Multiplayer -------------------------------------------------------------------

int multiplayer_rider_lines(multiplayer_rider_line *lines, int max) {
  if (net_client.socket < 0 || net_client.state != NET_RACING)
    return 0;
  int n = 0;
  for (int i = 0; i < NET_SLOTS && n < max; i++) {
    const net_slot_info &s = net_slots[i];
    if (s.lineup != 5 && s.lineup != 1)
      continue;
    multiplayer_rider_line &l = lines[n++];
    snprintf(l.slot, sizeof l.slot, "%d", i);
    // Ticks to milliseconds: at 128 ticks a second, a ping of 16 becomes 125.
    snprintf(l.ping, sizeof l.ping, "%d", (int)(s.ping * 1000.0 / RACE_TICKS_PER_SECOND));
    // snprintf cuts text that is longer than the field and still terminates it.
    snprintf(l.number, sizeof l.number, "%s", s.number);
    snprintf(l.bike, sizeof l.bike, "%s", s.model ? s.model : "");
    snprintf(l.name, sizeof l.name, "%s", s.name ? s.name : "");
  }
  return n;
}

// Below the Server field while racing online: who is on the server.
static void draw_rider_table(overlay_pen *pen) {
  // Kept between calls, so only the first n lines belong to the current frame.
  static multiplayer_rider_line lines[NET_SLOTS];
  int n = multiplayer_rider_lines(lines, NET_SLOTS);
  if (!n)
    return;
  const struct {
    const char *title;
    float x0, x1;
  } columns[] = {{"Slot", 0.5f, 4}, {"Ping", 4, 8}, {"No.", 8, 12}, {"Bike", 12, 20}, {"Name", 20, 39.5f}};
  // Subtracting pen->x makes the sideways move absolute: the table starts at 1.333 wherever the
  // field above left the pen.
  menu_move(pen, 1.333f - pen->x, -2.375f);
  overlay_fill_rect({0, 0, 0, 0.25f}, 0.5f, 1, 39.5f, 0);
  for (const auto &c : columns)
    text_draw_centered_shadow_rgba(1, 1, 1, 1, c.x0, c.x1, c.title);
  for (int i = 0; i < n; i++) {
    menu_move(pen, 0, -1);
    if (i % 2)
      overlay_fill_rect({1, 1, 1, 0.25f}, 0.5f, 1, 39.5f, 0);
    const char *cells[] = {lines[i].slot, lines[i].ping, lines[i].number, lines[i].bike};
    for (int k = 0; k < 4; k++)
      text_draw_centered_shadow_rgba(1, 1, 1, 1, columns[k].x0, columns[k].x1, cells[k]);
    // Names start at the column's left edge and are not centred. The push and pop undo the shift,
    // so the next row starts from the pen again.
    glPushMatrix();
    glTranslatef(20, 0, 0);
    text_draw_shadow(lines[i].name);
    glPopMatrix();
  }
}

static void multiplayer_screen() {
  overlay_pen pen = menu_begin(MENU_UNITS, 0, MENU_PEN_Y);
  menu_title("Multiplayer");
  menu_move(&pen, 0, -MENU_TITLE_GAP);
  menu_draw_button(&mp_back, 0, &pen, MENU_BUTTON_WIDTH);
  menu_move(&pen, 0, -MENU_ROW);
  // Follows the socket, the same test the handler uses to choose between connecting and
  // disconnecting.
  mp_connect.label = net_client.socket >= 0 ? "Disconnect" : "Connect";
  menu_draw_button(&mp_connect, 1, &pen, MENU_BUTTON_WIDTH);
  menu_move(&pen, 0, -MENU_ROW);
  menu_draw_button(&mp_restart, 2, &pen, MENU_BUTTON_WIDTH);
  menu_move(&pen, 5.333f, -(MENU_ROW + 1.5f));
  text_option *field = &setting_server_name;
  if (drawing) {
    widget_draw_text_field(field, menu_item == 3, &pen, 32, 0.5f, 0.1875f);
    draw_rider_table(&pen);
  } else {
    field->rect = widget_hit_rect(&pen, 32);
  }
  menu_end();
}

// The newest history entry is the front.
static void history_push(const char *text) {
  // Only a repeat of the newest entry is skipped; a text that matches an older one is added again.
  if (!text[0] || strcmp(text, setting_server_history[0].text) == 0)
    return;
  // Runs from the oldest end so that no entry is overwritten before it has been moved on; the last
  // one drops out.
  for (int i = SERVER_HISTORY - 1; i > 0; i--)
    widget_text_set(&setting_server_history[i], setting_server_history[i - 1].text);
  widget_text_set(&setting_server_history[0], text);
}

static void history_browse(int older) {
  text_option *field = &setting_server_name;
  if (older) {
    // The first press would show entry 0. If the field already holds that text nothing would seem
    // to happen, so browsing starts at entry 1.
    int i = history_index + 1;
    if (history_index < 0 && strcmp(setting_server_history[0].text, field->text) == 0)
      i = 1;
    if (i > SERVER_HISTORY - 1)
      i = SERVER_HISTORY - 1;
    // No entry that old: the field keeps its text and the index stays on the last filled entry.
    // With an empty history that is -1, not browsing.
    if (!setting_server_history[i].text[0]) {
      history_index = i - 1;
    } else {
      history_index = i;
      widget_text_set(field, setting_server_history[i].text);
    }
  } else if (history_index > 0) {
    history_index--;
    widget_text_set(field, setting_server_history[history_index].text);
  } else {
    // Already at the newest entry, or not browsing: the field keeps its text, and the next step
    // back starts afresh.
    history_index = -1;
  }
  // The new text may be shorter than the old one, which would leave the caret past its end.
  int length = (int)strlen(field->text);
  if (field->caret > length)
    field->caret = length;
}

static void handle_multiplayer_screen(int key) {
  int direction;
  if (menu_navigate(key, 3, &direction))
    return;
  switch (menu_item) {
  case 0:
    if (widget_is_activated(&mp_back, key))
      menu_goto(MENU_MAIN);
    break;
  case 1:
    if (!widget_is_activated(&mp_connect, key))
      break;
    if (net_client.socket >= 0) {
      net_menu_disconnect();
      break;
    }
    // The history keeps the text as typed, including a prefix that net_connect leaves out of the
    // address.
    history_push(setting_server_name.text);
    history_index = -1;
    net_connect(setting_server_name.text);
    menu_goto(MENU_NONE);
    break;
  case 2:
    if (!widget_is_activated(&mp_restart, key))
      break;
    // The menu closes in either case; only the request and its message depend on being in a race.
    if (net_client.socket >= 0 && net_client.state == NET_RACING) {
      net_request_restart();
      console_print("Requesting restart");
    }
    menu_goto(MENU_NONE);
    break;
  default:
    if (key == menu_keys[MENU_KEY_PAGE_UP])
      history_browse(1);
    else if (key == menu_keys[MENU_KEY_PAGE_DOWN])
      history_browse(0);
    else
      widget_text_handle_key(&setting_server_name, key);
  }
}

// Quit ----------------------------------------------------------------------------

static void quit_screen() {
  if (!drawing)
    return;
  menu_begin(25, 50.0f / 3, -10);
  text_draw_centered_shadow_rgba(1, 1, 1, 1, -12.5f, 12.5f, "Quorvel");
  glTranslatef(0, -4, 0);
  text_draw_centered_shadow_rgba(1, 1, 1, 1, -12.5f, 12.5f, "Press any key to exit or ESC to keep playing");
  menu_end();
}

// The key is not looked at, so one that should keep the game running has to be taken before
// menu_handle_key is called.
static void handle_quit_screen(int) { quit_request = 1; }

// Dispatch ----------------------------------------------------------------------

struct menu_screen_entry {
  void (*screen)();        // drawn, or only laid out
  void (*keys)(int code);
};

// Screens that are not listed show nothing and take no keys.
static const menu_screen_entry menu_table[MENU_SCREENS] = {
    {main_menu_screen, handle_main_menu_screen},                     // 0
    {draw_new_race_screen, handle_new_race_screen},                  // 1
    {chooser_screen, handle_chooser_screen},                         // 2
    {draw_playback_race_screen, handle_playback_race_screen},        // 3
    {draw_series_list_screen, handle_series_list_screen},            // 4
    {draw_series_standings_screen, handle_series_standings_screen},  // 5
    {draw_time_trial_screen, handle_time_trial_screen},              // 6
    {draw_bike_setup_screen, handle_bike_setup_screen},              // 7
    {draw_suspension_screen, handle_suspension_screen},              // 8
    {draw_advanced_stability_screen, handle_advanced_stability_screen}, // 9
    {draw_controls_screen, handle_controls_screen},                  // 10
    {draw_graphics_sound_screen, handle_graphics_sound_screen},      // 11
    {draw_advanced_graphics_screen, handle_advanced_graphics_screen}, // 12
    {multiplayer_screen, handle_multiplayer_screen},                 // 13
    {}, {}, {}, {},                                                  // 14-17
    {quit_screen, handle_quit_screen},                               // 18
};

static int menu_table_has(int screen) {
  // Rejects MENU_NONE, which is -1, as well as the empty entries. Entry 16 is among those because
  // the console is handled before the table is consulted.
  return screen >= 0 && screen < MENU_SCREENS && menu_table[screen].screen;
}

static const menu_screen_entry *current_entry() {
  return menu_table_has(menu_screen) ? &menu_table[menu_screen] : nullptr;
}

void menu_layout() {
  const menu_screen_entry *e = current_entry();
  if (!e)
    return;
  drawing = 0;
  e->screen();
}

void draw_menu_screen() {
  if (menu_screen == MENU_CONSOLE) {
    draw_console_screen(); // its own veil and state
    return;
  }
  const menu_screen_entry *e = current_entry();
  if (!e)
    return;
  overlay_screen_begin();
  draw_menu_backdrop();
  // Raised only around this call, so everything outside a drawn frame finds the helpers in layout
  // mode.
  drawing = 1;
  e->screen();
  drawing = 0;
  overlay_screen_end();
}

int menu_handle_key(int code) {
  if (menu_screen == MENU_CONSOLE) {
    // While the flag is set the key is dropped but still reported as taken, whereas the table's
    // screens report it as not taken.
    if (!loop.menu_changed)
      console_handle_key(code);
    return 1;
  }
  const menu_screen_entry *e = current_entry();
  if (!e || loop.menu_changed)
    return 0;
  // The rectangles a click is tested against, whatever was drawn last.
  menu_layout();
  e->keys(code);
  return 1;
}

// The order must match the item numbers, because update_menu_hover uses the index of a hit as
// menu_item. The result is one static array that the next call overwrites, with room for 63
// rectangles and the null.
const widget_rect *const *menu_item_rects(int screen) {
  static const widget_rect *list[64];
  int n = 0;
  auto add = [&](const widget_rect *r) { list[n++] = r; };
  switch (screen) {
  case MENU_MAIN:
    for (menu_button &b : main_buttons)
      add(&b.rect);
    break;
  case MENU_CHOOSER:
    add(&chooser.cancel.rect);
    add(&chooser.prev.rect);
    for (menu_button &b : chooser.list.rows)
      add(&b.rect);
    add(&chooser.next.rect);
    break;
  case MENU_MULTIPLAYER:
    add(&mp_back.rect);
    add(&mp_connect.rect);
    add(&mp_restart.rect);
    add(&setting_server_name.rect);
    break;
  case MENU_BIKE_SETUP:
  case MENU_SUSPENSION:
  case MENU_ADVANCED_STABILITY:
  case MENU_CONTROLS:
  case MENU_GRAPHICS_SOUND:
  case MENU_ADVANCED_GRAPHICS:
    n = setup_menu_rects(screen, list);
    break;
  default:
    n = race_menu_rects(screen, list);
  }
  list[n] = nullptr;
  return list;
}

void update_menu_hover() {
  int x = widget_mouse_x, y = widget_mouse_y;
  // The first look only learns where the mouse rests.
  int moved = mouse_known && (x != last_mouse_x || y != last_mouse_y);
  // Stored even when nothing else happens below, so a move made without a menu or during a key
  // capture is not mistaken for a new one later.
  mouse_known = 1;
  last_mouse_x = x;
  last_mouse_y = y;
  if (!moved || binding_capture_running() || !current_entry())
    return;
  menu_layout();
  // A negative result means the mouse is over no item, and the current one stays.
  int hit = widget_list_hit(menu_item_rects(menu_screen));
  if (hit >= 0)
    menu_item = hit;
}

// A choice that opens the chooser on activation and steps with Left and
// Right; 1 when it stepped.
int chooser_choice_key(choice_option *c, const char *title, void (*callback)(int), int key) {
  // Left and Right change the value in place and return 1. Opening the chooser returns 0, since
  // nothing has been chosen yet.
  if (key == menu_keys[MENU_KEY_LEFT] || key == menu_keys[MENU_KEY_RIGHT]) {
    widget_choice_handle_input(c, key);
    return 1;
  }
  // A temporary button lends the choice's label and rectangle to the ordinary activation test.
  menu_button as_button = {c->label, c->rect};
  if (widget_is_activated(&as_button, key))
    chooser_open(c, title, callback);
  return 0;
}
