/*
 * Turns a typed line into an action: text without a leading slash or backslash goes to chat, the
 * rest is matched against a table whose handlers get the text after the command name. A handler
 * returns 1 when it is done with the line and 0 to leave it for editing. Handlers work directly on
 * shared settings, camera, network and race state. Setup and upload names are checked before a
 * file is opened.
 */
#include "game/console_commands.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/maths.h"
#include "core/message_ring.h"
#include "core/save_file.h"
#include "core/settings.h"
#include "core/stream.h"
#include "core/strings.h"
#include "game/cameras.h"
#include "game/chat.h"
#include "game/config.h"
#include "game/demo.h"
#include "game/frame_loop.h"
#include "game/net_client.h"
#include "game/race_start.h"
#include "render/engine_sound.h"
#include "render/hud.h"
#include "sim/bike.h"
#include "sim/bike_setup.h"
#include "sim/race_state.h"
#include "sim/units.h"
#include "track/loaded_track.h"
#include "track/track_list.h"

constexpr int CONSOLE_PATH_MAX = 1023;  // characters of a name with its folder
constexpr int DEMO_NAME_SLACK = 8;      // room for the extension and the terminator
static const char DEMO_EXTENSION[] = ".qvdemo";

// Null when the viewed index is out of range or its slot has no bike; callers then return 0 and
// the line stays for editing.
static const bike_record *viewed_bike() {
  int v = rider_slots.viewed;
  return v >= 0 && v < MAX_RIDER_SLOTS ? rider_slots.slot[v].bike : nullptr;
}

static void print_toggle(const char *what, int on) { console_printf(on ? "%.60s ON" : "%.60s OFF", what); }

static const char *skip_blanks(const char *text) {
  while (*text == ' ' || *text == '\t')
    text++;
  return text;
}

// The text without blanks at either end, into out; 0 when it does not fit.
static int trimmed(const char *text, char *out, int size) {
  text = skip_blanks(text);
  int n = (int)strlen(text);
  while (n > 0 && isspace((unsigned char)text[n - 1]))
    n--;
  // A text of size - 1 characters still fits with its terminator; a longer one leaves out
  // unwritten.
  if (n >= size)
    return 0;
  memcpy(out, text, n);
  out[n] = 0;
  return 1;
}

// Needed because the %f of sscanf accepts "nan" and "inf" as parsed numbers.
static int finite_all(const float *v, int n) {
  for (int i = 0; i < n; i++)
    if (!std::isfinite(v[i]))
      return 0;
  return 1;
}

// Returns 1 on every path, so the line goes into the history even when nothing is saved. The
// message appears only after both close and commit succeed.
static int save_track_info(const char *) {
  if (!loaded_track.track_name || !loaded_track.track_folder)
    return 1;
  const char *folder = loaded_track.track_folder;
  int i = track_list_find(folder);
  // A folder that the track list does not know serves as its own long name.
  const char *long_name = i >= 0 ? track_list.long_names[i] : folder;
  char file[CONSOLE_PATH_MAX + 1];
  if (snprintf(file, sizeof file, "%s.trackinfo", folder) >= (int)sizeof file)
    return 1;
  save_file f;
  stream *s = save_file_open(&f, "@", file);
  if (!s)
    return 1;
  // ok gathers the result of each write and is handed to save_file_close, whose result decides
  // whether the commit runs.
  int ok = stream_printf(s, "dir=%s\nlongname=%s\nfirstlap=%d\nnormallap=%d\ngatecount=%d\nhash=", folder,
                         long_name, loaded_track.first_lap_count, loaded_track.normal_lap_count,
                         loaded_track.checkpoint_count) > 0;
  for (uint8_t b : loaded_track.track_digest)
    ok &= stream_printf(s, "%02x", b) > 0;
  ok &= stream_puts(s, "\n");
  if (save_file_close(s, &f, ok) && save_file_commit(&f))
    console_printf("Track info saved to @%s", file);
  return 1;
}

