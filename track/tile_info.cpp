/*
 * Builds the terrain's table of tile types from text and answers speed-dependent friction and
 * rolling resistance from it. In the keyword format, lines gather in a tile_work until "addtile"
 * copies it into the next slot; in the plain list each line is a whole tile. Both loaders append
 * at tile_count, stop at TILE_TYPES_MAX and work out transition codes last, because a code refers
 * to other tiles by index. The lookups need speed points in ascending order with a speed of 0
 * ending a short list, which the loaders see to.
 */
#include "track/tile_info.h"

#include <cmath>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstddef>
#include <utility>

#include "core/file_index.h"
#include "core/memory.h"
#include "core/texture.h"
#include "core/message_ring.h"


// A kind of 0 marks a slot that no roost line has claimed; read_roost sets 1, and a nonzero
// splash= turns that into 2.
roost_type roost_type_default() {
  roost_type r;
  memset(&r, 0, sizeof r);
  r.kind = 0;
  r.texture = texture_load("@roost.png");
  r.count = 10;
  r.dig = 1;
  r.slip_threshold = 4;
  // This is pi / 2, and the fast angle below is pi / 16.
  r.slow_angle = 1.5707964f;
  r.fast_angle = 0.19634955f;
  r.slow_speed = 0;
  r.fast_speed = 64;
  r.size = 0.25f;
  r.grow = 4;
  r.drag = 0.5f;
  r.vscale = 1;
  r.randomize = 15;
  r.r = r.g = r.b = r.a = 255;
  r.fade_r = r.fade_g = r.fade_b = 0;
  // Fades are held as the file's number divided by 128, so this equals a line saying fade_a=-256.
  r.fade_a = -2;
  return r;
}

// Same order as erosion_keys: depth 1, lower 50, upper 150, displacement 2, radius 4, maximum
// slope 0.25, off speed 10, on speed 15.
static const float default_erosion[TILE_EROSION] = {1, 50, 150, 2, 4, 0.25f, 10, 15};
static const float default_friction = 1, default_roll_a = 5, default_roll_b = 15;
// Speeds read from a tileinfo file are raised to at least this, since a speed of 0 would end the
// point list early. Its square is still above zero in a float, which matters because tile_friction
// compares squares.
static const float min_point_speed = 9.536743e-07f; // 2^-20

// The tile being collected between "addtile" lines.
struct tile_work {
  // Owned heap string, null until a "texture" line; work_reset frees it, so commit_tile has to
  // leave the terrain a copy.
  char *texture_name;
  float friction_coef[TILE_POINTS], friction_speed[TILE_POINTS];
  // Counts only points read from the file. While it is 0, slot 0 holds the default point, which
  // the first friction line overwrites; roll_points works the same way.
  int friction_points;
  float roll_coef[TILE_POINTS][2], roll_speed[TILE_POINTS];
  int roll_points;
  roost_type roosts[TILE_ROOSTS];
  int roost_count;
  float erosion[TILE_EROSION];
};

// Frees the old texture name, so the struct must be zeroed before the first call.
static void work_reset(tile_work *w) {
  free(w->texture_name);
  memset(w, 0, sizeof *w);
  w->friction_coef[0] = default_friction;
  w->friction_speed[0] = 1;
  w->roll_coef[0][0] = default_roll_a;
  w->roll_coef[0][1] = default_roll_b;
  w->roll_speed[0] = 1;
  for (roost_type &r : w->roosts)
    r = roost_type_default();
  memcpy(w->erosion, default_erosion, sizeof w->erosion);
}

// Loads the tile's look for the ground-texture method in force.
static void load_tile_look(terrain *t, int tile, const char *name) {
  // The name is kept even if it is refused or fails to load, because the transition codes are
  // worked out from the names of all tiles.
  t->tile_texture_names[tile] = xstrdup(name);
  if (!data_file_name_ok(name, "tile information"))
    return;
  // Method 1 keeps the tile's pixels in memory with their size, while the other methods hold only
  // a texture.
  if (t->render_method == 1) {
    if (!image_load(name, &t->tile_pixels[tile], &t->tile_width[tile], &t->tile_height[tile])) {
      t->tile_pixels[tile] = nullptr;
      t->tile_width[tile] = t->tile_height[tile] = 0;
    }
  } else {
    t->tile_textures[tile] = texture_load(name);
  }
}

