/*
 * Drives the clock functions from a hand-set millisecond counter, so that splitting, rounding and
 * waiting can be checked exactly. The cases that install the fake put the default clock back at
 * the end, which the last case needs to time a real sleep.
 */
#include <gtest/gtest.h>

#include "platform/clock.h"

static uint64_t fake_ms;
static uint64_t fake_now() { return fake_ms; }
// A request for 0 ms still advances the counter, so a loop waiting on this clock cannot spin
// forever.
static void fake_sleep(uint32_t ms) { fake_ms += ms ? ms : 1; }

TEST(Clock, TimeSplitsIntoSecondsAndWholeMilliseconds) {
  ravn_clock_source fake = {fake_now, fake_sleep};
  ravn_set_clock(&fake);
  fake_ms = 3725500;
  int s, u;
  EXPECT_EQ(ravn_get_time(&s, &u), 1);
  EXPECT_EQ(s, 3725);
  EXPECT_EQ(u, 500000);
  ravn_set_clock(nullptr);
}

TEST(Clock, SleepWaitsAtLeastTheDurationWithMicrosecondCarry) {
  ravn_clock_source fake = {fake_now, fake_sleep};
  ravn_set_clock(&fake);
  fake_ms = 999;
  ravn_sleep(0, 1500); // due at 999 ms + 1.5 ms
  // The sleep is due at 1000.5 ms, so 1001 is the first whole millisecond that is not early.
  EXPECT_EQ(fake_ms, 1001u);
  fake_ms = 10;
  ravn_sleep(2, 999999);
  EXPECT_EQ(fake_ms, 3010u); // the first whole millisecond not before 3009.999
  ravn_set_clock(nullptr);
}

TEST(Clock, ASourceMissingAFunctionIsRefused) {
  ravn_clock_source fake = {.now_ms = fake_now, .sleep_ms = fake_sleep};
  ASSERT_EQ(ravn_set_clock(&fake), 1);
  fake_ms = 5000;
  for (ravn_clock_source broken : {ravn_clock_source{.now_ms = nullptr, .sleep_ms = fake_sleep},
                                   ravn_clock_source{.now_ms = fake_now, .sleep_ms = nullptr}}) {
    EXPECT_EQ(ravn_set_clock(&broken), 0);
    EXPECT_EQ(ravn_clock_ms(), 5000u); // the fake clock still runs
    ravn_sleep(0, 2000);
    EXPECT_EQ(ravn_clock_ms(), 5002u);
    // Undoes the 2 ms sleep so that the second broken source starts from the same time.
    fake_ms = 5000;
  }
  EXPECT_EQ(ravn_set_clock(nullptr), 1);
}

TEST(Clock, RealSleepIsNotShort) {
  uint64_t before = ravn_clock_ms();
  ravn_sleep(0, 20000);
  EXPECT_GE(ravn_clock_ms() - before, 20u);
}
