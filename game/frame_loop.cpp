/*
 * Runs the game's main loop. Each pass draws the current state, measures the time since the last
 * pass, sleeping if it was too short, adds it to loop.accumulated and runs ticks until
 * loop.simulated has caught up, so the world advances in equal steps whatever the frame rate.
 * run_tick takes input, lets the network code run and moves the world when nothing such as a pause
 * or the title screen holds it. frame_loop_begin must set the time stamps before the first pass,
 * and a pass that returns 0 ends the loop.
 */
#include "game/frame_loop.h"

#include <GL/gl.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "core/file_index.h"
#include "core/game_clock.h"
#include "core/image_png.h"
#include "core/message_ring.h"
#include "core/projection.h"
#include "core/render_camera.h"
#include "core/settings.h"
#include "core/stream.h"
#include "core/text_draw.h"
#include "core/texture_upload.h"
#include "core/widgets.h"
#include "editor/editor.h"
#include "game/controls.h"
#include "game/net_client.h"
#include "game/menus.h"
#include "game/startup.h"
#include "platform/audio.h"
#include "platform/bindings.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/window.h"
#include "render/engine_synth.h"
#include "render/hud.h"
#include "render/statue_draw.h"
#include "sim/bike_command.h"
#include "sim/race_state.h"
#include "sim/rider_view.h"
#include "sim/world_tick.h"
#include "track/loaded_track.h"
#include "track/terrain.h"
#include "render/terrain_draw.h"

frame_statistics frame_stats = {1.0, 0, {}};

constexpr double MESSAGE_FADE_SECONDS = 5; // between hiding status lines
constexpr int SCREENSHOT_NUMBER_MAX = 99999;

static int screenshot_number = -1; // the last one used; -1 before the scan
static int screenshot_pending;
static int cursor_x, cursor_y;
// The local rider's command of the latest input step, for the world ticks.
static bike_command commands[MAX_RIDER_SLOTS];
static int have_command;

void frame_loop_reset() {
  loop = {};
  frame_stats = {1.0, 0, {}};
  screenshot_number = -1;
  screenshot_pending = 0;
  have_command = 0;
}

static int64_t clock_us() {
  int s, u;
  ravn_get_time(&s, &u);
  return (int64_t)s * 1000000 + u;
}

void frame_loop_begin() {
  loop.accumulated = loop.simulated = 0;
  loop.now_us = clock_us();
  loop.last_stamp = loop.now_us * 1e-6;
}

static void choose_camera_mode() {
  camera_state.mode = loop.camera;
  camera_choose_mode();
  loop.camera = camera_state.mode;
}

double online_clock_factor(double lead, int before_start_tick) {
  auto clamp01 = [](double v) { return v < 0 ? 0 : v > 1 ? 1 : v; };
  if (lead >= 0)
    return before_start_tick ? 1 + 3 * clamp01(lead) : 1 + 0.125 * clamp01(8 * lead);
  return 0.5 + 0.5 * clamp01(lead + 1);
}

// Returns the time the frame counts for, or -1 when the caller must sleep and measure again. A
// locked rate counts one frame period however long the frame took: at 50 fps, a 5 ms frame sleeps
// 15 ms and counts 20 ms, and a 30 ms frame also counts 20 ms. Online, the lock and warp are
// ignored.
double frame_time_from(double dt, double lock_fps, int warp, int online, double *sleep_s) {
  *sleep_s = 0;
  if (!online && lock_fps > 0) {
    double frame = 1 / lock_fps;
    if (dt < frame)
      *sleep_s = frame - dt;
    return frame;
  }
  if (!online && warp)
    return WARP_TICKS_PER_FRAME * TICK_SECONDS;
  if (dt < TICK_SECONDS) {
    *sleep_s = TICK_SECONDS - dt;
    return -1;
  }
  return dt < FRAME_TIME_CAP ? dt : FRAME_TIME_CAP;
}

// Sleeps whole milliseconds, rounded up: a shorter sleep would wake early and spin.
static void sleep_for(double seconds) {
  // The tiny subtraction keeps a rounding error from adding a millisecond: 3.1 ms sleeps 4, but 3
  // plus a stray last digit still sleeps 3.
  int64_t ms = (int64_t)ceil(seconds * 1000 - 1e-9);
  if (ms > 0)
    ravn_sleep((int)(ms / 1000), (int)(ms % 1000) * 1000);
}