// Ranges the erosion divides by must not be empty, and the deformation radius
// must stay small against the grid so that one deformation stays cheap.
static void bound_erosion(const terrain *t, float e[TILE_EROSION]) {
  // Written as a negated "greater" so that equal bounds are caught too. A lower of 200 with the
  // default upper of 150 ends with an upper of 201.
  if (!(e[EROSION_UPPER] > e[EROSION_LOWER])) {
    console_print("tileinfo warning: erode_upper must exceed erode_lower");
    e[EROSION_UPPER] = e[EROSION_LOWER] + 1;
  }
  if (!(e[EROSION_ON_SPEED] > e[EROSION_OFF_SPEED])) {
    console_print("tileinfo warning: erode_on_speed must exceed erode_off_speed");
    e[EROSION_ON_SPEED] = e[EROSION_OFF_SPEED] + 1;
  }
  // The limit is 64 sample spacings, or plain 64 while the grid has no samples yet.
  float limit = t->samples > 0 ? 64 * t->spacing : 64;
  if (!(e[EROSION_RADIUS] >= 0))
    e[EROSION_RADIUS] = 0;
  if (e[EROSION_RADIUS] > limit) {
    console_print("tileinfo warning: erode_radius limited");
    e[EROSION_RADIUS] = limit;
  }
}

// Fills slot tile_count, so the caller must make sure one is free; it also resets the work
// afterwards.
static void commit_tile(terrain *t, tile_work *w) {
  int tile = t->tile_count;
  if (w->texture_name)
    load_tile_look(t, tile, w->texture_name);
  // Sorts the points by rising speed, moving each coefficient with its speed, because point_above
  // stops at the first higher speed. The file may therefore list them in any order. Only the
  // points read are sorted, so the zeros behind them stay last.
  for (int i = 0; i < w->friction_points; i++)
    for (int j = i + 1; j < w->friction_points; j++)
      if (w->friction_speed[j] < w->friction_speed[i]) {
        std::swap(w->friction_speed[i], w->friction_speed[j]);
        std::swap(w->friction_coef[i], w->friction_coef[j]);
      }
  for (int i = 0; i < w->roll_points; i++)
    for (int j = i + 1; j < w->roll_points; j++)
      if (w->roll_speed[j] < w->roll_speed[i]) {
        std::swap(w->roll_speed[i], w->roll_speed[j]);
        std::swap(w->roll_coef[i][0], w->roll_coef[j][0]);
        std::swap(w->roll_coef[i][1], w->roll_coef[j][1]);
      }
  // Copies whole arrays, including the zero speeds that end a short list. A tile without friction
  // lines gets the single default point.
  memcpy(t->friction_coef[tile], w->friction_coef, sizeof w->friction_coef);
  memcpy(t->friction_speed[tile], w->friction_speed, sizeof w->friction_speed);
  memcpy(t->roll_coef[tile], w->roll_coef, sizeof w->roll_coef);
  memcpy(t->roll_speed[tile], w->roll_speed, sizeof w->roll_speed);
  memcpy(t->roost_types[tile], w->roosts, sizeof w->roosts);
  bound_erosion(t, w->erosion);
  memcpy(t->erosion[tile], w->erosion, sizeof w->erosion);
  t->tile_count++;
}

// Numbers of the file must be finite: a NaN or infinity counts as no number.
static int scan_floats(const char *text, const char *format, float *a, float *b, float *c) {
  // Returns how many leading numbers are usable: "0.8 nan" gives 1, which fails the friction
  // line's need for 2. Empty text gives a negative result, which fails each caller's check as
  // well.
  int n = sscanf(text, format, a, b, c);
  float *v[3] = {a, b, c};
  for (int i = 0; i < n; i++)
    if (!std::isfinite(*v[i]))
      return i;
  return n;
}

