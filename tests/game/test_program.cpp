#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"

// The shell command that runs the program with a home folder of its own and
// none of the game's variables set, plus the given settings.
static std::string command_for(const temp_folder &home, const std::string &settings, const std::string &args) {
  return "env -u RAVN_LOGFILE -u QV_HOME XDG_DATA_HOME=" + home.path + " " + settings + " " QV_PROGRAM " " + args +
         " >" + home.path + "stdout 2>" + home.path + "stderr";
}

// Runs the program to its end; its exit status.
static int run_program(const temp_folder &home, const std::string &settings = "", const std::string &args = "") {
  int status = system(command_for(home, settings, args).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts the program, waits for a line in its log (by default the first
// frame's GL lines), then ends it with SIGTERM; its exit status.
static int run_until_first_frame(const temp_folder &home, const std::string &args,
                                 const std::string &logged = "GL_EXTENSIONS: ") {
  pid_t pid = fork();
  if (pid == 0) {
    std::string command = "exec " + command_for(home, "", args);
    execl("/bin/sh", "sh", "-c", command.c_str(), (char *)nullptr);
    _exit(127);
  }
  std::string log;
  for (int i = 0; i < 1200 && log.find(logged) == std::string::npos; i++) {
    usleep(50000);
    log = read_file(home / "Quorvel/lastlog.txt");
  }
  EXPECT_NE(log.find(logged), std::string::npos) << log;
  kill(pid, SIGTERM);
  int status;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

static void windowed_config(const temp_folder &home, const std::string &more = "") {
  std::filesystem::create_directories(home / "Quorvel");
  write_file(home / "Quorvel/config", "video_mode=Windowed\nxres=320\nyres=240\n" + more);
}

TEST(Program, SigtermEndsARunInOrderAndTheNextRunReadsItsConfig) {
  temp_folder home;
  windowed_config(home);
  EXPECT_EQ(run_until_first_frame(home, "--nosound"), 0) << read_file(home / "stderr");
  std::string log = read_file(home / "Quorvel/lastlog.txt");
  for (const char *line : {"] GL_VENDOR: ", "] GL_RENDERER: ", "] GL_VERSION: ", "] Finished deallocating bikes\n",
                           "] Window shutdown complete"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  std::string config = read_file(home / "Quorvel/config");
  EXPECT_EQ(config.find("xres=320\n"), 0u) << config;
  EXPECT_NE(config.find("video_mode=Windowed\n"), std::string::npos) << config;

  // What this run wrote, the next one reads.
  windowed_config(home, "draw_fps=1\n");
  std::filesystem::remove(home / "Quorvel/lastlog.txt");
  EXPECT_EQ(run_until_first_frame(home, "--nosound"), 0);
  EXPECT_NE(read_file(home / "Quorvel/config").find("\ndraw_fps=1\n"), std::string::npos);
}

// The section counts of a lines file, and the file without the lines of its
// first section.
static std::vector<int> section_counts(const std::string &text, std::string *without_first) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  std::vector<int> counts;
  size_t k = 1, first_end = 0;
  while (k < lines.size()) {
    int count = atoi(lines[k++].c_str());
    counts.push_back(count);
    for (int i = 0; i < count && k < lines.size(); i++)
      k += 1 + atoi(lines[k].c_str()); // statistics, then that many points
    if (counts.size() == 1)
      first_end = k;
  }
  *without_first = lines.empty() ? "" : lines[0] + "\n0\n";
  for (size_t i = first_end; i < lines.size(); i++)
    *without_first += lines[i] + "\n";
  return counts;
}

// A learning run ended by SIGTERM leaves its racing lines in the home folder
// and names the track it raced in the config; the next run reads those lines.
TEST(Program, ALearningRunLeavesItsLinesForTheNext) {
  temp_folder home;
  windowed_config(home);
  EXPECT_EQ(run_until_first_frame(home, "--nosound --track testoval --learn --warp", "Loading bikes..."), 0)
      << read_file(home / "stderr");
  EXPECT_NE(read_file(home / "Quorvel/config").find("\ntrack=testoval\n"), std::string::npos);
  std::string saved;
  for (const auto &e : std::filesystem::directory_iterator(home / "Quorvel/testoval"))
    if (e.path().filename().string().rfind("lines_", 0) == 0)
      saved = e.path().string();
  ASSERT_FALSE(saved.empty()) << "no lines file in the home folder";
  std::string text = read_file(saved), without_first;
  EXPECT_EQ(text.rfind("ct03 ", 0), 0u);
  std::vector<int> counts = section_counts(text, &without_first);
  ASSERT_GE(counts.size(), 2u);
  ASSERT_GT(counts[0], 0);

  // Its first section emptied, the file is what the next run reads.
  write_file(saved, without_first);
  std::filesystem::remove(home / "Quorvel/lastlog.txt");
  EXPECT_EQ(run_until_first_frame(home, "--nosound --track testoval --debug", "Loading bikes..."), 0);
  std::string log = read_file(home / "Quorvel/lastlog.txt");
  EXPECT_NE(log.find("] 0: 0\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] 1: " + std::to_string(counts[1]) + "\n"), std::string::npos) << log;
}

TEST(Program, FailuresBeforeTheLoopExitWithOne) {
  temp_folder home, data, blocker;
  windowed_config(home);
  write_file(blocker / "file", "a file, not a folder");
  std::string data_tree_without_tracks = "QV_HOME=" + data.path;
  write_file(data / "zzzz.saf", read_file(QV_DATA_DIR "zzzz.saf"));
  struct row {
    std::string settings, args, message;
  } rows[] = {
      {"DISPLAY=:9999 SDL_VIDEODRIVER=x11", "--nosound", "Can't open the game window\n"},
      // SDL would fall back on a driver without a screen: the game would run unseen.
      {"env -u DISPLAY -u WAYLAND_DISPLAY", "--nosound --track testoval", "Can't open the game window\n"},
      {data_tree_without_tracks, "--nosound", "No tracks found\n"},
      {"", "--nosound --track nowhere", "Can't find track 'nowhere'\n"},
      {"", "--record-audio " + blocker.path + "file/audio.raw", "to record audio\n"},
      {"", "--fugly=1", "bad option '--fugly=1'\n"},
      {"", "--erode", "Bad arg for --erode\n"},
  };
  for (const row &r : rows) {
    EXPECT_EQ(run_program(home, r.settings, r.args), 1) << r.args;
    EXPECT_NE(read_file(home / "stderr").find(r.message), std::string::npos) << r.args << "\n"
                                                                             << read_file(home / "stderr");
  }
}

TEST(Program, ATrackThatDoesNotLoadEndsARunWithoutMenus) {
  temp_folder home;
  windowed_config(home);
  // Listed (it has a terrain file) but not loadable.
  std::filesystem::create_directories(home / "Quorvel/broken");
  write_file(home / "Quorvel/broken/terrain.hf", "not a terrain");
  // A recorded video would otherwise wait for frames for ever.
  EXPECT_EQ(run_program(home, "", "--nosound --record-video --track broken"), 1);
  EXPECT_NE(read_file(home / "stderr").find("The track 'broken' did not load\n"), std::string::npos);
  EXPECT_EQ(read_file(home / "stdout"), "");
}

TEST(Program, AWindowLargerThanTheDesktopIsHeldWithinIt) {
  temp_folder home;
  std::filesystem::create_directories(home / "Quorvel");
  write_file(home / "Quorvel/config", "video_mode=Windowed\nxres=16384\nyres=16384\n");
  EXPECT_EQ(run_until_first_frame(home, "--nosound"), 0);
  std::string log = read_file(home / "Quorvel/lastlog.txt");
  EXPECT_NE(log.find("Window size 16384 x 16384 held within the desktop: "), std::string::npos) << log;
  int xres = 0, yres = 0;
  std::string config = read_file(home / "Quorvel/config");
  sscanf(config.c_str() + config.find("xres="), "xres=%d", &xres);
  sscanf(config.c_str() + config.find("yres="), "yres=%d", &yres);
  EXPECT_GT(xres, 0);
  EXPECT_LE(xres, 4096);
  EXPECT_LE(yres, 4096);
}

TEST(Program, ReportsDamagedGameData) {
  temp_folder home, data;
  std::string archive = read_file(QV_DATA_DIR "zzzz.saf");
  ASSERT_FALSE(archive.empty());
  archive[archive.size() / 2] ^= 1;
  write_file(data / "zzzz.saf", archive);
  // QV_HOME takes the place of the program's folder with its good copy.
  EXPECT_EQ(run_program(home, "QV_HOME=" + data.path), 1); // not a success
  EXPECT_NE(read_file(home / "stderr").find("Problem starting Quorvel: Can't find game data"), std::string::npos);
  std::string log = read_file(home / "Quorvel/lastlog.txt");
  EXPECT_NE(log.find("Can't find game data"), std::string::npos) << log;
  EXPECT_EQ(log.find("GL_VENDOR"), std::string::npos) << log;
}
