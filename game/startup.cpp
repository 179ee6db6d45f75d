/*
 * Brings the game from process start to its first menu or race, and takes it down again.
 * game_startup reads the configuration, lays the command line over it, opens window and sound,
 * sets up OpenGL and then physics, and returns whether to run, to exit at once, or to go through
 * game_shutdown first. Most stages share the game record: each stores the handles it opened there,
 * and game_shutdown tests them, so a start that stopped halfway can be undone too. The rest keeps
 * the choice lists of video modes and demos and turns the detail settings into the numbers the
 * renderer uses.
 */
#include "game/startup.h"

#include <GL/gl.h>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "core/cpu.h"
#include "core/dyn_array.h"
#include "core/file_index.h"
#include "core/font.h"
#include "core/gl_caps.h"
#include "core/home_folder.h"
#include "core/maths.h"
#include "core/loading_screen.h"
#include "core/memory.h"
#include "core/message_ring.h"
#include "core/model.h"
#include "core/settings.h"
#include "core/shaders.h"
#include "core/stream.h"
#include "core/texture.h"
#include "core/texture_lists.h"
#include "core/texture_upload.h"
#include "game/config.h"
#include "game/controls.h"
#include "game/frame_loop.h"
#include "game/net_client.h"
#include "game/cameras.h"
#include "game/demo.h"
#include "editor/editor.h"
#include "game/race_results.h"
#include "game/series.h"
#include "game/race_start.h"
#include "platform/audio.h"
#include "platform/bindings.h"
#include "platform/clock.h"
#include "platform/display_modes.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "render/engine_sound.h"
#include "render/hud.h"
#include "render/statue_draw.h"
#include "render/terrain_draw.h"
#include "render/world_render.h"
#include "sim/bike.h"
#include "sim/bike_setup.h"
#include "sim/erosion.h"
#include "sim/line_store.h"
#include "sim/physics_world.h"
#include "sim/race_state.h"
#include "sim/roost.h"
#include "track/loaded_track.h"
#include "track/terrain.h"
#include "track/track_list.h"
#include "track/terrain_mesh.h"
#include "track/track_load.h"

game_session game;
// Written by the signal handler and read by ordinary code, hence volatile sig_atomic_t: the store
// cannot be torn, and each read goes to memory.
volatile sig_atomic_t quit_request;

// A recorded block is 88320 / 128 = 690 frames. The wait for the window lasts at most 162 tries of
// 1/16 s, a little over 10 seconds.
enum {
  RECORD_AUDIO_RATE = 88320,                              // frames per second of the recorder
  RECORD_AUDIO_FRAMES = RECORD_AUDIO_RATE / 128,          // one block per tick
  WINDOW_WAIT_TRIES = 162,                                // refused frames before giving up
  WINDOW_WAIT_US = 62500,                                 // 1/16 s between tries
  WINDOW_DEPTH_BITS = 16,
};

// Signals ----------------------------------------------------------------------

static void on_quit_signal(int) {
  // The first signal only raises the flag, so the program can leave in its own order. _exit,
  // unlike exit, may be called from a signal handler, as it runs no exit handlers and flushes no
  // streams.
  if (quit_request)
    _exit(1); // the second one: the configuration is saved atomically, so nothing is torn
  quit_request = 1;
}

void game_signals_install() {
  // The zeroed record leaves SA_RESTART off, so a blocking system call interrupted by a signal can
  // fail with EINTR instead of resuming.
  struct sigaction a = {};
  a.sa_handler = on_quit_signal;
  sigemptyset(&a.sa_mask);
  sigaction(SIGINT, &a, nullptr);
  sigaction(SIGTERM, &a, nullptr);
  // Writing to a pipe or socket whose reader has gone would otherwise kill the process; ignored,
  // the write fails with EPIPE.
  signal(SIGPIPE, SIG_IGN);
}

// Video modes -----------------------------------------------------------------

static video_mode_entry *video_modes;
static int video_mode_count;