// Says how a number is stored: as a float, as the low 8 bits of an integer, or as those of the
// number divided by 128.
enum field_kind { FLOAT_FIELD, COLOUR_FIELD, FADE_FIELD };
// Half a float step above FLT_MAX: a double below it rounds to a finite float.
constexpr double FLOAT_ROUNDS_FINITE = (double)FLT_MAX + 0x1p103;
// The key includes its "=", so "r=" cannot match the start of "randomize=".
struct roost_key {
  const char *key;
  field_kind kind;
  size_t offset;
};
// The field's name doubles as the key in the file, so renaming a field of roost_type changes the
// file format.
#define ROOST_FLOAT(name) {#name "=", FLOAT_FIELD, offsetof(roost_type, name)}
static const roost_key roost_keys[] = {
    ROOST_FLOAT(count), ROOST_FLOAT(dig), ROOST_FLOAT(slip_threshold),
    ROOST_FLOAT(slow_angle), ROOST_FLOAT(fast_angle), ROOST_FLOAT(slow_speed),
    ROOST_FLOAT(fast_speed), ROOST_FLOAT(size), ROOST_FLOAT(grow), ROOST_FLOAT(drag),
    ROOST_FLOAT(vscale), ROOST_FLOAT(randomize),
    {"r=", COLOUR_FIELD, offsetof(roost_type, r)}, {"g=", COLOUR_FIELD, offsetof(roost_type, g)},
    {"b=", COLOUR_FIELD, offsetof(roost_type, b)}, {"a=", COLOUR_FIELD, offsetof(roost_type, a)},
    {"fade_r=", FADE_FIELD, offsetof(roost_type, fade_r)},
    {"fade_g=", FADE_FIELD, offsetof(roost_type, fade_g)},
    {"fade_b=", FADE_FIELD, offsetof(roost_type, fade_b)},
    {"fade_a=", FADE_FIELD, offsetof(roost_type, fade_a)},
};

// Handles one key=value token. Texture and splash are special cases; the rest go through
// roost_keys, and an unknown key only draws a warning.
static void apply_roost_token(roost_type *r, const char *token) {
  if (!strncmp(token, "texture=", 8)) {
    if (data_file_name_ok(token + 8, "tileinfo"))
      r->texture = texture_load(token + 8);
    return;
  }
  if (!strncmp(token, "splash=", 7)) {
    if (strtod(token + 7, nullptr) != 0)
      r->kind = 2;
    return;
  }
  for (const roost_key &k : roost_keys) {
    size_t n = strlen(k.key);
    if (strncmp(token, k.key, n))
      continue;
    char *end;
    // Parsing stops at the first character that is not part of the number, so "4x" reads as 4.
    double v = strtod(token + n, &end);
    // Byte fields keep the low 8 bits of an integer, so the number must fit
    // one; a float field must hold the number without becoming infinite.
    bool bad = end == token + n || !std::isfinite(v) ||
               (k.kind == FLOAT_FIELD && !(fabs(v) < FLOAT_ROUNDS_FINITE)) ||
               (k.kind != FLOAT_FIELD && !(fabs(v) < 2147483648.0 * 128));
    if (bad) {
      console_printf("tileinfo warning: bad %.*s", (int)(n - 1), k.key);
      // A bad number stores 0 in the field; the default does not survive.
      v = 0;
    }
    unsigned char *field = (unsigned char *)r + k.offset;
    // For the byte kinds, r=300 stores 44 and fade_r=-256 stores -2 as the byte 254.
    if (k.kind == FLOAT_FIELD) {
      float f = (float)v;
      memcpy(field, &f, sizeof f);
    } else if (k.kind == COLOUR_FIELD) {
      *field = (uint8_t)(long long)v;
    } else {
      *field = (uint8_t)(long long)(v * (1.0 / 128));
    }
    return;
  }
  console_printf("tileinfo warning: unknown roost parameter '%.40s'", token);
}

static bool is_roost_separator(char c) {
  return c == ' ' || c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\b';
}

