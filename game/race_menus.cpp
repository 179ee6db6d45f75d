/*
 * Draws the five menu screens that start a race, time trial, demo or series event, and handles
 * their keys. Each screen numbers its items from 0, and its draw function, its key handler and
 * race_menu_rects must agree on those numbers. A handler first lets navigation take the key, then
 * acts on menu_item; most starts funnel through start_from_menu, while series events go to
 * series_start_event. The New Race gate choices and the shared lineup feed the starts, and the
 * series code at the end turns event results into rounds, cells and sorted standings for the
 * table.
 */
#include "game/race_menus.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/message_ring.h"
#include "core/settings.h"
#include "core/text_draw.h"
#include "game/demo.h"
#include "game/frame_loop.h"
#include "game/menus.h"
#include "game/net_client.h"
#include "game/race_start.h"
#include "game/series.h"
#include "game/startup.h"
#include "sim/bike_setup.h"
#include "sim/race_state.h"

// start_from_menu is the only caller in this file. The standings screen calls series_start_event
// directly, so a replacement put here does not by itself see those starts.
void (*race_menu_start)(const int *, int, int, int, int, int) = start_race;

// The leading @ matters: play_demo puts one before the chosen path and compares the whole string
// with this one.
static const char *const DEMO_BEING_RECORDED = "@demos/default.qvdemo";
constexpr int TIME_TRIAL_LAPS = 1000;
constexpr int PLAYBACK_LAPS = 10;
constexpr float STANDINGS_SCALE = 2.0f / 3;

// One object serves several screens: back_to_main is item 0 on four of them, and the page buttons
// belong to both paged lists. Whatever a draw leaves in a button therefore belongs to the screen
// drawn last.
static menu_button back_to_main = {"Back to Main Menu", {}}, start_button = {"Start", {}};
static menu_button prev_page = {"Prev Page", {}}, next_page = {"Next Page", {}};
// Separate lists, so that turning pages among the demos leaves the page of the series list alone.
static menu_page_list demo_rows, series_rows;
static menu_button back_to_series = {"Back to Points Series List", {}},
                   enter_event = {"Enter Next Event", {}}, practice_event = {"Practice Next Event", {}},
                   reset_points = {"Reset Points", {}};

void race_menus_reset() {
  demo_rows = {};
  series_rows = {};
}

// Every start ends a connection, closes the menu and plays a demo only when
// one is named for it.
static void start_from_menu(const int *lineup_in, const char *play_file, int record, int time_limit,
                            int laps) {
  // The connection is dropped and the menu closed before the start. The file name also has to be
  // in demo_state.file by then, because race_menu_start receives only a flag saying that a demo is
  // to be played.
  net_disconnect();
  menu_goto(MENU_NONE);
  snprintf(demo_state.file, sizeof demo_state.file, "%s", play_file ? play_file : "");
  race_menu_start(lineup_in, play_file != nullptr, record, time_limit, laps, setting_robot_skill.current);
  // The name lives only for the length of the call, so that no later start finds an old demo
  // named.
  demo_state.file[0] = 0;
}

// Holds only for screens whose item 0 is back_to_main; the standings screen has back_to_series
// there and tests it itself.
static int is_back(int key) { return menu_item == 0 && widget_is_activated(&back_to_main, key); }

static overlay_pen screen_begin(const char *title) {
  overlay_pen pen = menu_begin(MENU_UNITS, 0, MENU_PEN_Y);
  menu_title(title);
  menu_move(&pen, 0, -MENU_TITLE_GAP);
  return pen;
}

// New Race ------------------------------------------------------------------------

enum { NEW_RACE_TRACK = 2, NEW_RACE_FIRST_GATE = 7, NEW_RACE_LAST = NEW_RACE_FIRST_GATE + GATE_SLOTS - 1 };

// Gives null for the buttons (0 and 1) and the sliders (5 and 6), which callers must handle in
// another way. Gate items map by offset: item 7 is setting_gates[0], item 9 is setting_gates[2].
static choice_option *new_race_choice(int item) {
  switch (item) {
  case 2: return &setting_track;
  case 3: return &setting_record_demo;
  case 4: return &setting_robot_skill;
  }
  return item >= NEW_RACE_FIRST_GATE && item <= NEW_RACE_LAST ? &setting_gates[item - NEW_RACE_FIRST_GATE]
                                                             : nullptr;
}

