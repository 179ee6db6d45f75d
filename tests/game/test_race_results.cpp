// The race results: the halfway and final laps of timed races, the done
// test, the final order with its penalties and the results file.
#include "results_fixture.h"

#include <string>

#include "game/race_results.h"

namespace {

// The base fixture is set up before the results are installed, and TearDown undoes this in
// reverse: the global race_results is cleared while the base fixture still stands.
struct Results : ResultsTrack {
  void SetUp() override {
    ResultsTrack::SetUp();
    race_results_install();
  }
  void TearDown() override {
    race_results = {};
    ResultsTrack::TearDown();
  }
  std::string results() { return read_file(home / "Quorvel/results.txt"); }
};

// Ticks 38400 and 76800 are the half and full time of the ten-minute race in the next test. A race
// with its laps fixed from the start must pass them, and a far later tick, without changing either
// number. The rider has completed three of five laps, so the results stay open.
TEST_F(Results, ALapRaceKeepsItsHalfwayAndFinalLap) {
  race_state.laps = 5;
  race_state.halfway_lap = 3;
  race_state.final_lap = 5;
  rider(0, "7", steady(12, 2000, 300), false);
  for (int tick : {0, 38400, 76800, 1000000}) {
    race_state.current_tick = tick;
    update_race_results();
    EXPECT_EQ(race_state.halfway_lap, 3);
    EXPECT_EQ(race_state.final_lap, 5);
  }
  EXPECT_EQ(race_state.results_final, 0);
}

// The limit is 10 * 60 * 128 = 76800 ticks, so the halfway lap is fixed at tick 38400 and the
// final lap at 76800. Each becomes the leader's completed laps plus one: 2 + 1 = 3.
TEST_F(Results, ATenMinuteRaceFixesItsLapsOnTimeAndLateReportsBumpTheFinal) {
  race_state.time_limit = 10 * 60 * 128;
  race_state.laps = 0;
  race_state.halfway_lap = race_state.final_lap = RACE_LAP_NOT_FIXED;
  // The leader has completed two laps (positions 3 and 7).
  rider(0, "7", steady(9, 2000, 1000), false);
  // With positions 0 to 4 crossed, this rider has one lap and doesn't affect the leader's count
  // until the late report below.
  bike_record *late = rider(1, "8", steady(5, 2100, 1000), false);
  // One tick short of half time, nothing may be fixed yet.
  race_state.current_tick = 38399;
  update_race_results();
  EXPECT_EQ(race_state.halfway_lap, RACE_LAP_NOT_FIXED);
  race_state.current_tick = 38400;
  update_race_results();
  EXPECT_EQ(race_state.halfway_lap, 3);
  EXPECT_EQ(race_state.final_lap, RACE_LAP_NOT_FIXED);
  race_state.current_tick = 76800;
  update_race_results();
  EXPECT_EQ(race_state.final_lap, 3);
  // A report arrives late: the second rider had completed lap 3 (position
  // 11) and lap 4 (15) before the time was up. One lap more per call.
  for (int k = 5; k < 16; k++)
    bike_set_gate_tick(late, k, 10000 + k * 100);
  // Sixteen gates make four completed laps, so the final lap has to move from 3 to 4 + 1 = 5,
  // which takes two calls.
  late->gates_crossed = 16;
  update_race_results();
  EXPECT_EQ(race_state.final_lap, 4);
  update_race_results();
  EXPECT_EQ(race_state.final_lap, 5);
  // A third call finds the final lap already one past the leader's four laps and leaves it alone.
  update_race_results();
  EXPECT_EQ(race_state.final_lap, 5);
}

// The field took 400 - 100 = 300 ticks over the stretch and the cutter 228 - 100 = 128. The
// penalty is 300 + 128 - 128 = 300. A rider who missed no gate is charged nothing.
TEST_F(Results, CutTrackPenaltyIsWhatTheRiderGainedOverTheFieldPlusOneSecond) {
  rider(0, "7", {100, 200, 300, 400});
  rider(1, "8", {110, 210, 310, 410});
  // Missed positions 1 and 2; the mean over 0..3 is 300 ticks, plus 128.
  bike_record *cutter = rider(2, "9", {100, -1, -1, 228});
  race_order_rebuild();
  EXPECT_EQ(bike_cut_track_penalty(cutter), 300);
  EXPECT_EQ(bike_cut_track_penalty(riders[0]), 0);
}

// A penalty is paid in whole best laps first and the rest in ticks: 4500 is two laps of 2000 with
// 500 left over.
TEST_F(Results, APenaltyOfTwoBestLapsTakesTwoLapsOff) {
  // The field's mean over positions 0..3 is 4772 ticks: a rider who missed
  // 1 and 2 and took 400 is charged 4900 - 400 = 4500.
  rider(0, "7", {2000, 3000, 4000, 6772, 9000, 10000, 11000, 12000});
  std::vector<int> t = {2000, -1, -1, 2400};
  // Lap 2 takes 2000 ticks, laps 3 and 4 2500.
  for (int lap : {2000, 2500, 2500})
    for (int k = 1; k <= 4; k++)
      t.push_back(t.back() + lap / 4);
  // Sixteen gates in all: four in the first lap, then three laps of four gates.
  bike_record *cutter = rider(1, "9", t);
  // Without its best lap's ends known, no lap comes off.
  bike_record *unknown = rider(2, "10", {2000, -1, -1, 2400, 2900, 3400, 3900, -1});
  race_state.laps = 4;
  race_state.final_lap = 4;
  race_order_rebuild();
  ASSERT_EQ(bike_cut_track_penalty(cutter), 4500);
  EXPECT_EQ(bike_best_lap(cutter), 2);
  update_race_results();
  ASSERT_EQ(race_state.results_final, 1);
  const race_order_entry *e = nullptr;
  for (int i = 0; i < race_state.final_order_count; i++)
    if (race_state.final_order[i].slot == 1)
      e = &race_state.final_order[i];
  // The entry is looked up by slot, since the penalty can change a rider's place in the final
  // order.
  ASSERT_NE(e, nullptr);
  // Two laps of four gates come off the sixteen crossed, and the remaining 500 ticks are added to
  // the last gate's time: 9400 + 500 = 9900.
  EXPECT_EQ(e->gates_crossed, 16 - 8);
  EXPECT_EQ(e->last_gate_tick, t.back() + 500);
  for (int i = 0; i < race_state.final_order_count; i++)
    if (race_state.final_order[i].slot == 2) {
      EXPECT_EQ(race_state.final_order[i].gates_crossed, 8) << bike_cut_track_penalty(unknown);
    }
}

// The same unfinished rider holds the results open offline. Online, a rider is waited for only
// while its newest state is less than 128 ticks, one second, old.
TEST_F(Results, OfflineEveryRiderMustFinishOnlineSilentOnesDoNot) {
  race_state.laps = 1;
  race_state.final_lap = 1;
  rider(0, "7", steady(4, 2000, 100), true, "kx125", RIDER_LOCAL_HUMAN);
  rider(1, "8", steady(2, 2000, 100), false, "kx125", RIDER_STATE_DRIVEN);
  race_state.current_tick = 3000;
  update_race_results();
  EXPECT_EQ(race_state.results_final, 0);
  race_client.online = 1;
  race_client.local_slot = 0;
  race_client.grid_position = 0;
  race_client.newest_state_tick[1] = 3000 - 127;
  update_race_results();
  EXPECT_EQ(race_state.results_final, 0);
  race_client.newest_state_tick[1] = 3000 - 128;
  update_race_results();
  EXPECT_EQ(race_state.results_final, 1);
  // The client state is global, so it is cleared here to keep the online flag from reaching later
  // tests.
  race_client = {};
}

// With no riders there is nobody to wait for, so the first update already makes the results final.
TEST_F(Results, NoBikesMakeEmptyFinalResultsAndNoFile) {
  update_race_results();
  EXPECT_EQ(race_state.results_final, 1);
  EXPECT_EQ(race_state.final_order_count, 0);
  EXPECT_FALSE(file_exists(home / "Quorvel/results.txt"));
}

// The first lap starts from the grid and doesn't count as a best lap, so a one-lap finisher shows
// lap 0 and a zero time. The total is 2304 - 1792 = 512 ticks, or 4 seconds.
TEST_F(Results, AOneLapFinisherHasBestLapZero) {
  race_state.laps = race_state.final_lap = 1;
  rider(0, "7", {1920, 2048, 2176, 2304});
  update_race_results();
  std::string text = results();
  EXPECT_NE(text.find("   7 |        kx125 |    1 |   0:04.000 |    0 |   0:00.000\r\n"), std::string::npos)
      << text;
}

// Times count from tick 1792 at 128 ticks a second. Rider 7 finishes at (2816 - 1792) / 128 = 8 s.
// Rider 12 needs 1056 ticks plus the penalty of 128, so 1184 / 128 = 9.25 s.
TEST_F(Results, TheResultsFileByteForByte) {
  race_state.laps = race_state.final_lap = 2;
  rider(0, "7", {1920, 2048, 2176, 2304, 2432, 2560, 2688, 2816});
  // Missed position 1: 128 ticks of penalty.
  rider(1, "12", {1936, -1, 2192, 2320, 2448, 2576, 2704, 2848}, true, "crf250(2008)");
  race_state.current_tick = 3000;
  update_race_results();
  ASSERT_EQ(race_state.results_final, 1);
  std::string text = results();
  // The date changes from run to run, so it is only checked for being a large enough number, and
  // the text on both sides of it is compared exactly.
  size_t date = text.find("|Date=");
  ASSERT_NE(date, std::string::npos) << text;
  size_t end = text.find("\r\n");
  EXPECT_GT(std::stol(text.substr(date + 6, end - date - 6)), 1700000000L);
  EXPECT_EQ(text.substr(0, date), "Time=0.00|Laps=2|Track=testoval");
  // Below the table, each rider has a gate count and the gate times in rows of four, with -1 for a
  // missed gate. These times are without the penalty: rider 12's last gate reads 8.250 although
  // the total is 9.250.
  EXPECT_EQ(text.substr(end),
            "\r\n No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n"
            "   7 |        kx125 |    2 |   0:08.000 |    2 |   0:04.000\r\n"
            "  12 | crf250(2008) |    2 |   0:09.250 |    2 |   0:04.125\r\n"
            "\r\n8\r\n   1.000    2.000    3.000    4.000\r\n   5.000    6.000    7.000    8.000\r\n"
            "\r\n8\r\n   1.125       -1    3.125    4.125\r\n   5.125    6.125    7.125    8.250\r\n");
  // Final results stay as written.
  write_file(home / "Quorvel/results.txt", "kept");
  // A second update after the results are final must not write the file again, so the marker text
  // survives.
  update_race_results();
  EXPECT_EQ(results(), "kept");
}

} // namespace