static void count_in_histogram(double dt) {
  int u = 0;
  // Bucket u takes frames shorter than 2^u ticks, and bucket 7 the rest. A frame of 3 ticks fails
  // the tests for 1 and 2 but passes 4, so it counts in bucket 2.
  while (u < 7 && !(dt < (1 << u) * TICK_SECONDS))
    u++;
  frame_stats.histogram[u]++;
}

// Measures the frame and returns the time it counts for.
static double measure_frame() {
  const command_line_options &o = game.options;
  int online = race_client.online;
  int64_t now = clock_us();
  double dt = now * 1e-6 - loop.last_stamp;
  count_in_histogram(dt);
  double frame;
  for (;;) {
    double sleep_s;
    frame = frame_time_from(dt, o.lock_fps, o.warp, online, &sleep_s);
    if (sleep_s > 0) {
      sleep_for(sleep_s);
      now = clock_us();
      dt = now * 1e-6 - loop.last_stamp;
    }
    if (frame >= 0)
      break;
  }
  if (frame < frame_stats.shortest)
    frame_stats.shortest = frame;
  if (frame > frame_stats.longest)
    frame_stats.longest = frame;
  hud_add_frame_time(frame);
  // Applied after the statistics, so they show unscaled time while the ticks run faster or slower
  // to follow the server.
  if (online) {
    double lead = (net_client.server_tick_estimate - race_state.current_tick - 1) * TICK_SECONDS;
    frame *= online_clock_factor(lead, race_state.current_tick < race_state.start_tick);
  }
  loop.now_us = now;
  loop.last_stamp = now * 1e-6;
  return frame;
}

// write() until everything is out; 0 on an error, with *closed for EPIPE.
static int write_all(int fd, const void *bytes, size_t n, int *closed) {
  const char *p = (const char *)bytes;
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    // An interrupted write is retried, and a partial one continues where it stopped. EPIPE is seen
    // here only if SIGPIPE has not ended the process first.
    if (w < 0 && errno == EINTR)
      continue;
    if (w <= 0) {
      if (w < 0 && errno == EPIPE)
        *closed = 1;
      return 0;
    }
    p += w;
    n -= (size_t)w;
  }
  return 1;
}

int write_video_frame(int fd, const unsigned char *rgb, int width, int height, int *closed) {
  *closed = 0;
  char header[48];
  int h = snprintf(header, sizeof header, "P6\n%d %d\n255\n", width, height);
  if (!write_all(fd, header, (size_t)h, closed))
    return 0;
  size_t row = (size_t)width * 3;
  // OpenGL returns the bottom row first and the image format wants the top row first, so the rows
  // go out in reverse.
  for (int y = height - 1; y >= 0; y--)
    if (!write_all(fd, rgb + (size_t)y * row, row, closed))
      return 0;
  return 1;
}

static unsigned char *read_back(int width, int height) {
  if (width <= 0 || height <= 0)
    return nullptr;
  unsigned char *pixels = (unsigned char *)malloc((size_t)width * height * 3);
  if (pixels) {
    // The default pack alignment of 4 would pad rows: 5 pixels need 15 bytes but would take 16,
    // and the buffer has no room for padding.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
  }
  return pixels;
}

// 0 when the loop must end.
static int write_video() {
  unsigned char *pixels = read_back(game.width, game.height);
  if (!pixels)
    return 1; // that frame is skipped
  int closed;
  int ok = write_video_frame(STDOUT_FILENO, pixels, game.width, game.height, &closed);
  free(pixels);
  if (ok)
    return 1;
  if (closed) {
    ravn_log("The video reader has gone: quitting\n");
  } else {
    ravn_log("Can't write a video frame (%s): quitting\n", strerror(errno));
    loop.video_failed = 1;
    game.exit_status = 1;
  }
  return 0;
}