void draw_new_race_screen() {
  overlay_pen pen = screen_begin("New Race");
  menu_draw_button(&back_to_main, 0, &pen, MENU_BUTTON_WIDTH);
  menu_move(&pen, 0, -MENU_ROW);
  menu_draw_green_button(&start_button, 1, &pen, MENU_BUTTON_WIDTH);
  const float column = 15.5f, width = 42.667f - 15 - 0.5f;
  // Moving up one row undoes the step down to Start, so the settings begin beside the Back button.
  // The column starts at 15.5 and is 27.167 wide, which puts its right edge at 42.667.
  menu_move(&pen, column, MENU_ROW);
  for (int item = 2; item <= 4; item++) {
    menu_draw_choice(new_race_choice(item), item, &pen, width, 0.375f);
    menu_move(&pen, 0, -MENU_ROW);
  }
  menu_draw_slider(&setting_minutes, 5, &pen, width, 0.375f);
  menu_move(&pen, 0, -MENU_ROW);
  menu_draw_slider(&setting_laps, 6, &pen, width, 0.375f);
  menu_end();

  // The gates on a taller virtual screen of their own, in two columns.
  pen = menu_begin(42, 4.667f, -13.5f);
  for (int i = 0; i < GATE_SLOTS; i++) {
    int half = GATE_SLOTS / 2;
    // After the first half of the gates the pen is that many rows down; it goes back up by the
    // same amount and 28 to the right to start the second column.
    if (i == half)
      menu_move(&pen, 28, half * MENU_ROW);
    menu_draw_choice(&setting_gates[i], NEW_RACE_FIRST_GATE + i, &pen, 18.667f, 0.33f);
    menu_move(&pen, 0, -MENU_ROW);
  }
  menu_end();
}

static void start_new_race() {
  // The option index of a gate choice is used directly as the lineup value. Slots beyond the gates
  // must be emptied here, since lineup is shared and may still hold riders of an earlier start.
  for (int i = 0; i < MAX_RIDER_SLOTS; i++)
    lineup[i] = i < GATE_SLOTS ? setting_gates[i].current : LINEUP_EMPTY;
  // The time limit is in ticks: 5 minutes become 300 * RACE_TICKS_PER_SECOND, with any fraction
  // cut off.
  start_from_menu(lineup, nullptr, setting_record_demo.current,
                  (int)(setting_minutes.value * 60 * RACE_TICKS_PER_SECOND), (int)setting_laps.value);
  // Rotation comes after the start, so this race is given the gates as they were shown, and the
  // rotated order is what the screen offers next time.
  lineup_rotate(game.options.rotate_lineup);
  // Writes the lineup back into the choices. A value that is negative or beyond a gate's options
  // cannot be an index there and becomes GATE_EMPTY.
  for (int i = 0; i < GATE_SLOTS; i++)
    setting_gates[i].current = lineup[i] >= 0 && lineup[i] < setting_gates[i].count ? lineup[i] : GATE_EMPTY;
}

// Enter, space or a click on the Track choice opens the chooser; Left and Right step it.
static void track_choice_key(int key) { chooser_choice_key(&setting_track, "Choose Track", chooser_store_choice, key); }

void handle_new_race_screen(int key) {
  int direction;
  if (menu_navigate(key, NEW_RACE_LAST, &direction))
    return;
  if (is_back(key)) {
    menu_goto(MENU_MAIN);
  } else if (menu_item == 1) {
    if (widget_is_activated(&start_button, key))
      start_new_race();
  } else if (menu_item == NEW_RACE_TRACK) {
    // Must be tested before the general choice branch: new_race_choice also returns setting_track
    // for item 2, and the chooser would then never be reached.
    track_choice_key(key);
  } else if (choice_option *c = new_race_choice(menu_item)) {
    // Takes items 3, 4 and the gates. Items 5 and 6 give null and fall through to the sliders
    // below.
    widget_choice_handle_input(c, key);
  } else if (menu_item == 5) {
    widget_slider_handle_input(&setting_minutes, key);
  } else if (menu_item == 6) {
    widget_slider_handle_input(&setting_laps, key);
  }
}

// Time Trial ----------------------------------------------------------------------