// Each roost line claims the next slot, and its tokens override that slot's defaults. Quotes may
// open in the middle of a token and are dropped, so texture="a b.png" arrives as one token with
// its space kept.
static void read_roost(tile_work *w, const char *value) {
  if (w->roost_count >= TILE_ROOSTS) {
    console_print("tileinfo warning: too many roost types");
    return;
  }
  roost_type *r = &w->roosts[w->roost_count++];
  // Set before the tokens are read, so that splash= can still change it.
  r->kind = 1;
  const char *p = value;
  char token[1024];
  for (;;) {
    while (*p && is_roost_separator(*p))
      p++;
    if (!*p)
      break;
    int n = 0;
    while (*p && !is_roost_separator(*p)) {
      if (*p == '"') {
        // Characters beyond the buffer are skipped but still consumed, and an unclosed quote runs
        // to the end of the text.
        for (p++; *p && *p != '"'; p++)
          if (n < (int)sizeof token - 1)
            token[n++] = *p;
        // At the end of the text p must stay on the terminator, or the loops would run past it.
        if (*p)
          p++;
        continue;
      }
      if (n < (int)sizeof token - 1)
        token[n++] = *p;
      p++;
    }
    token[n] = 0;
    apply_roost_token(r, token);
  }
}

// The position of a key is its index in a tile's erosion array, so the order must agree with
// default_erosion and with the EROSION_ constants used by bound_erosion.
static const char *const erosion_keys[TILE_EROSION] = {
    "erode_depth", "erode_lower", "erode_upper", "erode_displacement",
    "erode_radius", "erode_max_slope", "erode_off_speed", "erode_on_speed"};

// Splits the line in place into a key and the rest as its value, then stores the value in the
// work.
static void read_line(terrain *t, tile_work *w, char *line) {
  char *p = line;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
    p++;
  if (!*p)
    return;
  char *key = p;
  while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
    p++;
  // Only remembered here: ending the key at once would put a zero where the next loop looks for
  // blanks, and each value would come out empty.
  char *key_end = p;
  while (*p == ' ' || *p == '\t')
    p++;
  char *value = p;
  value[strcspn(value, "\r\n")] = 0;
  *key_end = 0;

  float a = 0, b = 0, c = 0;
  // "addtile" closes a tile: it commits the lines above it, and the lines below start again from
  // the defaults.
  if (!strcmp(key, "addtile")) {
    commit_tile(t, w);
    work_reset(w);
  } else if (!strcmp(key, "texture")) {
    free(w->texture_name);
    w->texture_name = xstrdup(value);
  } else if (!strcmp(key, "friction")) {
    if (scan_floats(value, "%f %f", &a, &b, &c) < 2)
      console_print("tileinfo warning: bad friction parameters");
    else if (w->friction_points >= TILE_POINTS)
      console_print("tileinfo warning: too many friction points");
    else {
      // The coefficient comes first, then the speed: "friction 0.8 20" means 0.8 at speed 20. A
      // negative coefficient becomes 0.
      int i = w->friction_points++;
      w->friction_coef[i] = a > 0 ? a : 0;
      w->friction_speed[i] = b > min_point_speed ? b : min_point_speed;
    }
  } else if (!strcmp(key, "roll_resist")) {
    if (scan_floats(value, "%f %f %f", &a, &b, &c) < 3)
      console_print("tileinfo warning: bad roll_resist parameters");
    else if (w->roll_points >= TILE_POINTS)
      console_print("tileinfo warning: too many roll_resist points");
    else {
      // Two coefficients, then the speed they belong to.
      int i = w->roll_points++;
      w->roll_coef[i][0] = a > 0 ? a : 0;
      w->roll_coef[i][1] = b > 0 ? b : 0;
      w->roll_speed[i] = c > min_point_speed ? c : min_point_speed;
    }
  } else if (!strcmp(key, "roost")) {
    read_roost(w, value);
  } else {
    for (int i = 0; i < TILE_EROSION; i++)
      if (!strcmp(key, erosion_keys[i])) {
        if (scan_floats(value, "%f", &a, &b, &c) < 1) {
          console_printf("tileinfo warning: bad %s", erosion_keys[i]);
        } else {
          // Stored unchecked, since lower and upper may come in either order; bound_erosion
          // compares them when the tile is committed.
          w->erosion[i] = a;
        }
        return;
      }
    console_printf("tileinfo warning: Unknown identifier '%.950s'", key);
  }
}