int screenshot_next_number() {
  // The file list is scanned once; later calls count on from screenshot_number. Reading digits
  // stops once n passes the maximum, so a long number cannot overflow and is ignored. A result of
  // 0 means the numbers are used up.
  if (screenshot_number < 0) {
    screenshot_number = 0;
    const char *const *all = file_list_all();
    for (int k = 0; all && all[k]; k++) {
      const char *name = all[k];
      if (strncmp(name, "screenshot", 10) != 0 || name[10] < '0' || name[10] > '9')
        continue;
      long n = 0;
      for (const char *p = name + 10; *p >= '0' && *p <= '9' && n <= SCREENSHOT_NUMBER_MAX; p++)
        n = n * 10 + (*p - '0');
      if (n <= SCREENSHOT_NUMBER_MAX && n > screenshot_number)
        screenshot_number = (int)n;
    }
  }
  return screenshot_number < SCREENSHOT_NUMBER_MAX ? screenshot_number + 1 : 0;
}

// The back buffer is only defined before the swap: the frame takes it then.
void save_screenshot() { screenshot_pending = 1; }

static void take_screenshot() {
  screenshot_pending = 0;
  int n = screenshot_next_number();
  if (n == 0) {
    console_print("Can't save screenshot: no free number");
    return;
  }
  screenshot_number = n;
  char name[40];
  snprintf(name, sizeof name, "@screenshot%03d.png", n);
  unsigned char *pixels = read_back(game.width, game.height);
  int ok = pixels && image_write_png_rgb_flipped(name, pixels, game.width, game.height);
  free(pixels);
  if (ok)
    console_printf("Saved \"screenshot%03d.png\"", n);
  else
    console_printf("Can't save screenshot%03d.png", n);
}

static void draw_centred_line(float line, const char *text) {
  overlay_begin_hud(30);
  float width = 30 * render_camera.tan_x / render_camera.tan_y;
  glTranslatef(0, -line, 0);
  text_draw_centered_shadow_rgba(1, 1, 1, 1, 0, width, text);
  overlay_end();
}

// 0 when the loop must end.
static int draw_frame() {
  const command_line_options &o = game.options;
  ravn_frame *f = ravn_begin_frame(game.window);
  if (!f)
    return 1;
  game.width = widget_window_width = render_window_width = f->width;
  game.height = widget_window_height = render_window_height = f->height;
  if (game.window_video_mode == 1) {
    setting_xres = f->width;
    setting_yres = f->height;
  }
  set_projection((float)f->width, (float)f->height, (float)setting_fov.value);
  texture_gl_sync(); // what was loaded or made since the last frame
  camera_draw_view(loop.camera);
  if (!o.hidden_hud) {
    net_fill_hud();
    if (camera_shows_race_status(loop.camera))
      hud_draw_viewed();
    else
      hud_draw_results_and_stats(rider_slots.viewed);
  }
  // Taken after the HUD but before the pause text, warmup line and menu, which stay out of the
  // video. The frame begun above must be ended here too, as this return skips the usual end.
  if (o.record_video && !loop.paused && loop.camera != CAMERA_TITLE && !write_video()) {
    ravn_end_frame(game.window);
    return 0;
  }
  if (loop.paused && !o.hidden_pause)
    draw_centred_line(0, "Paused");
  if (viewed_is_local_human() && race_client.online && race_client.grid_position == NO_RIDER_SLOT)
    draw_centred_line(27, "Warmup mode - collisions disabled");
  draw_menu_screen();
  if (screenshot_pending)
    take_screenshot();
  if (o.glfinish)
    glFinish();
  if (!ravn_end_frame(game.window)) {
    ravn_log("The frame could not be shown: quitting\n");
    return 0;
  }
  return 1;
}

static void update_engine_sound() {
  if (!game.audio)
    return;
  float factor = 1;
  // Engines are silent when paused or in the editor. Behind a menu they are silent if a local
  // human is viewed, and otherwise play at a quarter of the volume.
  if (loop.paused || loop.camera == CAMERA_EDITOR)
    factor = 0;
  else if (menu_screen != MENU_NONE)
    factor = viewed_is_local_human() ? 0 : 0.25f;
  float volume = (float)(setting_volume.value * 0.1 * factor);
  for (int i = 0; i < MAX_RIDER_SLOTS; i++)
    if (rider_slots.slot[i].bike && engine_sounds[i].stream)
      engine_sound_update(&rider_views.view[i], &engine_sounds[i], volume);
  ravn_audio_update(game.audio);
}

