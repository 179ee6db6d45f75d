// The menu screens without a display: the layout pass places the items of a
// 1280x720 window, keys and the mouse move and activate them, and the race
// screens hand what they start to a recorder in place of the race start.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/file_index.h"
#include "core/message_ring.h"
#include "core/settings.h"
#include "game/demo.h"
#include "game/menus.h"
#include "game/net_client.h"
#include "game/race_menus.h"
#include "game/race_start.h"
#include "game/series.h"
#include "game/startup.h"
#include "sim/race_state.h"
#include "test_support.h"
#include "track/track_list.h"
#include "loop_fixture.h"

namespace {

enum {
  UP = 0x1148, DOWN = 0x1150, LEFT = 0x114B, RIGHT = 0x114D, ENTER = 0x101C, ESC = 0x1001,
  CLICK = 0x2000, PAGE_UP = 0x1149, PAGE_DOWN = 0x1151,
};

struct start_call {
  std::vector<int> lineup; // empty: practice
  int play, record, time_limit, laps, skill;
  std::string demo_file;
};
std::vector<start_call> starts;

void record_start(const int *lineup_in, int play, int record, int time_limit, int laps, int skill) {
  start_call c = {{}, play, record, time_limit, laps, skill, demo_state.file};
  if (lineup_in)
    c.lineup.assign(lineup_in, lineup_in + MAX_RIDER_SLOTS);
  starts.push_back(c);
}

struct Menus : ::testing::Test {
  void SetUp() override {
    settings_reset();
    menus_reset();
    loop = {};
    game = {};
    quit_request = 0;
    starts.clear();
    race_menu_start = record_start;
    const int keys[MENU_KEY_COUNT] = {UP, DOWN, LEFT, RIGHT, ENTER, 0x111C, ESC, 0x1045, CLICK, 0x2002, PAGE_UP, PAGE_DOWN};
    memcpy(menu_keys, keys, sizeof keys);
    widget_window_width = 1280;
    widget_window_height = 720;
    widget_mouse_x = widget_mouse_y = -1;
    menu_goto(MENU_MAIN);
  }
  void TearDown() override {
    race_menu_start = start_race;
    menus_reset();
  }
  void keys(std::initializer_list<int> codes) {
    for (int c : codes)
      menu_handle_key(c);
  }
  widget_rect main_button_rect(int i) { return *menu_item_rects(MENU_MAIN)[i]; }
  // Hover after the mouse moved to the centre of a rectangle.
  void hover_on(const widget_rect &r) {
    widget_mouse_x = (r.x0 + r.x1) / 2;
    widget_mouse_y = (r.y0 + r.y1) / 2;
    update_menu_hover();
  }
};

TEST_F(Menus, MainMenuHoldsItsEndsAndOpensEachScreen) {
  keys({UP});
  EXPECT_EQ(menu_item, 0);
  for (int i = 0; i < 12; i++)
    keys({DOWN});
  EXPECT_EQ(menu_item, 8); // Quit stays
  const int targets[9] = {1, 3, 4, 6, 13, 7, 11, 10, 18};
  for (int item = 0; item < 9; item++) {
    SCOPED_TRACE(item);
    menu_goto(MENU_MAIN);
    menu_item = item;
    loop.menu_changed = 0;
    keys({ENTER});
    EXPECT_EQ(menu_screen, targets[item]);
    EXPECT_EQ(menu_item, targets[item] == MENU_MAIN ? item : 0);
  }
  // The quit screen is not ended by the Enter that opened it.
  EXPECT_EQ(loop.menu_changed, 1);
  keys({'x'});
  EXPECT_EQ(quit_request, 0);
  loop.menu_changed = 0;
  keys({'x'});
  EXPECT_EQ(quit_request, 1);
}

TEST_F(Menus, HoverFollowsTheMouseOnlyWhenItMoves) {
  menu_layout();
  const widget_rect first = main_button_rect(0);
  widget_mouse_x = (first.x0 + first.x1) / 2;
  widget_mouse_y = (first.y0 + first.y1) / 2;
  menu_item = 3;
  update_menu_hover(); // a mouse resting over an item at the start takes nothing
  EXPECT_EQ(menu_item, 3);
  const widget_rect *const *rects = menu_item_rects(MENU_MAIN);
  widget_rect third = *rects[2];
  EXPECT_GT(third.x1, third.x0);
  EXPECT_GT(third.y0, rects[1]->y0); // lower on the screen
  hover_on(third);
  EXPECT_EQ(menu_item, 2);
  keys({DOWN, DOWN});
  update_menu_hover(); // the mouse stood still
  EXPECT_EQ(menu_item, 4);
  widget_mouse_x += 1;
  update_menu_hover();
  EXPECT_EQ(menu_item, 2);
  // A click activates what the mouse is over.
  keys({CLICK});
  EXPECT_EQ(menu_screen, MENU_SERIES_LIST);
}

// A choice of n options named "0", "1", ...
struct named_options {
  std::vector<std::string> names;
  std::vector<const char *> pointers;
  explicit named_options(int n) {
    for (int i = 0; i < n; i++)
      names.push_back(std::to_string(i));
    for (auto &s : names)
      pointers.push_back(s.c_str());
  }
};
std::vector<int> chosen;
void remember_choice(int i) { chosen.push_back(i); }

TEST_F(Menus, ChooserPagesSkipsEmptyRowsAndCallsBackOnlyInsideTheList) {
  named_options names(41);
  choice_option c = {"Thing", names.pointers.data(), 41, 0, {}};
  chosen.clear();
  menu_goto(MENU_NEW_RACE);
  chooser_open(&c, "Choose Thing", remember_choice);
  EXPECT_EQ(menu_screen, MENU_CHOOSER);
  menu_item = 22;
  keys({ENTER, ENTER, ENTER}); // three pages: the last Next Page stays on page 3
  menu_item = 21;
  keys({UP}); // onto the empty rows above: up to the page's only entry
  EXPECT_EQ(menu_item, 2);
  keys({DOWN});
  EXPECT_EQ(menu_item, 22);
  keys({DOWN, ENTER});
  EXPECT_EQ(menu_item, 22);
  keys({UP, ENTER});
  EXPECT_EQ(menu_screen, MENU_NEW_RACE);
  EXPECT_EQ(chosen, std::vector<int>{40});

  chooser_open(&c, "Choose Thing", remember_choice);
  menu_item = 22;
  keys({ENTER}); // page 2
  menu_item = 2 + 5;
  keys({ENTER});
  EXPECT_EQ(chosen.back(), 25);

  // The list shrinks while the chooser is open: its rows no longer exist.
  chooser_open(&c, "Choose Thing", remember_choice);
  menu_item = 2 + 10;
  c.count = 5;
  keys({ENTER});
  EXPECT_EQ(chosen.size(), 2u);

  // The store callback sets the choice itself.
  c.count = 41;
  chooser_open(&c, "Choose Thing", chooser_store_choice);
  menu_item = 2 + 7;
  keys({ENTER});
  EXPECT_EQ(c.current, 7);
}

TEST_F(Menus, ServerHistoryPushAndBrowse) {
  menu_goto(MENU_MULTIPLAYER);
  auto connect = [&](const char *server) {
    menu_goto(MENU_MULTIPLAYER);
    widget_text_set(&setting_server_name, server);
    menu_item = 1;
    keys({ENTER});
    EXPECT_EQ(menu_screen, MENU_NONE);
  };
  connect("alpha");
  connect("alpha"); // equal to the newest: not pushed again
  connect("");      // empty: not pushed
  connect("beta");
  EXPECT_STREQ(setting_server_history[0].text, "beta");
  EXPECT_STREQ(setting_server_history[1].text, "alpha");
  EXPECT_STREQ(setting_server_history[2].text, "");

  menu_goto(MENU_MULTIPLAYER);
  menu_item = 3;
  keys({PAGE_UP}); // the newest equals the field: skipped
  EXPECT_STREQ(setting_server_name.text, "alpha");
  keys({PAGE_UP}); // nothing older: the field stays
  EXPECT_STREQ(setting_server_name.text, "alpha");
  keys({PAGE_DOWN});
  EXPECT_STREQ(setting_server_name.text, "beta");
  keys({PAGE_DOWN}); // from the newest: not browsing, the field stays
  EXPECT_STREQ(setting_server_name.text, "beta");
  keys({PAGE_UP});
  EXPECT_STREQ(setting_server_name.text, "alpha");

  // Sixteen entries kept, the oldest falls off; a text capped at 127.
  for (int i = 0; i < 20; i++)
    connect(("s" + std::to_string(i)).c_str());
  EXPECT_STREQ(setting_server_history[0].text, "s19");
  EXPECT_STREQ(setting_server_history[15].text, "s4");
  connect(std::string(300, 'h').c_str());
  EXPECT_EQ(strlen(setting_server_history[0].text), 127u);
  // Typing edits the field.
  menu_goto(MENU_MULTIPLAYER);
  widget_text_set(&setting_server_name, "");
  setting_server_name.caret = 0;
  menu_item = 3;
  keys({'a', 'b'});
  EXPECT_STREQ(setting_server_name.text, "ab");
}

// The rider table: only while connected and racing, the slots of network line-up
// entries 5 and 1 in slot order, pings in whole milliseconds.
TEST_F(Menus, MultiplayerRiderTableLines) {
  net_reset();
  net_slots[2] = {.lineup = 5, .model = "kx250f(2008)", .number = "12", .name = "Ann", .ping = 13};
  net_slots[0] = {.lineup = 1, .number = "999", .name = "Rookie Rider", .ping = 32};
  net_slots[5] = {.lineup = 2, .number = "7", .name = "Robot", .ping = 0}; // not a network rider
  multiplayer_rider_line lines[4];
  EXPECT_EQ(multiplayer_rider_lines(lines, 4), 0); // no socket
  net_client.socket = 1000;                       // never used: nothing is sent here
  net_client.state = NET_RACING - 1;
  EXPECT_EQ(multiplayer_rider_lines(lines, 4), 0);
  net_client.state = NET_RACING;
  ASSERT_EQ(multiplayer_rider_lines(lines, 4), 2);
  EXPECT_STREQ(lines[0].slot, "0");
  EXPECT_STREQ(lines[0].ping, "250");
  EXPECT_STREQ(lines[0].bike, "");
  EXPECT_STREQ(lines[0].name, "Rookie Rider");
  EXPECT_STREQ(lines[1].slot, "2");
  EXPECT_STREQ(lines[1].ping, "101"); // 101.56 truncated
  EXPECT_STREQ(lines[1].number, "12");
  EXPECT_STREQ(lines[1].bike, "kx250f(2008)");
  EXPECT_STREQ(lines[1].name, "Ann");
  EXPECT_EQ(multiplayer_rider_lines(lines, 1), 1);
  net_client.socket = -1;
  net_reset();
  for (int i : {0, 2, 5})
    net_slots[i] = {};
}

// New Race -------------------------------------------------------------------------

struct rotation_case {
  int n;
  int human_gate_after;    // -1: no gate shows the player
  int entry_of_gate_40;    // the line-up entry gate 40's robot moved to
};

TEST_F(Menus, NewRaceLineupAndRotation) {
  const rotation_case cases[] = {{1, 1, 40}, {-1, -1, 38}, {160, 0, 39}, {-161, -1, 38}};
  for (const rotation_case &k : cases) {
    SCOPED_TRACE(k.n);
    settings_reset();
    starts.clear();
    for (choice_option &g : setting_gates)
      g.current = GATE_EMPTY;
    setting_gates[0].current = GATE_HUMAN;
    setting_gates[39].current = GATE_ROBOT_4_STROKE;
    setting_record_demo.current = 1;
    setting_robot_skill.current = 2;
    game.options.rotate_lineup = k.n;
    menu_goto(MENU_NEW_RACE);
    menu_item = 1;
    keys({ENTER});
    ASSERT_EQ(starts.size(), 1u);
    const start_call &s = starts[0];
    EXPECT_EQ(menu_screen, MENU_NONE);
    EXPECT_EQ(s.lineup[0], LINEUP_PLAYER);
    EXPECT_EQ(s.lineup[39], LINEUP_ROBOT_250);
    EXPECT_EQ(s.lineup[40], 0);
    EXPECT_EQ(s.play, 0);
    EXPECT_EQ(s.record, 1);
    EXPECT_EQ(s.skill, 2);
    int human = -1;
    for (int i = 0; i < GATE_SLOTS; i++)
      if (setting_gates[i].current == GATE_HUMAN)
        human = i;
    EXPECT_EQ(human, k.human_gate_after);
    EXPECT_EQ(lineup[k.entry_of_gate_40], LINEUP_ROBOT_250);
  }
}

TEST_F(Menus, NewRaceTimeLimitLapsAndEmptyGates) {
  for (choice_option &g : setting_gates)
    g.current = GATE_EMPTY;
  setting_minutes.value = 0;
  setting_laps.value = 5;
  menu_goto(MENU_NEW_RACE);
  menu_item = 1;
  keys({ENTER});
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].time_limit, 0); // laps only
  EXPECT_EQ(starts[0].laps, 5);
  EXPECT_EQ(starts[0].lineup, std::vector<int>(MAX_RIDER_SLOTS, 0)); // the race start adds its robot

  setting_minutes.value = 2;
  menu_goto(MENU_NEW_RACE);
  menu_item = 1;
  keys({ENTER});
  EXPECT_EQ(starts[1].time_limit, 2 * 60 * 128);

  // Keys reach the items: the Track choice steps and opens the chooser.
  named_options names(3);
  choice_option kept = setting_track;
  setting_track = {"Track", names.pointers.data(), 3, 0, {}};
  menu_goto(MENU_NEW_RACE);
  keys({DOWN, DOWN, RIGHT});
  EXPECT_EQ(setting_track.current, 1);
  keys({ENTER});
  EXPECT_EQ(menu_screen, MENU_CHOOSER);
  menu_item = 2 + 2;
  keys({ENTER});
  EXPECT_EQ(menu_screen, MENU_NEW_RACE);
  EXPECT_EQ(setting_track.current, 2);
  for (int i = 0; i < 8; i++)
    keys({DOWN});
  keys({RIGHT}); // Gate 2
  EXPECT_EQ(setting_gates[1].current, GATE_HUMAN);
  setting_track = kept;
}

