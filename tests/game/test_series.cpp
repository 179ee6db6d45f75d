// Points series: the loader, the standings file, round positions, the
// line-up deals and the standings order.
#include "results_fixture.h"

#include <string>

#include "core/stream.h"
#include "game/race_start.h"
#include "game/series.h"
#include "track/track_list.h"

namespace {

// Every points table: 40 numbers, the first few given.
std::string points(std::vector<int> first) {
  std::string s;
  for (int i = 0; i < 40; i++)
    s += std::to_string(i < (int)first.size() ? first[i] : 0) + " ";
  return s;
}

std::string event(const char *name, const char *track, std::vector<int> pts, std::vector<int> round = {}) {
  return std::string("\"") + name + "\" " + track + " 0 3\n" + points(pts) + "\n" + points(round) + "\n";
}

struct Series : ResultsTrack {
  char *folders[2] = {(char *)"testoval", (char *)"rabbithill"};
  void SetUp() override {
    ResultsTrack::SetUp();
    track_list.folders = folders;
    track_list.count = 2;
    setenv("QV_HOME", home.path.c_str(), 1);
    file_layer_reset();
  }
  void TearDown() override {
    series_unload_all();
    track_list = {};
    ResultsTrack::TearDown();
  }
  int parse(const std::string &text, series_record *r) {
    write_file(home / "one.series", text);
    stream *s = stream_new((home / "one.series").c_str(), "rb");
    int ok = series_parse(s, "one.series", r, 0);
    stream_delete(s);
    return ok;
  }
  // The two-opponent series of three events, the last closing a round.
  void two_opponents() {
    write_file(home / "short.series",
               "\"Short Series\" 2 Amateur 5 9 3\n" + event("One", "testoval", {10, 6, 3}) +
                   event("Two", "rabbithill", {10, 6, 3}) + event("Three", "testoval", {10, 6, 3}, {1}));
    file_layer_reset();
    ASSERT_EQ(series_load_all(), 1);
    ASSERT_EQ(series_state.count, 1);
  }
};

TEST_F(Series, TheLoaderTakesGoodFilesAndSkipsBrokenOnes) {
  struct c {
    std::string text;
    int ok, skill;
  } cases[] = {
      {"\"A B\" 2 Novice 5 9 1 " + event("E", "testoval", {3}), 1, 0},
      {"Word 0 Amateur 1 " + event("E", "rabbithill", {3}), 1, 1},
      {"T 1 Expert 5 0", 1, 2},
      {"T 1 expert 5 0", 1, 2},
      {"T 1 Pro 5 0", 1, 2},
      {"T 160 Expert 0", 0, 0},
      {"T -1 Expert 0", 0, 0},
      {"T 1 Expert 5 1 " + event("E", "nowhere", {3}), 0, 0},
      {"T 1 Expert 5 1 \"E\" testoval 0 3 " + points({}) + "1 2 3", 0, 0}, // 39 round points
      {"T 2 Expert 5 5 0", 0, 0},                                        // a number twice
      {"T 1 Expert 1000 0", 0, 0},                                       // would reach line-up codes
      {"T 1 Expert 5 10001", 0, 0},
      {"\"unended 1 Expert 5 0", 0, 0},
  };
  for (const c &k : cases) {
    SCOPED_TRACE(k.text.substr(0, 40));
    series_record r;
    EXPECT_EQ(parse(k.text, &r), k.ok);
    if (k.ok) {
      EXPECT_EQ(r.skill, k.skill);
    }
    series_free(&r);
  }
  series_record r;
  ASSERT_EQ(parse("\"A B\" 2 Novice 5 9 1 " + event("Race One", "rabbithill", {25, 20}), &r), 1);
  EXPECT_STREQ(r.title, "A B");
  EXPECT_EQ(r.opponent_count, 2);
  EXPECT_EQ(r.events[0].track, 1);
  EXPECT_STREQ(r.events[0].name, "Race One");
  EXPECT_EQ(r.events[0].points[1], 20);
  EXPECT_EQ(r.events[0].points[40], 0);
  series_free(&r);
}

TEST_F(Series, TwoOpponentsStoredDealtAndDealtAgain) {
  two_opponents();
  series_record &r = series_state.list[0];
  int deal[SERIES_RIDERS_MAX];
  series_deal_lineup(&r, deal);
  EXPECT_EQ(deal[0], 1005);
  EXPECT_EQ(deal[1], 1009);
  EXPECT_EQ(deal[2], LINEUP_PLAYER);
  // Opponent 0 wins, the player is second, opponent 1 is not placed.
  rider(0, "5", {});
  rider(1, "9", {}, false);
  rider(2, "33", {}, true, "kx125", RIDER_LOCAL_HUMAN);
  race_state.results_final = 1;
  race_state.final_order[0] = {0, 0, 0};
  race_state.final_order[1] = {2, 0, 0};
  race_state.final_order_count = 2;
  series_state.running = 0;
  series_state.running_event = 0;
  series_store_event_result();
  EXPECT_EQ(r.completed, 1);
  EXPECT_EQ(series_state.running, -1);
  EXPECT_EQ(read_file(home / "Quorvel/short.series_standings"), "1 3 2 \n");
  series_deal_lineup(&r, deal);
  EXPECT_EQ(deal[6], 1009);
  EXPECT_EQ(deal[8], LINEUP_PLAYER);
  EXPECT_EQ(deal[10], 1005);
  // A store for another event than the next one records nothing.
  series_state.running = 0;
  series_state.running_event = 0;
  series_store_event_result();
  EXPECT_EQ(r.completed, 1);
}

TEST_F(Series, LiveResultsPlaceThePlayerOnlyWhenFinishedCleanly) {
  two_opponents();
  rider(0, "9", {100});
  rider(1, "33", {90}, false, "kx125", RIDER_LOCAL_HUMAN);
  // The player's number is an opponent's as well: positions stay within N.
  rider(2, "5", {80});
  race_state.live_order[0] = {1, 1, 90};
  race_state.live_order[1] = {0, 1, 100};
  race_state.live_order[2] = {2, 1, 80};
  race_state.live_order_count = 3;
  snprintf(riders[1]->number, sizeof riders[1]->number, "5");
  series_state.running = series_state.running_event = 0;
  series_store_event_result();
  const series_event &e = series_state.list[0].events[0];
  // The player is not placed; its number placed opponent 5 first, and that
  // opponent's own entry placed it again, at the cap N.
  EXPECT_EQ(e.finishing[2], 2);
  EXPECT_EQ(e.finishing[1], 1);
  EXPECT_EQ(e.finishing[0], 2);
}

TEST_F(Series, StandingsFilesDamagedOrOutOfRangeAndRoundPositions) {
  // Event 3 only half there; a 0 and a 7 read as not placed.
  std::filesystem::create_directories(home / "Quorvel");
  write_file(home / "Quorvel/short.series_standings", "1 2 3 \n3 0 7 \n1 2");
  two_opponents();
  const series_record &r = series_state.list[0];
  EXPECT_EQ(r.completed, 2);
  EXPECT_EQ(r.events[1].finishing[0], 2);
  EXPECT_EQ(r.events[1].finishing[1], 2);
  EXPECT_EQ(r.events[1].finishing[2], 2);
  // Event 3 closes the round.
  write_file(home / "Quorvel/short.series_standings", "1 2 3 \n1 3 2 \n3 2 1 \n");
  two_opponents();
  const series_event &last = series_state.list[0].events[2];
  // Totals 20+3 = 23, 6+3+6 = 15, 3+6+10 = 19.
  EXPECT_EQ(last.round_positions[0], 0);
  EXPECT_EQ(last.round_positions[2], 1);
  EXPECT_EQ(last.round_positions[1], 2);
  // Ties go to the better place in the closing event.
  write_file(home / "Quorvel/short.series_standings", "1 2 3 \n2 1 3 \n3 2 1 \n");
  two_opponents();
  const series_event &tied = series_state.list[0].events[2];
  // Totals 10+6+3 = 19, 6+10+6 = 22, 3+3+10 = 16.
  EXPECT_EQ(tied.round_positions[1], 0);
  series_record copy = series_state.list[0];
  copy.events[0].points[0] = 13; // 0 and 1 now tie at 22; 2 was third in event 3 ahead of 0
  series_round_positions(&copy);
  EXPECT_EQ(copy.events[2].round_positions[1], 0);
  EXPECT_EQ(copy.events[2].round_positions[0], 1);
}

TEST_F(Series, StandingsOrderAndTheLargeDeal) {
  series_standing rows[] = {{0, 10, 2}, {1, 12, 3}, {2, 10, 1}};
  EXPECT_LT(series_standing_compare(&rows[1], &rows[0]), 0);
  EXPECT_LT(series_standing_compare(&rows[2], &rows[0]), 0);
  EXPECT_GT(series_standing_compare(&rows[0], &rows[2]), 0);
  // 45 opponents: the last placed five land on the slots after the table.
  series_record r = {};
  r.opponent_count = 45;
  for (int i = 0; i < 45; i++)
    r.opponents[i] = 100 + i;
  series_event e = {};
  for (int i = 0; i <= 45; i++)
    e.finishing[i] = i;
  r.events = &e;
  r.event_count = 2;
  r.completed = 1;
  int deal[SERIES_RIDERS_MAX];
  series_deal_lineup(&r, deal);
  EXPECT_EQ(deal[10], LINEUP_PLAYER); // last placed: first entry
  EXPECT_EQ(deal[9], 1000 + 144);
  EXPECT_EQ(deal[45], 1000 + 100);
  EXPECT_EQ(deal[40], 1000 + 105);
  int seen = 0;
  for (int v : deal)
    seen += v != 0;
  EXPECT_EQ(seen, 46);
}

} // namespace

