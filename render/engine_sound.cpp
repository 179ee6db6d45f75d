/*
 * Sets up and tears down the engine sound of each rider slot. engine_sound_load starts a silent
 * looping stream if there is an audio device, resets the slot's synthesis state and copies a
 * built-in preset chosen by the bike's class. A text description, looked for under the bike
 * texture's name and then under the class default, is laid over that copy line by line. A line
 * with a number out of range is logged and leaves its setting alone. The built-in grains, tables
 * and presets are computed once, on first use.
 */
#include "render/engine_sound.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/message_ring.h"
#include "core/stream.h"
#include "platform/audio.h"
#include "platform/log.h"
#include "core/texture.h"
#include "sim/bike_info.h"
#include "sim/rider_view.h"
#include "core/maths.h"

engine_sound engine_sounds[MAX_RIDER_SLOTS];

// Read when a slot is loaded, so a new device affects later loads only. While it is null, slots
// load without a stream.
static ravn_audio_device *audio_device;

enum { BUILTIN_GRAIN = 1024 };

// Full and quiet grains of each kind; the built-in tables point into these.
static float four_stroke_grain[BUILTIN_GRAIN], quiet_four_stroke_grain[BUILTIN_GRAIN];
static float two_stroke_grain[BUILTIN_GRAIN], quiet_two_stroke_grain[BUILTIN_GRAIN];
static sound_cell four_stroke_cells[2], two_stroke_cells[2];
static sound_table builtin_tables[2] = {
    {.next = nullptr, .name = "default_four_stroke", .cells = four_stroke_cells, .rows = 1, .columns = 2},
    {.next = nullptr, .name = "default_two_stroke", .cells = two_stroke_cells, .rows = 1, .columns = 2},
};
static engine_sound_preset builtin_presets[ENGINE_PRESETS];
static bool builtins_ready;

// The pipe a description starts from when its "pipe" line leaves numbers out.
constexpr float DEFAULT_PIPE_LENGTH = 5.0f;    // ft
constexpr float DEFAULT_PIPE_SPREAD = 0.91820717f; // ft between the longest and shortest tap
constexpr float DEFAULT_PIPE_GAIN = -0.85f;    // an open pipe end reflects inverted

// two_stroke is also the index into builtin_tables, so it must be 0 or 1.
struct builtin_preset_row {
  int two_stroke;
  float firings_per_revolution, lowtorque, hightorque;
  float pipe_length, pipe_spread, pipe_gain;
};
// In the order of engine_preset_kind.
static const builtin_preset_row builtin_rows[ENGINE_PRESETS] = {
    // PRESET_FOUR_STROKE
    {.two_stroke = 0, .firings_per_revolution = 0.5f, .lowtorque = -2.5f, .hightorque = 2.5f,
     .pipe_length = DEFAULT_PIPE_LENGTH, .pipe_spread = DEFAULT_PIPE_SPREAD, .pipe_gain = DEFAULT_PIPE_GAIN},
    // PRESET_TWO_STROKE
    {.two_stroke = 1, .firings_per_revolution = 1, .lowtorque = -3.5f, .hightorque = 3.5f, .pipe_length = 1.75f,
     .pipe_spread = 0.3f, .pipe_gain = -0.75f},
    // PRESET_50CC
    {.two_stroke = 1, .firings_per_revolution = 1, .lowtorque = -3.5f, .hightorque = 1.5f, .pipe_length = 1.75f,
     .pipe_spread = 0.3f, .pipe_gain = -0.75f},
};

static void set_cell(sound_cell *cell, const float *samples, float load_key) {
  *cell = sound_cell{.samples = samples, .sample_count = BUILTIN_GRAIN, .grains = 1, .remap = nullptr,
                     .remap_count = 0, .rpm_key = 0, .load_key = load_key};
}