TEST_F(Menus, NewRaceGatesLieInTwoColumnsOnTheirOwnScreen) {
  menu_goto(MENU_NEW_RACE);
  menu_layout();
  const widget_rect *const *r = menu_item_rects(MENU_NEW_RACE);
  int n = 0;
  while (r[n])
    n++;
  EXPECT_EQ(n, 47);
  EXPECT_EQ(r[7]->x0, r[26]->x0);   // Gate 1 over Gate 20
  EXPECT_GT(r[27]->x0, r[7]->x1);   // Gate 21 right of Gate 1
  EXPECT_EQ(r[27]->y0, r[7]->y0);
  EXPECT_LT(r[26]->y1, 720);
  EXPECT_GT(r[2]->x0, r[0]->x1);    // Track right of Back
  EXPECT_EQ(r[2]->y0, r[0]->y0);
}

TEST_F(Menus, TimeTrialStartsPractice) {
  setting_robot_skill.current = 1;
  menu_goto(MENU_TIME_TRIAL);
  keys({DOWN, ENTER});
  ASSERT_EQ(starts.size(), 1u);
  const start_call &s = starts[0];
  EXPECT_TRUE(s.lineup.empty());
  EXPECT_EQ(s.play, 0);
  EXPECT_EQ(s.record, 0);
  EXPECT_EQ(s.time_limit, 0);
  EXPECT_EQ(s.laps, 1000);
  EXPECT_EQ(s.skill, 1);
  EXPECT_EQ(s.demo_file, "");
  EXPECT_EQ(menu_screen, MENU_NONE);
}

