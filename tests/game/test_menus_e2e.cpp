// The game played from its menus as a player would: a real window (Xvfb in
// the test command), key presses put into the window's event queue one frame
// apart, each run in a process of its own with a home folder of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/settings.h"
#include "game/demo.h"
#include "game/frame_loop.h"
#include "game/menus.h"
#include "game/race_start.h"
#include "game/series.h"
#include "game/startup.h"
#include "game_data_digest.h"
#include "platform/window.h"
#include "sim/bike.h"
#include "sim/bike_setup.h"
#include "sim/race_state.h"
#include "test_support.h"
#include "track/loaded_track.h"

namespace {

constexpr int PLAYER_GATE = 19; // Gate 20, the default line-up's player
constexpr int FPS = 32;

int start_game() {
  std::vector<std::string> args = {"quorvel", "--nosound", "--lock-fps", std::to_string(FPS)};
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  return game_startup((int)args.size(), argv.data(), QV_GAME_DATA_DIGEST);
}

// Child-process checks: a failed one ends the run with its line number.
#define CHECK(c)                                                                                   \
  do {                                                                                             \
    if (!(c)) {                                                                                    \
      fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #c);                              \
      _exit(100);                                                                                  \
    }                                                                                              \
  } while (0)

void frames(int n) {
  for (int i = 0; i < n; i++)
    CHECK(frame_loop_pass());
}

// A key pressed and let go in one frame, then a frame for the screen to show.
void press(int code) {
  ravn_window_push_event_now(game.window, code, 1);
  ravn_window_push_event_now(game.window, code, 0);
  frames(2);
}

void hold(int code, int pressed) { ravn_window_push_event_now(game.window, code, pressed); }

int key(int which) { return menu_keys[which]; }
int bound(int which) { return key_bindings[which].key_code; }

const dReal *player_position() { return dBodyGetPosition(rider_slots.slot[PLAYER_GATE].bike->bodies[BODY_FRAME]); }

// Frames until the race clock reaches the tick.
void ride_until(int tick) {
  for (int i = 0; i < 100000 && race_state.current_tick < tick; i++)
    frames(1);
  CHECK(race_state.current_tick >= tick);
}

// Main Menu, New Race, Start: a race of the New Race settings. Then throttle
// held from the start and one steering key from 1 s after the gate drop
// (clear of the bikes beside it) to 4 s; the player's distance from its grid
// slot and its sideways offset (+ right) then.
// mid, when given, runs just before the steering key goes down.
void race_holding(int steer, double *distance, double *sideways, void (*mid)() = nullptr) {
  CHECK(menu_screen == MENU_MAIN);
  for (int i = 0; i < 9; i++)
    press(key(MENU_KEY_UP)); // wherever the mouse left it: the first item
  press(key(MENU_KEY_ENTER));
  CHECK(menu_screen == MENU_NEW_RACE);
  press(key(MENU_KEY_DOWN));
  press(key(MENU_KEY_ENTER));
  CHECK(menu_screen == MENU_NONE);
  bike_record *b = rider_slots.slot[PLAYER_GATE].bike;
  CHECK(b && rider_slots.slot[PLAYER_GATE].kind == RIDER_LOCAL_HUMAN);
  int bikes = 0;
  for (const rider_slot &s : rider_slots.slot)
    bikes += s.bike != nullptr;
  CHECK(bikes == 6);
  // Settled on its grid slot just before the gates drop.
  ride_until(race_state.start_tick - RACE_TICKS_PER_SECOND / 4);
  const dReal *p = player_position();
  double grid[3] = {p[0], p[1], p[2]};
  const dReal *R = dBodyGetRotation(b->bodies[BODY_FRAME]);
  double right[3] = {R[0], R[4], R[8]};
  hold(bound(BIND_THROTTLE), 1);
  ride_until(race_state.start_tick + RACE_TICKS_PER_SECOND);
  if (mid)
    mid();
  hold(bound(steer), 1);
  ride_until(race_state.start_tick + 4 * RACE_TICKS_PER_SECOND);
  hold(bound(steer), 0);
  hold(bound(BIND_THROTTLE), 0);
  p = player_position();
  double d[3] = {p[0] - grid[0], p[1] - grid[1], p[2] - grid[2]};
  *distance = sqrt(d[0] * d[0] + d[2] * d[2]);
  *sideways = d[0] * right[0] + d[1] * right[1] + d[2] * right[2];
  press(key(MENU_KEY_ESC));
  CHECK(menu_screen == MENU_MAIN);
}

// Down to Quit, Enter, any key: the run ends in order.
int quit_from_menu() {
  CHECK(menu_screen == MENU_MAIN);
  for (int i = 0; i < 9; i++)
    press(key(MENU_KEY_DOWN));
  press(key(MENU_KEY_ENTER));
  CHECK(menu_screen == MENU_QUIT);
  ravn_window_push_event_now(game.window, 'q', 1);
  for (int i = 0; i < 4 && frame_loop_pass(); i++) {
  }
  CHECK(quit_request);
  return game_shutdown();
}

int race_run(const temp_folder &home) {
  CHECK(start_game() == STARTUP_RUN);
  frame_loop_begin();
  frames(2);
  // The track chosen through the chooser: Test Oval, the second of two.
  for (int i = 0; i < 9; i++)
    press(key(MENU_KEY_UP));
  press(key(MENU_KEY_ENTER));
  press(key(MENU_KEY_DOWN));
  press(key(MENU_KEY_DOWN));
  press(key(MENU_KEY_ENTER));
  CHECK(menu_screen == MENU_CHOOSER);
  for (int i = 0; i < 3; i++)
    press(key(MENU_KEY_DOWN));
  press(key(MENU_KEY_ENTER));
  CHECK(menu_screen == MENU_NEW_RACE);
  CHECK(strcmp(widget_choice_name(&setting_track), "Test Oval") == 0);
  press(key(MENU_KEY_ESC)); // closed, and opened again
  CHECK(menu_screen == MENU_NONE);
  press(key(MENU_KEY_ESC));

  double left_distance, left_side, right_distance, right_side;
  race_holding(BIND_LEFT, &left_distance, &left_side);
  CHECK(strcmp(loaded_track.track_folder, "testoval") == 0);
  race_holding(BIND_RIGHT, &right_distance, &right_side);
  FILE *f = fopen((home / "ride.txt").c_str(), "w");
  fprintf(f, "%f %f %f %f\n", left_distance, left_side, right_distance, right_side);
  fclose(f);
  return quit_from_menu();
}

int demo_and_series_run(const temp_folder &home) {
  CHECK(start_game() == STARTUP_RUN);
  frame_loop_begin();
  frames(2);
  for (int i = 0; i < 9; i++)
    press(key(MENU_KEY_UP));
  press(key(MENU_KEY_DOWN));
  press(key(MENU_KEY_ENTER));
  CHECK(menu_screen == MENU_PLAYBACK);
  for (int i = 0; i < 3; i++)
    press(key(MENU_KEY_DOWN));
  press(key(MENU_KEY_ENTER)); // the first demo
  CHECK(menu_screen == MENU_NONE);
  CHECK(demo_state.playback != nullptr);
  CHECK(demo_state.file[0] == 0);
  int replayed = 0;
  for (const rider_slot &s : rider_slots.slot)
    replayed += s.bike != nullptr;
  CHECK(replayed > 0);
  int tick = race_state.current_tick;
  frames(FPS);
  CHECK(race_state.current_tick > tick);

  press(key(MENU_KEY_ESC));
  for (int i = 0; i < 2; i++)
    press(key(MENU_KEY_DOWN));
  press(key(MENU_KEY_ENTER));
  CHECK(menu_screen == MENU_SERIES_LIST);
  press(key(MENU_KEY_DOWN));
  press(key(MENU_KEY_ENTER));
  CHECK(menu_screen == MENU_SERIES_STANDINGS);
  const series_record &r = series_state.list[series_state.selected];
  press(key(MENU_KEY_DOWN));
  press(key(MENU_KEY_ENTER)); // Enter Next Event
  CHECK(menu_screen == MENU_NONE);
  CHECK(series_state.running == series_state.selected);
  CHECK(demo_state.playback == nullptr);
  frames(FPS);
  std::string standings = r.standings_path + 1; // without the "@"
  FILE *f = fopen((home / "standings_name.txt").c_str(), "w");
  fprintf(f, "%s", standings.c_str());
  fclose(f);
  press(key(MENU_KEY_ESC));
  return quit_from_menu();
}

// In the race: Esc, Bike Setup, Stability down to 0, Esc back to the ride.
void stability_to_zero() {
  press(key(MENU_KEY_ESC));
  CHECK(menu_screen == MENU_MAIN);
  for (int i = 0; i < 9; i++)
    press(key(MENU_KEY_UP));
  for (int i = 0; i < 5; i++)
    press(key(MENU_KEY_DOWN));
  press(key(MENU_KEY_ENTER));
  CHECK(menu_screen == MENU_BIKE_SETUP);
  for (int i = 0; i < 10; i++)
    press(key(MENU_KEY_DOWN));
  int tick = race_state.current_tick;
  for (int i = 0; i < 100; i++)
    press(key(MENU_KEY_LEFT));
  CHECK(setup_find("stability")->slider->value == 0);
  CHECK(race_state.current_tick == tick); // the race waits behind the menu
  press(key(MENU_KEY_ESC));
  CHECK(menu_screen == MENU_NONE);
}

// The same ride twice, the second with Stability changed from the menu
// during the race; the player's place after each.
int stability_run(const temp_folder &home) {
  CHECK(start_game() == STARTUP_RUN);
  frame_loop_begin();
  frames(2);
  double d[2], side[2];
  race_holding(BIND_LEFT, &d[0], &side[0]);
  race_holding(BIND_LEFT, &d[1], &side[1], stability_to_zero);
  FILE *f = fopen((home / "ride.txt").c_str(), "w");
  fprintf(f, "%f %f %f %f\n", d[0], side[0], d[1], side[1]);
  fclose(f);
  return quit_from_menu();
}

struct MenusE2e : ::testing::Test {
  temp_folder home;
  void SetUp() override {
    std::filesystem::create_directories(home / "Quorvel");
    write_file(home / "Quorvel/config", "video_mode=Windowed\nxres=640\nyres=480\n");
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("QV_HOME", QV_DATA_DIR, 1);
  }
  int run(int (*body)(const temp_folder &)) {
    pid_t child = fork();
    if (child == 0)
      _exit(body(home));
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(MenusE2e, NewRaceFromTheMainMenuRidesAndQuits) {
  ASSERT_EQ(run(race_run), 0) << read_file(home / "Quorvel/lastlog.txt");
  double left_distance = 0, left_side = 0, right_distance = 0, right_side = 0;
  std::string ride = read_file(home / "ride.txt");
  ASSERT_EQ(sscanf(ride.c_str(), "%lf %lf %lf %lf", &left_distance, &left_side, &right_distance, &right_side), 4);
  SCOPED_TRACE(ride);
  EXPECT_GT(left_distance, 50);
  EXPECT_GT(right_distance, 50);
  EXPECT_LT(left_side, 0);
  EXPECT_GT(right_side, 0);
  std::string config = read_file(home / "Quorvel/config");
  for (const char *line : {"track=testoval\n", "slot19=Human\n", "slot18=Robot\n", "slot00=Empty\n"})
    EXPECT_NE(config.find(line), std::string::npos) << line << config;
}

TEST_F(MenusE2e, ADemoFromPlaybackRaceThenASeriesEventIntoTheStandings) {
  ASSERT_EQ(run(demo_and_series_run), 0) << read_file(home / "Quorvel/lastlog.txt");
  std::string name = read_file(home / "standings_name.txt");
  ASSERT_FALSE(name.empty());
  std::string standings = read_file(home / ("Quorvel/" + name));
  EXPECT_EQ(std::count(standings.begin(), standings.end(), '\n'), 1) << standings;
}

} // namespace

namespace {
TEST_F(MenusE2e, StabilityChangedBehindTheRaceChangesHowTheBikeSteers) {
  ASSERT_EQ(run(stability_run), 0) << read_file(home / "Quorvel/lastlog.txt");
  double d0 = 0, s0 = 0, d1 = 0, s1 = 0;
  std::string ride = read_file(home / "ride.txt");
  ASSERT_EQ(sscanf(ride.c_str(), "%lf %lf %lf %lf", &d0, &s0, &d1, &s1), 4);
  SCOPED_TRACE(ride);
  EXPECT_GT(d0, 50);
  EXPECT_GT(d1, 50);
  EXPECT_GT(fabs(s1 - s0) + fabs(d1 - d0), 0.5);
  // The setting is kept in the configuration.
  EXPECT_NE(read_file(home / "Quorvel/config").find("stability=0"), std::string::npos);
}
} // namespace
