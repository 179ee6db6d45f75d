// What one pass of the frame loop costs beside the simulation, and what a
// real frame's swap and a video frame's read-back and write cost.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "core/game_clock.h"
#include "game/frame_loop.h"
#include "game/startup.h"
#include "platform/clock.h"
#include "platform/test_backend.h"
#include "platform/window.h"

static uint64_t fake_ms;
static uint64_t fake_now() { return fake_ms; }
static void fake_sleep(uint32_t ms) { fake_ms += ms ? ms : 1; }

// Passes on the fake back end with frames of the given length; no track, so
// the ticks take their input and stop before the world.
static void loop_pass(benchmark::State &state) {
  static const ravn_clock_source fake = {.now_ms = fake_now, .sleep_ms = fake_sleep};
  fake_ms = 1000;
  ravn_set_clock(&fake);
  ravn_test_backend_install();
  game = {};
  game.window = ravn_open_gl_window("bench", 640, 480, 32, 0, 16, 0, 0);
  frame_loop_reset();
  frame_loop_begin();
  int frame_ms = (int)state.range(0);
  for (auto _ : state) {
    fake_ms += frame_ms;
    frame_loop_pass();
  }
  state.counters["ticks_per_pass"] = (double)loop.ticks_run / state.iterations();
  ravn_close_gl_window(game.window);
  game.window = nullptr;
  ravn_test_backend_remove();
  ravn_set_clock(nullptr);
}
BENCHMARK(loop_pass)->Arg(8)->Arg(125)->Unit(benchmark::kMicrosecond);

// Needs a display (Xvfb): a cleared 640x480 frame and its swap.
static void swap_640x480(benchmark::State &state) {
  ravn_window *w = ravn_open_gl_window("bench", 640, 480, 32, 0, 16, 0, 0);
  if (!w) {
    state.SkipWithError("no window");
    return;
  }
  for (auto _ : state) {
    if (ravn_begin_frame(w)) {
      glClear(GL_COLOR_BUFFER_BIT);
      ravn_end_frame(w);
    }
  }
  ravn_close_gl_window(w);
}
BENCHMARK(swap_640x480)->Unit(benchmark::kMillisecond);

// A video frame: the read-back of the back buffer and its write (to /dev/null).
static void video_frame_640x480(benchmark::State &state) {
  ravn_window *w = ravn_open_gl_window("bench", 640, 480, 32, 0, 16, 0, 0);
  if (!w || !ravn_begin_frame(w)) {
    state.SkipWithError("no window");
    return;
  }
  int fd = open("/dev/null", O_WRONLY);
  unsigned char *pixels = (unsigned char *)malloc(640 * 480 * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  for (auto _ : state) {
    glReadPixels(0, 0, 640, 480, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    int closed;
    write_video_frame(fd, pixels, 640, 480, &closed);
  }
  free(pixels);
  close(fd);
  ravn_end_frame(w);
  ravn_close_gl_window(w);
}
BENCHMARK(video_frame_640x480)->Unit(benchmark::kMillisecond);