// Playback Race --------------------------------------------------------------------------

struct Playback : Menus {
  char *paths[2] = {(char *)"demos/default.qvdemo", (char *)"demos/race.qvdemo"};
  char *names[2] = {(char *)"default", (char *)"race"};
  void SetUp() override {
    Menus::SetUp();
    demo_list = {paths, names, 2};
    message_ring_clear();
  }
  void TearDown() override {
    demo_list = {};
    Menus::TearDown();
  }
  const start_call &choose(int row) {
    menu_goto(MENU_PLAYBACK);
    menu_item = 3 + row;
    keys({ENTER});
    EXPECT_EQ(menu_screen, MENU_NONE);
    EXPECT_EQ(demo_state.file[0], 0); // handed over for that start only
    return starts.back();
  }
};

TEST_F(Playback, PlaybackOnlyRaceAgainstAndTheSameFile) {
  setting_record_demo.current = 1;
  const start_call &only = choose(1);
  EXPECT_EQ(only.demo_file, "@demos/race.qvdemo");
  EXPECT_EQ(only.play, 1);
  EXPECT_EQ(only.record, 0);
  EXPECT_EQ(only.laps, 10);
  EXPECT_EQ(only.time_limit, 0);
  EXPECT_EQ(only.lineup, std::vector<int>(MAX_RIDER_SLOTS, 0));

  setting_playback_mode.current = 1; // Race Against
  for (choice_option &g : setting_gates)
    g.current = GATE_ROBOT;
  setting_gates[4].current = setting_gates[9].current = GATE_HUMAN;
  const start_call &against = choose(1);
  EXPECT_EQ(against.record, 1);
  std::vector<int> expected(MAX_RIDER_SLOTS, 0);
  expected[4] = LINEUP_PLAYER;
  EXPECT_EQ(against.lineup, expected);

  for (choice_option &g : setting_gates)
    g.current = GATE_EMPTY; // no Human gate: slot 0
  const start_call &same = choose(0);
  EXPECT_EQ(same.demo_file, "@demos/default.qvdemo");
  EXPECT_EQ(same.record, 0);
  EXPECT_EQ(same.lineup[0], LINEUP_PLAYER);
  EXPECT_STREQ(message_ring_line(0), "Can't record and play from same file - recording disabled");
}

