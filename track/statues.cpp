/*
 * Places statues on the ground and carries them between the track's list and its "statues" text
 * file. statues_read_stream checks each line and hands it to statue_add, which loads the model,
 * maps and shape, works out height and rotation from the terrain and appends the result to
 * track_objects. The terrain heights must therefore be loaded before the statues.
 * statue_reposition repeats the ground-dependent part after an edit; nothing here updates the
 * statue grid.
 */
#include "track/statues.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/file_index.h"
#include "core/maths.h"
#include "core/message_ring.h"
#include "core/shaders.h"
#include "core/stream.h"
#include "core/texture.h"

enum { STATUES_FILE_MAX = 1 << 16 }; // items read from one file
// Spheres over the statues of a track. Instances share their shape's spheres
// until a bike comes near, then take a copy each: this bounds those copies
// (about 29 MB) and the contact work when statues are stacked in one place.
enum { STATUE_SPHERES_MAX = 1 << 20 };
static long long statue_spheres; // added since the statue list was last empty
static bool statue_spheres_logged;

void terrain_aligned_orientation(float out[9], float x, float z, float a) {
  if (a >= 3.25f) {
    static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    memcpy(out, identity, sizeof identity);
    return;
  }
  float s[3] = {std::cos(a), 0, -std::sin(a)};
  float u[3] = {0, 1, 0};
  // The ground normal comes from two height differences: a rise of 0.5 along x and none along z
  // gives (-0.5, 1, 0) before normalising. Headings at or below -2 pi skip this and keep the
  // vertical axis.
  if (a > -2 * PI) {
    float h0 = terrain_ground_height(x, z), h1 = terrain_ground_height(x + 1, z), h2 = terrain_ground_height(x, z + 1);
    // The steps really taken, since x + 1 is rounded to a float when x is large.
    float dx = (x + 1) - x, dz = (z + 1) - z;
    u[0] = -(h1 - h0) * dz;
    u[1] = dx * dz;
    u[2] = -(h2 - h0) * dx;
    normalise3(u);
  }
  float f[3];
  // f is made square to s and u, then s is taken again from u and f, so the ground normal is kept
  // and the sideways axis tilts with the slope.
  cross3(f, s, u);
  normalise3(f);
  cross3(s, u, f);
  normalise3(u);
  const float m[9] = {s[0], u[0], f[0], s[1], u[1], f[1], s[2], u[2], f[2]};
  memcpy(out, m, sizeof m);
}

texture_id texture_load_replacing_suffix(const char *name, const char *tail, const char *suffix) {
  size_t n = strlen(name), t = strlen(tail);
  // With tail ".png" and suffix "_norm.seq", "rock.png" becomes "rock_norm.seq".
  if (t > n || strcmp(name + n - t, tail) != 0)
    return 0;
  char replaced[1200];
  // A name too long for the buffer is refused rather than loaded cut short.
  if ((size_t)snprintf(replaced, sizeof replaced, "%.*s%s", (int)(n - t), name, suffix) >= sizeof replaced)
    return 0;
  return texture_load(replaced);
}

static int ends_with(const char *text, const char *end) {
  size_t n = strlen(text), e = strlen(end);
  return e <= n && strcmp(text + n - e, end) == 0;
}

// The "_norm" or "_spec" map beside the texture, else beside the model.
static texture_id find_map(const char *texture_name, const char *model_name, const char *s) {
  char suffix[32];
  // The "-repeat" ending stays last in the map's name: for "mud-repeat.png" the first normal map
  // tried is "mud_norm-repeat.seq".
  bool repeating = ends_with(texture_name, "-repeat.png") || ends_with(texture_name, "-repeat.ppm") ||
                   ends_with(texture_name, "-repeat.seq");
  if (const char *tail = strrchr(texture_name, repeating ? '-' : '.')) {
    static const char *const kinds[3] = {".seq", ".png", ".ppm"};
    for (const char *kind : kinds) {
      snprintf(suffix, sizeof suffix, "%s%s%s", s, repeating ? "-repeat" : "", kind);
      if (texture_id id = texture_load_replacing_suffix(texture_name, tail, suffix))
        return id;
    }
  }
  if (const char *tail = strrchr(model_name, '.')) {
    static const char *const kinds[3] = {".seq", ".png", ".ppm"};
    for (const char *kind : kinds) {
      snprintf(suffix, sizeof suffix, "%s%s", s, kind);
      if (texture_id id = texture_load_replacing_suffix(model_name, tail, suffix))
        return id;
    }
  }
  return 0;
}

static int shaders_in_use() {
  const shader_slot *lit = shader_slot_at(SHADER_LIT);
  return lit && lit->program != 0;
}