// The preset and table getters and engine_sound_load call this themselves, so no caller has to run
// it first.
void engine_sound_init() {
  if (builtins_ready)
    return;
  for (int j = 0; j < BUILTIN_GRAIN; j++) {
    double x = j / 1023.0;
    double f = (fabs(sin(3 * M_PI * x + 0.5246)) - 0.5) * 0.5;
    double t = 0;
    // The burst fills the first quarter and fades in a straight line: the factor is 1 at the
    // start, 0.5 at x = 0.125 and 0 at 0.25. After it the two-stroke grain is silent, while the
    // four-stroke one keeps its hum.
    if (x < 0.25) {
      f += sin(16 * M_PI * x) * (1 - 4 * x);
      t = sin(8 * M_PI * x) * (1 - 4 * x);
    }
    four_stroke_grain[j] = (float)f;
    quiet_four_stroke_grain[j] = (float)(f * 0.25);
    two_stroke_grain[j] = (float)t;
    quiet_two_stroke_grain[j] = (float)(t * 0.25);
  }
  set_cell(&four_stroke_cells[0], quiet_four_stroke_grain, 0);
  set_cell(&four_stroke_cells[1], four_stroke_grain, 1);
  set_cell(&two_stroke_cells[0], quiet_two_stroke_grain, 0);
  set_cell(&two_stroke_cells[1], two_stroke_grain, 1);
  for (int k = 0; k < ENGINE_PRESETS; k++) {
    const builtin_preset_row &row = builtin_rows[k];
    engine_sound_preset *p = &builtin_presets[k];
    memset(p, 0, sizeof *p);
    p->table = &builtin_tables[row.two_stroke];
    p->firings_per_revolution = row.firings_per_revolution;
    p->lowtorque = row.lowtorque;
    p->hightorque = row.hightorque;
    p->minrpm = 1000;
    p->bias[0] = 0;
    p->scale[0] = 1;
    p->bias_count = p->scale_count = 1;
    for (int i = 0; i < ENGINE_PIPE_TAPS; i++)
      p->pipe_delay[i] = ENGINE_RING - 1;
    engine_sound_set_pipe(p, row.pipe_length, row.pipe_spread, row.pipe_gain, 0, ENGINE_PIPE_TAPS - 1);
  }
  builtins_ready = true;
}

const engine_sound_preset *engine_sound_builtin_preset(engine_preset_kind kind) {
  engine_sound_init();
  // The kind is used as an index unchecked, so it must be below ENGINE_PRESETS.
  return &builtin_presets[kind];
}

const sound_table *engine_sound_builtin_table(int two_stroke) {
  engine_sound_init();
  return &builtin_tables[two_stroke ? 1 : 0];
}

void engine_sound_set_device(ravn_audio_device *device) { audio_device = device; }

// What a description may set: within these the synthesis stays finite
// (sums of the taps, the voices and the rpm sequences cannot overflow).
constexpr float ENGINE_RPM_MAX = 1e6f; // minrpm and bias
constexpr float ENGINE_TORQUE_MAX = 1e6f; // lbf ft, lowtorque and hightorque
constexpr float ENGINE_SCALE_MAX = 1e3f;

// Samples for sound to run down the pipe and back; kept inside the ring so
// that a tap never reads the sample being written or past a whole turn.
static int pipe_delay_samples(double length) {
  // Twice the length, for the way there and back. The negated test sends short, negative and NaN
  // values to 1 sample, so the result lies between 1 and ENGINE_RING - 1.
  double d = 2 * length * SYNTH_RATE / SPEED_OF_SOUND;
  if (!(d >= 1))
    return 1;
  return d > ENGINE_RING - 1 ? ENGINE_RING - 1 : (int)d;
}

