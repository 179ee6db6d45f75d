// The console screen at 1280x720 with every line of the ring filled and the
// input line nearly full, with its buffer swap, against a 60 Hz frame.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <cstdlib>

#include "core/file_index.h"
#include "core/font.h"
#include "core/gl_caps.h"
#include "core/message_ring.h"
#include "core/projection.h"
#include "core/texture.h"
#include "core/texture_upload.h"
#include "game/console.h"
#include "platform/window.h"

static void console_screen_frame(benchmark::State &state) {
  setenv("QV_HOME", QV_DATA_DIR, 1);
  file_layer_reset();
  ravn_window *window = ravn_open_gl_window("Quorvel bench", 1280, 720, 32, 8, 16, 0, 0);
  if (!window) {
    state.SkipWithError("no window (run under a display or xvfb-run)");
    return;
  }
  gl_init_extensions();
  texture_gl_begin();
  fonts_init();
  widget_window_width = 1280;
  widget_window_height = 720;
  for (int i = 0; i < MESSAGE_RING_LINES; i++)
    console_printf("Status line %d: %0100d", i, i);
  console_reset();
  for (int i = 0; i < CONSOLE_LINE_CAPACITY - 1; i++)
    widget_text_handle_key(&console_line, 'a' + i % 26);
  for (auto _ : state) {
    ravn_dispatch_messages(window);
    ravn_frame *frame = ravn_begin_frame(window);
    if (!frame)
      continue;
    set_projection((float)frame->width, (float)frame->height, 90);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (state.range(0))
      draw_console_screen();
    ravn_end_frame(window);
  }
  state.counters["share_of_60Hz"] =
      benchmark::Counter((double)state.iterations() / 60, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  fonts_reset();
  texture_reset();
  ravn_close_gl_window(window);
}
// Arg 0: the clear and the swap alone, the frame the console adds to.
BENCHMARK(console_screen_frame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
