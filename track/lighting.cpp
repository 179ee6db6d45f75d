/*
 * Loads a track's light, sky, fog and lens flares from a text of one keyword per line. Loading
 * first puts defaults everywhere, then applies the lines in order, and last normalises the sun and
 * fills in sky textures still at 0. A later line therefore overrides an earlier one, and a refused
 * value leaves what was there before. Flares are gathered over several lines in one working
 * record, which is stored when its position line arrives.
 */
#include "track/lighting.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/file_index.h"
#include "core/message_ring.h"
#include "core/stream.h"
#include "core/texture.h"
#include "track/loaded_track.h"
#include "track/track_objects.h"

lighting_values lighting_defaults() {
  return {{1, 1, 1}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}};
}

lighting_values track_lighting = lighting_defaults();

static const char file_name[] = "lighting";
enum { LINE_MAX = 1023 };

static flare fresh_flare() {
  flare f = {};
  for (int k = 0; k < FLARE_ELEMENTS; k++) {
    f.colours[k][0] = f.colours[k][1] = f.colours[k][2] = 1;
    f.sizes[k] = 1;
  }
  f.is_direction = 1;
  return f;
}

void lighting_free() { dyn_array_free(&loaded_track.flares); }

// One line into buf without its newline (nor a CR before it); a longer line
// keeps its first LINE_MAX characters and the rest is passed over. 0 at the end.
static int read_line(stream *s, char *buf) {
  // Only an immediate end of file returns 0. An empty line gives an empty string and 1, and a last
  // line without a newline is still delivered.
  int n = 0, c = stream_getc(s);
  if (c < 0)
    return 0;
  for (; c >= 0 && c != '\n'; c = stream_getc(s))
    if (n < LINE_MAX)
      buf[n++] = (char)c;
  if (n > 0 && buf[n - 1] == '\r')
    n--;
  buf[n] = 0;
  return 1;
}

static void bad_line(const char *keyword) {
  console_printf("Bad '%.100s' line in '%s': skipped", keyword, file_name);
}

// "[ x y z ]" into out when all three are finite.
static void read_vector(const char *keyword, const char *value, float out[3]) {
  // Parsed into a local first so that a half-read or non-finite vector never reaches out.
  float v[3];
  if (sscanf(value, " [ %f %f %f ]", &v[0], &v[1], &v[2]) == 3 && floats_finite(v, 3))
    memcpy(out, v, sizeof v);
  else
    bad_line(keyword);
}

static void read_texture(const char *keyword, const char *value, texture_id *out) {
  if (data_file_name_ok(value, file_name))
    *out = texture_load(value);
  else
    bad_line(keyword);
}

// The position in both tables is the index into sky_textures, so the order must stay the same in
// all three.
static const char *const sky_keywords[5] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u"};
static const char *const sky_defaults[5] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm",
                                            "@sky-u.ppm"};

