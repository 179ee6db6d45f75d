// From exec to the first video frame on standard output with a race on the
// outdoor track: what a player waits for after naming a track. Needs a display.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

static void BM_ExecToFirstVideoFrame(benchmark::State &state) {
  if (!getenv("DISPLAY")) {
    state.SkipWithError("no display");
    return;
  }
  char pattern[] = "/tmp/qvbench.XXXXXX";
  if (!mkdtemp(pattern)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string home = pattern;
  std::filesystem::create_directories(home + "/Quorvel");
  std::ofstream(home + "/Quorvel/config") << "video_mode=Windowed\nxres=320\nyres=240\n";
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  unsetenv("QV_HOME");
  unsetenv("RAVN_LOGFILE");
  for (auto _ : state) {
    int out[2];
    if (pipe(out) != 0) {
      state.SkipWithError("no pipe");
      break;
    }
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execl(QV_PROGRAM, QV_PROGRAM, "--track", "rabbithill", "--nosound", "--record-video", "--hidden-hud",
            (char *)nullptr);
      _exit(127);
    }
    close(out[1]);
    char byte;
    ssize_t got = read(out[0], &byte, 1);
    auto end = std::chrono::steady_clock::now();
    close(out[0]); // the reader has gone: the program ends
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    if (got != 1) {
      state.SkipWithError("no video frame");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_ExecToFirstVideoFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
