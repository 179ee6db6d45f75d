// One loading screen with its buffer swap at 640x480: a race start shows five.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/file_index.h"
#include "core/font.h"
#include "core/gl_caps.h"
#include "core/loading_screen.h"
#include "core/projection.h"
#include "core/texture.h"
#include "core/texture_upload.h"
#include "platform/window.h"

// Sets up a window, the fonts and the title picture once, then times whole frames from message
// dispatch to the end of the frame.
static void loading_screen_frame(benchmark::State &state) {
  setenv("QV_HOME", QV_DATA_DIR, 1);
  file_layer_reset();
  ravn_window *window = ravn_open_gl_window("Quorvel bench", 640, 480, 32, 8, 16, 0, 0);
  if (!window) {
    state.SkipWithError("no window (run under a display or xvfb-run)");
    return;
  }
  gl_init_extensions();
  fonts_init();
  texture_gl_begin();
  loading_screen_title = texture_load("!@title.ppm");
  for (auto _ : state) {
    ravn_dispatch_messages(window);
    ravn_frame *frame = ravn_begin_frame(window);
    // The iteration still counts towards the average time, although nothing was drawn.
    if (!frame)
      continue;
    set_projection((float)frame->width, (float)frame->height, 110);
    draw_loading_screen("Loading bikes...");
    ravn_end_frame(window);
  }
  // Fonts and textures are reset before the window closes, while its GL context is still there.
  fonts_reset();
  texture_reset();
  ravn_close_gl_window(window);
}
BENCHMARK(loading_screen_frame)->Unit(benchmark::kMillisecond);
