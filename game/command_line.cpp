/*
 * Turns the arguments into option values by trying each against a table whose rows name an option,
 * its kind of value and the field it sets. Matching and the parse loop share one cursor: a match
 * moves it past the option and its value, and an argument that matches no row is either a bad
 * option or the demo file. Simple kinds are stored straight through the row's member pointer, the
 * special ones by name. Notes and errors gather in one message buffer. The first error ends the
 * parse, and options stored before it stay set.
 */
#include "game/command_line.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/maths.h"
#include "core/settings.h"

int match_command_line_option(command_line_cursor *cursor, const char *name, const char **value) {
  // Once "--" was seen no row matches any more, so the parse loop takes the remaining arguments as
  // files.
  if (cursor->count <= 0 || cursor->options_ended)
    return 0;
  const char *arg = cursor->next[0];
  // A flag must equal the whole argument: "--fugly=1" matches no row and ends as a bad option.
  if (!value) {
    if (strcmp(arg, name) != 0)
      return 0;
    cursor->count--;
    cursor->next++;
    return 1;
  }
  // "--" is consumed but is no match. The rows still to be tried then fail at the first test, and
  // the caller goes on with the argument after it.
  if (strcmp(arg, "--") == 0) {
    cursor->options_ended = 1;
    cursor->count--;
    cursor->next++;
    return 0;
  }
  size_t n = strlen(name);
  if (strcmp(arg, name) == 0) {
    cursor->count--;
    cursor->next++;
    *value = nullptr;
    // The next argument is taken as the value whatever it looks like, even when it starts with a
    // dash.
    if (cursor->count > 0) {
      *value = cursor->next[0];
      cursor->count--;
      cursor->next++;
    }
    return 1;
  }
  // The "=" must follow the name directly, so a longer option with the same beginning does not
  // match. "--track=" gives an empty text, which is not the same as the null of a missing value.
  if (strncmp(arg, name, n) == 0 && arg[n] == '=') {
    *value = arg + n + 1;
    cursor->count--;
    cursor->next++;
    return 1;
  }
  return 0;
}

// A leading "%d" number; 0 for none or one outside int.
static int read_int(const char *text, int *out) {
  if (!text)
    return 0;
  char *end;
  // strtol sets errno on overflow but does not clear it, so an old ERANGE would refuse a good
  // number.
  errno = 0;
  long v = strtol(text, &end, 10);
  // end equals text when there were no digits. Text after the number is ignored: "12abc" gives 12.
  if (end == text || errno == ERANGE || v < INT_MIN || v > INT_MAX)
    return 0;
  *out = (int)v;
  return 1;
}

// A leading "%f" number; 0 for none or one that is not finite.
static int read_float(const char *text, float *out) {
  if (!text)
    return 0;
  float v;
  // "%f" also reads "inf" and "nan", hence the test for a finite value.
  if (sscanf(text, "%f", &v) != 1 || !std::isfinite(v))
    return 0;
  *out = v;
  return 1;
}

// Writes behind the notes already there and cuts at the end of the buffer. The message must be
// terminated before the first call, which parse_command_line sees to.
static void append(char *message, const char *text) {
  size_t used = strlen(message);
  snprintf(message + used, COMMAND_LINE_MESSAGE_SIZE - used, "%s", text);
}

// Returns the error code so that a handler can report and give up in one statement.
static int bad_arg(char *message, const char *option) {
  size_t used = strlen(message);
  snprintf(message + used, COMMAND_LINE_MESSAGE_SIZE - used, "Bad arg for %s\n", option);
  return COMMAND_LINE_ERROR;
}

enum option_kind {
  FLAG,     // no value; sets *flag to set_to
  NUMBER,   // N: "%d", clamped, bad arg without a number
  REAL,     // F: "%f", clamped, bad arg without a number
  ANY_INT,  // A: "%d", unchanged without a number
  ZERO_INT, // I: "%d", 0 without a number
  TEXT,     // a text that must be given
  SPECIAL,  // handled in parse_command_line
};

// One option and where its value goes. The kind decides which member pointer is used, so that one
// must be set in the row: integer for flags and whole numbers, real for REAL, text for TEXT.
// SPECIAL rows leave all three null.
struct option_row {
  const char *name;
  option_kind kind;
  int command_line_options::*integer = nullptr;
  float command_line_options::*real = nullptr;
  const char *command_line_options::*text = nullptr;
  int set_to = 1;
  bool clamped = false;
  double min = 0, max = 0;
};

using o = command_line_options;