namespace {

// The series of the generated data tree, with standings good and damaged.
struct GeneratedSeries : ResultsTrack {
  void SetUp() override {
    ResultsTrack::SetUp();
    setenv("QV_HOME", QV_DATA_DIR, 1);
    file_layer_reset();
    ASSERT_GE(track_list_build(0), 2);
    std::filesystem::create_directories(home / "Quorvel");
  }
  void TearDown() override {
    series_unload_all();
    track_list_free();
    ResultsTrack::TearDown();
  }
  const series_record *find(const char *title) {
    for (int i = 0; i < series_state.count; i++)
      if (strcmp(series_state.list[i].title, title) == 0)
        return &series_state.list[i];
    return nullptr;
  }
};

TEST_F(GeneratedSeries, BothLoadWithTheirStandings) {
  struct c {
    const char *file, *title, *standings;
    int opponents, events, completed, rounds_closed;
  } cases[] = {
      {"short.series", "Two Track Cup", "1 3 2 \n2 1 3 \n", 2, 3, 2, 0},
      {"short.series", "Two Track Cup", "1 3 2 \n2 1", 2, 3, 1, 0},
      {"season.series", "Long Season",
       "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 \n16 15 14 13 12 11 10 9 8 7 6 5 4 3 2 1 \n", 15, 12, 2, 2},
      {"season.series", "Long Season", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 \n16 15 14 x", 15, 12, 1, 1},
  };
  for (const c &k : cases) {
    SCOPED_TRACE(std::string(k.file) + ": " + k.standings);
    write_file(home / ("Quorvel/" + std::string(k.file) + "_standings"), k.standings);
    series_load_all();
    EXPECT_EQ(series_state.count, 2);
    const series_record *r = find(k.title);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->opponent_count, k.opponents);
    EXPECT_EQ(r->event_count, k.events);
    EXPECT_EQ(r->completed, k.completed);
    int closed = 0;
    for (int e = 0; e < r->completed; e++)
      closed += r->events[e].round_points[0] != 0;
    EXPECT_EQ(closed, k.rounds_closed);
    std::filesystem::remove(home / ("Quorvel/" + std::string(k.file) + "_standings"));
  }
  // Sixteen riders of the season: two blocks of eight on the standings
  // screen. Every round starts level: round two is the second event alone.
  write_file(home / "Quorvel/season.series_standings", cases[2].standings);
  series_load_all();
  const series_record *r = find("Long Season");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->opponent_count + 1, 16);
  EXPECT_EQ(r->events[1].round_positions[15], 0);
  EXPECT_EQ(r->events[1].round_positions[0], 15);
  EXPECT_EQ(r->events[0].round_positions[0], 0);
}

} // namespace