// Short name of a tile: its texture's file name without "@" or folders.
static const char *short_name(const char *texture_name) {
  if (!texture_name)
    return "";
  // "@dirt/mud.png" gives "mud.png". The result points into the given string, so it lives only as
  // long as that does.
  const char *p = texture_name[0] == '@' ? texture_name + 1 : texture_name;
  const char *slash = strrchr(p, '/');
  return slash ? slash + 1 : p;
}

// Must run after the last tile is loaded, since a transition may name a tile that comes later in
// the file.
static void finish_transition_codes(terrain *t) {
  const char *names[TILE_TYPES_MAX];
  for (int i = 0; i < t->tile_count; i++)
    names[i] = short_name(t->tile_texture_names[i]);
  for (int i = 0; i < t->tile_count; i++) {
    int code = tile_transition_code(names[i], names, t->tile_count);
    // A tile that is no transition refers to itself on both sides: tile 3 gets 0x30300. The other
    // negative code, -256, is stored as it is.
    t->transition_codes[i] = code == -1 ? (i << 16) | (i << 8) : code;
  }
}

// Stopping at a full table guarantees commit_tile a free slot. Lines after the last "addtile"
// never become a tile.
int tileinfo_load(terrain *t, stream *s) {
  tile_work w;
  memset(&w, 0, sizeof w);
  work_reset(&w);
  char line[1024];
  while (t->tile_count < TILE_TYPES_MAX && stream_gets(s, line, sizeof line))
    read_line(t, &w, line);
  free(w.texture_name);
  finish_transition_codes(t);
  return 1;
}

// Each line is a texture name, optionally preceded by friction and two rolling coefficients. Blank
// lines are skipped.
int texturelist_load(terrain *t, stream *s) {
  char line[1024];
  while (t->tile_count < TILE_TYPES_MAX && stream_gets(s, line, sizeof line)) {
    char *p = line;
    while (*p && strchr(" \t\r\n\f\v", *p))
      p++;
    if (!*p)
      continue;
    float f = 1, ra = 5, rb = 15;
    int used = 0;
    const char *name = p;
    // The three numbers count only together. With fewer, the whole line is the name, and the
    // defaults are restored because sscanf may already have overwritten some. The %n gives the
    // offset where the name starts and does not add to the result.
    if (sscanf(p, "%f %f %f %n", &f, &ra, &rb, &used) >= 3 && used > 0)
      name = p + used;
    else
      f = 1, ra = 5, rb = 15;
    // Numbers that are not finite, or below zero, would wreck the contacts.
    if (!std::isfinite(f) || f < 0)
      f = default_friction;
    if (!std::isfinite(ra) || ra < 0)
      ra = default_roll_a;
    if (!std::isfinite(rb) || rb < 0)
      rb = default_roll_b;
    size_t n = strlen(name);
    char full[1100];
    snprintf(full, sizeof full, "@%.*s", (int)(n && name[n - 1] == '\n' ? n - 1 : n), name);

    int tile = t->tile_count;
    // One point at speed 1 followed by zeros makes a list of length one, so the coefficients are
    // the same at all speeds.
    for (int i = 0; i < TILE_POINTS; i++) {
      t->friction_coef[tile][i] = f;
      t->friction_speed[tile][i] = i == 0 ? 1 : 0;
      t->roll_coef[tile][i][0] = ra;
      t->roll_coef[tile][i][1] = rb;
      t->roll_speed[tile][i] = i == 0 ? 1 : 0;
    }
    for (int i = 0; i < TILE_ROOSTS; i++)
      t->roost_types[tile][i] = roost_type_default();
    // Only the first roost slot is switched on; the others stay at kind 0.
    t->roost_types[tile][0].kind = 1;
    memcpy(t->erosion[tile], default_erosion, sizeof default_erosion);
    load_tile_look(t, tile, full);
    t->tile_count++;
  }
  finish_transition_codes(t);
  return 1;
}

// The first tile whose name is part + "." + something; -1 when none.
static int find_tile(const char *part, size_t length, const char *const *names, int count) {
  // An empty part would otherwise match a name that begins with a dot.
  if (length == 0)
    return -1;
  // The dot right after the part makes the match exact: "dirt" finds "dirt.png" but not
  // "dirt2.png".
  for (int i = 0; i < count; i++)
    if (!strncmp(names[i], part, length) && names[i][length] == '.')
      return i;
  return -1;
}