void draw_time_trial_screen() {
  overlay_pen pen = screen_begin("Time Trial");
  menu_draw_button(&back_to_main, 0, &pen, MENU_BUTTON_WIDTH);
  menu_move(&pen, 0, -MENU_ROW);
  menu_draw_green_button(&start_button, 1, &pen, MENU_BUTTON_WIDTH);
  menu_move(&pen, MENU_FULL_X, -MENU_ROW);
  menu_draw_choice(&setting_track, 2, &pen, MENU_FULL_WIDTH, 0.4f);
  menu_move(&pen, 0, -MENU_ROW);
  menu_draw_slider(&setting_ghost_fade_distance, 3, &pen, MENU_FULL_WIDTH, 0.4f);
  menu_move(&pen, 0, -MENU_ROW);
  menu_draw_choice(&setting_time_trial_abort, 4, &pen, MENU_FULL_WIDTH, 0.4f);
  menu_end();
}

void handle_time_trial_screen(int key) {
  int direction;
  if (menu_navigate(key, 4, &direction))
    return;
  // Item 1 starts with no lineup, no demo, no recording and a time limit of 0, leaving
  // TIME_TRIAL_LAPS as the only limit passed.
  if (is_back(key))
    menu_goto(MENU_MAIN);
  else if (menu_item == 1 && widget_is_activated(&start_button, key))
    start_from_menu(nullptr, nullptr, 0, 0, TIME_TRIAL_LAPS);
  else if (menu_item == 2)
    track_choice_key(key);
  else if (menu_item == 3)
    widget_slider_handle_input(&setting_ghost_fade_distance, key);
  else if (menu_item == 4)
    widget_choice_handle_input(&setting_time_trial_abort, key);
}

// Paged lists -----------------------------------------------------------------------

// Prev Page, the rows 1.25 apart, Next Page; the pen on Prev Page's row.
static void draw_page_list(menu_page_list *list, overlay_pen *pen, int prev_item, int show_prev, int show_next) {
  // race_menu_rects lists both page buttons whether shown or not, so a button left out is hidden
  // explicitly instead of keeping the rectangle of an earlier draw.
  if (show_prev)
    menu_draw_button(&prev_page, prev_item, pen, MENU_FULL_WIDTH);
  else
    menu_hide(&prev_page.rect);
  // The first row lies a full MENU_ROW below Prev Page and the others follow at the closer list
  // spacing. Item numbers run on from prev_item without gaps, empty rows included, so Next Page
  // has the same number on every page.
  for (int r = 0; r < MENU_PAGE_ROWS; r++) {
    menu_move(pen, 0, r ? -MENU_LIST_ROW : -MENU_ROW);
    menu_draw_list_row(&list->rows[r], prev_item + 1 + r, pen, r);
  }
  menu_move(pen, 0, -MENU_ROW);
  if (show_next)
    menu_draw_button(&next_page, prev_item + 1 + MENU_PAGE_ROWS, pen, MENU_FULL_WIDTH);
  else
    menu_hide(&next_page.rect);
}

// The order Prev Page, rows, Next Page has to match the item numbers of draw_page_list. Empty rows
// are added too, as leaving one out would shift every later item. The caller provides room for
// MENU_PAGE_ROWS + 2 entries.
static int add_page_rects(const menu_page_list *list, const widget_rect **out) {
  int n = 0;
  out[n++] = &prev_page.rect;
  for (const menu_button &b : list->rows)
    out[n++] = &b.rect;
  out[n++] = &next_page.rect;
  return n;
}

// Playback Race ---------------------------------------------------------------------

enum { PLAYBACK_PREV = 2, PLAYBACK_FIRST_ROW = 3, PLAYBACK_NEXT = PLAYBACK_FIRST_ROW + MENU_PAGE_ROWS };

static const char *demo_name(int k) { return demo_list.names[k]; }

void draw_playback_race_screen() {
  // A step of 0 refills the current page, so the rows follow changes in demo_list without a page
  // turn.
  menu_page_fill(&demo_rows, 0, demo_list.count, demo_name);
  overlay_pen pen = screen_begin("Playback Race");
  menu_draw_button(&back_to_main, 0, &pen, MENU_BUTTON_WIDTH);
  menu_move(&pen, 21.993f, 0);
  menu_draw_choice(&setting_playback_mode, 1, &pen, 20.333f, 0.5f);
  // Subtracting 21.993 takes back the shift made for the playback mode, which leaves the list at
  // MENU_FULL_X.
  menu_move(&pen, MENU_FULL_X - 21.993f, -MENU_TITLE_GAP);
  draw_page_list(&demo_rows, &pen, PLAYBACK_PREV, 1, 1);
  menu_end();
}