// Fills the video mode choice with two fixed entries followed by the display modes that have the
// colour depth of the first one. The mode table ends at a width of 0. With five modes, three of
// them at the first one's depth, total is 5 and the listed modes take indices 2 to 4.
void build_video_mode_list() {
  const ravn_display_mode *modes = ravn_display_modes();
  int count = 0;
  for (int i = 0; modes[i].width; i++)
    count += modes[i].bits == modes[0].bits;
  enum { NAME_SIZE = 24 };
  int total = count + 2;
  // The option names live in this block too, so setting_video_mode.options dangles from here until
  // it is set again below.
  free(video_modes);
  // Entries, the name pointers and the names in one block.
  char *block = (char *)xmalloc(total * (sizeof(video_mode_entry) + sizeof(char *) + NAME_SIZE));
  video_modes = (video_mode_entry *)block;
  const char **names = (const char **)(block + total * sizeof(video_mode_entry));
  char *text = (char *)(names + total);
  names[0] = "Default Fullscreen";
  names[1] = "Windowed";
  // Neither fixed entry has a size of its own: open_window passes 0 x 0 for index 0 and takes the
  // configured size for index 1.
  video_modes[0] = video_modes[1] = {0, 0};
  int n = 2;
  for (int i = 0; modes[i].width; i++) {
    if (modes[i].bits != modes[0].bits)
      continue;
    video_modes[n] = {modes[i].width, modes[i].height};
    // Each name has a fixed slot of 24 bytes; slots 0 and 1 stay unused because those names are
    // literals.
    char *name = text + (size_t)n * NAME_SIZE;
    snprintf(name, NAME_SIZE, "%dx%d", modes[i].width, modes[i].height);
    names[n++] = name;
  }
  video_mode_count = n;
  setting_video_mode.options = names;
  setting_video_mode.count = n;
  if (setting_video_mode.current >= n)
    setting_video_mode.current = 0;
}

// An index outside the list gives null, which open_window treats like a 0 x 0 fullscreen entry.
// The pointer is valid until the list is built again.
const video_mode_entry *video_mode_at(int index) {
  return index >= 0 && index < video_mode_count ? &video_modes[index] : nullptr;
}

// Demos -----------------------------------------------------------------------

demo_list_record demo_list;

// Drops the folders and the last extension: "demos/hill.v2.qvdemo" becomes "hill.v2". A name
// without a dot is kept whole, and a result longer than size - 1 characters is cut.
void demo_display_name(const char *path, char *out, int size) {
  const char *slash = strrchr(path, '/');
  const char *base = slash ? slash + 1 : path;
  const char *dot = strrchr(base, '.');
  int length = dot ? (int)(dot - base) : (int)strlen(base);
  snprintf(out, size, "%.*s", length, base);
}

void demo_list_free() {
  for (int i = 0; i < demo_list.count; i++) {
    free(demo_list.paths[i]);
    free(demo_list.names[i]);
  }
  free(demo_list.paths);
  free(demo_list.names);
  // Clearing the record nulls the pointers and the count, so a second call, or a build after it,
  // starts from an empty list.
  demo_list = {};
}

// Rebuilds the list from the file index, keeping paths that start with "demos/" and end in
// ".qvdemo". The list owns a copy of each path and name, and paths[i] always belongs to names[i].
int demo_list_build(int debug_level) {
  demo_list_free();
  const char *const *all = file_list_all();
  int capacity = 0;
  for (int k = 0; all && all[k]; k++) {
    const char *path = all[k];
    size_t n = strlen(path);
    // The length test comes before the suffix test: "demos/" alone has 6 characters, and path + n
    // - 7 would point before its start.
    if (strncmp(path, "demos/", 6) != 0 || n < 7 || strcmp(path + n - 7, ".qvdemo") != 0)
      continue;
    if (demo_list.count == capacity) {
      // Both arrays grow together, to 16, 32, 64 and so on, so one capacity serves both.
      capacity = capacity ? 2 * capacity : 16;
      demo_list.paths = (char **)xrealloc(demo_list.paths, sizeof(char *) * capacity);
      demo_list.names = (char **)xrealloc(demo_list.names, sizeof(char *) * capacity);
    }
    // The display name is never longer than its path, so n + 1 bytes hold it with its terminator.
    char *name = (char *)xmalloc(n + 1);
    demo_display_name(path, name, (int)n + 1);
    demo_list.paths[demo_list.count] = xstrdup(path);
    demo_list.names[demo_list.count++] = name;
    if (debug_level >= 1)
      ravn_log("%s -> %s\n", path, name);
  }
  return demo_list.count;
}

// Render values ----------------------------------------------------------------