TEST_F(Playback, EmptyListsCannotBeChosen) {
  demo_list = {};
  menu_goto(MENU_PLAYBACK);
  keys({DOWN, DOWN});
  EXPECT_EQ(menu_item, 2); // Prev Page
  keys({DOWN});
  EXPECT_EQ(menu_item, 23); // past the empty rows to Next Page
  keys({UP});
  EXPECT_EQ(menu_item, 2);
  menu_item = 5;
  keys({ENTER, CLICK});
  EXPECT_TRUE(starts.empty());
  EXPECT_EQ(menu_screen, MENU_PLAYBACK);
}

// Points series ------------------------------------------------------------------------

struct SeriesMenus : Menus {
  temp_folder home;
  void SetUp() override {
    Menus::SetUp();
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("QV_HOME", QV_DATA_DIR, 1);
    std::filesystem::create_directories(home / "Quorvel");
    file_layer_reset();
    ASSERT_GT(track_list_build(0), 0);
    series_load_all();
    ASSERT_EQ(series_state.count, 2);
  }
  void TearDown() override {
    series_unload_all();
    track_list_free();
    file_layer_reset();
    Menus::TearDown();
  }
  series_record *find(const char *title) {
    for (int i = 0; i < series_state.count; i++)
      if (strcmp(series_state.list[i].title, title) == 0)
        return &series_state.list[i];
    return nullptr;
  }
};

