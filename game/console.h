// The console screen (menu screen 16): the last lines of the message ring
// over the race and one input line with its history. A line starting with
// "/" or "\" is a command, any other a chat line.
#pragma once
#include "core/widgets.h"

enum {
  CONSOLE_LINE_CAPACITY = 119,
  CONSOLE_HISTORY = 100,  // entry 0 is the line being edited
  CONSOLE_SCROLL_MAX = 950,
  CONSOLE_SHOWN_LINES = 50,
};

extern text_option console_line;

// Shows the console with its line current.
void console_open();
// The screen over the frame: a dark veil, 50 ring lines and the input line.
void draw_console_screen();
// One key press: Enter runs the line, up and down browse the history, page
// up and page down scroll the ring, anything else edits the line.
void console_handle_key(int key);
// What line i (0 top .. 49) of the screen shows at the current scroll.
const char *console_screen_line(int i);
int console_scroll();

// Back to an empty line, history and scroll (tests).
void console_reset();