void render_values_derive() {
  // A detail of 0 would make the terrain's error bound infinite.
  terrain_settings.terrain_detail = (float)(0.125 / (setting_ground_detail.value > 1 ? setting_ground_detail.value : 1));
  // A higher detail means a smaller reduction: 10 or more gives 0, 7 gives 3, and 0 gives 10.
  ground_texture_reduction = (int)clampd(10 - setting_ground_texture_detail.value, 0, 10);
  // The choice's index is a power of two step: 0 gives 32, 1 gives 64, 3 gives 256.
  terrain_settings.ground_texture_size = 32 << setting_ground_texture_dim.current;
  // The scale falls as detail rises, and is cubed above 1 so that low settings cut much harder.
  // Detail 100 gives 0, 75 gives 0.5, 50 gives 1, 25 gives 1.5 and so 3.375, and 0 gives 2 and so
  // 8.
  double v = clampd(100 - setting_model_detail.value, 0, 100) * 0.02;
  model_lod_scale = (float)(v > 1 ? v * v * v : v);
  // The bias is 50 up to a detail of 10, falls evenly to 25 at 20, and is 0 from 30 upwards.
  model_lod_bias = (float)(50 - 50 * clampd((setting_model_detail.value - 10) * 0.05, 0, 1));
  texture_reduction = (int)clampd(10 - setting_model_texture_detail.value, 0, 10);
  texture_compression = setting_texture_compress.current;
  roost_rate = (int)setting_roost_density.value;
  reflections_on = setting_reflections.current;
}

// Start-up ---------------------------------------------------------------------

// The parsed options into the values the rest of the game reads.
static void apply_options(const command_line_options &o) {
  // Many of these fields were filled by options_from_settings from the same variables, so storing
  // them back changes nothing unless the command line did. A field added to only one of the two
  // functions would lose its configured value here.
  texture_reduction = o.texture_reduction;
  ground_texture_reduction = o.ground_texture_reduction;
  roost_rate = o.roost_rate;
  erosion_amount = o.erosion_amount;
  racing_lines_learning = o.learn;
  terrain_settings.terrain_detail = o.terrain_detail;
  model_lod_scale = o.model_lod_scale;
  model_lod_bias = o.model_lod_bias;
  // One option governs both the models and the terrain.
  model_immediate_mode = terrain_immediate_mode = o.novertexarrays;
  terrain_settings.debug_level = texture_debug_level = model_debug_level = o.debug_level;
  track_settings.editor_mode = o.editor;
  camera_options.editor = o.editor;
  memcpy(camera_state.chase_point, o.chase_center, sizeof camera_state.chase_point);
  race_options.practice_robots = o.practice;
  world_render_options = {.fugly = o.fugly,
                          .print_orientation = o.print_orientation,
                          .debug_level = o.debug_level,
                          .video_on_stdout = o.record_video,
                          .each_rider_alone = 0};
  hud_render_stats = o.draw_render_stats;
  setting_xres = o.xres;
  setting_yres = o.yres;
  setting_draw_fps = o.draw_fps;
  setting_draw_time = o.draw_time;
  setting_draw_ping = o.draw_ping;
}

// Gives the command line its starting values, so an option not named there keeps the configured
// one. Fields not set here start as 0 or null. It must run after render_values_derive, whose
// results it copies.
static command_line_options options_from_settings() {
  command_line_options o = {};
  o.texture_reduction = texture_reduction;
  o.ground_texture_reduction = ground_texture_reduction;
  o.roost_rate = roost_rate;
  o.erosion_amount = erosion_amount;
  o.terrain_detail = terrain_settings.terrain_detail;
  o.model_lod_scale = model_lod_scale;
  o.model_lod_bias = model_lod_bias;
  o.xres = setting_xres;
  o.yres = setting_yres;
  o.draw_fps = setting_draw_fps;
  o.draw_time = setting_draw_time;
  o.draw_ping = setting_draw_ping;
  o.chase_center[1] = 2.52f;
  o.chase_center[2] = 0.52f;
  return o;
}

static void select_track(const char *requested) {
  // The requested name goes first, then the saved one. If the name is not found, the current
  // choice stays as it is.
  int i = track_list_find(requested ? requested : setting_track_name ? setting_track_name : "");
  if (i >= 0)
    setting_track.current = i;
}

// A window side beyond the desktop's, and beyond this, only costs buffers.
constexpr int WINDOW_SIDE_MAX = 4096;

