// The HUD's texts, positions and angles from a small race of fixture riders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/message_ring.h"
#include "core/render_stats.h"
#include "core/settings.h"
#include "render/hud.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/gates.h"
#include "sim/race_state.h"
#include "sim/rider_view.h"
#include "track/loaded_track.h"

TEST(HudInstruments, NeedleGearCellAndLeanArc) {
  EXPECT_FLOAT_EQ(hud_needle_degrees(0), -135);
  EXPECT_FLOAT_EQ(hud_needle_degrees(8000), 0);
  EXPECT_FLOAT_EQ(hud_needle_degrees(16000), 135);
  const int gears[][3] = {{0, 0, 0}, {2, 2, 0}, {3, 0, 1}, {4, 1, 1}, {5, 2, 1}};
  for (const auto &g : gears) {
    int column, row;
    hud_gear_cell(g[0], &column, &row);
    EXPECT_EQ(column, g[1]) << "gear " << g[0];
    EXPECT_EQ(row, g[2]) << "gear " << g[0];
  }
  const float pi = 3.14159265f;
  EXPECT_EQ(hud_arc_pairs(0, 0), 2);
  EXPECT_EQ(hud_arc_pairs(-pi / 2, pi / 2), 33); // a half turn: 31 + 2
  EXPECT_EQ(hud_arc_pairs(0, 0.5f), 6);          // trunc(4.93) + 2
  float a0, a1;
  int red;
  hud_lean_arc(0.3f, &a0, &a1, &red);
  EXPECT_FLOAT_EQ(a0, 0.3f - pi / 2);
  EXPECT_FLOAT_EQ(a1, -pi / 2);
  EXPECT_FALSE(red);
  hud_lean_arc(-0.7f, &a0, &a1, &red);
  EXPECT_FLOAT_EQ(a0, pi / 2);
  EXPECT_FLOAT_EQ(a1, -0.7f + pi / 2);
  EXPECT_TRUE(red);
}

TEST(HudTimes, MillisecondsAreTruncated) {
  struct time_case {
    double seconds;
    const char *tenths, *millis;
  } cases[] = {
      {0, "0:00.0", "0:00.000"},
      {61.2349, "1:01.2", "1:01.234"},
      {59.9999, "0:59.9", "0:59.999"},
      {-3, "0:00.0", "0:00.000"},
      {NAN, "0:00.0", "0:00.000"},
  };
  for (const time_case &c : cases) {
    char t[32], m[32];
    hud_time_tenths(t, sizeof t, "%d:%02d.%d", c.seconds);
    hud_time_millis(m, sizeof m, "%d:%02d.%03d", c.seconds);
    EXPECT_STREQ(t, c.tenths);
    EXPECT_STREQ(m, c.millis);
  }
}

// Gates: a first lap of 2 positions, then laps of 3; the gates drop at 1000.
struct HudRace : ::testing::Test {
  std::vector<std::unique_ptr<bike_record>> bikes;
  void SetUp() override {
    race_state_reset();
    message_ring_clear();
    memset(&loaded_track, 0, sizeof loaded_track);
    loaded_track.checkpoint_count = 1;
    loaded_track.first_lap_count = 2;
    loaded_track.normal_lap_count = 3;
    race_state.start_tick = 1000;
    race_state.laps = 3;
  }
  void TearDown() override {
    for (auto &b : bikes)
      dyn_array_free(&b->gate_ticks);
    race_state_reset();
    memset(&loaded_track, 0, sizeof loaded_track);
  }
  bike_record *rider(const char *number, std::vector<int> ticks) {
    bikes.emplace_back(new bike_record());
    bike_record *b = bikes.back().get();
    b->gate_ticks = dyn_array_of(sizeof(int32_t));
    for (int k = 0; k < (int)ticks.size(); k++)
      bike_set_gate_tick(b, k, ticks[k]);
    b->gates_crossed = (int)ticks.size();
    snprintf(b->number, sizeof b->number, "%s", number);
    b->slot = (int)bikes.size() - 1;
    rider_slots.slot[b->slot].bike = b;
    // The HUD reads the numbers from the frame's views.
    snprintf(rider_views.view[b->slot].number, BIKE_NUMBER_SIZE, "%s", number);
    return b;
  }
  // The live order in the order given.
  void order(std::vector<bike_record *> riders) {
    race_state.live_order_count = (int)riders.size();
    for (int i = 0; i < (int)riders.size(); i++)
      race_state.live_order[i] = {riders[i]->slot, riders[i]->gates_crossed,
                                  bike_get_gate_tick(riders[i], riders[i]->gates_crossed - 1)};
  }
  // Three laps each: A's laps 2 and 3 take 1200 and 1100 ticks, B's 1290 and 1200.
  bike_record *a() { return rider("1", {1100, 2000, 2400, 2800, 3200, 3600, 4000, 4300}); }
  bike_record *b() { return rider("2", {1110, 2010, 2410, 2810, 3300, 3700, 4100, 4500}); }
};

