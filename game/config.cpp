/*
 * Reads and writes the configuration and the rider setup files, both made of "key=value" lines.
 * Reading takes the whole file into memory and walks it twice, first for the bike alone and then
 * for the other keys; each key is offered to the setup, and in the configuration then to the key
 * bindings and the settings table. Writing goes through the same tables into a save file that is
 * committed only when every line and the close succeeded. The setup keys have one writer, which
 * both kinds of file use.
 */
#include "game/config.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "core/memory.h"
#include "core/save_file.h"
#include "core/settings.h"
#include "core/stream.h"
#include "core/strings.h"
#include "platform/log.h"
#include "sim/bike_setup.h"
#include "track/track_list.h"

static const char CONFIG_NAME[] = "@config";

// The file's path in the home folder, for messages.
static const char *config_path(save_file *f) {
  // The result may point into f, so f must live as long as the path is used.
  return save_file_names(f, "@", "config") ? f->name : CONFIG_NAME;
}

// Like "%d", without overflow: leading blanks, a sign, at least one digit.
static int parse_int(const char *text, int *out) {
  while (isspace((unsigned char)*text))
    text++;
  int negative = *text == '-';
  if (*text == '-' || *text == '+')
    text++;
  if (!isdigit((unsigned char)*text))
    return 0;
  long long v = 0;
  for (; isdigit((unsigned char)*text); text++) {
    v = v * 10 + (*text - '0');
    // One more than INT_MAX is let through because the sign is applied later: -2147483648 is
    // valid, while 2147483648 fails the last range test. Stopping here also keeps a long row of
    // digits from overflowing v.
    if (v > (long long)INT_MAX + 1)
      return 0;
  }
  v = negative ? -v : v;
  if (v > INT_MAX || v < INT_MIN)
    return 0;
  *out = (int)v;
  return 1;
}

// Takes "(min,max)axis" for an axis and "(k)key" or a bare key name for a key. The binding is
// written only after the text was accepted, so a refused one keeps its old value.
int parse_control_binding(key_binding *b, const char *text) {
  while (isspace((unsigned char)*text))
    text++;
  float lo, hi;
  const char *close = strchr(text, ')');
  // "(k)" also starts with a bracket but holds no two numbers, so it falls through to the key
  // form.
  if (text[0] == '(' && close && sscanf(text, "(%f,%f", &lo, &hi) == 2) {
    // The input code divides by max - min.
    if (!std::isfinite(lo) || !std::isfinite(hi) || lo == hi)
      return 0;
    b->key_name = nullptr;
    b->key_code = 0;
    b->axis = nullptr;
    b->axis_min = lo;
    b->axis_max = hi;
    b->axis_name = string_intern(close + 1);
    return 1;
  }
  // The mark keeps key names with brackets apart from axes: "(k)(" is the key "(".
  if (strncmp(text, "(k)", 3) == 0)
    text += 3;
  // Nothing after the "=" clears the binding.
  b->key_name = text[0] ? string_intern(text) : nullptr;
  b->key_code = 0;
  b->axis_name = nullptr;
  b->axis = nullptr;
  b->axis_min = 0;
  b->axis_max = 1;
  return 1;
}

// One configuration line of a game setting; 0 when its value does not parse.
static int set_game_key(const char *path, const char *key, const char *value) {
  // Binding names are tried before the settings table, so a setting with the same key would not be
  // reached.
  for (int i = 0; i < KEY_BINDINGS; i++)
    if (strcmp(key, key_binding_keys[i]) == 0)
      return parse_control_binding(&key_bindings[i], value);
  if (strcmp(key, "use_fbo") == 0) {
    // The render texture choice is derived from this one and must be set along with it.
    if (!widget_choice_set_by_name(&setting_use_fbo, value))
      return 0;
    setting_render_texture.current = setting_use_fbo.current ? RENDER_HARDWARE_DIRECT : RENDER_HARDWARE_COPY;
    return 1;
  }
  int index;
  // The index tells which element of an entry's array the key names; it is used for choices,
  // sliders and texts.
  const setting_entry *e = settings_find(key, &index);
  if (!e)
    return 1; // unknown keys (and "ground_texture_distance") are ignored
  switch (e->kind) {
  case SETTING_INTEGER: {
    int v;
    if (!parse_int(value, &v))
      return 0;
    // An out-of-range number has its own log line and returns 1, so it is not counted as skipped
    // as well.
    if (e->bounded && (v < e->min || v > e->max)) {
      ravn_log("Config '%s': %s=%d is out of range, keeping %d\n", path, key, v, *e->integer);
      return 1;
    }
    *e->integer = v;
    return 1;
  }
  // Kept as a name, which chosen_track_folder falls back on while the chosen index is outside the
  // track list.
  case SETTING_TRACK: setting_track_name = string_intern(value); return 1;
  case SETTING_CHOICE: return widget_choice_set_by_name(&e->choice[index], value);
  case SETTING_SLIDER: return widget_slider_set_from_text(&e->slider[index], value);
  case SETTING_TEXT:
    // A history entry that does not fit is dropped, not cut.
    if (e->count && (int)strlen(value) > e->text[index].capacity - 1)
      return 0;
    widget_text_set(&e->text[index], value);
    return 1;
  case SETTING_SETUP_KEYS: break;
  }
  return 1;
}