static int open_window() {
  const command_line_options &o = game.options;
  int mode = setting_video_mode.current;
  int width = setting_xres, height = setting_yres, flags = o.depth;
  // Index 1 is the "Windowed" entry of build_video_mode_list; every other index opens fullscreen.
  if (mode == 1) {
    int dw, dh;
    ravn_desktop_size(&dw, &dh);
    int mw = dw < WINDOW_SIDE_MAX ? dw : WINDOW_SIDE_MAX, mh = dh < WINDOW_SIDE_MAX ? dh : WINDOW_SIDE_MAX;
    // Each side is limited on its own: 5000 x 1000 on a 1920 x 1080 desktop becomes 1920 x 1000.
    // The result goes back into the settings, because game_startup later takes the render size
    // from them.
    if (width > mw || height > mh) {
      ravn_log("Window size %d x %d held within the desktop: %d x %d\n", width, height, width > mw ? mw : width,
               height > mh ? mh : height);
      setting_xres = width = width > mw ? mw : width;
      setting_yres = height = height > mh ? mh : height;
    }
  } else {
    const video_mode_entry *e = video_mode_at(mode);
    width = e ? e->width : 0;
    height = e ? e->height : 0;
    flags |= RAVN_OPEN_FULLSCREEN;
  }
  game.window = ravn_open_gl_window("Quorvel", width, height, flags, 0, WINDOW_DEPTH_BITS, 0, 0);
  game.window_video_mode = mode;
  return game.window != nullptr;
}

// Clearing the handle lets this run both as an out-of-memory hook and from game_shutdown without
// closing the device twice; close_window_hook works the same way.
static void close_audio_hook() {
  if (game.audio)
    ravn_audio_close(game.audio);
  game.audio = nullptr;
}

static void close_window_hook() {
  if (game.window)
    ravn_close_gl_window(game.window);
  game.window = nullptr;
}

// 0 when the "--record-audio" file cannot be opened.
static int open_audio() {
  const command_line_options &o = game.options;
  // Recording takes precedence over the nosound option. Having no device is not a failure:
  // engine_sound_set_device then gets null and the start goes on. Only the recording file can make
  // this return 0.
  if (o.record_audio) {
    game.audio_file = stream_new(o.record_audio, "wb");
    if (!game.audio_file) {
      ravn_log("Can't open \"%.900s\" to record audio\n", o.record_audio);
      fprintf(stderr, "Can't open \"%.900s\" to record audio\n", o.record_audio);
      return 0;
    }
    game.audio = ravn_audio_open_readback(game.window, RECORD_AUDIO_RATE, RECORD_AUDIO_FRAMES);
  } else if (!o.nosound) {
    game.audio = ravn_audio_open(game.window);
  }
  if (!game.audio && !o.nosound)
    ravn_log("No audio device: running silent\n");
  engine_sound_set_device(game.audio);
  return 1;
}

// 1 once the window hands out a frame; a quit request also ends the wait.
static int wait_for_window() {
  for (int tries = 0; tries < WINDOW_WAIT_TRIES; tries++) {
    // Success leaves the frame begun; set_up_gl draws into it and game_startup ends it.
    if (ravn_begin_frame(game.window))
      return 1;
    if (quit_request)
      return 0;
    ravn_sleep(0, WINDOW_WAIT_US);
  }
  ravn_log("The window never became ready\n");
  return 0;
}

static void set_up_gl() {
  gl_init_extensions();
  terrain_render_install();
  ravn_log("GL_VENDOR: %s\n", (const char *)glGetString(GL_VENDOR));
  ravn_log("GL_RENDERER: %s\n", (const char *)glGetString(GL_RENDERER));
  ravn_log("GL_VERSION: %s\n", (const char *)glGetString(GL_VERSION));
  ravn_log("GL_EXTENSIONS: %s\n", (const char *)glGetString(GL_EXTENSIONS));
  // These two fields keep what the driver offers. They are copied before the settings below clear
  // flags in gl_caps, so a feature switched off by choice can still be told from one that is
  // absent.
  game.gl_has_framebuffer_object = gl_caps.has_framebuffer_object;
  game.gl_has_shaders = gl_caps.has_fragment_shader && gl_caps.has_vertex_shader;
  if (setting_ground_mipmaps.current == 0)
    gl_caps.has_generate_mipmap = 0;
  if (setting_use_shader.current == 0) {
    gl_caps.has_fragment_shader = gl_caps.has_vertex_shader = 0;
  } else if (gl_caps.has_fragment_shader && gl_caps.has_vertex_shader) {
    shader_init_programs();
  }
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(50 / 255.0f, 0.6f, 0.8f, 0);
  glEnable(GL_CULL_FACE);
  // Rows are packed without padding. With OpenGL's default alignment of 4, a row of five RGB
  // pixels would be taken as 16 bytes instead of 15.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (game.options.fugly)
    glShadeModel(GL_FLAT);
  fonts_init();
  texture_gl_begin();
  texture_load("!@tach.png");
  texture_load("!@shifter.png");
  texture_load("!@pitboard.png");
  loading_screen_title = texture_load("!@title.ppm");
}