// Builds a zero-filled lineup and, in Race Against mode, puts the player into it. Only lineup is
// overwritten; the gate choices of New Race are read but stay as they are. The index must be
// inside demo_list, which the key handler checks.
static void play_demo(int index) {
  char file[1100];
  snprintf(file, sizeof file, "@%s", demo_list.paths[index]);
  int work[MAX_RIDER_SLOTS] = {};
  int record = 0;
  if (setting_playback_mode.current == 1) { // Race Against
    int slot = 0;
    // The player takes the first gate set to human in New Race, or gate 0 when there is none.
    while (slot < GATE_SLOTS && setting_gates[slot].current != GATE_HUMAN)
      slot++;
    if (slot == GATE_SLOTS)
      slot = 0;
    work[slot] = LINEUP_PLAYER;
    record = setting_record_demo.current;
    // Recording would write to the file being played. A path of "demos/default.qvdemo" becomes
    // "@demos/default.qvdemo" above and matches, so the demo still plays but is not recorded.
    if (record && strcmp(file, DEMO_BEING_RECORDED) == 0) {
      console_print("Can't record and play from same file - recording disabled");
      record = 0;
    }
  }
  memcpy(lineup, work, sizeof work);
  start_from_menu(lineup, file, record, 0, PLAYBACK_LAPS);
}

void handle_playback_race_screen(int key) {
  // Refilled before the key is looked at, so that the labels and the index worked out below belong
  // to the list as it is now.
  menu_page_fill(&demo_rows, 0, demo_list.count, demo_name);
  int direction;
  if (menu_navigate(key, PLAYBACK_NEXT, &direction)) {
    // Navigation may have landed on a row without a demo; the direction tells which way to go on
    // from there.
    menu_skip_empty_rows(&demo_rows, PLAYBACK_FIRST_ROW, PLAYBACK_NEXT, direction);
    return;
  }
  int item = menu_item;
  if (is_back(key)) {
    menu_goto(MENU_MAIN);
  } else if (item == 1) {
    widget_choice_handle_input(&setting_playback_mode, key);
  } else if (item == PLAYBACK_PREV || item == PLAYBACK_NEXT) {
    if (widget_is_activated(item == PLAYBACK_PREV ? &prev_page : &next_page, key))
      menu_page_fill(&demo_rows, item == PLAYBACK_PREV ? -1 : 1, demo_list.count, demo_name);
  } else if (item >= PLAYBACK_FIRST_ROW && item < PLAYBACK_NEXT) {
    menu_button *row = &demo_rows.rows[item - PLAYBACK_FIRST_ROW];
    // Rows count from the start of the page: with the third page showing (page 2), item 5 is demo
    // 2 * MENU_PAGE_ROWS + 2. The last page may be partly empty, hence the label and range tests
    // that follow.
    int index = demo_rows.page * MENU_PAGE_ROWS + item - PLAYBACK_FIRST_ROW;
    if (row->label && index < demo_list.count && widget_is_activated(row, key))
      play_demo(index);
  }
}

// Points Series list ------------------------------------------------------------------

enum { SERIES_PREV = 1, SERIES_FIRST_ROW = 2, SERIES_NEXT = SERIES_FIRST_ROW + MENU_PAGE_ROWS };

static const char *series_title(int k) { return series_state.list[k].title; }

// series_rows owns the page number and series_state.page is a copy, overwritten at each fill;
// setting only the copy does not turn the page.
static void fill_series_rows(int step) {
  menu_page_fill(&series_rows, step, series_state.count, series_title);
  series_state.page = series_rows.page;
}

// Answers from the rows as last filled, so fill_series_rows must run first. Prev Page is absent on
// the first page and Next Page on the last; items outside the list, such as Back, count as shown.
static int series_item_shown(int item) {
  if (item == SERIES_PREV)
    return series_rows.page > 0;
  if (item == SERIES_NEXT)
    return series_rows.page != menu_last_page(series_state.count);
  if (item >= SERIES_FIRST_ROW && item < SERIES_NEXT)
    return series_rows.rows[item - SERIES_FIRST_ROW].label != nullptr;
  return 1;
}