TEST_F(SeriesMenus, ListSkipsHiddenPageButtonsAndOpensTheStandings) {
  menu_goto(MENU_SERIES_LIST);
  keys({DOWN});
  EXPECT_EQ(menu_item, 2); // the hidden Prev Page passed over
  keys({UP});
  EXPECT_EQ(menu_item, 0);
  keys({DOWN, DOWN, DOWN});
  EXPECT_EQ(menu_item, 3); // one page: no Next Page below the last title
  menu_layout();
  const widget_rect *const *r = menu_item_rects(MENU_SERIES_LIST);
  EXPECT_EQ(r[1]->x0, -1); // hidden items cannot be hovered
  EXPECT_EQ(r[22]->x0, -1);
  keys({ENTER});
  EXPECT_EQ(menu_screen, MENU_SERIES_STANDINGS);
  EXPECT_EQ(series_state.selected, 1);
  // Reset Points.
  series_record *s = &series_state.list[1];
  s->completed = 2;
  menu_item = 3;
  keys({ENTER, DOWN});
  EXPECT_EQ(s->completed, 0);
  EXPECT_EQ(menu_item, 3);

  // No series at all: an empty list on its only page.
  series_unload_all();
  menu_goto(MENU_SERIES_LIST);
  keys({DOWN, DOWN});
  EXPECT_EQ(menu_item, 0);
  EXPECT_EQ(menu_last_page(0), 0);
}