int engine_sound_set_pipe(engine_sound_preset *p, float length, float spread, float gain, int first,
                          int last) {
  // Checked before anything is written, so a refused pipe leaves the preset as it was.
  if (!(std::fabs(length) <= PIPE_LENGTH_MAX) || !(std::fabs(spread) <= PIPE_LENGTH_MAX) ||
      !(std::fabs(gain) <= PIPE_GAIN_MAX))
    return 0; // not finite too
  // Both ends are brought into range, and a last below first means a single tap: 3 to 1 sets tap 3
  // only.
  first = first < 0 ? 0 : first > ENGINE_PIPE_TAPS - 1 ? ENGINE_PIPE_TAPS - 1 : first;
  last = last >= first ? (last < ENGINE_PIPE_TAPS - 1 ? last : ENGINE_PIPE_TAPS - 1) : first;
  // Taking the smaller of the two keeps the shortest tap from going below zero length.
  float m = length < spread ? length : spread;
  int n = last - first + 1;
  // One tap takes the whole gain; going on would divide by a span of 0.
  if (first == last) {
    p->pipe_delay[first] = ENGINE_RING - pipe_delay_samples(length);
    p->pipe_gain[first] = gain;
    return 1;
  }
  float span = (float)(last - first) * (float)(last - first);
  for (int i = first; i <= last; i++) {
    float x = (float)(i - first);
    // The taps shorten in growing steps. For five taps the bracket gives 0, 1.0625, 2.25, 3.5625
    // and 5, which is then divided by 5, so the first tap has the full length and the last is
    // shorter by exactly m.
    float tap_length = length - (x + x * x / span) * m / (float)n;
    p->pipe_delay[i] = ENGINE_RING - pipe_delay_samples(tap_length);
    p->pipe_gain[i] = gain / (float)n;
  }
  return 1;
}

// ---- Descriptions --------------------------------------------------------------

// The text after the keyword when it is the line's first word, else null.
static char *after_first_word(char *line, const char *word) {
  while (*line == ' ' || *line == '\t')
    line++;
  size_t n = strlen(word);
  if (strncmp(line, word, n) != 0)
    return nullptr;
  // The word must end here, so "biased" is not taken for "bias".
  char next = line[n];
  return next == 0 || isspace((unsigned char)next) ? line + n : nullptr;
}

// Numbers after a "bias" or "scale" word until one fails; -1 when one of
// them is not finite or beyond the limit.
static int read_sequence(const char *text, float *values, float limit) {
  int count = 0;
  while (count < ENGINE_SEQUENCE_MAX) {
    char *end;
    float v = strtof(text, &end);
    if (end == text)
      break;
    // strtof also accepts "nan" and "inf"; the negated comparison refuses both.
    if (!(std::fabs(v) <= limit))
      return -1;
    values[count++] = v;
    text = end;
  }
  return count;
}

static void log_out_of_range(const char *name, const char *line) {
  ravn_log("Engine sound %.512s: a number of '%.64s' is not finite or out of range: the line is ignored\n", name,
           line);
}

// A single number of a line; one that is not finite or beyond the limit is
// refused.
static void take_number(float *field, float v, float limit, const char *name, const char *line) {
  if (std::fabs(v) <= limit)
    *field = v;
  else
    log_out_of_range(name, line);
}

static void take_sequence(float *values, int *count, const char *text, float limit, const char *name,
                          const char *line) {
  // Read into a local array first, so that a bad number late in the line leaves the old sequence
  // whole.
  float read[ENGINE_SEQUENCE_MAX];
  int n = read_sequence(text, read, limit);
  if (n < 0) {
    log_out_of_range(name, line);
    return;
  }
  memcpy(values, read, (size_t)n * sizeof(float));
  *count = n;
}

static void take_table(engine_sound_preset *p, char *text, const char *name) {
  while (isspace((unsigned char)*text))
    text++;
  char *end = text + strlen(text);
  while (end > text && isspace((unsigned char)end[-1]))
    *--end = 0;
  if (!sound_file_name_ok(text, name))
    return;
  // A table that fails to load leaves the earlier one in place.
  if (const sound_table *t = sound_table_load(text))
    p->table = t;
}