TEST_F(HudRace, BestLapSkipsTheFirstAndTakesTheFastest) {
  bike_record *one = rider("9", {1100, 2000});
  EXPECT_EQ(hud_best_lap(one), 0);
  bike_record *two = rider("8", {1100, 2000, 2400, 2800, 3200});
  EXPECT_EQ(hud_best_lap(two), 2);
  EXPECT_EQ(hud_best_lap(a()), 3);
  // Lap 2 unknown (a tick missing): lap 3 is the best.
  bike_record *gap = rider("7", {1100, -1, 2400, 2800, 3200, 3600, 4000, 4900});
  EXPECT_EQ(hud_best_lap(gap), 3);
}

TEST_F(HudRace, GapIsTheLeadersLeadAndTheOthersDeficit) {
  bike_record *A = a(), *B = b();
  order({A});
  EXPECT_EQ(hud_gap_ticks(race_state.live_order, 1, 0), 0); // practice: alone
  order({A, B});
  EXPECT_EQ(hud_gap_ticks(race_state.live_order, 2, 0), 200);
  EXPECT_EQ(hud_gap_ticks(race_state.live_order, 2, 1), -200);
  // A gate behind: both compared at the slower rider's last gate.
  bikes.back()->gates_crossed = 7;
  order({A, B});
  EXPECT_EQ(hud_gap_ticks(race_state.live_order, 2, 1), 4000 - 4100);
  char lines[5][64];
  int n = hud_pit_board_lines(A->slot, 0, lines);
  ASSERT_EQ(n, 5);
  EXPECT_STREQ(lines[0], "1");
  EXPECT_STREQ(lines[1], "L4 P1");
  EXPECT_STREQ(lines[2], "+0.8 "); // 100 ticks on the second at gate 6
  EXPECT_STREQ(lines[3], "Last - 0:08.5 ");
  EXPECT_STREQ(lines[4], "Best - 0:08.5");
}

TEST_F(HudRace, PitBoardInPracticeUsesTheTimeTrialLaps) {
  bike_record *one = rider("12", {1100, 2000});
  order({one});
  race_state.practice = 1;
  char lines[5][64];
  EXPECT_EQ(hud_pit_board_lines(one->slot, 0, lines), 3); // no laps timed yet
  EXPECT_STREQ(lines[1], "P1");
  EXPECT_STREQ(lines[2], "+0.0 ");
  race_state.last_lap = 1280 + 64;
  race_state.best_lap = 1280;
  ASSERT_EQ(hud_pit_board_lines(one->slot, 0, lines), 5);
  EXPECT_STREQ(lines[3], "Last - 0:10.5 ");
  EXPECT_STREQ(lines[4], "Best - 0:10.0");
}

