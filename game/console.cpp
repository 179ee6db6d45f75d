/*
 * Keeps one editable line, its history and a scroll position, and draws them over the message
 * ring. A key press goes to console_handle_key, which runs the line, steps through the history,
 * scrolls, or hands the key to the text widget. Drawing reads the same console_line and scroll, so
 * a change shows the next time the screen is drawn.
 */
#include "game/console.h"

#include <GL/gl.h>
#include <cstring>

#include "core/message_ring.h"
#include "core/render_camera.h"
#include "core/text_draw.h"
#include "game/console_commands.h"
#include "game/loop_state.h"

static char line_text[CONSOLE_LINE_CAPACITY + 1];
text_option console_line = {"> ", CONSOLE_LINE_CAPACITY, line_text, 0, 1, {}};

// Entry 0 holds the unfinished line while older ones are browsed; entry 1 is the newest line that
// was run. history_count includes entry 0, so it starts at 1.
static char history[CONSOLE_HISTORY][CONSOLE_LINE_CAPACITY + 1];
static int history_count = 1, browsing;
static int scroll;

// Layout in units of a 53-unit virtual screen (70.667 wide).
constexpr float CONSOLE_UNITS = 53;
constexpr float CONSOLE_WIDTH = 70.667f;
constexpr float CONSOLE_PEN_X = 0.67f, CONSOLE_PEN_Y = -1;
constexpr float CONSOLE_LINE_GAP = 0.375f; // between the last ring line and the input line
constexpr float CONSOLE_LABEL_SPLIT = 0.0095f;
static const char SCROLLED_MARKER[] = "^    ^    ^    ^    ^";

void console_open() {
  menu_screen = MENU_CONSOLE;
  menu_item = 0;
}

int console_scroll() { return scroll; }

const char *console_screen_line(int i) {
  // The marker takes the bottom row while scrolled, hiding the message that would stand there.
  if (i == CONSOLE_SHOWN_LINES - 1 && scroll > 0)
    return SCROLLED_MARKER;
  // Line i shows the message written 50 - i + scroll messages ago.
  return message_ring_line(CONSOLE_SHOWN_LINES - 1 - i + scroll);
}

void draw_console_screen() {
  overlay_screen_begin();
  float tx = render_camera.tan_x, ty = render_camera.tan_y;
  glPushMatrix();
  glTranslatef(0, 0, -1);
  overlay_fill_rect({0, 0, 0, 0.75f}, -tx, ty, tx, -ty);
  glPopMatrix();
  overlay_pen pen = overlay_begin_menu(CONSOLE_UNITS, CONSOLE_PEN_X, CONSOLE_PEN_Y);
  for (int i = 0; i < CONSOLE_SHOWN_LINES; i++) {
    const char *text = console_screen_line(i);
    // Compares the pointer, so a message with the same characters still draws as an ordinary line.
    if (text == SCROLLED_MARKER)
      text_draw_centered_shadow_rgba(0.75f, 0.75f, 0.75f, 1, 0, CONSOLE_WIDTH, text);
    else
      text_draw_shadow_rgba(0.75f, 0.75f, 0.75f, 1, text);
    if (i < CONSOLE_SHOWN_LINES - 1)
      overlay_advance(&pen, 0, -1);
  }
  overlay_advance(&pen, 0, -1 - CONSOLE_LINE_GAP);
  widget_draw_text_field(&console_line, 1, &pen, CONSOLE_WIDTH, 1, CONSOLE_LABEL_SPLIT);
  overlay_end();
  overlay_screen_end();
}

static void set_line(const char *text) {
  widget_text_set(&console_line, text);
  console_line.caret = (int)strlen(console_line.text);
}

static void push_history() {
  // A full history of 100 gives keep = 99, so 98 rows move from 1..98 to 2..99 and the oldest is
  // dropped; an empty history moves none.
  int keep = history_count < CONSOLE_HISTORY ? history_count : CONSOLE_HISTORY - 1;
  memmove(history[2], history[1], (size_t)(keep - 1 > 0 ? keep - 1 : 0) * sizeof history[0]);
  memcpy(history[1], console_line.text, sizeof history[1]);
  if (history_count < CONSOLE_HISTORY)
    history_count++;
  history[0][0] = 0;
  set_line("");
  browsing = 0;
}

static void browse(int step) {
  // Saves the text into the entry being left, so a draft or an edited old line is there on return.
  memcpy(history[browsing], console_line.text, sizeof history[0]);
  browsing += step;
  if (browsing > history_count - 1)
    browsing = history_count - 1;
  if (browsing < 0)
    browsing = 0;
  set_line(history[browsing]);
}

void console_handle_key(int key) {
  if (key == menu_keys[MENU_KEY_ENTER] || key == menu_keys[MENU_KEY_KEYPAD_ENTER]) {
    char line[CONSOLE_LINE_CAPACITY + 1];
    memcpy(line, console_line.text, sizeof line);
    if (console_run_line(line))
      push_history();
  } else if (key == menu_keys[MENU_KEY_UP]) {
    browse(1);
  } else if (key == menu_keys[MENU_KEY_DOWN]) {
    browse(-1);
  } else if (key == menu_keys[MENU_KEY_PAGE_UP]) {
    // At 950 the top row asks the ring for index 49 + 950 = 999.
    if (scroll < CONSOLE_SCROLL_MAX)
      scroll++;
  } else if (key == menu_keys[MENU_KEY_PAGE_DOWN]) {
    if (scroll > 0)
      scroll--;
  } else {
    widget_text_handle_key(&console_line, key);
  }
}

void console_reset() {
  memset(history, 0, sizeof history);
  history_count = 1;
  browsing = 0;
  scroll = 0;
  console_line.caret = 0;
  set_line("");
}