static int render_stats(const char *) {
  hud_render_stats = 1;
  hud_clear_render_stats_maxima();
  return 1;
}

static int toggle_spy(const char *) {
  setting_spy = !setting_spy;
  print_toggle("Spy mode", setting_spy);
  return 1;
}

static int billboard_window(const char *arg) {
  int n;
  // Without a number the value stays, and the command simply reports it.
  if (sscanf(arg, "%d", &n) == 1)
    setting_billboard_optimize_lookahead = n < 0 ? 0 : n; // the setting's own floor
  console_printf("Billboard optimization window is now %d", setting_billboard_optimize_lookahead);
  return 1;
}

static int pipe(const char *arg) {
  const bike_record *b = viewed_bike();
  if (!b)
    return 0;
  int four_stroke = strcmp(b->info.class_name, "250f") == 0 || strcmp(b->info.class_name, "450f") == 0;
  float v[3] = {1.75f, 0.3f, -0.75f};
  if (four_stroke) {
    v[0] = 5.0f;
    v[1] = 0.91820717f;
    v[2] = -0.85f;
  }
  int first = 0, last = 15;
  // Overwrites just the values it can parse, the rest keeping the defaults above: "pipe 3" on a
  // bike of another class gives 3, 0.3, -0.75, 0 and 15.
  sscanf(arg, "%f %f %f %d %d", &v[0], &v[1], &v[2], &first, &last);
  if (!finite_all(v, 3)) {
    console_print("Usage: pipe <length> <spread> <gain> <first> <last>");
    return 1;
  }
  v[0] = clampf(v[0], -PIPE_LENGTH_MAX, PIPE_LENGTH_MAX);
  v[1] = clampf(v[1], -PIPE_LENGTH_MAX, PIPE_LENGTH_MAX);
  v[2] = clampf(v[2], -PIPE_GAIN_MAX, PIPE_GAIN_MAX);
  engine_sound_set_pipe(&engine_sounds[rider_slots.viewed].preset, v[0], v[1], v[2], first, last);
  console_print("Pipe updated");
  return 1;
}

static int name_demo(const char *arg) { return console_namedemo(arg); }

static int camera_angle(const char *arg) {
  if (!viewed_bike())
    return 0;
  float a[2];
  // Both angles, in degrees, are required; one alone prints the usage and leaves the camera as it
  // was.
  if (sscanf(arg, "%f %f", &a[0], &a[1]) != 2 || !finite_all(a, 2)) {
    console_print("Usage: camangle <yaw> <pitch>");
    return 1;
  }
  camera_state.free_yaw = a[0] * DEGREES;
  camera_state.free_pitch = a[1] * DEGREES;
  camera_state.free_yaw_rate = camera_state.free_pitch_rate = 0;
  console_print("Camera aimed");
  return 1;
}

static int field_of_view(const char *arg) {
  console_print(widget_slider_set_from_text(&setting_fov, arg) ? "fov set" : "Usage: fov <degrees>");
  return 1;
}

static int frame_histogram(const char *) {
  char text[256];
  int at = 0;
  // Halving the label walks the buckets from 128 down to 1. The counts are cleared afterwards, so
  // the next report starts from zero.
  for (int u = 0; u < 8; u++)
    at += snprintf(text + at, sizeof text - at, "%d=%u ", 128 >> u, frame_stats.histogram[u]);
  console_print(text);
  memset(frame_stats.histogram, 0, sizeof frame_stats.histogram);
  return 1;
}

static int force_reload(const char *) {
  // Sets a request flag; nothing is reloaded here.
  race_reload_requested = 1;
  console_print("Track will be reloaded on next restart");
  return 1;
}

// A setup file's name: trimmed, and only a plain file name.
static int setup_name(const char *arg, char *name, int size) {
  if (trimmed(arg, name, size) && plain_file_name(name))
    return 1;
  console_print("Setup names may only contain alphanumeric characters, '_' or '.'");
  return 0;
}

