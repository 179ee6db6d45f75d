// Races from the command line, recorded as video frames on
// standard output (and raw audio), read until the pipe is closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "test_support.h"

namespace {

const std::string FRAME_HEADER = "P6\n320 240\n255\n";
const size_t FRAME_PIXELS = 320 * 240 * 3;

struct race_run {
  std::string track = "testoval", sound = "--nosound";
  int fps = 32, frames = 64;
};

// Runs the program on the track, reads the video frames, closes the pipe;
// the exit status, in *bad the first frame that was not whole and in *last
// (when given) the last whole frame's pixels.
int race_frames(const temp_folder &home, const race_run &run, int *bad, std::string *last = nullptr) {
  std::filesystem::create_directories(home / "Quorvel");
  write_file(home / "Quorvel/config", "video_mode=Windowed\nxres=320\nyres=240\n");
  std::string command = "exec env -u RAVN_LOGFILE -u QV_HOME XDG_DATA_HOME=" + home.path + " " QV_PROGRAM
                        " --track " + run.track + " " + run.sound + " --lock-fps " +
                        std::to_string(run.fps) + " --record-video --hidden-hud 2>" + home.path + "stderr";
  FILE *p = popen(command.c_str(), "r");
  if (!p)
    return -1;
  *bad = -1;
  std::string header(FRAME_HEADER.size(), 0), pixels(FRAME_PIXELS, 0);
  for (int f = 0; f < run.frames && *bad < 0; f++)
    if (fread(header.data(), 1, header.size(), p) != header.size() || header != FRAME_HEADER ||
        fread(pixels.data(), 1, pixels.size(), p) != pixels.size())
      *bad = f;
  if (last)
    *last = pixels;
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Mean brightness of rows y0..y1-1 of a frame.
double mean_of_rows(const std::string &pixels, int y0, int y1) {
  double sum = 0;
  for (size_t i = (size_t)y0 * 320 * 3; i < (size_t)y1 * 320 * 3; i++)
    sum += (unsigned char)pixels[i];
  return sum / ((y1 - y0) * 320 * 3);
}

TEST(RaceVideo, WholeFramesUntilThePipeClosesThenAnOrderlyEnd) {
  temp_folder home;
  int bad;
  EXPECT_EQ(race_frames(home, {}, &bad), 0) << read_file(home / "stderr");
  EXPECT_EQ(bad, -1);
  std::string log = read_file(home / "Quorvel/lastlog.txt");
  for (const char *line : {"Loading bikes...", "] Finished deallocating bikes\n", "] Window shutdown complete"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST(RaceVideo, RecordedAudioKeepsUpWithTheFrames) {
  temp_folder home;
  int bad, frames = 64;
  std::string audio = home / "audio.raw";
  EXPECT_EQ(race_frames(home, {.sound = "--record-audio " + audio, .frames = frames}, &bad), 0)
      << read_file(home / "stderr");
  EXPECT_EQ(bad, -1);
  size_t bytes = read_file(audio).size();
  const size_t per_frame = 5520; // four ticks of 1380 bytes at 32 frames a second
  EXPECT_EQ(bytes % per_frame, 0u);
  EXPECT_GE(bytes, per_frame * frames);
}

// The robot's race as the player sees it: the world drawn over the clear
// colour, and the engine heard once the bikes are off the line.
TEST(RaceVideo, RabbitHillIsSeenAndTheRobotHeard) {
  temp_folder home;
  int bad;
  std::string audio = home / "audio.raw", last;
  // 8 frames a second: 16 ticks a frame, so 18 s of race in 144 frames.
  race_run run = {.track = "rabbithill", .sound = "--record-audio " + audio, .fps = 8, .frames = 144};
  EXPECT_EQ(race_frames(home, run, &bad, &last), 0) << read_file(home / "stderr");
  ASSERT_EQ(bad, -1);
  std::set<uint32_t> colours;
  for (size_t i = 0; i < FRAME_PIXELS; i += 3)
    colours.insert((unsigned char)last[i] << 16 | (unsigned char)last[i + 1] << 8 | (unsigned char)last[i + 2]);
  EXPECT_GT(colours.size(), 64u);
  // Sky above, ground below: the halves of the picture differ.
  EXPECT_GT(std::abs(mean_of_rows(last, 0, 60) - mean_of_rows(last, 180, 240)), 8);

  // 8-bit stereo at 88320 frames a second, 128 silent; after the start (15 s
  // at the latest), at a quarter of the volume under the start-up Main Menu.
  std::string sound = read_file(audio);
  const size_t after_start = 15 * 88320 * 2;
  ASSERT_GT(sound.size(), after_start);
  int loudest = 0;
  for (size_t i = after_start; i < sound.size(); i++)
    loudest = std::max(loudest, std::abs((unsigned char)sound[i] - 128));
  EXPECT_GT(loudest, 2);
}

} // namespace
