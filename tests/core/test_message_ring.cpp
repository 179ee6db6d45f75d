/*
 * Checks that console_print sends each message both to the log file and to a ring of recent lines,
 * which message_ring_line reads backwards from the newest at index 0. The ring, the clock and the
 * log are global, so the fixture resets them before each test. The log is read after it has been
 * closed, so log_text comes after the last message of a test.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/game_clock.h"
#include "core/message_ring.h"
#include "platform/log.h"
#include "test_support.h"

struct MessageRing : ::testing::Test {
  temp_folder dir;
  void SetUp() override {
    ravn_log_reset();
    ravn_log_start((dir / "log").c_str());
    message_ring_clear();
    game_clock = 0;
  }
  std::string log_text() {
    ravn_close_log();
    return read_file(dir / "log");
  }
};

TEST_F(MessageRing, LogGetsExactlyOneNewlinePerMessage) {
  console_print("no newline");
  console_print("with newline\n");
  console_print("");
  std::string log = log_text();
  EXPECT_NE(log.find("] no newline\n"), std::string::npos);
  EXPECT_NE(log.find("] with newline\n["), std::string::npos);
  EXPECT_EQ(log.substr(log.size() - 3), "] \n"); // the empty message
  // The ring keeps the text as it was given, with its newline; the log is what evens this out.
  EXPECT_STREQ(message_ring_line(1), "with newline\n");
  EXPECT_STREQ(message_ring_line(2), "no newline");
}

TEST_F(MessageRing, LongMessageIsCutInTheRingButWholeInTheLog) {
  std::string text(200, 'm');
  console_print(text.c_str());
  EXPECT_EQ(std::string(message_ring_line(0)), text.substr(0, 127));
  EXPECT_NE(log_text().find(text + "\n"), std::string::npos);
}

TEST_F(MessageRing, WrapsAfterAThousandLines) {
  for (int i = 0; i < 1000; i++)
    console_print(("line " + std::to_string(i)).c_str());
  EXPECT_EQ(message_ring_get()->write_position, 0);
  EXPECT_STREQ(message_ring_line(0), "line 999");
  EXPECT_STREQ(message_ring_line(999), "line 0");
  console_print("line 1000");
  EXPECT_STREQ(message_ring_get()->lines[0], "line 1000");
  EXPECT_STREQ(message_ring_line(999), "line 1");
}

TEST_F(MessageRing, OnScreenCountStopsAtFiveAndExpiryFollowsTheLast) {
  for (int i = 0; i < 6; i++) {
    game_clock = 10.0 + i * 0.1;
    console_print("x");
  }
  // Six messages come at 10.0 to 10.5; the last one sets the expiry to 12.5.
  EXPECT_EQ(message_ring_get()->on_screen_count, 5);
  EXPECT_DOUBLE_EQ(message_ring_get()->on_screen_expiry, 10.5 + 2.0);
}