// Matching order matters: the first value option also ends the options at "--".
static const option_row option_table[] = {
    {.name = "--fugly", .kind = FLAG, .integer = &o::fugly},
    {.name = "--nosound", .kind = FLAG, .integer = &o::nosound},
    {.name = "--novertexarrays", .kind = FLAG, .integer = &o::novertexarrays},
    {.name = "--learn", .kind = FLAG, .integer = &o::learn},
    {.name = "--nolearn", .kind = FLAG, .integer = &o::learn, .set_to = 0},
    {.name = "--nommx", .kind = FLAG, .integer = &o::nommx},
    {.name = "--debug", .kind = FLAG, .integer = &o::debug_level},
    {.name = "--super-debug", .kind = FLAG, .integer = &o::debug_level, .set_to = 2},
    {.name = "--practice", .kind = FLAG, .integer = &o::practice},
    {.name = "--warp", .kind = FLAG, .integer = &o::warp},
    {.name = "--texture-detail", .kind = SPECIAL},
    {.name = "--ground-texture-detail", .kind = NUMBER, .integer = &o::ground_texture_reduction, .clamped = true, .max = 4},
    {.name = "--roostfrequency", .kind = NUMBER, .integer = &o::roost_rate, .clamped = true, .max = 1000},
    {.name = "--erode", .kind = REAL, .real = &o::erosion_amount, .clamped = true, .max = 100},
    {.name = "--detail", .kind = SPECIAL},
    {.name = "--max-detail-distance", .kind = REAL, .real = &o::max_detail_distance},
    {.name = "--lod-scale", .kind = REAL, .real = &o::model_lod_scale, .clamped = true, .min = 1e-6, .max = 1e6},
    {.name = "--lod-bias", .kind = REAL, .real = &o::model_lod_bias},
    {.name = "--lock-fps", .kind = SPECIAL},
    {.name = "--fake-lag", .kind = SPECIAL},
    {.name = "--fake-loss", .kind = NUMBER, .integer = &o::fake_loss, .clamped = true, .max = 100},
    {.name = "--record-audio", .kind = TEXT, .text = &o::record_audio},
    {.name = "--record-video", .kind = FLAG, .integer = &o::record_video},
    {.name = "--rotate-lineup", .kind = ANY_INT, .integer = &o::rotate_lineup},
    {.name = "--editor", .kind = FLAG, .integer = &o::editor},
    {.name = "--hidden-pause", .kind = FLAG, .integer = &o::hidden_pause},
    {.name = "--hidden-hud", .kind = FLAG, .integer = &o::hidden_hud},
    {.name = "--bikes", .kind = SPECIAL},
    {.name = "--width", .kind = SPECIAL},
    {.name = "--height", .kind = SPECIAL},
    {.name = "--depth", .kind = SPECIAL},
    {.name = "--draw-fps", .kind = ZERO_INT, .integer = &o::draw_fps},
    {.name = "--draw-time", .kind = ZERO_INT, .integer = &o::draw_time},
    {.name = "--draw-ping", .kind = ZERO_INT, .integer = &o::draw_ping},
    {.name = "--draw-render-stats", .kind = ZERO_INT, .integer = &o::draw_render_stats},
    {.name = "--accurate-skip", .kind = FLAG, .integer = &o::accurate_skip},
    {.name = "--track", .kind = TEXT, .text = &o::track},
    {.name = "--connect", .kind = SPECIAL},
    {.name = "--password", .kind = TEXT, .text = &o::password},
    {.name = "--chase-center", .kind = SPECIAL},
    {.name = "--open-home", .kind = FLAG, .integer = &o::open_home},
    {.name = "--glfinish", .kind = FLAG, .integer = &o::glfinish},
    {.name = "--print-orientation", .kind = FLAG, .integer = &o::print_orientation},
};