TEST_F(SeriesMenus, StandingsCellsAndTheBlocksOfEightRounds) {
  series_record *season = find("Long Season");
  ASSERT_NE(season, nullptr);
  series_round rounds[SERIES_EVENTS_MAX];
  ASSERT_EQ(season->event_count, 12);
  int n = series_rounds(season, rounds, SERIES_EVENTS_MAX);
  ASSERT_EQ(n, 12); // 8 in the first block, 4 in the second
  EXPECT_EQ((n + SERIES_BLOCK_ROUNDS - 1) / SERIES_BLOCK_ROUNDS, 2);

  // Rounds of one, two, three and four events, on a series of three riders.
  series_record r = {};
  series_event events[10] = {};
  r.events = events;
  r.event_count = 10;
  r.opponent_count = 2;
  for (series_event &e : events)
    for (int p = 0; p < 3; p++)
      e.round_points[p] = 0;
  for (int closing : {0, 2, 5, 9})
    for (int p = 0; p < 3; p++)
      events[closing].round_points[p] = 30 - 10 * p;
  for (int k = 0; k < 10; k++)
    for (int i = 0; i < 3; i++) {
      events[k].points[i] = 3 - i;
      events[k].finishing[i] = (i + k) % 3;
    }
  ASSERT_EQ(series_rounds(&r, rounds, 10), 4);
  struct cell_case {
    int completed, round, rider;
    const char *text;
  } cases[] = {
      {0, 0, 0, "-"},
      {1, 0, 0, "30 (1)"},
      {1, 1, 0, "-"},
      {2, 1, 0, "- (2-)"},
      {3, 1, 0, "%d (2-3)"},
      {6, 2, 1, "%d (2-3-1)"},
      {10, 3, 2, "%d (%d)"},
  };
  for (const cell_case &k : cases) {
    SCOPED_TRACE(k.text);
    r.completed = k.completed;
    series_round_positions(&r);
    const series_event &last = events[rounds[k.round].last];
    int points = last.round_points[last.round_positions[k.rider]];
    char want[64], got[64];
    snprintf(want, sizeof want, k.text, points, last.round_positions[k.rider] + 1);
    series_round_cell(&r, rounds[k.round], k.rider, got, sizeof got);
    EXPECT_STREQ(got, want);
  }

  // The block's order: totals of its completed rounds, best first.
  r.completed = 3;
  series_round_positions(&r);
  series_standing order[3];
  ASSERT_EQ(series_block_standings(&r, rounds, 1, order), 3);
  for (int i = 0; i < 2; i++)
    EXPECT_GE(order[i].total, order[i + 1].total);
  int sum = 0;
  for (const series_standing &s : order)
    sum += s.total;
  EXPECT_EQ(sum, 2 * (30 + 20 + 10));
}

// Through the per-tick input: Esc opens and closes the Main Menu, and the
// second of two Enters in one frame does not act on the screen the first opened.
TEST_F(Loop, EscTogglesTheMenuAndOneKeyActsOnOneScreen) {
  menus_reset();
  const int keys[MENU_KEY_COUNT] = {UP, DOWN, LEFT, RIGHT, ENTER, 0x111C, ESC, 0x1045, CLICK, 0x2002, PAGE_UP, PAGE_DOWN};
  memcpy(menu_keys, keys, sizeof keys);
  ravn_test_push_event(game.window, ESC, 1, fake_ms + 5);
  frame(20);
  EXPECT_EQ(menu_screen, MENU_MAIN);
  ravn_test_push_event(game.window, ENTER, 1, fake_ms + 5);
  ravn_test_push_event(game.window, ENTER, 1, fake_ms + 5);
  frame(20);
  EXPECT_EQ(menu_screen, MENU_NEW_RACE); // not back on the Main Menu
  ravn_test_push_event(game.window, ESC, 1, fake_ms + 5);
  frame(20);
  EXPECT_EQ(menu_screen, MENU_NONE);
  EXPECT_EQ(quit_request, 0);
  menus_reset();
}

} // namespace