// Packs the first tile's index in bits 16 and up, the second's from bit 8 and four flags in the
// low bits. With dirt.png as tile 0 and grass.png as tile 1, "dirt-grass-0110.png" gives 0x106.
// The result is -1 without a dash or when the first part names no tile, and -256 when the second
// part names none or no dash follows it.
int tile_transition_code(const char *name, const char *const *names, int count) {
  const char *dash = strchr(name, '-');
  if (!dash)
    return -1;
  int a = find_tile(name, dash - name, names, count);
  if (a < 0)
    return -1;
  const char *rest = dash + 1;
  // An alternate look of one tile: with dirt.png as tile 2, "dirt-alt1.png" gives 0x20200, the
  // same as the plain tile.
  if (!strncmp(rest, "alt", 3) && rest[3] >= '0' && rest[3] <= '9')
    return (a << 16) | (a << 8);
  const char *next = strchr(rest, '-');
  int b = find_tile(rest, next ? (size_t)(next - rest) : strlen(rest), names, count);
  if (b < 0 || !next)
    return -256;
  int flags = 0;
  for (int i = 0; i < 4; i++) {
    // Anything but 0 or 1 ends the loop, the terminator included, so a short name is not read past
    // its end. The flags read so far are then dropped.
    char c = next[1 + i];
    if (c != '0' && c != '1')
      return (a << 16) | (b << 8);
    flags = flags << 1 | (c == '1');
  }
  return (a << 16) | (b << 8) | flags;
}

// Index of the first point above the speed (or ending the list), 8 when none.
static int point_above(const float *speeds, float value, bool squared) {
  // The result k lies between points k - 1 and k; 0 means the value is below the first point.
  for (int k = 0; k < TILE_POINTS; k++) {
    float s = squared ? speeds[k] * speeds[k] : speeds[k];
    if (speeds[k] == 0 || s > value)
      return k;
  }
  return TILE_POINTS;
}

// Takes the square of the speed and interpolates between squared speeds, so no root is needed.
// With 1.0 at speed 10 and 0.5 at speed 20, a q of 250 lies halfway between 100 and 400 and gives
// 0.75.
float tile_friction(const terrain *t, int tile, float q) {
  const float *c = t->friction_coef[tile], *s = t->friction_speed[tile];
  int k = point_above(s, q, true);
  if (k == 0)
    return c[0];
  // Past the last point its coefficient holds, whether the list fills the array or ends at a zero
  // speed.
  if (k == TILE_POINTS || s[k] == 0)
    return c[k - 1];
  // point_above guarantees lo <= q < hi here, so the division is never by zero, even when two
  // points share a speed.
  float lo = s[k - 1] * s[k - 1], hi = s[k] * s[k];
  float f = (q - lo) / (hi - lo);
  f = f < 0 ? 0 : f > 1 ? 1 : f;
  return c[k - 1] + (c[k] - c[k - 1]) * f;
}

// Unlike tile_friction, this takes the speed itself. With 5 and 15 at speed 10, and 10 and 25 at
// speed 20, a v of 15 gives 7.5 and 20.
void tile_rolling_resistance(const terrain *t, int tile, float v, float out[2]) {
  const float(*c)[2] = t->roll_coef[tile];
  const float *s = t->roll_speed[tile];
  int k = point_above(s, v, false);
  if (k == 0 || k == TILE_POINTS || s[k] == 0) {
    // Outside the points the nearest one holds: the first below the range, the last above it.
    int i = k == 0 ? 0 : k - 1;
    out[0] = c[i][0];
    out[1] = c[i][1];
    return;
  }
  float f = (v - s[k - 1]) / (s[k] - s[k - 1]);
  f = f < 0 ? 0 : f > 1 ? 1 : f;
  out[0] = c[k - 1][0] + (c[k][0] - c[k - 1][0]) * f;
  out[1] = c[k - 1][1] + (c[k][1] - c[k - 1][1]) * f;
}
