/*
 * Checks the window's event queue: how many events it holds, the order they leave in, and how a
 * time limit holds them back. Events are pushed with a stamp in milliseconds and read back with
 * seconds and microseconds.
 */
#include <gtest/gtest.h>

#include "input_fixture.h"
#include "platform/events.h"

using Events = test_window;

TEST_F(Events, RingKeeps256AndLosesThe257th) {
  for (int i = 0; i < 256; i++)
    EXPECT_EQ(ravn_test_push_event(window, 0x1000 + i, i & 1, 1000 + i), 1);
  // A full queue refuses the new event and keeps the old ones, as the reads below confirm.
  EXPECT_EQ(ravn_test_push_event(window, 0x1100, 1, 5000), 0);
  int code, pressed, s, u;
  ASSERT_EQ(ravn_next_event_timed(window, &code, &pressed, &s, &u), 1);
  EXPECT_EQ(code, 0x1000);
  EXPECT_EQ(pressed, 0); // releases come back released
  // The stamp of 1000 ms comes back as 1 s and 0 us.
  EXPECT_EQ(s, 1);
  EXPECT_EQ(u, 0);
  // Room for one again: stored after the 255 still queued.
  EXPECT_EQ(ravn_test_push_event(window, 0x1101, 1, 6000), 1);
  for (int i = 1; i < 256; i++) {
    ASSERT_EQ(ravn_next_event(window, &code, &pressed), 1);
    EXPECT_EQ(code, 0x1000 + i);
    EXPECT_EQ(pressed, i & 1);
  }
  ASSERT_EQ(ravn_next_event(window, &code, &pressed), 1);
  EXPECT_EQ(code, 0x1101);
  EXPECT_EQ(ravn_next_event(window, &code, &pressed), 0);
}

TEST_F(Events, BeforeTakesOnlyTheOldestWhenItIsDue) {
  // Arrival order rules: the later-queued, earlier-stamped event waits.
  ravn_test_push_event(window, 'a', 1, 2500);
  ravn_test_push_event(window, 'b', 1, 1000);
  int code, pressed;
  EXPECT_EQ(ravn_next_event_before(window, &code, &pressed, 2, 499000), 0);
  // The limit of 1999 ms is past 'b' at 1000 but short of 'a' at 2500, which is ahead of it in the
  // queue.
  EXPECT_EQ(ravn_next_event_before(window, &code, &pressed, 1, 999000), 0);
  ASSERT_EQ(ravn_next_event_before(window, &code, &pressed, 2, 500000), 1); // equal is due
  EXPECT_EQ(code, 'a');
  ASSERT_EQ(ravn_next_event_before(window, &code, &pressed, 2, 500000), 1);
  EXPECT_EQ(code, 'b');
  EXPECT_EQ(ravn_next_event_before(window, &code, &pressed, 99, 0), 0);
}

TEST_F(Events, SecondsAreComparedBeforeMicroseconds) {
  ravn_test_push_event(window, 'x', 1, 1999); // 1 s 999000 us
  int code, pressed;
  EXPECT_EQ(ravn_next_event_before(window, &code, &pressed, 1, 998000), 0);
  // Comparing microseconds first would hold the event back, as 999000 is more than 0.
  EXPECT_EQ(ravn_next_event_before(window, &code, &pressed, 2, 0), 1);
}