void draw_series_list_screen() {
  fill_series_rows(0);
  overlay_pen pen = screen_begin("Points Series");
  menu_draw_button(&back_to_main, 0, &pen, MENU_BUTTON_WIDTH);
  menu_move(&pen, MENU_FULL_X, -MENU_TITLE_GAP);
  draw_page_list(&series_rows, &pen, SERIES_PREV, series_item_shown(SERIES_PREV), series_item_shown(SERIES_NEXT));
  menu_end();
}

void handle_series_list_screen(int key) {
  fill_series_rows(0);
  int direction = key == menu_keys[MENU_KEY_DOWN] ? 1 : key == menu_keys[MENU_KEY_UP] ? -1 : 0;
  if (direction) {
    // Hidden page buttons and empty rows are passed over; past the ends the item stays.
    int item = menu_item + direction;
    // On the first page, Up from the first row skips the hidden Prev Page (item 1) and reaches
    // Back (item 0). On the last page, Down from the last filled row runs past SERIES_NEXT, and
    // the test below leaves menu_item unchanged.
    while (item >= 0 && item <= SERIES_NEXT && !series_item_shown(item))
      item += direction;
    if (item >= 0 && item <= SERIES_NEXT)
      menu_item = item;
    return;
  }
  int item = menu_item;
  if (is_back(key)) {
    menu_goto(MENU_MAIN);
  } else if ((item == SERIES_PREV || item == SERIES_NEXT) && series_item_shown(item)) {
    // Turning to the first or last page hides the very button that was used while menu_item still
    // points at it; the series_item_shown test above keeps it from being used again.
    if (widget_is_activated(item == SERIES_PREV ? &prev_page : &next_page, key))
      fill_series_rows(item == SERIES_PREV ? -1 : 1);
  } else if (item >= SERIES_FIRST_ROW && item < SERIES_NEXT && series_item_shown(item)) {
    int index = series_rows.page * MENU_PAGE_ROWS + item - SERIES_FIRST_ROW;
    if (index < series_state.count && widget_is_activated(&series_rows.rows[item - SERIES_FIRST_ROW], key)) {
      // Set before the screen changes, because the standings screen finds its series through
      // selected.
      series_state.selected = index;
      menu_goto(MENU_SERIES_STANDINGS);
    }
  }
}

// Series standings --------------------------------------------------------------------

static series_record *selected_series() {
  // Null when nothing valid is selected. Otherwise this points into series_state.list itself, so a
  // write through it, such as Reset Points, changes the stored series.
  int i = series_state.selected;
  return i >= 0 && i < series_state.count ? &series_state.list[i] : nullptr;
}

// An event whose first round_points entry is not 0 closes a round, and the last event closes one
// regardless. First entries of 0, 25, 0, 0 give the rounds {0, 1} and {2, 3}. Rounds beyond max
// are dropped.
int series_rounds(const series_record *r, series_round *out, int max) {
  int n = 0, first = 0;
  for (int k = 0; k < r->event_count && n < max; k++)
    if (r->events[k].round_points[0] != 0 || k == r->event_count - 1) {
      out[n++] = {first, k};
      first = k + 1;
    }
  return n;
}

// A round is complete when its last event has been run.
static int round_done(const series_record *r, const series_round &round) { return round.last < r->completed; }

// Points and positions of a round are stored with its last event. Positions count from 0, so
// position 2 earns round_points[2]; one outside the table earns 0.
static int round_points(const series_record *r, const series_round &round, int rider) {
  const series_event &ev = r->events[round.last];
  int position = ev.round_positions[rider];
  return position >= 0 && position < SERIES_RIDERS_MAX ? ev.round_points[position] : 0;
}

// Stored places count from 0 and are shown from 1. A two-event round with only its first event run
// shows "- (4-)" for a stored place of 3; once complete it may read "40 (4-2)". Three events show
// three places. A single event, or more than three, shows the overall round position instead, as
// in "25 (1)".
void series_round_cell(const series_record *r, const series_round &round, int rider, char *out, int size) {
  int events = round.last - round.first + 1;
  auto place = [&](int k) { return r->events[round.first + k].finishing[rider] + 1; };
  if (!round_done(r, round)) {
    if (events == 2 && round.first < r->completed)
      snprintf(out, size, "- (%d-)", place(0));
    else
      snprintf(out, size, "-");
    return;
  }
  int points = round_points(r, round, rider);
  if (events == 2)
    snprintf(out, size, "%d (%d-%d)", points, place(0), place(1));
  else if (events == 3)
    snprintf(out, size, "%d (%d-%d-%d)", points, place(0), place(1), place(2));
  else
    snprintf(out, size, "%d (%d)", points, r->events[round.last].round_positions[rider] + 1);
}