static int read_setup(const char *arg) {
  char name[CONSOLE_PATH_MAX + 1];
  if (!setup_name(arg, name, sizeof name))
    return 0;
  console_print(setup_file_read(name) ? "Setup updated" : "Error reading setup");
  net_client.rider_info_changed = 1;
  int v = rider_slots.viewed;
  if (viewed_is_local_human() && rider_slots.slot[v].bike)
    setup_apply_to_bike(rider_slots.slot[v].bike);
  return 1;
}

static int write_setup(const char *arg) {
  char name[CONSOLE_PATH_MAX + 1];
  if (!setup_name(arg, name, sizeof name))
    return 0;
  // Unlike a failed read, a failed write returns 0, so the line stays ready for another try.
  if (!setup_file_write(name)) {
    console_print("Can't write setup");
    return 0;
  }
  console_print("Setup written");
  return 1;
}

static int add_key(const char *) {
  // Keyframes belong to ticks: this adds one at the current tick, and deletekey removes by the
  // same tick.
  if (camera_keyframe_add(race_state.current_tick))
    console_print("Keyframe added");
  return 1;
}

static int delete_key(const char *) {
  camera_keyframe_delete(race_state.current_tick);
  console_print("Keyframe deleted");
  return 1;
}

static int clear_keys(const char *) {
  camera_state.keyframe_count = 0;
  console_print("Keyframes cleared");
  return 1;
}

static int list_keys(const char *) {
  for (int i = 0; i < camera_state.keyframe_count; i++) {
    const camera_keyframe &k = camera_state.keyframes[i];
    console_printf("pos = { %.2f, %.2f, %.2f }, rot = { %.2f, %.2f, %.2f, %.2f }, time = %.2f", k.position[0],
                   k.position[1], k.position[2], k.orientation[0], k.orientation[1], k.orientation[2],
                   k.orientation[3], k.tick * TICK_SECONDS);
  }
  return 1;
}

static int toggle_keycam(const char *) {
  camera_state.keyframes_on = !camera_state.keyframes_on;
  print_toggle("Keycam mode", camera_state.keyframes_on);
  return 1;
}

static int toggle_flag(int *flag, const char *what) {
  *flag = !*flag;
  print_toggle(what, *flag);
  return 1;
}
static int toggle_fps(const char *) { return toggle_flag(&setting_draw_fps, "FPS display"); }
static int toggle_time(const char *) { return toggle_flag(&setting_draw_time, "Time display"); }
static int toggle_ping(const char *) { return toggle_flag(&setting_draw_ping, "Ping display"); }

static int send_file(const char *arg) {
  console_sendfile(arg);
  return 1;
}

// EXACT allows nothing after the name. PREFIX takes whatever follows, even without a blank, so
// "fov90" and "fov 90" both match. WORD_AFTER_BLANKS allows blanks before the name but needs a
// blank or the end after it, so "sendfiles" does not match.
enum command_match { EXACT, PREFIX, WORD_AFTER_BLANKS };

struct console_command {
  const char *name;
  command_match match;
  int (*run)(const char *argument);
};

// Compared in this order; the first match wins.
static const console_command commands[] = {
    {"savetrackinfo", EXACT, save_track_info},
    {"renderstats", EXACT, render_stats},
    {"togglespy", EXACT, toggle_spy},
    {"bbopt", PREFIX, billboard_window},
    {"pipe", PREFIX, pipe},
    {"namedemo", PREFIX, name_demo},
    {"camangle", PREFIX, camera_angle},
    {"fov", PREFIX, field_of_view},
    {"fpshist", PREFIX, frame_histogram},
    {"forcereload", EXACT, force_reload},
    {"readsetup", PREFIX, read_setup},
    {"writesetup", PREFIX, write_setup},
    {"addkey", EXACT, add_key},
    {"deletekey", EXACT, delete_key},
    {"rmkey", EXACT, delete_key},
    {"clearkeys", EXACT, clear_keys},
    {"listkeys", EXACT, list_keys},
    {"togglekeycam", EXACT, toggle_keycam},
    {"togglefps", EXACT, toggle_fps},
    {"toggletime", EXACT, toggle_time},
    {"toggleping", EXACT, toggle_ping},
    {"sendfile", WORD_AFTER_BLANKS, send_file},
};

