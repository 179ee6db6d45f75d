#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>

#include "test_support.h"

// Runs the program with a home folder of its own; returns its exit status.
static int run_program(const temp_folder &home, const std::string &args = "") {
  std::string command = "env -u RAVN_LOGFILE XDG_DATA_HOME=" + home.path + " " QV_PROGRAM " " + args +
                        " >" + home.path + "stdout 2>" + home.path + "stderr";
  int status = system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Program, StartsWritesItsLogInTheHomeFolderAndExitsCleanly) {
  temp_folder home;
  EXPECT_EQ(run_program(home), 0);
  std::string log = read_file(home / "Quorvel/lastlog.txt");
  EXPECT_NE(log.find("Logfile \"" + home.path + "Quorvel/lastlog.txt\" opened\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] RAVN 0.31\n"), std::string::npos);
}