// STARTUP_EXIT is returned only while no window is open, each time after a last ravn_log(nullptr).
// Once the window is open, failures return STARTUP_SHUTDOWN, so that game_shutdown closes what was
// opened.
startup_result game_startup(int argc, char **argv, const char *expected_digest) {
  game = {};
  // Cleared before the handlers are installed, so a signal arriving after that is not wiped out.
  quit_request = 0;
  game_signals_install();
  // Standard output has no newline translation here: video frames pass unchanged.
  if (!home_folder_setup(expected_digest)) {
    ravn_message_box("Problem starting Quorvel", "Can't find game data\n");
    ravn_log(nullptr);
    game.exit_status = 1; // not a success
    return STARTUP_EXIT;
  }
  for (text_option &t : setting_server_history)
    widget_text_set(&t, "");
  message_ring_clear();
  // The mode list, the stability values, the graphics preset and the texture choices are set up
  // before config_read, so saved values replace these defaults and not the reverse.
  build_video_mode_list();
  cpu_detect_mmx();
  if (!cpu_has_mmx)
    ravn_log("This CPU does not have MMX!\n");
  setup_apply_stability((int)setup_find("stability")->slider->value);
  graphics_preset_apply(0);
  setup_build_texture_choices();
  config_read();
  track_set_folder(nullptr);
  render_values_derive();

  game.options = options_from_settings();
  char message[COMMAND_LINE_MESSAGE_SIZE];
  int parsed = parse_command_line(argc - 1, argv + 1, &game.options, message);
  fputs(message, stderr);
  // The password lives on only inside the client: not in the options, and
  // not in the argument list that other programs can read.
  if (game.options.password) {
    // Done before the parse result is looked at, so the argument is wiped even when the command
    // line is refused. The client must get the password first, since the wipe overwrites the very
    // text the pointer leads to.
    net_set_password(game.options.password);
    char *p = (char *)game.options.password;
    memset(p, 0, strlen(p));
    game.options.password = nullptr;
  }
  if (parsed != COMMAND_LINE_OK) {
    ravn_log(nullptr);
    game.exit_status = 1;
    return STARTUP_EXIT;
  }
  net_set_fake(game.options.fake_lag, game.options.fake_loss);
  net_connect(game.options.connect);
  const command_line_options &o = game.options;
  apply_options(o);
  if (o.nommx && cpu_has_mmx) {
    ravn_log("Ignoring MMX\n");
    cpu_has_mmx = 0;
  }
  if (o.open_home) {
    home_folder_open();
    ravn_log(nullptr);
    return STARTUP_EXIT;
  }
  // When joining a server, a track named on the command line is ignored: it is not checked, and no
  // local race is started for it.
  const char *requested = o.connect ? nullptr : o.track;
  loop.server_address_set = o.connect != nullptr;

  if (track_list_build(o.debug_level) == 0) {
    fputs("No tracks found\n", stderr);
    ravn_log("No tracks found\n");
    ravn_log(nullptr);
    game.exit_status = 1;
    return STARTUP_EXIT;
  }
  // The names are borrowed from track_list, not copied; rebuilding that list means setting these
  // two fields again.
  setting_track.options = (const char *const *)track_list.long_names;
  setting_track.count = track_list.count;
  if (setting_track.current >= track_list.count)
    setting_track.current = 0;
  demo_list_build(o.debug_level);
  series_load_all(o.debug_level);
  if (requested && track_list_find(requested) < 0) {
    // Riding another track than the one asked for would hide the mistake.
    fprintf(stderr, "Can't find track '%.200s'\n", requested);
    ravn_log("Can't find track '%.200s'\n", requested);
    ravn_log(nullptr);
    game.exit_status = 1;
    return STARTUP_EXIT;
  }
  select_track(requested);

  if (!open_window()) {
    fputs("Can't open the game window\n", stderr);
    ravn_log(nullptr);
    game.exit_status = 1;
    return STARTUP_EXIT;
  }
  oom_hooks.close_audio = close_audio_hook;
  oom_hooks.close_window = close_window_hook;
  // Comes before open_audio, which hands the engine sound its device.
  engine_sound_init();
  if (!open_audio()) {
    game.exit_status = 1;
    return STARTUP_SHUTDOWN;
  }
  if (!wait_for_window()) {
    // wait_for_window returns 0 both for a quit request and for running out of tries; only the
    // second counts as a failure.
    game.exit_status = quit_request ? 0 : 1;
    return STARTUP_SHUTDOWN;
  }
  set_up_gl();
  if (!ravn_end_frame(game.window)) {
    ravn_log("The first frame could not be shown\n");
    game.exit_status = 1;
    return STARTUP_SHUTDOWN;
  }
  ravn_log("First frame shown\n");
  game.cursor_x = ravn_open_axis(game.window, "cursor-x");
  game.cursor_y = ravn_open_axis(game.window, "cursor-y");
  controls_resolve_bindings(game.window);

  physics_init();
  physics_world_create();
  // Tells game_shutdown that there are bikes and a physics world to take down; the earlier returns
  // leave it 0.
  game.physics_up = 1;

  race_start_install_hooks();
  editor_install();
  const char *demo_track = nullptr;
  race_results_install();
  demo_install();
  // The local variable hides the function of the same name, hence the leading ::. A track found
  // for the demo replaces one named on the command line.
  if (o.demo_file)
    demo_track = ::demo_track(o.demo_file);
  if (demo_track)
    requested = demo_track;
  for (rider_slot &s : rider_slots.slot)
    s = {nullptr, RIDER_STATE_DRIVEN, 0};
  race_state.live_order_count = 0;
  for (int &entry : lineup)
    entry = 0;
  if (!o.demo_file)
    lineup[0] = 2; // a track named alone shows one robot
  if (requested) {
    select_track(requested);
    start_race_from_lineup(o.demo_file != nullptr, 0, 0, 1000, setting_robot_skill.current);
    // Without menus nothing could follow: a recorded video would wait for
    // frames that never come.
    if (!loaded_track.track_name) {
      // A failed load is recognised by the track name still being null after the race start.
      fprintf(stderr, "The track '%.200s' did not load\n", requested);
      ravn_log("The track '%.200s' did not load\n", requested);
      game.exit_status = 1;
      return STARTUP_SHUTDOWN;
    }
  }
  // A server to join goes straight to it; anything else starts on the Main Menu.
  menu_screen = o.connect ? MENU_NONE : MENU_MAIN;
  menu_item = 0;
  // Read only now, because open_window may have reduced the configured size.
  game.width = render_window_width = setting_xres;
  game.height = render_window_height = setting_yres;
  return STARTUP_RUN;
}