int series_block_standings(const series_record *r, const series_round *rounds, int last_round,
                           series_standing *out) {
  // The player is the extra rider, with index opponent_count, so out needs room for one more than
  // the opponents.
  int riders = r->opponent_count + 1;
  for (int i = 0; i < riders; i++) {
    out[i] = {i, 0, 0};
    // Adds from round 0, not from the start of the block, so totals carry over from block to
    // block. round_position is overwritten each time and ends up as that of the latest completed
    // round, ready for the comparison.
    for (int k = 0; k <= last_round; k++)
      if (round_done(r, rounds[k])) {
        out[i].total += round_points(r, rounds[k], i);
        out[i].round_position = r->events[rounds[k].last].round_positions[i];
      }
  }
  qsort(out, riders, sizeof *out, series_standing_compare);
  return riders;
}

static void draw_standings_table(const series_record *r) {
  static series_round rounds[SERIES_EVENTS_MAX];
  int round_count = series_rounds(r, rounds, SERIES_EVENTS_MAX);
  char text[1100];
  overlay_fill_rect({0, 0, 0, 0.5f}, 0, 0, 38, 1);
  // completed equals event_count once the series is over and would then index past the events, so
  // the title is shown instead. The 900-character cut keeps either line within text.
  if (r->completed < r->event_count)
    snprintf(text, sizeof text, "Next Event: %.900s", r->events[r->completed].name);
  else
    snprintf(text, sizeof text, "%.900s Final Standings", r->title);
  text_draw_centered_shadow_rgba(1, 1, 1, 1, 0, 38, text);
  glPushMatrix();
  // Inside the scale the rows are 57 wide, and 57 * 2/3 = 38 matches the heading strip drawn
  // above.
  glScalef(STANDINGS_SCALE, STANDINGS_SCALE, 1);
  glTranslatef(0, -1, 0);
  static series_standing order[SERIES_RIDERS_MAX];
  const char *player_number = setup_find("number")->text->text;
  for (int first = 0; first < round_count; first += SERIES_BLOCK_ROUNDS) {
    // With 10 rounds and 8 to a block, the first block covers rounds 0 to 7 and the second 8 to 9.
    // With exactly 8 rounds the other branch gives 7 as well.
    int last = first + SERIES_BLOCK_ROUNDS < round_count ? first + SERIES_BLOCK_ROUNDS - 1 : round_count - 1;
    overlay_fill_rect({0, 0, 0, 0.5f}, 0, 0, 57, 1);
    text_draw_centered_shadow_rgba(1, 1, 1, 1, 0, 3, "No.");
    text_draw_centered_shadow_rgba(1, 1, 1, 1, 3, 6, "Total");
    for (int k = first; k <= last; k++) {
      snprintf(text, sizeof text, "Rd %d", k + 1);
      float x = 6 + 6.0f * (k - first);
      text_draw_centered_shadow_rgba(1, 1, 1, 1, x, x + 6, text);
    }
    // Each block is sorted by the totals up to its own last round, so a rider may stand on
    // different lines in different blocks.
    int riders = series_block_standings(r, rounds, last, order);
    for (int line = 0; line < riders; line++) {
      glTranslatef(0, -1, 0);
      if (line % 2)
        overlay_fill_rect({1, 1, 1, 0.25f}, 0, 0, 57, 1);
      int rider = order[line].rider;
      // Opponents show the number stored in the series; the player, whose index is opponent_count,
      // shows the number from the setup in a bluish tint.
      if (rider < r->opponent_count) {
        snprintf(text, sizeof text, "%d", r->opponents[rider]);
        text_draw_centered_shadow_rgba(1, 1, 1, 1, 0, 3, text);
      } else {
        text_draw_centered_shadow_rgba(0.75f, 0.75f, 1, 1, 0, 3, player_number);
      }
      snprintf(text, sizeof text, "%d", order[line].total);
      text_draw_centered_shadow_rgba(1, 1, 1, 1, 3, 6, text);
      for (int k = first; k <= last; k++) {
        series_round_cell(r, rounds[k], rider, text, sizeof text);
        float x = 6 + 6.0f * (k - first);
        text_draw_centered_shadow_rgba(1, 1, 1, 1, x, x + 6, text);
      }
    }
    glTranslatef(0, -1.5f, 0);
  }
  glPopMatrix();
}

