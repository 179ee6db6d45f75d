/*
 * Drives the log through its whole life against real files and compares the text byte by byte. The
 * fixture freezes the clock so that each entry carries the same time prefix, clears RAVN_LOGFILE
 * and resets the log, because the choice of file is made once and then kept until a reset. A test
 * starts or feeds the log, usually closes it, and then reads the file back from a temporary
 * folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/log.h"
#include "test_support.h"

static uint64_t fixed_ms = 3725500; // 1 h 2 min 5.5 s after system start
static uint64_t fixed_now() { return fixed_ms; }
static void no_sleep(uint32_t) {}

struct Log : ::testing::Test {
  temp_folder dir;
  void SetUp() override {
    // Static, so the table is still there after SetUp returns and until TearDown puts nullptr in
    // its place.
    static const ravn_clock_source fixed = {fixed_now, no_sleep};
    ravn_set_clock(&fixed);
    // The variable goes before the reset, so a value from the developer's shell or an earlier test
    // cannot pick the file.
    unsetenv("RAVN_LOGFILE");
    ravn_log_reset();
  }
  void TearDown() override {
    ravn_log_reset();
    unsetenv("RAVN_LOGFILE");
    ravn_set_clock(nullptr);
  }
};

static const char prefix[] = "[1:02:05.50] ";

// The variable wins over the name in the first entry. One '>' or none replaces old content, two
// append to it, and with neither source nothing is written.
TEST_F(Log, FileSelectionRules) {
  struct Case {
    const char *variable;   // RAVN_LOGFILE, or null
    const char *first_line; // name carried by the game's first entry, or null
    const char *old_content;
    const char *file;       // the file that receives the log, or null for none
    bool appended;
  } cases[] = {
      {"var.log", nullptr, nullptr, "var.log", false},
      {"var.log", "game.log", nullptr, "var.log", false},
      {nullptr, "game.log", nullptr, "game.log", false},
      {">var.log", nullptr, "old\n", "var.log", false},
      {">>var.log", "game.log", "old\n", "var.log", true},
      {nullptr, ">>game.log", "old\n", "game.log", true},
      {nullptr, nullptr, nullptr, nullptr, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.variable ? c.variable : "-") + " / " + (c.first_line ? c.first_line : "-"));
    temp_folder run;
    // Puts the folder between the arrows and the name: ">>var.log" has two arrows, so it becomes
    // ">>" + run.path + "var.log". The path is joined without a separator, so run.path has to end
    // in one.
    auto in_run = [&](const char *name) {
      std::string s(name);
      size_t arrows = s.find_first_not_of('>');
      return s.substr(0, arrows) + run.path + s.substr(arrows);
    };
    if (c.old_content)
      write_file(run / c.file, c.old_content);
    if (c.variable)
      setenv("RAVN_LOGFILE", in_run(c.variable).c_str(), 1);
    else
      unsetenv("RAVN_LOGFILE");
    // Each row needs a fresh decision, made only after the environment is set up.
    ravn_log_reset();
    if (c.first_line)
      ravn_log(("RAVN_LOGFILE=" + in_run(c.first_line)).c_str());
    ravn_log("entry %d\n", 7);
    ravn_close_log();

    if (!c.file) {
      EXPECT_TRUE(std::filesystem::is_empty(run.path));
      continue;
    }
    // The two header lines precede the first entry, and they come after the old text when
    // appending.
    std::string expected = c.appended ? c.old_content : "";
    expected += std::string(prefix) + "Logfile \"" + run.path + c.file + "\" opened\n";
    expected += std::string(prefix) + "RAVN 0.31\n";
    expected += std::string(prefix) + "entry 7\n";
    EXPECT_EQ(read_file(run / c.file), expected);
    // With both names given, the losing file must not even be created.
    if (c.variable && c.first_line) {
      EXPECT_FALSE(file_exists(run / c.first_line));
    }
  }
}

TEST_F(Log, StaysOffForTheRunWhenTheFirstEntryNamesNoFile) {
  // An ordinary first entry settles that there is no log, so the later explicit start opens
  // nothing.
  ravn_log("first\n");
  ravn_log_start((dir / "late.log").c_str());
  ravn_log("later\n");
  EXPECT_FALSE(file_exists(dir / "late.log"));
}

TEST_F(Log, NameIsNeverReadAsAFormat) {
  // If the name went through a formatter, its % sequences would be replaced or read missing
  // arguments. The header must show it unchanged.
  std::string name = dir / "odd%s%n%d.log";
  ravn_log_start(name.c_str());
  ravn_log("x\n");
  ravn_close_log();
  std::string text = read_file(name);
  EXPECT_NE(text.find("Logfile \"" + name + "\" opened\n"), std::string::npos);
  EXPECT_NE(text.find("] x\n"), std::string::npos);
}

TEST_F(Log, EntriesAfterCloseAreDroppedAndLongEntriesKeptWhole) {
  std::string name = dir / "a.log";
  ravn_log_start(name.c_str());
  std::string big(5000, 'z');
  ravn_log("%s\n", big.c_str());
  // A null format ends the log just as a close does, so the file can be read here without
  // ravn_close_log().
  ravn_log(nullptr);
  ravn_log("dropped\n");
  std::string text = read_file(name);
  EXPECT_NE(text.find(std::string(prefix) + big + "\n"), std::string::npos);
  EXPECT_EQ(text.find("dropped"), std::string::npos);
}

TEST_F(Log, SetErrorLogsAndKeepsTheText) {
  std::string name = dir / "e.log";
  ravn_log_start(name.c_str());
  EXPECT_STREQ(ravn_last_error(), "Unknown");
  // The text is given without a newline; the log adds "Error: " in front and the line end behind.
  ravn_set_error("no pixel format");
  EXPECT_STREQ(ravn_last_error(), "no pixel format");
  ravn_close_log();
  EXPECT_NE(read_file(name).find(std::string(prefix) + "Error: no pixel format\n"), std::string::npos);
}

TEST_F(Log, EntriesFromSeveralThreadsStayWhole) {
  std::string name = dir / "t.log";
  ravn_log_start(name.c_str());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([t] {
      for (int i = 0; i < 500; i++)
        ravn_log("thread %d entry %d ........................................\n", t, i);
    });
  // All threads must finish before the close, since entries made after it are dropped.
  for (auto &th : threads)
    th.join();
  ravn_close_log();
  std::istringstream lines(read_file(name));
  std::string line;
  int entries = 0;
  // An entry broken up by another thread fails this pattern or upsets the count, which must be 4 x
  // 500 = 2000.
  const std::regex whole(R"(\[1:02:05\.50\] thread \d entry \d+ \.{40})");
  while (std::getline(lines, line)) {
    if (line.find("thread") == std::string::npos)
      continue;
    EXPECT_TRUE(std::regex_match(line, whole)) << line;
    entries++;
  }
  EXPECT_EQ(entries, 2000);
}
