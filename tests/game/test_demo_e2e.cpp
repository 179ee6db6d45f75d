// A race of robots recorded to a demo by the game, then the game started on
// that demo: the same riders at the same places, the same final order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/settings.h"
#include "game/demo.h"
#include "game/race_start.h"
#include "game/startup.h"
#include "game_data_digest.h"
#include "sim/bike.h"
#include "sim/race_state.h"
#include "sim/world_tick.h"
#include "test_support.h"
#include "track/terrain.h"
#include "track/track_list.h"

namespace {

struct where {
  int tick, slot;
  double p[3];
};

constexpr int RACE_TICKS_MAX = 300 * RACE_TICKS_PER_SECOND;

int start_game(std::vector<std::string> args) {
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  return game_startup((int)args.size(), argv.data(), QV_GAME_DATA_DIGEST);
}

void positions(std::vector<where> *out) {
  for (int s = 0; s < MAX_RIDER_SLOTS; s++)
    if (rider_slots.slot[s].bike) {
      const dReal *p = dBodyGetPosition(rider_slots.slot[s].bike->bodies[BODY_FRAME]);
      out->push_back({race_state.current_tick, s, {p[0], p[1], p[2]}});
    }
}

// The final order as race numbers.
std::string final_numbers() {
  std::string s;
  for (int i = 0; i < race_state.final_order_count; i++)
    s += std::string(rider_slots.slot[race_state.final_order[i].slot].bike->number) + " ";
  return s;
}

// The recording run, in a process of its own: 0 when the race ran to its
// results and left the demo; the positions of every tick go to a file.
int record(const temp_folder &home) {
  if (start_game({"quorvel", "--nosound"}) != STARTUP_RUN)
    return 1;
  setting_record_demo.current = 1;
  setting_track.current = track_list_find("testoval");
  for (int &e : lineup)
    e = LINEUP_EMPTY;
  lineup[0] = lineup[1] = lineup[2] = LINEUP_ROBOT;
  start_race(lineup, 0, setting_record_demo.current, 0, 2, 2);
  std::vector<where> seen;
  positions(&seen);
  // Ticked straight through: the --warp loop restarts the race as soon as
  // the leader is home, before the others finish.
  while (!race_state.results_final && race_state.current_tick < RACE_TICKS_MAX) {
    simulation_tick(nullptr);
    positions(&seen);
  }
  FILE *f = fopen((home / "seen.bin").c_str(), "wb");
  fwrite(seen.data(), sizeof(where), seen.size(), f);
  fclose(f);
  write_file(home / "order.txt", final_numbers());
  int ok = race_state.results_final;
  game_shutdown();
  return ok ? 0 : 2;
}

TEST(DemoRace, ARecordedRaceOfRobotsPlaysBackTheSame) {
  temp_folder home;
  std::filesystem::create_directories(home / "Quorvel");
  write_file(home / "Quorvel/config", "video_mode=Windowed\nxres=320\nyres=240\n");
  setenv("XDG_DATA_HOME", home.path.c_str(), 1);
  setenv("QV_HOME", QV_DATA_DIR, 1);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0)
    _exit(record(home));
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string results = read_file(home / "Quorvel/results.txt");
  EXPECT_EQ(results.rfind("Time=0.00|Laps=2|Track=testoval|", 0), 0u) << results;
  std::string demo = home / "Quorvel/demos/default.qvdemo";
  ASSERT_TRUE(file_exists(demo));
  std::string order = read_file(home / "order.txt");
  std::string bytes = read_file(home / "seen.bin");
  std::vector<where> seen(bytes.size() / sizeof(where));
  memcpy(seen.data(), bytes.data(), bytes.size());
  std::map<std::pair<int, int>, where> by_tick;
  int last_tick = 0;
  for (const where &w : seen) {
    by_tick[{w.tick, w.slot}] = w;
    last_tick = std::max(last_tick, w.tick);
  }

  // Played back from the command line.
  ASSERT_EQ(start_game({"quorvel", "--nosound", demo}), STARTUP_RUN);
  int riders = 0;
  for (const rider_slot &s : rider_slots.slot)
    if (s.bike) {
      riders++;
      EXPECT_EQ(s.kind, RIDER_STATE_DRIVEN);
    }
  EXPECT_EQ(riders, 3);
  // One step of the 24-bit positions over the terrain's side, and a little.
  const terrain *t = terrain_instance();
  double side = (double)t->spacing * (t->samples - 1);
  double step = 2 * side / 16777215.0 + 1e-4;
  int compared = 0;
  double worst = 0;
  while (race_state.current_tick <= last_tick) {
    for (int s = 0; s < MAX_RIDER_SLOTS; s++) {
      if (!rider_slots.slot[s].bike)
        continue;
      auto w = by_tick.find({race_state.current_tick, s});
      ASSERT_NE(w, by_tick.end()) << "tick " << race_state.current_tick << " slot " << s;
      const dReal *p = dBodyGetPosition(rider_slots.slot[s].bike->bodies[BODY_FRAME]);
      for (int k = 0; k < 3; k++)
        worst = std::max(worst, std::fabs(p[k] - w->second.p[k]));
      compared++;
    }
    if (race_state.current_tick == last_tick)
      break;
    simulation_tick(nullptr);
  }
  EXPECT_LE(worst, step) << "over " << compared << " positions";
  EXPECT_EQ(compared, (int)seen.size());
  // The riders cross the gates again as they are replayed.
  for (int extra = 0; !race_state.results_final && extra < 10 * RACE_TICKS_PER_SECOND; extra++)
    simulation_tick(nullptr);
  EXPECT_EQ(race_state.results_final, 1);
  EXPECT_EQ(final_numbers(), order);
  game_shutdown();
}

} // namespace