static void apply_line(engine_sound_preset *p, char *line, const char *name) {
  // Numbers missing from the end of a "pipe" line keep these values: "pipe 3" sets a length of 3
  // ft with the default spread and gain on all taps. Giving a tap range lets several "pipe" lines
  // each set their own part.
  float v[3] = {DEFAULT_PIPE_LENGTH, DEFAULT_PIPE_SPREAD, DEFAULT_PIPE_GAIN};
  int first = 0, last = ENGINE_PIPE_TAPS - 1;
  float x;
  char *rest;
  if (sscanf(line, "pipe %f %f %f %d %d", &v[0], &v[1], &v[2], &first, &last) >= 1) {
    if (!engine_sound_set_pipe(p, v[0], v[1], v[2], first, last))
      log_out_of_range(name, line);
  } else if (sscanf(line, "minrpm %f", &x) == 1) {
    take_number(&p->minrpm, x, ENGINE_RPM_MAX, name, line);
  } else if (sscanf(line, "lowtorque %f", &x) == 1) {
    take_number(&p->lowtorque, x, ENGINE_TORQUE_MAX, name, line);
  } else if (sscanf(line, "hightorque %f", &x) == 1) {
    take_number(&p->hightorque, x, ENGINE_TORQUE_MAX, name, line);
  } else if ((rest = after_first_word(line, "bias"))) {
    take_sequence(p->bias, &p->bias_count, rest, ENGINE_RPM_MAX, name, line);
  } else if ((rest = after_first_word(line, "scale"))) {
    take_sequence(p->scale, &p->scale_count, rest, ENGINE_SCALE_MAX, name, line);
  } else if ((rest = after_first_word(line, "soundtable"))) {
    take_table(p, rest, name);
  }
}

void engine_sound_read_description(engine_sound_preset *p, stream *in, const char *name) {
  char line[1024];
  while (stream_gets(in, line, sizeof line)) {
    size_t n = strcspn(line, "#\r\n");
    // Tested before the line is cut, since the cut removes the newline too.
    bool whole = strchr(line, '\n') != nullptr;
    line[n] = 0;
    // The rest of an overlong line is not a line of its own.
    if (!whole)
      for (int c; (c = stream_getc(in)) >= 0 && c != '\n';)
        ;
    apply_line(p, line, name);
  }
}

// ---- Setting up a slot ---------------------------------------------------------

int engine_sound_next_name(char *name, int first) {
  const char *slash = strrchr(name, '/');
  // Only the part after the last slash is shortened, so a dash in a folder name does not count.
  // "bikes/a-b.png" gives "bikes/a-b.braap", then "bikes/a.braap", then 0. The buffer must have
  // room for the ".braap" ending.
  char *base = slash ? name + (slash - name) + 1 : name;
  char *cut = strrchr(base, first ? '.' : '-');
  if (first && !cut)
    cut = base + strlen(base);
  if (!cut)
    return 0;
  strcpy(cut, ".braap");
  return 1;
}

// The class default description's name, or null for a class without one.
static const char *default_description(const rider_view *view) {
  static const struct {
    const char *class_name, *file;
  } defaults[] = {
      {"50", "@default50.braap"},   {"125", "@default125.braap"}, {"250f", "@default250f.braap"},
      {"250", "@default250.braap"}, {"450f", "@default450f.braap"},
  };
  for (const auto &d : defaults)
    if (view && strcmp(view->info->class_name, d.class_name) == 0)
      return d.file;
  return nullptr;
}

stream *engine_sound_open_default(const rider_view *view) {
  const char *name = default_description(view);
  return name ? stream_new(name, "rb") : nullptr;
}

static engine_preset_kind preset_for(const rider_view *view) {
  if (!view)
    return PRESET_FOUR_STROKE;
  const char *c = view->info->class_name;
  // Tested before the last letter, because "50" would otherwise get the general two-stroke preset.
  // After that "250f" gives four-stroke and "250" two-stroke.
  if (strcmp(c, "50") == 0)
    return PRESET_50CC;
  size_t n = strlen(c);
  return n && c[n - 1] == 'f' ? PRESET_FOUR_STROKE : PRESET_TWO_STROKE;
}