// The file's bytes, at most CONFIG_SIZE_MAX; null when it cannot be read.
static char *read_config(const char *name, const char *path, int *size) {
  stream *s = stream_new(name, "rb");
  if (!s) {
    // A missing file is normal and stays silent; one that exists but does not open is logged.
    if (access(path, F_OK) == 0)
      ravn_log("Config '%s': can't read it; the settings stay as they were\n", path);
    return nullptr;
  }
  // The extra byte shows whether the file goes on past the limit; a file of exactly
  // CONFIG_SIZE_MAX bytes gives no message. The bytes are not terminated, so callers go by the
  // size, and they free the buffer.
  char *bytes = (char *)xmalloc(CONFIG_SIZE_MAX + 1);
  int n = stream_read(s, bytes, CONFIG_SIZE_MAX + 1);
  // Has to be asked before stream_delete, while the file is still there.
  int failed = !s->file || ferror(s->file); // a folder opens, but reads fail
  stream_delete(s);
  if (failed) {
    ravn_log("Config '%s': can't read it; the settings stay as they were\n", path);
    free(bytes);
    return nullptr;
  }
  if (n > CONFIG_SIZE_MAX) {
    ravn_log("Config '%s': only its first %d bytes are read\n", path, CONFIG_SIZE_MAX);
    n = CONFIG_SIZE_MAX;
  }
  *size = n < 0 ? 0 : n;
  return bytes;
}

// Calls f(key, value) for every line holding "=" and without NUL bytes (a 0
// result counts the line as skipped); counts the other lines that are not
// empty, and drops (with a log line) what a line holds beyond CONFIG_LINE_MAX
// characters.
template <class F>
static int for_each_line(const char *path, const char *bytes, int size, bool log, F f) {
  int skipped = 0, number = 0;
  char line[CONFIG_LINE_MAX + 1];
  for (int at = 0; at < size;) {
    const char *start = bytes + at;
    const char *end = (const char *)memchr(start, '\n', size - at);
    int length = end ? (int)(end - start) : size - at;
    // Steps over the newline. For a last line without one this lands past size, which ends the
    // loop.
    at += length + 1;
    // Empty lines count too, so the logged number is the line's place in the file.
    number++;
    if (length > CONFIG_LINE_MAX) {
      if (log)
        ravn_log("Config '%s': line %d is longer than %d characters; its rest is dropped\n", path,
                 number, CONFIG_LINE_MAX);
      length = CONFIG_LINE_MAX;
    }
    // Works on a copy because the line is cut up below and the same bytes are walked a second
    // time.
    memcpy(line, start, length);
    line[length] = 0;
    // Files with "\r\n" line ends would otherwise keep the "\r" in the value.
    while (length > 0 && (line[length - 1] == '\r' || line[length - 1] == '\n'))
      line[--length] = 0;
    if (!length)
      continue;
    char *equals = strchr(line, '=');
    // strlen stops at the first NUL, so a shorter result means the line holds one. The split is at
    // the first "=": "a=b=c" gives key "a" and value "b=c".
    if ((int)strlen(line) != length || !equals) {
      skipped++;
      continue;
    }
    *equals = 0;
    if (!f(line, equals + 1))
      skipped++;
  }
  return skipped;
}

// Choosing the bike resets its graphics: "bike" goes first, whatever the
// line's place, so that the setup keys around it all hold.
static void set_bike_first(const char *path, const char *bytes, int size) {
  // Runs without logging, since config_read's second pass reports the overlong lines.
  for_each_line(path, bytes, size, false, [](const char *key, const char *value) {
    if (strcmp(key, "bike") == 0)
      setup_set_value(key, value);
    return 1;
  });
}

// Returns the number of lines skipped; 0 also when there was no file to read.
int config_read() {
  save_file names;
  const char *path = config_path(&names);
  int size;
  char *bytes = read_config(CONFIG_NAME, path, &size);
  if (!bytes)
    return 0;
  set_bike_first(path, bytes, size);
  int skipped = for_each_line(path, bytes, size, true, [path](const char *key, const char *value) {
    // The bike was set in the first pass. Setting it again here would reset the graphics that
    // earlier lines chose.
    if (strcmp(key, "bike") == 0 || setup_set_value(key, value))
      return 1;
    return set_game_key(path, key, value);
  });
  free(bytes);
  if (skipped)
    ravn_log("Config '%s': %d lines skipped\n", path, skipped);
  return skipped;
}