// The argument of a matching command, else null.
static const char *match(const console_command &c, const char *text) {
  // The argument points into text just past the name, with a leading blank still on it: "pipe 2"
  // yields " 2". An exact match yields an empty string, not null.
  size_t n = strlen(c.name);
  switch (c.match) {
  case EXACT: return strcmp(text, c.name) == 0 ? text + n : nullptr;
  case PREFIX: return strncmp(text, c.name, n) == 0 ? text + n : nullptr;
  case WORD_AFTER_BLANKS:
    text = skip_blanks(text);
    if (strncmp(text, c.name, n) != 0 || (text[n] && text[n] != ' ' && text[n] != '\t'))
      return nullptr;
    return text + n;
  }
  return nullptr;
}

int console_run_line(const char *line) {
  if (line[0] != '/' && line[0] != '\\')
    return chat_send_line(line);
  // An unknown command falls out of the loop and returns 0 with nothing printed.
  for (const console_command &c : commands)
    if (const char *argument = match(c, line + 1))
      return c.run(argument);
  return 0;
}

int console_namedemo(const char *text) {
  if (!demo_state.recording || race_state.practice) {
    console_print("Not currently recording a demo");
    return 0;
  }
  text = skip_blanks(text);
  // The name ends at the first blank; anything after it is ignored.
  size_t n = strcspn(text, " \t");
  // The slack covers the 7 characters of the extension and the terminator: the longest name is
  // 1016, and 1016 + 8 = 1024 fills the buffer.
  if (n + DEMO_NAME_SLACK > CONSOLE_PATH_MAX + 1) {
    console_print("Name too long");
    return 0;
  }
  char name[CONSOLE_PATH_MAX + 1];
  memcpy(name, text, n);
  name[n] = 0;
  size_t e = sizeof DEMO_EXTENSION - 1;
  // Testing n < e first keeps the comparison from starting before the buffer. "lap" becomes
  // "lap.qvdemo", while "lap.qvdemo" is kept as it is.
  if (n < e || strcmp(name + n - e, DEMO_EXTENSION) != 0)
    strcat(name, DEMO_EXTENSION);
  if (!demo_set_pending_name(name))
    return 0;
  console_print("Demo name updated");
  return 1;
}

int console_sendfile(const char *text) {
  static const char folder[] = "@outgoing/";
  text = skip_blanks(text);
  // Slashes are refused, so the name cannot carry a folder part. Blanks are refused as well: a
  // trailing one fails here, where setup names would have it trimmed.
  for (const char *p = text; *p; p++)
    if (!isalnum((unsigned char)*p) && *p != '_' && *p != '.') {
      console_print("Filename may only contain alphanumeric characters, '_' or '.'");
      return 0;
    }
  // The folder takes 10 characters, which leaves 1013 for the name.
  if (strlen(text) + sizeof folder - 1 > CONSOLE_PATH_MAX) {
    console_print("Filename too long");
    return 0;
  }
  char path[CONSOLE_PATH_MAX + 1];
  snprintf(path, sizeof path, "%s%s", folder, text);
  // An empty name or one of dots alone would open the folder itself.
  stream *s = plain_file_name(text) ? stream_new(path, "rb") : nullptr;
  if (!s) {
    console_print("Can't open file");
    // A file that cannot be opened also clears the name kept in net_client.
    net_client.namefile[0] = 0;
    return 0;
  }
  // The open was a test that the file can be read; this stream is not passed on.
  stream_delete(s);
  net_send_file(text); // opens it again for the upload
  return 1;
}