void draw_series_standings_screen() {
  series_record *r = selected_series();
  // Without a valid selection the title is empty and the table is left out, but the four buttons
  // are still drawn.
  overlay_pen pen = screen_begin(r ? r->title : "");
  menu_button *buttons[] = {&back_to_series, &enter_event, &practice_event, &reset_points};
  for (int i = 0; i < 4; i++) {
    if (i)
      menu_move(&pen, 0, -MENU_ROW);
    if (i == 1)
      menu_draw_green_button(buttons[i], i, &pen, MENU_BUTTON_WIDTH);
    else
      menu_draw_button(buttons[i], i, &pen, MENU_BUTTON_WIDTH);
  }
  menu_move(&pen, 2.333f, -2);
  if (r && menu_drawing())
    draw_standings_table(r);
  menu_end();
}

void handle_series_standings_screen(int key) {
  int direction;
  if (menu_navigate(key, 3, &direction))
    return;
  series_record *r = selected_series();
  switch (menu_item) {
  case 0:
    if (widget_is_activated(&back_to_series, key))
      menu_goto(MENU_SERIES_LIST);
    break;
  case 1:
    // A series that is already running cannot be entered again from here, though practice stays
    // possible.
    if (!r || !widget_is_activated(&enter_event, key) || series_state.running == series_state.selected)
      break;
    net_disconnect();
    menu_goto(MENU_NONE);
    // The series is marked as running only when the event did start; running_event records which
    // event that is, taken from completed as the index of the next one.
    if (series_start_event()) {
      series_state.running = series_state.selected;
      series_state.running_event = r->completed;
    }
    break;
  case 2:
    if (!r || !widget_is_activated(&practice_event, key))
      break;
    net_disconnect();
    menu_goto(MENU_NONE);
    // Same start as above, but running and running_event are left alone, so a practice ride is not
    // noted as the series' event.
    series_start_event();
    break;
  case 3:
    // Resetting the count is enough: rounds and cells are judged against completed, so the old
    // results stay in the events but no longer score, and event 0 is next again.
    if (r && widget_is_activated(&reset_points, key))
      r->completed = 0;
    break;
  }
}

// Rectangles --------------------------------------------------------------------------

int race_menu_rects(int screen, const widget_rect **list) {
  // A rectangle's place in the list is its item number, so the order in each case must follow the
  // draw function: in New Race the sliders land at 5 and 6 and the gates from 7. Other screens
  // yield 0 and leave list untouched. The caller's array must be large enough, as nothing here
  // checks it.
  int n = 0;
  switch (screen) {
  case MENU_NEW_RACE:
    list[n++] = &back_to_main.rect;
    list[n++] = &start_button.rect;
    for (int item = 2; item <= 4; item++)
      list[n++] = &new_race_choice(item)->rect;
    list[n++] = &setting_minutes.rect;
    list[n++] = &setting_laps.rect;
    for (choice_option &g : setting_gates)
      list[n++] = &g.rect;
    break;
  case MENU_TIME_TRIAL:
    list[n++] = &back_to_main.rect;
    list[n++] = &start_button.rect;
    list[n++] = &setting_track.rect;
    list[n++] = &setting_ghost_fade_distance.rect;
    list[n++] = &setting_time_trial_abort.rect;
    break;
  case MENU_PLAYBACK:
    list[n++] = &back_to_main.rect;
    list[n++] = &setting_playback_mode.rect;
    n += add_page_rects(&demo_rows, list + n);
    break;
  case MENU_SERIES_LIST:
    list[n++] = &back_to_main.rect;
    n += add_page_rects(&series_rows, list + n);
    break;
  case MENU_SERIES_STANDINGS:
    list[n++] = &back_to_series.rect;
    list[n++] = &enter_event.rect;
    list[n++] = &practice_event.rect;
    list[n++] = &reset_points.rect;
    break;
  }
  return n;
}
