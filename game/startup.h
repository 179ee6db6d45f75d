// Bringing the game up in a fixed order and taking it down again; the lists
// start-up builds (display modes, demos) and the render values derived from
// the graphics settings.
#pragma once
#include <csignal>

#include "game/command_line.h"

struct ravn_window;
struct ravn_audio_device;
struct ravn_axis;
struct stream;

// What start-up creates and shutdown releases.
struct game_session {
  ravn_window *window;
  ravn_audio_device *audio;
  stream *audio_file;            // the "--record-audio" file
  int audio_write_failed;
  ravn_axis *cursor_x, *cursor_y;
  int window_video_mode;         // the Video Mode index the window was opened with
  int width, height;             // of the window, refreshed every frame
  int physics_up;
  int gl_has_framebuffer_object, gl_has_shaders; // as detected, for the graphics screens
  int exit_status;               // of the run
  command_line_options options;
};
extern game_session game;

// Set by the Quit item, the window's close request and SIGINT/SIGTERM; the
// frame loop ends before its next pass.
extern volatile sig_atomic_t quit_request;

// SIGINT and SIGTERM ask for an orderly quit, a second one ends at once;
// SIGPIPE is ignored so that a closed video reader shows as a write error.
void game_signals_install();

// Video Mode options: "Default Fullscreen", "Windowed", then each display
// mode of the desktop's colour depth as "%dx%d".
struct video_mode_entry {
  int width, height; // 0, 0 for the first two
};
void build_video_mode_list();
const video_mode_entry *video_mode_at(int index); // null outside the list

// The demos of the data tree ("demos/...qvdemo") with their display names.
struct demo_list_record {
  char **paths;
  char **names;
  int count;
};
extern demo_list_record demo_list;
// The file name without its folders and its last extension.
void demo_display_name(const char *path, char *out, int size);
int demo_list_build(int debug_level);
void demo_list_free();

// Render values that only start-up derives from the graphics settings.
extern int ground_texture_reduction;
void render_values_derive();

enum startup_result {
  STARTUP_RUN,      // enter the frame loop, then shut down
  STARTUP_SHUTDOWN, // orderly shutdown without the loop
  STARTUP_EXIT,     // end now with game.exit_status; nothing was opened
};
// expected_digest: of the game data's archive.
startup_result game_startup(int argc, char **argv, const char *expected_digest);
// Releases what exists and returns the exit status.
int game_shutdown();
