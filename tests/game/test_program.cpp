#include <gtest/gtest.h>

#include <csignal>
#include <string>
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

// Starts the program, waits for its first frame's GL lines in the log, then
// ends it with SIGTERM; its exit status.
static int run_until_first_frame(const temp_folder &home, const std::string &args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::string command = "exec " + command_for(home, "", args);
    execl("/bin/sh", "sh", "-c", command.c_str(), (char *)nullptr);
    _exit(127);
  }
  std::string log;
  for (int i = 0; i < 1200 && log.find("GL_EXTENSIONS: ") == std::string::npos; i++) {
    usleep(50000);
    log = read_file(home / "Quorvel/lastlog.txt");
  }
  EXPECT_NE(log.find("GL_EXTENSIONS: "), std::string::npos) << log;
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
