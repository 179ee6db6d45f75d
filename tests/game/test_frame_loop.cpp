/*
 * Drives the frame loop on a clock the tests set by hand and checks how many ticks, sleeps and
 * world steps each pass produces. The Loop fixture holds the shared state: fake_ms is the time,
 * loop counts the ticks, and game holds the options, window and audio. Freeze adds a physics world
 * and a track name, so that ticks run by the loop can be told apart from ticks that reach the
 * world. The last tests leave the loop and check the bytes of a video frame and the numbering of
 * screenshots.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <string>
#include <unistd.h>

#include "core/message_ring.h"
#include "core/stream.h"
#include "platform/audio.h"
#include "core/settings.h"
#include "core/widgets.h"
#include "file_fixture.h"
#include "loop_fixture.h"
#include "sim/physics_world.h"
#include "track/loaded_track.h"

namespace {

TEST_F(Loop, SixtyHertzFramesRunTheTickRate) {
  uint64_t start = fake_ms;
  for (int i = 1; i <= 600; i++) {
    // Each time is rounded from the start, not added to the last one, so rounding errors don't
    // pile up: the clock reads 17, 33, 50 ms, giving frames of 17, 16 and 17 ms.
    fake_ms = start + (uint64_t)llround(i * 1000.0 / 60);
    ASSERT_EQ(frame_loop_pass(), 1);
  }
  // Ten seconds at 128 ticks a second.
  EXPECT_NEAR(loop.ticks_run, 1280, 1);
  EXPECT_NEAR(game_clock, 10, 1e-3);
  EXPECT_EQ(fake_slept_ms, 0u);
  // 16 and 17 ms frames fall in the bucket below four ticks.
  EXPECT_EQ(frame_stats.histogram[2], 600u);
  EXPECT_NEAR(frame_stats.shortest, 0.016, 1e-9);
  EXPECT_NEAR(frame_stats.longest, 0.017, 1e-9);
}

TEST_F(Loop, AStallIsCappedAtSixteenTicks) {
  frame(300);
  EXPECT_EQ(loop.ticks_run, 16);
  EXPECT_EQ(frame_stats.histogram[6], 1u); // 38 ticks: under 64
  // The capped time is what the statistics keep: 16 / 128 = 0.125 s, not 0.3 s. The histogram
  // above still counts the uncapped 38.
  EXPECT_DOUBLE_EQ(frame_stats.longest, 0.125);
}

TEST_F(Loop, ShortFramesSleepToOneTick) {
  for (int i = 0; i < 100; i++)
    frame(2);
  // A tick lasts 7.8 ms, so a 2 ms frame leaves nearly 6 ms to sleep, which over 100 frames is
  // well above 500.
  EXPECT_GT(fake_slept_ms, 500u);
  EXPECT_EQ(frame_stats.histogram[0], 100u);
  // Each pass covers at least one tick, sleeping whole milliseconds.
  EXPECT_NEAR(loop.ticks_run, (fake_ms - 1000000) / 1000.0 * 128, 2);
  EXPECT_GE(loop.ticks_run, 100);
}

TEST_F(Loop, LockedRateCountsExactFrames) {
  game.options.lock_fps = 30;
  for (int i = 0; i < 30; i++) {
    long long before = loop.ticks_run;
    frame(i % 2 ? 5 : 50); // the real frame time does not matter
    long long ran = loop.ticks_run - before;
    // 128 / 30 is about 4.27, so a frame runs 4 ticks, or 5 when the carried fractions add up to a
    // whole one.
    EXPECT_TRUE(ran == 4 || ran == 5) << ran;
  }
  EXPECT_NEAR(loop.ticks_run, 128, 1);
  EXPECT_NEAR(game_clock, 1, 1e-9);
}

TEST_F(Loop, WarpRunsAHundredTicksWithoutSleeping) {
  game.options.warp = 1;
  frame(0);
  frame(1);
  EXPECT_EQ(loop.ticks_run, 200);
  EXPECT_EQ(fake_slept_ms, 0u);
}

TEST_F(Loop, QuitRequestAndFailedSwapEndTheLoop) {
  quit_request = 1;
  EXPECT_EQ(frame_loop_pass(), 0);
  quit_request = 0;
  ravn_test_fail_swap(1);
  fake_ms += 20;
  EXPECT_EQ(frame_loop_pass(), 0);
  // Switched back so that swaps in later tests succeed.
  ravn_test_fail_swap(0);
}

TEST_F(Loop, TheCloseRequestQuitsAndEscOpensTheMenuInstead) {
  menu_keys[MENU_KEY_ESC] = RAVN_KEY_BASE + 1;
  // The event is stamped 5 ms ahead, inside the 20 ms the next frame covers.
  ravn_test_push_event(game.window, RAVN_KEY_BASE + 1, 1, fake_ms + 5);
  frame(20);
  EXPECT_EQ(quit_request, 0);
  EXPECT_EQ(menu_screen, MENU_MAIN);
  ravn_test_push_event(game.window, RAVN_CLOSE_REQUEST, 1, fake_ms + 5);
  frame(20);
  EXPECT_EQ(quit_request, 1);
  EXPECT_EQ(frame_loop_pass(), 0);
}

TEST(OnlineClock, TheLocalTickFollowsTheServer) {
  struct row {
    double lead;
    int before_start;
    double factor;
  };
  // A positive lead speeds the local clock up and a negative one slows it. After the start the
  // gain stops at 1.125, the same for leads of 0.5 and 2, while before it 0.5 already gives 2.5.
  // The slowdown stops at 0.5, the same for -1 and -3.
  const row rows[] = {{0.5, 1, 2.5}, {0.5, 0, 1.125}, {2, 0, 1.125}, {-0.5, 0, 0.75},
                      {-1, 1, 0.5},  {-3, 0, 0.5},    {0, 1, 1}};
  for (const row &r : rows)
    EXPECT_DOUBLE_EQ(online_clock_factor(r.lead, r.before_start), r.factor) << r.lead;
}

// Which ticks reach the world, with a track standing in loaded.
struct Freeze : Loop {
  char name[8] = "oval";
  void SetUp() override {
    Loop::SetUp();
    physics_init();
    ASSERT_EQ(physics_world_create(), 1);
    loaded_track.track_name = name;
  }
  void TearDown() override {
    // The name lives in the fixture, so the global pointer to it is cleared before the fixture
    // goes.
    loaded_track.track_name = nullptr;
    physics_world_destroy();
    physics_close();
    Loop::TearDown();
  }
};

TEST_F(Freeze, MenusPauseAndTheTitleStopTheWorld) {
  struct row {
    rider_slot_kind viewed;
    int menu, paused, server, world_ticks;
  };
  const row rows[] = {
      {RIDER_LOCAL_HUMAN, MENU_NONE, 0, 0, 4}, // riding
      {RIDER_LOCAL_HUMAN, MENU_MAIN, 0, 0, 0}, // the race stands behind the menu
      {RIDER_ROBOT, MENU_MAIN, 0, 0, 4},       // watching: the race goes on
      {RIDER_LOCAL_HUMAN, MENU_MAIN, 0, 1, 4}, // online nothing freezes
      {RIDER_LOCAL_HUMAN, MENU_NONE, 1, 0, 0}, // paused
      {RIDER_LOCAL_HUMAN, MENU_NONE, 1, 1, 4}, // a server clears the pause
  };
  // 128 / 32 divides evenly, so no fraction carries from one row into the next.
  game.options.lock_fps = 32; // four ticks a frame
  for (const row &r : rows) {
    rider_slots.viewed = 0;
    rider_slots.slot[0].kind = r.viewed;
    menu_screen = r.menu;
    loop.paused = r.paused;
    loop.server_address_set = r.server;
    long long before = loop.world_ticks, ticks = loop.ticks_run;
    frame(31);
    // The loop's own ticks go on in every row; only the world stands still.
    EXPECT_EQ(loop.ticks_run - ticks, 4);
    EXPECT_EQ(loop.world_ticks - before, r.world_ticks) << r.viewed << " " << r.menu << " " << r.paused;
  }
  loaded_track.track_name = nullptr;
  long long before = loop.world_ticks;
  menu_screen = MENU_NONE;
  loop.paused = loop.server_address_set = 0;
  frame(31);
  EXPECT_EQ(loop.world_ticks, before); // no track: the title
  EXPECT_EQ(loop.camera, CAMERA_TITLE);
}

// Stepped ticks are recorded as well: the recorded sound keeps step with them.
TEST_F(Freeze, StepRunsOneTickOnlyWhilePaused) {
  settings_reset();
  // The bindings must be resolved before the step key's code is read from them below.
  controls_resolve_bindings(game.window);
  temp_folder dir;
  std::string path = dir / "audio.raw";
  game.options.record_audio = path.c_str();
  // 88320 / 690 = 128, one block for each tick. A block takes 1380 bytes in the file, two for each
  // of the 690.
  game.audio = ravn_audio_open_readback(game.window, 88320, 690);
  game.audio_file = stream_new(path.c_str(), "wb");
  ASSERT_NE(game.audio_file, nullptr);
  rider_slots.slot[0].kind = RIDER_LOCAL_HUMAN;
  loop.paused = 1;
  int step = key_bindings[BIND_STEP].key_code;
  // Press, release, press: two presses, hence two world ticks while paused.
  ravn_test_push_event(game.window, step, 1, fake_ms + 1);
  ravn_test_push_event(game.window, step, 0, fake_ms + 2);
  ravn_test_push_event(game.window, step, 1, fake_ms + 3);
  frame(20);
  EXPECT_EQ(loop.world_ticks, 2);
  loop.paused = 0;
  long long before = loop.world_ticks, ticks = loop.ticks_run;
  ravn_test_push_event(game.window, step, 1, fake_ms + 1);
  frame(20);
  EXPECT_EQ(loop.world_ticks - before, loop.ticks_run - ticks); // only the ticks themselves
  stream_delete(game.audio_file);
  game.audio_file = nullptr;
  ravn_audio_close(game.audio);
  game.audio = nullptr;
  EXPECT_EQ(read_file(path).size(), (size_t)loop.world_ticks * 1380);
}

TEST_F(Freeze, RecordedAudioIsOneBlockAWorldTickAndAFailedWriteQuits) {
  temp_folder dir;
  std::string path = dir / "audio.raw";
  rider_slots.slot[0].kind = RIDER_ROBOT;
  game.options.record_audio = path.c_str();
  game.audio = ravn_audio_open_readback(game.window, 88320, 690);
  ASSERT_NE(game.audio, nullptr);
  // The failing device comes last because nothing here clears the quit_request it raises. On Linux
  // every write to /dev/full fails as if the disk were full.
  for (const char *file : {path.c_str(), "/dev/full"}) {
    game.audio_file = stream_new(file, "wb");
    ASSERT_NE(game.audio_file, nullptr) << file;
    long long before = loop.world_ticks;
    for (int i = 0; i < 10 && !quit_request; i++)
      frame(20);
    long long ticks = loop.world_ticks - before;
    stream_delete(game.audio_file);
    game.audio_file = nullptr;
    if (file == path.c_str()) {
      EXPECT_EQ(read_file(path).size(), (size_t)ticks * 1380);
      EXPECT_EQ(quit_request, 0);
    } else {
      EXPECT_EQ(quit_request, 1); // the recording is broken: say so and stop
      EXPECT_EQ(game.exit_status, 1);
    }
  }
  ravn_audio_close(game.audio);
  game.audio = nullptr;
}

TEST(VideoFrame, HeaderAndRowsTopFirst) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Read-back order: the bottom row first.
  const unsigned char rgb[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  // Starts at 1 to show that a successful write sets it to 0.
  int closed = 1;
  // The frame is 11 bytes of header and 18 of pixels, small enough for the pipe to hold before
  // anyone reads.
  ASSERT_EQ(write_video_frame(fds[1], rgb, 2, 3, &closed), 1);
  EXPECT_EQ(closed, 0);
  close(fds[1]);
  char got[64];
  ssize_t n = read(fds[0], got, sizeof got);
  close(fds[0]);
  const unsigned char rows[] = {13, 14, 15, 16, 17, 18, 7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6};
  EXPECT_EQ(std::string(got, n), "P6\n2 3\n255\n" + std::string((const char *)rows, sizeof rows));

  // Without this, writing to a pipe that has no reader would kill the test process instead of
  // returning an error.
  signal(SIGPIPE, SIG_IGN);
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  EXPECT_EQ(write_video_frame(fds[1], rgb, 2, 3, &closed), 0);
  EXPECT_EQ(closed, 1); // the reader has gone: an orderly quit
  close(fds[1]);
}

struct Screenshots : Files {};

TEST_F(Screenshots, NumbersFollowTheHighestOfAnyFormat) {
  frame_loop_reset();
  put("home/Quorvel/screenshot007.png", "x");
  put("home/Quorvel/screenshot012.ppm", "x");
  put("home/Quorvel/screenshots.txt", "x");
  put("data/screenshot99999999999.png", "x"); // too large to be one of ours
  // Built after the files are put in place, so that the index includes them.
  file_index_build();
  EXPECT_EQ(screenshot_next_number(), 13);
}


} // namespace