// The bike's own description, else its class default; null when neither opens.
static stream *open_description(const rider_view *view, const char *texture_name, char **opened) {
  *opened = nullptr;
  if (!texture_name && view)
    texture_name = ::texture_name(view->parts.bike_texture);
  if (texture_name) {
    // "!" only asks the texture manager for every MIP level.
    if (texture_name[0] == '!')
      texture_name++;
    char *name = (char *)xmalloc(strlen(texture_name) + 8);
    strcpy(name, texture_name);
    // Goes from the most specific name to the shortest and stops at the first that opens.
    for (int first = 1; engine_sound_next_name(name, first); first = 0)
      if (stream *in = stream_new(name, "rb")) {
        *opened = name;
        // The name now belongs to the caller, who frees it after use.
        return in;
      }
    free(name);
  }
  stream *in = engine_sound_open_default(view);
  // Copied because the default name is a string literal, and the caller frees the name in either
  // case.
  if (in)
    *opened = xstrdup(default_description(view));
  return in;
}

void engine_sound_apply_description(engine_sound *es, stream *in, const char *name) {
  // Silences all taps of the preset's pipe, so a description is heard only through the "pipe"
  // lines it has itself.
  engine_sound_set_pipe(&es->preset, 1, 1, 0, 0, ENGINE_PIPE_TAPS - 1);
  engine_sound_read_description(&es->preset, in, name);
  // A "scale" line without numbers leaves a count of 0; one neutral entry makes sure the sequence
  // is not empty.
  if (es->preset.scale_count < 1) {
    es->preset.scale[0] = 1;
    es->preset.scale_count = 1;
  }
  if (es->preset.bias_count < 1) {
    es->preset.bias[0] = 0;
    es->preset.bias_count = 1;
  }
}

void engine_sound_load(engine_sound *es, const rider_view *view, const char *texture_name) {
  engine_sound_init();
  // An earlier stream is not freed here, so it has to be released before a slot is loaded again.
  es->stream = nullptr;
  if (audio_device) {
    static uint8_t silence[ENGINE_RING];
    // 128 is the midpoint of unsigned 8-bit samples, which is silence.
    memset(silence, 128, sizeof silence);
    // Rate 0: the device's own rate, so the mixer keeps the bytes as written.
    es->stream = ravn_sound_new(audio_device, ENGINE_RING, silence, 0);
    if (es->stream) {
      ravn_sound_set_loop(es->stream, 1);
      ravn_sound_set_volume(es->stream, 0);
      ravn_sound_play(es->stream);
    } else {
      ravn_log("No engine sound stream\n");
    }
  }
  memset(es->ring, 0, sizeof es->ring);
  es->rate = 10;
  es->previous_rpm = 1000;
  es->write_index = 11025;
  es->cycle_phase = 0;
  es->cycle_counter = 0;

  // Copied by value, so a description changes this slot only and not the built-in preset.
  es->preset = builtin_presets[preset_for(view)];
  char *name;
  if (stream *in = open_description(view, texture_name, &name)) {
    engine_sound_apply_description(es, in, name);
    stream_delete(in);
    free(name);
  }
  // Comes after the description, which may have replaced the table that the voices point into.
  for (engine_voice &v : es->voices)
    v = engine_voice{.cell = &es->preset.table->cells[0], .gain = 0, .position = 0, .step = 0};
}

void engine_sound_free_stream(engine_sound *es) {
  ravn_sound_free(es->stream);
  es->stream = nullptr;
}

void engine_sound_free_slot(int slot) {
  if (slot >= 0 && slot < MAX_RIDER_SLOTS)
    engine_sound_free_stream(&engine_sounds[slot]);
}

void engine_sound_shutdown() {
  // Streams go first, then the sound tables that presets and voices may still point to, so no slot
  // should be used afterwards without a new load.
  for (engine_sound &es : engine_sounds)
    engine_sound_free_stream(&es);
  sound_tables_free();
}
