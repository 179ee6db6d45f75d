#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>

#include "test_support.h"

// Runs the program with a home folder of its own and none of the game's
// variables set, plus the given settings; returns its exit status.
static int run_program(const temp_folder &home, const std::string &settings = "",
                       const std::string &args = "") {
  std::string command = "env -u RAVN_LOGFILE -u QV_HOME XDG_DATA_HOME=" + home.path + " " + settings +
                        " " QV_PROGRAM " " + args + " >" + home.path + "stdout 2>" + home.path + "stderr";
  int status = system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Program, FindsItsDataInTheBuildTreeWritesItsLogAndExitsCleanly) {
  temp_folder home;
  EXPECT_EQ(run_program(home), 0);
  std::string log = read_file(home / "Quorvel/lastlog.txt");
  EXPECT_NE(log.find("Logfile \"" + home.path + "Quorvel/lastlog.txt\" opened\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] RAVN 0.31\n"), std::string::npos);
  EXPECT_NE(log.find("] Quorvel starting\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Can't find game data"), std::string::npos) << log;
}

TEST(Program, ReportsDamagedGameData) {
  temp_folder home, data;
  std::string archive = read_file(QV_DATA_DIR "zzzz.saf");
  ASSERT_FALSE(archive.empty());
  archive[archive.size() / 2] ^= 1;
  write_file(data / "zzzz.saf", archive);
  // QV_HOME takes the place of the program's folder with its good copy.
  EXPECT_EQ(run_program(home, "QV_HOME=" + data.path), 0);
  EXPECT_NE(read_file(home / "stderr").find("Problem starting Quorvel: Can't find game data"), std::string::npos);
  std::string log = read_file(home / "Quorvel/lastlog.txt");
  EXPECT_NE(log.find("Can't find game data"), std::string::npos) << log;
  EXPECT_EQ(log.find("Quorvel starting"), std::string::npos) << log;
}