// Shutdown ----------------------------------------------------------------------

int game_shutdown() {
  // Results and racing lines are stored first, while the bikes and the track still exist. From
  // there things go in dependency order: bikes before the physics world, and axes, bindings and
  // sound before the window they were opened on.
  net_close();
  series_store_event_result();
  line_store_remember(); // writes only when learning; empties the store
  if (game.physics_up) {
    ravn_log("Deallocating bikes\n");
    for (rider_slot &s : rider_slots.slot) {
      if (s.bike)
        bike_free(s.bike);
      // The slots and the live order are emptied along with the bikes, so the later steps find no
      // pointer to a freed one.
      s.bike = nullptr;
    }
    race_state.live_order_count = 0;
    ravn_log("Finished deallocating bikes\n");
  }
  demo_close_all();
  track_free();
  if (game.physics_up) {
    physics_world_destroy();
    physics_close();
    game.physics_up = 0;
  }
  if (game.cursor_x)
    ravn_close_axis(game.cursor_x);
  if (game.cursor_y)
    ravn_close_axis(game.cursor_y);
  game.cursor_x = game.cursor_y = nullptr;
  controls_close_bindings();
  engine_sound_shutdown(); // its streams belong to the device
  engine_sound_set_device(nullptr);
  close_audio_hook();
  // The recording file is released only after the audio device has been closed.
  if (game.audio_file)
    stream_delete(game.audio_file);
  game.audio_file = nullptr;
  close_window_hook();
  // Both handles are gone by now, so running out of memory from here on has nothing left to close.
  oom_hooks = {};
  config_write();
  ravn_log(nullptr);
  ravn_sleep(1, 0);
  return game.exit_status;
}
