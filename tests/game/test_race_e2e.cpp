// A race on the test oval from the command line, recorded as video frames on
// standard output (and raw audio), read until the pipe is closed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "test_support.h"

namespace {

const std::string FRAME_HEADER = "P6\n320 240\n255\n";
const size_t FRAME_PIXELS = 320 * 240 * 3;

// Runs the program on the test oval, reads `frames` video frames, closes the
// pipe; the exit status, and in *bad the first frame that was not whole.
int race_frames(const temp_folder &home, const std::string &sound, int frames, int *bad) {
  std::filesystem::create_directories(home / "Quorvel");
  write_file(home / "Quorvel/config", "video_mode=Windowed\nxres=320\nyres=240\n");
  std::string command = "exec env -u RAVN_LOGFILE -u QV_HOME XDG_DATA_HOME=" + home.path + " " QV_PROGRAM
                        " --track testoval " + sound + " --lock-fps 32 --record-video --hidden-hud 2>" +
                        home.path + "stderr";
  FILE *p = popen(command.c_str(), "r");
  if (!p)
    return -1;
  *bad = -1;
  std::string header(FRAME_HEADER.size(), 0), pixels(FRAME_PIXELS, 0);
  for (int f = 0; f < frames && *bad < 0; f++)
    if (fread(header.data(), 1, header.size(), p) != header.size() || header != FRAME_HEADER ||
        fread(pixels.data(), 1, pixels.size(), p) != pixels.size())
      *bad = f;
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RaceVideo, WholeFramesUntilThePipeClosesThenAnOrderlyEnd) {
  temp_folder home;
  int bad;
  EXPECT_EQ(race_frames(home, "--nosound", 64, &bad), 0) << read_file(home / "stderr");
  EXPECT_EQ(bad, -1);
  std::string log = read_file(home / "Quorvel/lastlog.txt");
  for (const char *line : {"Loading bikes...", "] Finished deallocating bikes\n", "] Window shutdown complete"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST(RaceVideo, RecordedAudioKeepsUpWithTheFrames) {
  temp_folder home;
  int bad, frames = 64;
  std::string audio = home / "audio.raw";
  EXPECT_EQ(race_frames(home, "--record-audio " + audio, frames, &bad), 0) << read_file(home / "stderr");
  EXPECT_EQ(bad, -1);
  size_t bytes = read_file(audio).size();
  const size_t per_frame = 5520; // four ticks of 1380 bytes at 32 frames a second
  EXPECT_EQ(bytes % per_frame, 0u);
  EXPECT_GE(bytes, per_frame * frames);
}

} // namespace