static void record_audio_block() {
  if (!game.options.record_audio || !game.audio)
    return;
  const uint8_t *block = ravn_audio_mix_readback(game.audio);
  if (!block || !game.audio_file || game.audio_write_failed)
    return;
  if (stream_write(game.audio_file, block, RECORD_AUDIO_BLOCK_BYTES) != RECORD_AUDIO_BLOCK_BYTES) {
    ravn_log("Can't write the recorded audio: quitting\n");
    // Stops further writes. The quit is noticed at the start of the next pass, so ticks left in
    // this one still run.
    game.audio_write_failed = 1;
    game.exit_status = 1;
    quit_request = 1;
  }
}

// One world tick with the riders' commands of this input step, and its block
// of recorded audio, so that sound and picture stay in step.
static void world_tick() {
  simulation_tick(have_command ? commands : nullptr);
  loop.world_ticks++;
  record_audio_block();
}

static void run_tick() {
  loop.simulated += TICK_SECONDS;
  // Input up to limit belongs to this tick. If now is 1,000,000 us and 20 ms remain to simulate
  // after this tick, limit is 980,000, so several ticks in one pass each get their own stretch of
  // input.
  int64_t limit = loop.now_us - (int64_t)llround((loop.accumulated - loop.simulated) * 1e6);
  input_requests requests = controls_tick_input(game.window, limit, loop.now_us);
  if (requests.screenshot)
    save_screenshot();
  // Stepping while paused rides on the command of the input step before.
  for (int i = 0; i < requests.steps; i++)
    world_tick();
  // Cleared so that an early return or an open menu leaves no old command for the next tick.
  have_command = 0;
  loop.ticks_run++;
  // With a server address set, neither a menu nor the editor returns early below, and a pause is
  // cleared.
  int server = loop.server_address_set;
  if (viewed_is_local_human() && menu_screen != MENU_NONE && !server)
    return; // the race stands still behind the menu
  if (loop.camera == CAMERA_EDITOR) {
    editor_update();
    if (!server)
      return;
    loop.paused = 0;
  } else {
    if (menu_screen == MENU_NONE && loop.camera != CAMERA_TITLE)
      have_command = controls_apply(commands);
    if (server)
      loop.paused = 0;
  }
  net_client_frame();
  if (!track_loaded())
    loop.camera = CAMERA_TITLE;
  // An online race waits until a server tick is known, since the clock factor is computed from it.
  int server_ready = !race_client.online ||
                     net_client.server_tick_estimate > 0;
  if (!loop.paused && loop.camera != CAMERA_TITLE && server_ready) {
    world_tick();
  }
}

static void warp_restart() {
  if (game.options.warp && loop.camera != CAMERA_TITLE)
    race_warp_restart();
}

int frame_loop_pass() {
  if (quit_request)
    return 0;
  choose_camera_mode();
  // What the frame draws and the engines sound like, also when no frame can be drawn.
  rider_views_update();
  if (!draw_frame())
    return 0;
  update_engine_sound();
  double dt = measure_frame();
  loop.accumulated += dt;
  game_clock += dt;
  if (game.cursor_x && game.cursor_y) {
    int x = ravn_read_axis(game.cursor_x), y = ravn_read_axis(game.cursor_y);
    widget_mouse_x = x;
    widget_mouse_y = y;
    if (menu_screen != MENU_NONE) {
      // With the button held, a drag is sent only when the cursor has moved since the last pass.
      if (!loop.left_button_held)
        update_menu_hover();
      else if (x != cursor_x || y != cursor_y)
        menu_handle_key(WIDGET_KEY_DRAG);
    }
    cursor_x = x;
    cursor_y = y;
  }
  loop.menu_changed = 0;
  // Starting even, 2.5 ticks of time run three ticks, and the half tick too many is taken off the
  // next pass.
  while (loop.simulated < loop.accumulated)
    run_tick();
  warp_restart();
  if (track_loaded()) {
    terrain_upkeep_step(terrain_instance());
    message_ring *ring = message_ring_get();
    // Hides one message line at a time, each expiry starting the wait for the next.
    if (game_clock > ring->on_screen_expiry && ring->on_screen_count > 0) {
      ring->on_screen_count--;
      ring->on_screen_expiry = game_clock + MESSAGE_FADE_SECONDS;
    }
  }
  return 1;
}

void frame_loop_run() {
  frame_loop_begin();
  while (frame_loop_pass()) {
  }
}
