// The world step on threads of its own: the named option that sets how many,
// and a full field racing bit-identically on one, two and four.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <unistd.h>
#include <string>

#include "core/file_index.h"
#include "core/ripemd160.h"
#include "platform/options.h"
#include "sim/bike.h"
#include "sim/physics_world.h"
#include "sim/race_state.h"
#include "test_support.h"
#include "tools/race/race.h"

namespace {

int thread_count() {
  int n = 0;
  DIR *d = opendir("/proc/self/task");
  while (d && readdir(d))
    n++;
  if (d)
    closedir(d);
  return n - 2; // . and ..
}

// A joined thread can stay listed for a moment after it ends: the count
// once it has settled on `expected`, or after a second.
int thread_count_settled(int expected) {
  int n = thread_count();
  for (int i = 0; i < 1000 && n != expected; i++) {
    usleep(1000);
    n = thread_count();
  }
  return n;
}

struct StepThreads : ::testing::Test {
  temp_folder home;
  void SetUp() override {
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("QV_HOME", QV_DATA_DIR, 1);
    file_layer_reset();
  }
  void TearDown() override {
    race_end();
    unsetenv("RAVN_OPTIONS");
    ravn_options_reset();
    file_layer_reset();
  }
};

TEST_F(StepThreads, TheNamedOptionGivesTheWorldStepItsThreads) {
  struct {
    const char *options;
    int threads;
  } cases[] = {{"[physics-threads:3]", 3}, {"[physics-threads:1]", 1}, {"[physics-threads:0]", 1},
               {"[dsnd:no][physics-threads:2]", 2}};
  physics_init();
  const int baseline = thread_count();
  for (const auto &c : cases) {
    setenv("RAVN_OPTIONS", c.options, 1);
    ravn_options_reset();
    int before = thread_count_settled(baseline);
    ASSERT_EQ(physics_world_create(), 1);
    EXPECT_EQ(physics_step_threads(), c.threads) << c.options;
    // One thread: the step stays on the caller's; more: a pool of that many.
    int pool = c.threads > 1 ? c.threads : 0;
    EXPECT_EQ(thread_count_settled(before + pool) - before, pool) << c.options;
    physics_world_destroy();
    EXPECT_EQ(thread_count_settled(before), before) << c.options;
  }
  physics_close();
}

// 40 robots from the grid until they meet, every body of every bike
// hashed every tick.
std::string race_digest(int threads, int *touching) {
  race_entry field[40];
  const char *const names[4] = {"tern", "plover", "wren", "tester"};
  for (int s = 0; s < 40; s++)
    field[s].personality = names[s % 4];
  if (race_begin("rabbithill", field, 40, "lines_expert", 3, 5) != 1)
    return "no race";
  EXPECT_EQ(physics_set_step_threads(threads), threads);
  race_state.start_tick = 64; // the gates drop at once
  ripemd160_ctx ctx;
  ripemd160_init(&ctx);
  for (int t = 0; t < 8 * 128; t++) {
    race_tick(nullptr);
    for (int s = 0; s < 40; s++)
      for (dBodyID body : race_bike(s)->bodies) {
        ripemd160_update(&ctx, dBodyGetPosition(body), 3 * sizeof(dReal));
        ripemd160_update(&ctx, dBodyGetQuaternion(body), 4 * sizeof(dReal));
        ripemd160_update(&ctx, dBodyGetLinearVel(body), 3 * sizeof(dReal));
        ripemd160_update(&ctx, dBodyGetAngularVel(body), 3 * sizeof(dReal));
      }
  }
  ripemd160_final(&ctx);
  *touching = 0;
  for (int s = 0; s < 40; s++)
    *touching += race_bike(s)->last_hit_tick > 0;
  race_end();
  char hex[41];
  for (int i = 0; i < 20; i++)
    snprintf(hex + 2 * i, 3, "%02x", ctx.digest[i]);
  return hex;
}

TEST_F(StepThreads, FortyRobotsRaceTheSameOnOneTwoAndFourThreads) {
  int touching = 0;
  std::string one = race_digest(1, &touching);
  EXPECT_GE(touching, 2) << "bikes of the field did meet";
  for (int threads : {2, 4}) {
    EXPECT_EQ(race_digest(threads, &touching), one) << threads << " threads";
  }
}

} // namespace