int setup_file_read(const char *name) {
  save_file names;
  char at[CONFIG_LINE_MAX + 1];
  // A name that is not plain, or a path too long for the buffer, is refused before a file is
  // opened.
  if (!plain_file_name(name) || !save_file_names(&names, SETUPS_FOLDER, name) ||
      snprintf(at, sizeof at, "%s/%s", SETUPS_FOLDER, name) >= (int)sizeof at)
    return 0;
  int size;
  char *bytes = read_config(at, names.name, &size);
  if (!bytes)
    return 0;
  set_bike_first(names.name, bytes, size);
  // Keys outside the setup are ignored, so a setup file cannot change game settings or bindings.
  // The skipped count is dropped: the result is 1 once the file was read.
  for_each_line(names.name, bytes, size, false, [](const char *key, const char *value) {
    return strcmp(key, "bike") == 0 || setup_set_value(key, value);
  });
  free(bytes);
  return 1;
}

int setup_file_write(const char *name) {
  save_file f;
  stream *s = plain_file_name(name) ? save_file_open(&f, SETUPS_FOLDER, name) : nullptr;
  if (!s)
    return 0;
  int ok = rider_setup_write(s);
  // The commit runs only if the close reports success, and the close is told whether the writing
  // failed.
  return save_file_close(s, &f, ok) && save_file_commit(&f);
}

// Writes one line for each setup key, from the first of slider, text and choice that the key has.
// A choice without a name gets no line. After a failure the other lines are still tried, and ok
// stays 0.
int rider_setup_write(stream *s) {
  int ok = 1;
  for (int i = 0; i < SETUP_KEYS; i++) {
    const setup_key *k = setup_at(i);
    if (k->slider)
      ok &= stream_printf(s, "%s=%f\n", k->key, k->slider->value) > 0;
    else if (k->text)
      ok &= stream_printf(s, "%s=%s\n", k->key, k->text->text) > 0;
    else if (const char *name = widget_choice_name(k->choice))
      ok &= stream_printf(s, "%s=%s\n", k->key, name) > 0;
  }
  return ok;
}

// The folder of the track chosen; the one read from the file while no track
// list exists.
static const char *chosen_track_folder() {
  // The index is checked against the list because it may be negative or the list still empty.
  int i = setting_track.current;
  if (i >= 0 && i < track_list.count)
    return track_list.folders[i];
  return setting_track_name;
}

static int write_entry(stream *s, const setting_entry &e) {
  int ok = 1;
  // A count of 0 marks a single value, which is written once.
  for (int i = 0; i < (e.count ? e.count : 1); i++) {
    char key[64];
    // The key is a format for the element's number: one ending in "%d" gives 0, 1 and so on, one
    // without it stays as it is. Setup entries may have no key, as rider_setup_write brings its
    // own.
    snprintf(key, sizeof key, e.key ? e.key : "", i);
    switch (e.kind) {
    case SETTING_INTEGER: ok &= stream_printf(s, "%s=%d\n", key, *e.integer) > 0; break;
    case SETTING_TRACK: ok &= stream_printf(s, "%s=%s\n", key, chosen_track_folder()) > 0; break;
    case SETTING_CHOICE:
      if (const char *name = widget_choice_name(&e.choice[i]))
        ok &= stream_printf(s, "%s=%s\n", key, name) > 0;
      break;
    case SETTING_SLIDER: ok &= stream_printf(s, "%s=%f\n", key, e.slider[i].value) > 0; break;
    case SETTING_TEXT: ok &= stream_printf(s, "%s=%s\n", key, e.text[i].text) > 0; break;
    case SETTING_SETUP_KEYS: ok &= rider_setup_write(s); break;
    }
  }
  return ok;
}

// A failed save is also told on standard error: shutdown has no screen left.
static void report(const char *what, const char *path) {
  ravn_log("%s '%s'\n", what, path);
  fprintf(stderr, "%s '%s'\n", what, path);
}

int config_write() {
  save_file f;
  stream *s = save_file_open(&f, "@", "config");
  if (!s) {
    // The name can still be empty when the open failed, so the message then shows the short name.
    report("Can't write the configuration to", f.name[0] ? f.name : CONFIG_NAME);
    return 0;
  }
  int ok = 1;
  for (int i = 0; i < settings_table_size; i++)
    ok &= write_entry(s, settings_table[i]);
  for (int i = 0; i < KEY_BINDINGS; i++) {
    const key_binding &b = key_bindings[i];
    // A key name goes before an axis. A binding with neither gets no line, and reading the file
    // then leaves that binding as it stands.
    if (b.key_name && b.key_name[0])
      ok &= stream_printf(s, "%s=(k)%s\n", key_binding_keys[i], b.key_name) > 0;
    else if (b.axis_name)
      ok &= stream_printf(s, "%s=(%f,%f)%s\n", key_binding_keys[i], b.axis_min, b.axis_max,
                          b.axis_name) > 0;
  }
  if (!save_file_close(s, &f, ok) || !save_file_commit(&f)) {
    report("Error writing the configuration, the old file is kept:", f.name);
    return 0;
  }
  return 1;
}