// Applies one keyword; 0 for an unknown one.
static int apply(const char *keyword, const char *value, flare *building) {
  // A known keyword returns 1 even when its value is refused, because 0 makes the caller stop
  // reading.
  loaded_track_record &t = loaded_track;
  lighting_values &l = track_lighting;
  if (strcmp(keyword, "sun_vector") == 0)
    read_vector(keyword, value, l.sun);
  else if (strcmp(keyword, "sun_color") == 0)
    read_vector(keyword, value, l.sun_colour);
  else if (strcmp(keyword, "ambient") == 0)
    read_vector(keyword, value, l.ambient);
  else if (strcmp(keyword, "global_ambient") == 0)
    read_vector(keyword, value, l.global_ambient);
  else if (strcmp(keyword, "sky_env") == 0)
    read_texture(keyword, value, &t.env_texture);
  else if (strcmp(keyword, "flare_element") == 0) {
    float v[6];
    static char texture[LINE_MAX + 1];
    // The name buffer is as long as a whole line, and the 1023 in the format matches it.
    int got = sscanf(value, " [ %f %f ] [ %f %f %f ] %f %1023s", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                     texture);
    if (got < 7 || building->element_count >= FLARE_ELEMENTS)
      return 1;
    if (!floats_finite(v, 6) || !data_file_name_ok(texture, file_name)) {
      bad_line(keyword);
      return 1;
    }
    // The count rises only after the checks, so the stored elements have no gaps.
    int e = building->element_count++;
    building->offsets[e][0] = v[0], building->offsets[e][1] = v[1];
    memcpy(building->colours[e], v + 2, sizeof building->colours[e]);
    building->sizes[e] = v[5];
    building->textures[e] = texture_load(texture);
  } else if (strcmp(keyword, "flare_point") == 0 || strcmp(keyword, "flare_vector") == 0) {
    float v[3];
    if (sscanf(value, " [ %f %f %f ]", &v[0], &v[1], &v[2]) != 3 || !floats_finite(v, 3)) {
      bad_line(keyword);
      return 1;
    }
    if (t.flares.count >= LIGHTING_FLARES_MAX) {
      console_printf("More than %d flares in '%s': the rest are skipped", LIGHTING_FLARES_MAX, file_name);
      return 1;
    }
    memcpy(building->position, v, sizeof v);
    // Character 6 follows the underscore: 'v' in flare_vector, 'p' in flare_point.
    building->is_direction = keyword[6] == 'v';
    // The position line closes the flare: it takes the elements listed above it, and the working
    // record starts afresh for the next one.
    dyn_array_append(&t.flares, building);
    *building = fresh_flare();
  } else if (strcmp(keyword, "fog") == 0) {
    float v[4];
    if (sscanf(value, " [ %f %f %f ] %f", &v[0], &v[1], &v[2], &v[3]) != 4)
      return 1;
    if (!floats_finite(v, 4) || v[3] < 0) {
      bad_line(keyword);
      return 1;
    }
    memcpy(t.fog_colour, v, 3 * sizeof(float));
    t.fog_density = v[3];
  } else {
    for (int k = 0; k < 5; k++)
      if (strcmp(keyword, sky_keywords[k]) == 0) {
        read_texture(keyword, value, &t.sky_textures[k]);
        return 1;
      }
    return 0;
  }
  return 1;
}

static void read_lines(stream *s) {
  static char line[LINE_MAX + 1];
  // Lives across lines. Elements with no position line after them are dropped when reading ends.
  flare building = fresh_flare();
  while (read_line(s, line)) {
    char *p = line + strspn(line, " \t");
    if (!*p)
      continue;
    // Splits the line in place: "fog [ 1 1 1 ] 0" becomes "fog" and "[ 1 1 1 ] 0". Without a
    // value, value points at the terminator and reads as an empty string.
    char *value = p + strcspn(p, " \t");
    if (*value)
      *value++ = 0;
    value += strspn(value, " \t");
    // An unknown keyword ends the reading, but the lines already applied stay in force.
    if (!apply(p, value, &building)) {
      console_printf("Error reading lighting: Unknown identifier '%.950s'", p);
      return;
    }
  }
}

void lighting_load(const char *name) {
  loaded_track_record &t = loaded_track;
  lighting_free();
  t.flares = dyn_array_of(sizeof(flare));
  track_lighting = lighting_defaults();
  // 0 marks a face the file has not set; the built-in pictures are loaded after reading, only
  // where they are needed.
  memset(t.sky_textures, 0, sizeof t.sky_textures);
  t.env_texture = 0;
  for (float &c : t.fog_colour)
    c = 1;
  t.fog_density = 0;
  if (stream *s = stream_new(name, "rt")) {
    read_lines(s);
    stream_delete(s);
  }
  // A sun of no usable direction keeps the built-in one.
  float *sun = track_lighting.sun;
  float len = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
  // Catches a zero vector as well as finite components so large that their squares overflow to
  // infinity.
  if (!std::isfinite(len) || !(len > 0)) {
    memcpy(sun, lighting_defaults().sun, 3 * sizeof(float));
    // The length of the built-in sun {1, 1, 1}, so it must change along with that default. Each
    // component ends up at about 0.577.
    len = std::sqrt(3.0f);
  }
  for (int k = 0; k < 3; k++)
    sun[k] /= len;
  for (int k = 0; k < 5; k++)
    if (!t.sky_textures[k])
      t.sky_textures[k] = texture_load(sky_defaults[k]);
  if (!t.env_texture)
    t.env_texture = texture_load("@sky-env.ppm");
}