// Options whose value needs more than a clamp; 1 when handled, or the error.
static int handle_special(const option_row &row, const char *value, command_line_options *o,
                          char *message) {
  const char *name = row.name;
  int n;
  float f;
  if (strcmp(name, "--texture-detail") == 0) {
    if (!read_int(value, &n))
      return bad_arg(message, name);
    // Sets both reductions, so 7 gives 4 and 4. Arguments apply in order: a later
    // --ground-texture-detail changes the ground alone, an earlier one is overwritten.
    o->texture_reduction = o->ground_texture_reduction = clampi(n, 0, 4);
  } else if (strcmp(name, "--detail") == 0) {
    // The terrain divides by it.
    if (!read_float(value, &f) || !(f > 0))
      return bad_arg(message, name);
    o->terrain_detail = f;
  } else if (strcmp(name, "--lock-fps") == 0) {
    // Zero and below turn the lock off, other values go into the range: -3 gives 0, 0.5 gives 1,
    // 5000 gives 1000.
    if (!read_float(value, &f))
      return bad_arg(message, name);
    // Below one frame a second the loop would sleep for ever.
    o->lock_fps = f <= 0 ? 0 : clampf(f, 1, 1000);
  } else if (strcmp(name, "--fake-lag") == 0) {
    if (!read_float(value, &f))
      return bad_arg(message, name);
    // Given in milliseconds and kept in seconds: 250 becomes 0.25, and 3000 is held at 1.
    o->fake_lag = clampf(f * 0.001f, 0, 1);
  } else if (strcmp(name, "--bikes") == 0) {
    // Only a note, parsing goes on. As a value option it still consumes the argument after it.
    append(message, "--bikes doesn't do anything anymore\n");
  } else if (strcmp(name, "--width") == 0 || strcmp(name, "--height") == 0) {
    // A missing or unusable size is passed over without a message and the starting size stays. The
    // letter after the two dashes tells width from height.
    if (read_int(value, &n) && n >= 1 && n <= WINDOW_SIZE_MAX)
      (name[2] == 'w' ? o->xres : o->yres) = n;
  } else if (strcmp(name, "--depth") == 0) {
    // The window's flags carry the colour bits in their low byte.
    o->depth = read_int(value, &n) ? n & 0xff : 0;
  } else if (strcmp(name, "--connect") == 0) {
    if (!value)
      return bad_arg(message, name);
    // The prefix is 8 characters long, so the result points past it into the same argument.
    o->connect = strncmp(value, "quorvel:", 8) == 0 ? value + 8 : value;
  } else if (strcmp(name, "--chase-center") == 0) {
    // Read into a local first, so a value with fewer than three numbers leaves the options
    // untouched.
    float c[3];
    if (!value || sscanf(value, "%f,%f,%f", &c[0], &c[1], &c[2]) != 3 || !std::isfinite(c[0]) ||
        !std::isfinite(c[1]) || !std::isfinite(c[2]))
      return bad_arg(message, name);
    memcpy(o->chase_center, c, sizeof c);
  }
  return COMMAND_LINE_OK;
}

// Stores the value of a matched option by its kind. The value is null when the command line ended
// after the option; the number readers and the TEXT case check for that.
static int handle_option(const option_row &row, const char *value, command_line_options *o,
                         char *message) {
  int n;
  float f;
  switch (row.kind) {
  case FLAG: o->*row.integer = row.set_to; break;
  case NUMBER:
    if (!read_int(value, &n))
      return bad_arg(message, row.name);
    // The limits are stored as double to serve both number kinds and are cut to int here.
    o->*row.integer = row.clamped ? clampi(n, (int)row.min, (int)row.max) : n;
    break;
  case REAL:
    if (!read_float(value, &f))
      return bad_arg(message, row.name);
    o->*row.real = row.clamped ? clampf(f, (float)row.min, (float)row.max) : f;
    break;
  case ANY_INT:
    if (read_int(value, &n))
      o->*row.integer = n;
    break;
  case ZERO_INT: o->*row.integer = read_int(value, &n) ? n : 0; break;
  case TEXT:
    if (!value)
      return bad_arg(message, row.name);
    // The pointer is kept, not a copy, so the arguments must outlive the options.
    o->*row.text = value;
    break;
  case SPECIAL: return handle_special(row, value, o, message);
  }
  return COMMAND_LINE_OK;
}

// The demo file must start as null, or the first file named already counts as one too many.
int parse_command_line(int count, char *const *args, command_line_options *options,
                       char message[COMMAND_LINE_MESSAGE_SIZE]) {
  message[0] = 0;
  command_line_cursor cursor = {count, args, 0};
  while (cursor.count > 0) {
    bool matched = false;
    for (const option_row &row : option_table) {
      const char *value = nullptr;
      if (!match_command_line_option(&cursor, row.name, row.kind == FLAG ? nullptr : &value))
        continue;
      matched = true;
      if (handle_option(row, value, options, message) != COMMAND_LINE_OK)
        return COMMAND_LINE_ERROR;
      // The table search starts again from the top for the next argument.
      break;
    }
    // The count is 0 without a match when "--" was the last argument; reading next[0] would then
    // go past the arguments given.
    if (matched || cursor.count == 0)
      continue;
    const char *arg = cursor.next[0];
    cursor.count--;
    cursor.next++;
    // After "--" a file name may start with a dash. Before it, a lone "-" is a bad option too.
    if (!cursor.options_ended && arg[0] == '-') {
      size_t used = strlen(message);
      snprintf(message + used, COMMAND_LINE_MESSAGE_SIZE - used, "bad option '%.200s'\n", arg);
      return COMMAND_LINE_ERROR;
    }
    if (options->demo_file) {
      append(message, "Too many files!\n");
      return COMMAND_LINE_ERROR;
    }
    options->demo_file = arg;
  }
  return COMMAND_LINE_OK;
}