TEST_F(HudRace, BlueStripNamesOnlyRidersAboutToLap) {
  bike_record *A = a(), *B = b();
  // One gate ahead on the same lap: its lap would have to take under 3 s.
  bike_record *E = rider("5", {1115, 2050, 2500, 3000, 3800, 4300});
  bike_record *C = rider("33", {1120, 2100, 2600, 3100, 4200});
  order({A, B, E, C});
  char text[HUD_TEXT_SIZE];
  EXPECT_EQ(hud_blue_strip_text(race_state.live_order, 4, 3, text, sizeof text), 2);
  EXPECT_STREQ(text, " 1 (0.8)  2 (2.3) ");
  // Five seconds behind C at that gate: not yet.
  bike_set_gate_tick(B, 7, 4200 + 640);
  order({A, B, E, C});
  EXPECT_EQ(hud_blue_strip_text(race_state.live_order, 4, 3, text, sizeof text), 1);
  EXPECT_STREQ(text, " 1 (0.8) ");
  // C still on its first lap, a lone rider, or the leader: nobody.
  EXPECT_EQ(hud_blue_strip_text(race_state.live_order, 4, 0, text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(hud_blue_strip_text(race_state.live_order, 1, 0, text, sizeof text), 0);
  C->gates_crossed = 1;
  order({A, B, E, C});
  EXPECT_EQ(hud_blue_strip_text(race_state.live_order, 4, 3, text, sizeof text), 0);
}

TEST_F(HudRace, IntroTitleAndLengthFadeOverThreeSeconds) {
  char name[] = "Rabbit Hill";
  loaded_track.track_name = name;
  struct intro_case {
    double t;
    int time_limit, laps;
    const char *length;
    float alpha;
  } cases[] = {
      {0, 0, 3, "3 laps", 1},
      {2.5, 0, 3, "3 laps", 0.5f},
      {1, 128 * 60 * 10 - 64, 0, "10 minutes", 1},
      {1, 128 * 60 * 15, 2, "15 minutes + 2 laps", 1},
  };
  for (const intro_case &c : cases) {
    race_state.time_limit = c.time_limit;
    race_state.laps = c.laps;
    char lines[2][128];
    float alpha;
    ASSERT_EQ(hud_intro_lines(c.t, lines, &alpha), 2);
    EXPECT_STREQ(lines[0], "Rabbit Hill");
    EXPECT_STREQ(lines[1], c.length);
    EXPECT_FLOAT_EQ(alpha, c.alpha);
  }
  char lines[2][128];
  float alpha;
  EXPECT_EQ(hud_intro_lines(3, lines, &alpha), 0);
  EXPECT_EQ(alpha, 0);
  loaded_track.track_name = nullptr;
}

TEST_F(HudRace, ResultsRowsAndPenaltyLines) {
  bike_record *A = a(), *B = b();
  bike_record *C = rider("33", {1120, 2100, 2600, 3100, 4200});
  A->finished = B->finished = 1;
  order({A, B, C});
  hud_result_row rows[3];
  ASSERT_EQ(hud_result_rows(race_state.live_order, 3, 0, rows), 2); // finished riders only
  EXPECT_STREQ(rows[0].position, "1");
  EXPECT_STREQ(rows[0].number, "  1");
  EXPECT_STREQ(rows[0].laps, "L3");
  EXPECT_STREQ(rows[0].behind, "  0.000");
  EXPECT_STREQ(rows[0].best, "0:08.593");
  EXPECT_STREQ(rows[0].best_lap, "(3)");
  EXPECT_STREQ(rows[1].behind, "  1.562");
  EXPECT_STREQ(rows[1].best, "0:09.375");
  ASSERT_EQ(hud_result_rows(race_state.live_order, 3, 1, rows), 3);
  EXPECT_STREQ(rows[2].laps, "L2");
  race_order_entry stray[2] = {race_state.live_order[0], {MAX_RIDER_SLOTS + 1000, 8, 4300}};
  EXPECT_EQ(hud_result_rows(stray, 2, 1, rows), 1) << "a slot outside the grid is skipped";

  // The final order: B two seconds later than it crossed, C a lap and
  // 1.5 s taken off.
  race_order_entry final_order[3] = {race_state.live_order[0], race_state.live_order[1],
                                     race_state.live_order[2]};
  final_order[1].last_gate_tick += 256;
  final_order[2].gates_crossed = 2;
  final_order[2].last_gate_tick += 192;
  char total[64], lines[3][128];
  ASSERT_EQ(hud_penalty_lines(final_order, 3, total, lines, 3), 2);
  EXPECT_STREQ(total, "Total Race Time: 0:25.781");
  EXPECT_STREQ(lines[0], "  2 penalized 2.00 seconds for cutting track");
  EXPECT_STREQ(lines[1], " 33 penalized 1 lap 1.50 seconds for cutting track");
}

TEST_F(HudRace, StatusLines) {
  setting_draw_fps = 1;
  setting_draw_time = 1;
  race_state.current_tick = 1000 + 128 * 65 + 64;
  console_print("first");
  console_print("second");
  message_ring_get()->on_screen_count = 2;
  char lines[HUD_STATUS_LINES][128];
  ASSERT_EQ(hud_status_lines(1 / 62.5, lines), 4);
  EXPECT_STREQ(lines[0], "FPS - 62");
  EXPECT_STREQ(lines[1], "Time - 1:05.5 ");
  EXPECT_STREQ(lines[2], "first");
  EXPECT_STREQ(lines[3], "second");
  // No time since the last draw, and the race before the gate drop.
  race_state.current_tick = 10;
  hud_status_lines(0, lines);
  EXPECT_STREQ(lines[0], "FPS - 0");
  EXPECT_STREQ(lines[1], "Time - 0:00.0 ");
  setting_draw_fps = setting_draw_time = 0;
  message_ring_get()->on_screen_count = 0;
  EXPECT_EQ(hud_status_lines(0.01, lines), 0);
  // Render statistics keep their maxima until cleared.
  hud_render_stats = 1;
  hud_reset();
  render_stats = {};
  render_stats.model_polygons = 500;
  hud_status_lines(0.01, lines);
  render_stats.model_polygons = 200;
  ASSERT_EQ(hud_status_lines(0.01, lines), 6);
  EXPECT_STREQ(lines[0], "Ground polygons - 0 max=0");
  EXPECT_STREQ(lines[1], "Model polygons - 200 max=500");
  EXPECT_STREQ(lines[5], "Shader Changes - 0 max=0");
  hud_clear_render_stats_maxima();
  hud_status_lines(0.01, lines);
  EXPECT_STREQ(lines[1], "Model polygons - 200 max=200");
  hud_render_stats = 0;
}

// Online, the status column's ping line follows the time, and a rider other
// than the own one is named across the window when it has a name.
TEST_F(HudRace, NetworkPingLineAndSpectatedName) {
  memset(&hud_network, 0, sizeof hud_network);
  setting_draw_time = 1;
  setting_draw_ping = 1;
  race_state.current_tick = 1000;
  hud_network.own_ping_ticks = 32;              // 250 ms
  hud_network.server_tick_estimate = 1000 - 13; // the server behind: -101.56 ms
  snprintf(hud_network.names[0], HUD_NAME_SIZE, "Me");
  snprintf(hud_network.names[3], HUD_NAME_SIZE, "Rival Rider");
  char lines[HUD_STATUS_LINES][128], name[HUD_NAME_SIZE];
  struct {
    int online, own, slot, lines, named;
  } cases[] = {
      {0, 0, 3, 1, 0},            // offline: neither
      {1, 0, 3, 2, 1},            // the own slot's ping; slot 3 named
      {1, 0, 0, 2, 0},            // the own slot is not named
      {1, 0, 5, 2, 0},            // a slot without a name
      {1, NO_RIDER_SLOT, 3, 1, 1}, // spectating without a slot: no ping
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.online << " " << c.own << " " << c.slot);
    race_client.online = c.online;
    race_client.local_slot = c.own;
    ASSERT_EQ(hud_status_lines(0.01, lines), c.lines);
    if (c.lines == 2) {
      EXPECT_STREQ(lines[1], "Ping - 250ms (-101ms offset)");
    }
    EXPECT_EQ(hud_spectated_name(c.slot, name, sizeof name), c.named);
    if (c.named) {
      EXPECT_STREQ(name, "Rival Rider");
    }
  }
  race_client.online = 1;
  race_client.local_slot = 0;
  setting_draw_ping = 0;
  EXPECT_EQ(hud_status_lines(0.01, lines), 1);
  setting_draw_ping = 1;
  setting_draw_time = 0;
  memset(&hud_network, 0, sizeof hud_network);
}
