/*
 * Checks what happens to a message box when there is no one to see it: the text goes to stderr and
 * the log. One case removes both display variables, the other sets a display but marks the run as
 * non-interactive. Each captures stderr around the call alone and closes the log before reading
 * it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/log.h"
#include "platform/message_box.h"
#include "test_support.h"

TEST(MessageBox, WithoutADisplayItIsLoggedAndWrittenOnly) {
  temp_folder dir;
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  ravn_log_reset();
  ravn_log_start((dir / "log.txt").c_str());
  std::string long_text(2000, 'x');
  testing::internal::CaptureStderr();
  ravn_message_box("Error", "Out of %s memory %s", "virtual", long_text.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  ravn_close_log();
  // rfind with position 0 tests for a prefix. "Out of virtual memory " takes 22 characters, so
  // 1001 of the 2000 x's fit under the cut.
  EXPECT_EQ(err.rfind("Error: Out of virtual memory xxx", 0), 0u);
  EXPECT_EQ(err.size(), strlen("Error: ") + 1023 + 1); // the text is cut at 1023
  std::string log = read_file(dir / "log.txt");
  EXPECT_NE(log.find("Error: Out of virtual memory x"), std::string::npos);
  // The choice of log file outlasts the test, so it is cleared for whatever runs next in this
  // process.
  ravn_log_reset();
}

// A display alone is not enough: test and CI runs have no one to click.
TEST(MessageBox, NonInteractiveRunsOnlyLogIt) {
  temp_folder dir;
  setenv("DISPLAY", ":99", 1);
  setenv("QV_NONINTERACTIVE", "1", 1);
  ravn_log_reset();
  ravn_log_start((dir / "log.txt").c_str());
  testing::internal::CaptureStderr();
  ravn_message_box("Problem starting Quorvel", "Can't find game data\n");
  std::string err = testing::internal::GetCapturedStderr();
  ravn_close_log();
  EXPECT_EQ(err, "Problem starting Quorvel: Can't find game data\n"); // one newline
  EXPECT_NE(read_file(dir / "log.txt").find("No one to show the message box to"), std::string::npos);
  ravn_log_reset();
}