int statue_add(float x, float y_offset, float z, float heading, const char *model_name,
               const char *texture_name, const char *shape_name) {
  statue st = {};
  // From 3.25 up, just past pi, the heading is no angle but an exponent: 5 gives a distance of 32,
  // and the rotation below becomes the identity.
  st.facing_distance = heading >= 3.25f ? std::pow(2.0f, heading) : 0;
  if (model_name)
    st.model = model_load(model_name);
  if (st.model && texture_name) {
    st.texture = texture_load(texture_name);
    // With shaders, the normal map needs at least two texture units and the specular map three;
    // without shaders both are looked for whatever the number of units.
    if (!(shaders_in_use() && gl_caps.texture_units < 2))
      st.normal_map = find_map(texture_name, model_name, "_norm");
    if (!(shaders_in_use() && gl_caps.texture_units < 3))
      st.specular_map = find_map(texture_name, model_name, "_spec");
  }
  track_object_lists &o = track_objects;
  if (o.statues.count == 0) {
    statue_spheres = 0;
    statue_spheres_logged = false;
  }
  if (shape_name) {
    st.shape = shape_instance_new(shape_name);
    if (!st.shape) {
      console_printf("Warning: missing shape file %.900s", shape_name);
    } else if (statue_spheres + st.shape->sphere_count > STATUE_SPHERES_MAX) {
      // Said once per track: the statues stay, without their shapes.
      if (!statue_spheres_logged)
        console_printf("Warning: statue shape %.900s left out: the statues pass %d spheres",
                       shape_name, STATUE_SPHERES_MAX);
      statue_spheres_logged = true;
      // The statue itself is still appended; its null shape makes statue_grid_insert pass it by.
      shape_instance_free(st.shape);
      st.shape = nullptr;
    } else {
      statue_spheres += st.shape->sphere_count;
    }
  }
  st.x = x;
  st.z = z;
  st.y_offset = y_offset;
  st.heading = heading;
  st.y = terrain_ground_height(x, z) + y_offset;
  terrain_aligned_orientation(st.rotation, x, z, heading);
  st.last_contact_tick = 0;
  // Once appended, the list's entry holds the shape instance. When the list cannot grow nothing
  // does, so it is freed here.
  if (!dyn_array_append(&o.statues, &st))
    shape_instance_free(st.shape);
  return o.statues.count - 1;
}

void statue_reposition(statue *s) {
  s->y = terrain_ground_height(s->x, s->z) + s->y_offset;
  terrain_aligned_orientation(s->rotation, s->x, s->z, s->heading);
}

int statues_read(const char *folder) {
  stream *s = track_file_open(folder, "statues", "rt", 0);
  int added = statues_read_stream(s, folder);
  stream_delete(s);
  return added;
}

int statues_read_stream(stream *s, const char *folder) {
  if (!s)
    return 0;
  int added = 0, line = 1;
  static char names[3][1024];
  for (int item = 0; stream_skip_space(s, &line); item++) {
    float x, y, z, heading;
    // Without all seven fields the start of the next item is unknown, so reading ends here; a bad
    // value or file name further down costs just its own item.
    if (stream_scanf(s, "[ %f %f %f ] %f %1023s %1023s %1023s", &x, &y, &z, &heading, names[0],
                     names[1], names[2]) != 7) {
      console_printf("Line %d of '%s/statues' cannot be read: the rest are skipped", line, folder);
      break;
    }
    // item counts skipped entries too, so the limit is on what is read, not on what is added.
    if (item >= STATUES_FILE_MAX) {
      console_print("Too many statues: the rest are skipped");
      break;
    }
    if (!std::isfinite(heading) || !track_point_ok(x, y, z)) {
      console_printf("Bad statue values at line %d of '%s/statues': skipped", line, folder);
      continue;
    }
    const char *use[3];
    bool ok = true;
    for (int k = 0; k < 3; k++) {
      use[k] = strcmp(names[k], "null") == 0 ? nullptr : names[k];
      if (use[k] && !data_file_name_ok(use[k], "statues"))
        ok = false;
    }
    if (!ok)
      continue;
    statue_add(x, y, z, heading, use[0], use[1], use[2]);
    added++;
  }
  return added;
}

static int write_statue(stream *s, const void *item) {
  const statue *st = (const statue *)item;
  const char *m = st->model ? model_name(st->model) : nullptr;
  const char *t = st->texture ? texture_name(st->texture) : nullptr;
  const char *sh = st->shape ? shape_get_name(st->shape) : nullptr;
  // y_offset is saved rather than y, so the statue follows the ground as it stands when the file
  // is next read.
  return stream_printf(s, "[%f %f %f] %f %s %s %s\n", st->x, st->y_offset, st->z, st->heading,
                       m ? m : "null", t ? t : "null", sh ? sh : "null") > 0;
}

int statues_save() {
  return track_object_list_save("statues", &track_objects.statues, track_objects.first_file_statue,
                                write_statue);
}

