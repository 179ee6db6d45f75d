// The command line: long options, each with or without a value, and at most
// one file, the demo to play at once. Parsing is a pure function of the
// arguments and the values it starts from; start-up applies the result.
#pragma once

enum { COMMAND_LINE_MESSAGE_SIZE = 512 };

// The argument cursor.
struct command_line_cursor {
  int count;           // arguments left
  char *const *next;   // the next one
  int options_ended;   // a "--" was seen
};

// 1 when the next argument is the option, consuming it and its value; with
// value null the option takes none. *value stays null when a value option
// ended the command line.
int match_command_line_option(command_line_cursor *cursor, const char *name, const char **value);

// Everything the options set. The caller fills in the values they start
// from (the configured settings and render values); texts point into argv.
struct command_line_options {
  int fugly, nosound, novertexarrays, learn, nommx, debug_level, practice, warp;
  int texture_reduction, ground_texture_reduction, roost_rate;
  float erosion_amount, terrain_detail, max_detail_distance, model_lod_scale, model_lod_bias;
  float lock_fps;      // 0 = off, else 1..1000 frames per second
  float fake_lag;      // seconds, 0..1
  int fake_loss;       // percent, 0..100
  const char *record_audio;
  int record_video;
  int rotate_lineup;
  int editor, hidden_pause, hidden_hud;
  int xres, yres;      // windowed size, 1..WINDOW_SIZE_MAX
  int depth;           // colour bits asked of the window
  int draw_fps, draw_time, draw_ping, draw_render_stats;
  int accurate_skip;
  const char *track;
  const char *connect; // without a leading "quorvel:"
  const char *password;
  float chase_center[3];
  int open_home;
  int glfinish;
  int print_orientation;
  const char *demo_file;
};

enum {
  COMMAND_LINE_OK = 0,
  COMMAND_LINE_ERROR = 1, // the message says why; the program ends with status 1
};

// Parses the arguments after the program name into the record. The message
// gets what goes to standard error (also notes when parsing goes on).
int parse_command_line(int count, char *const *args, command_line_options *options,
                       char message[COMMAND_LINE_MESSAGE_SIZE]);
