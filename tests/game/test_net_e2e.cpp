// The game joins a test server process on loopback with --connect, watches
// its two riders race to a result and leaves; the password it was given is
// found nowhere afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "test_support.h"

namespace {

const char PASSWORD[] = "hunter2-not-reused";

std::string whole(const std::filesystem::path &p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(NetworkRace, TwoRemoteRidersToAResultAndNoTraceOfThePassword) {
  temp_folder home;
  FILE *server = popen(QV_SERVER " " QV_DATA_DIR, "r");
  ASSERT_NE(server, nullptr);
  int port = 0;
  ASSERT_EQ(fscanf(server, "%d", &port), 1);

  std::filesystem::create_directories(home / "Quorvel");
  write_file(home / "Quorvel/config", "video_mode=Windowed\nxres=320\nyres=240\n");
  std::string command = "exec timeout 120 env -u RAVN_LOGFILE -u QV_HOME XDG_DATA_HOME=" + home.path + " " QV_PROGRAM
                        " --connect 127.0.0.1:" + std::to_string(port) + " --password " + PASSWORD +
                        " --nosound --lock-fps 32 --record-video --hidden-hud 2>" + home.path + "stderr";
  FILE *game = popen(command.c_str(), "r");
  ASSERT_NE(game, nullptr);
  // About 12 s of race time once the race has started.
  const size_t frame = 15 + 320 * 240 * 3;
  std::string pixels(frame, 0);
  int frames = 0;
  while (frames < 400 && fread(pixels.data(), 1, frame, game) == frame)
    frames++;
  int status = pclose(game);
  EXPECT_EQ(frames, 400) << read_file(home / "stderr");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  char seen[128] = "";
  ASSERT_NE(fgets(seen, sizeof seen, server), nullptr);
  ASSERT_NE(fgets(seen, sizeof seen, server), nullptr);
  pclose(server);
  EXPECT_STREQ(seen, "proof=1 laps_acked=1 disconnected=1\n");

  std::string results = whole(home / "Quorvel/results.txt");
  EXPECT_NE(results.find("  21 |"), std::string::npos) << results;
  EXPECT_NE(results.find("  22 |"), std::string::npos) << results;

  EXPECT_EQ(read_file(home / "stderr").find(PASSWORD), std::string::npos);
  int files = 0;
  for (const auto &e : std::filesystem::recursive_directory_iterator(home.path)) {
    if (!e.is_regular_file())
      continue;
    files++;
    EXPECT_EQ(whole(e.path()).find(PASSWORD), std::string::npos) << e.path();
  }
  EXPECT_GE(files, 3); // config, log, results at least
}

} // namespace
