// The drawing and collision side of a bike: collision shapes, part models,
// textures and the number plate. Kept apart from the build so that a bike is
// simulated without a display; a bike whose files are missing simply has
// fewer parts (the collision code and the drawing skip absent ones).
#include <cstdio>
#include <cstring>

#include "core/gl_caps.h"
#include "core/message_ring.h"
#include "core/model.h"
#include "core/number_plate.h"
#include "core/shaders.h"
#include "core/shape.h"
#include "sim/bike.h"

namespace {

// The four texture sets a bike is drawn with.
enum texture_set { SET_BIKE, SET_WHEEL, SET_RIDER, SET_HEAD, SET_COUNT };

// One row ties a model pointer in bike_parts to the file name column it is loaded from, through
// pointers to members, so one loop can fill the models of a set. warn decides whether a model that
// fails to load is reported on the console.
struct part_row {
  model *bike_parts::*slot;
  char (bike_part_files::*file)[BIKE_FILE_NAME_SIZE];
  texture_set set;
  bool warn;
};

// Rows may stand in any order, since the loader picks them by set. The rider plate and
// rider_body_fp_model are optional and stay silent when absent. A new part model needs a row here,
// and also a test in set_needs_default if its absence should bring in the default look.
const part_row part_rows[] = {
    {&bike_parts::frame_model, &bike_part_files::frame_model, SET_BIKE, true},
    {&bike_parts::side_plates_model, &bike_part_files::side_plates_model, SET_BIKE, true},
    {&bike_parts::fork_upper_model, &bike_part_files::fork_upper_model, SET_BIKE, true},
    {&bike_parts::front_plate_model, &bike_part_files::front_plate_model, SET_BIKE, true},
    {&bike_parts::fork_lower_model, &bike_part_files::fork_lower_model, SET_BIKE, true},
    {&bike_parts::swingarm_model, &bike_part_files::swingarm_model, SET_BIKE, true},
    {&bike_parts::front_wheel_model, &bike_part_files::front_wheel_model, SET_WHEEL, true},
    {&bike_parts::rear_wheel_model, &bike_part_files::rear_wheel_model, SET_WHEEL, true},
    {&bike_parts::rider_plate_model, &bike_part_files::rider_plate_model, SET_RIDER, false},
    {&bike_parts::rider_body_model, &bike_part_files::rider_body_model, SET_RIDER, true},
    {&bike_parts::rider_body_fp_model, &bike_part_files::rider_body_fp_model, SET_RIDER, false},
    {&bike_parts::head_model, &bike_part_files::head_model, SET_HEAD, true},
};

// Where a set keeps its texture and two maps in bike_parts, and which column names its default
// texture.
struct set_slots {
  unsigned bike_parts::*texture, bike_parts::*normal_map, bike_parts::*specular_map;
  char (bike_part_files::*default_texture)[BIKE_FILE_NAME_SIZE];
};

// Indexed by texture_set, so the rows must keep the order of that enum: bike, wheel, rider, head.
const set_slots set_slot[SET_COUNT] = {
    {&bike_parts::bike_texture, &bike_parts::bike_normal_map, &bike_parts::bike_specular_map,
     &bike_part_files::bike_texture},
    {&bike_parts::wheel_texture, &bike_parts::wheel_normal_map, &bike_parts::wheel_specular_map,
     &bike_part_files::wheel_texture},
    {&bike_parts::rider_texture, &bike_parts::rider_normal_map, &bike_parts::rider_specular_map,
     &bike_part_files::rider_texture},
    {&bike_parts::head_texture, &bike_parts::head_normal_map, &bike_parts::head_specular_map,
     &bike_part_files::head_texture},
};

// A shape instance of the row's file, none when the column is empty.
shape_instance *row_shape(const char *file) { return file[0] ? shape_instance_new(file) : nullptr; }

texture_id texture_or_none(const char *name) { return name && name[0] ? texture_load(name) : 0; }

// Overwrites each model pointer of the set, with null where the column is empty. It runs a second
// time when a set falls back to its default texture, so the models then match the new texture's
// tag.
void load_set_models(bike_record *bike, texture_set set, const char *texture_name) {
  for (const part_row &row : part_rows)
    if (row.set == set) {
      const char *file = bike->info.files.*row.file;
      bike->parts.*row.slot = file[0] ? bike_load_part_model(file, texture_name, row.warn) : nullptr;
    }
}

// The set needs the row's default look: no texture, or its key model missing.
bool set_needs_default(const bike_parts &p, texture_set set) {
  // Only the key models count: a missing side plate or swingarm leaves the chosen texture in
  // place, while one missing wheel model sends both wheels to the default.
  switch (set) {
  case SET_BIKE: return !p.bike_texture || !p.frame_model;
  case SET_WHEEL: return !p.wheel_texture || !p.front_wheel_model || !p.rear_wheel_model;
  case SET_RIDER: return !p.rider_texture || !p.rider_body_model;
  default: return !p.head_texture || !p.head_model;
  }
}

// A "[tag:" r,g,b colour of 0..1 values from the texture's info text.
void plate_colour(const char *info, const char *tag, unsigned char rgb[3]) {
  // Without the tag, or with fewer than three numbers after it, rgb keeps the caller's default
  // colour.
  const char *at = info ? strstr(info, tag) : nullptr;
  float c[3];
  if (!at || sscanf(at + strlen(tag), "%f,%f,%f", &c[0], &c[1], &c[2]) != 3)
    return;
  // Values are clamped to 0..1 before scaling, so the cast stays within a byte; 0.5 gives 127.5,
  // stored as 127.
  for (int i = 0; i < 3; i++)
    rgb[i] = (unsigned char)((c[i] < 0 ? 0 : c[i] > 1 ? 1 : c[i]) * 255);
}

// texture_name with its extension replaced by each ending in turn.
texture_id first_map(const char *texture_name, const char *const endings[3]) {
  if (!texture_name)
    return 0;
  // With "_norm.seq" as the ending, "a-custom-red.png" becomes "a-custom-red_norm.seq". A name
  // without a dot is kept whole as the stem.
  const char *dot = strrchr(texture_name, '.');
  int stem = dot ? (int)(dot - texture_name) : (int)strlen(texture_name);
  for (int i = 0; i < 3; i++) {
    char name[1024];
    int n = snprintf(name, sizeof name, "%.*s%s", stem, texture_name, endings[i]);
    // A name cut short by the buffer is skipped, since it would point at some other file.
    if (n > 0 && n < (int)sizeof name)
      if (texture_id id = texture_load(name))
        return id;
  }
  return 0;
}

texture_id load_map(const char *texture_name, const char *fallback, int units_needed,
                    const char *const endings[3]) {
  // With shaders in use, a map that has no texture unit to go in is not loaded at all. The
  // texture's own maps come before those of the fallback name.
  if (shader_programs_in_use() && gl_caps.texture_units < units_needed)
    return 0;
  if (texture_id id = first_map(texture_name, endings))
    return id;
  return first_map(fallback, endings);
}

} // namespace

model *bike_load_part_model(const char *model_file, const char *texture_name, int warn) {
  char tagged[512];
  // No tag can be formed without a texture name, a model extension or two '-' in the texture's
  // base name; the plain model is used then. Once a tagged name exists, the plain file is not
  // tried below. A null result for a key model makes bike_load_assets switch the set to its
  // default texture.
  if (!texture_name || !bike_tagged_model_name(tagged, sizeof tagged, model_file, texture_name, ".rq")) {
    model *m = model_load(model_file);
    if (!m && warn)
      console_printf("Warning: Can't load %.900s", model_file);
    return m;
  }
  if (model *m = model_load(tagged))
    return m;
  const char *slash = strrchr(texture_name, '/');
  if (!slash) {
    if (warn)
      console_printf("Warning: Can't load %.900s", tagged);
    return nullptr;
  }
  // The second try looks beside the texture, under the tagged name without its folders, or without
  // a leading '@' if it has no folder. For the texture "bikes/a-custom-red.png", "@body-custom.rq"
  // becomes "bikes/body-custom.rq".
  const char *tagged_slash = strrchr(tagged, '/');
  const char *base = tagged_slash ? tagged_slash + 1 : tagged[0] == '@' ? tagged + 1 : tagged;
  char in_folder[1024];
  snprintf(in_folder, sizeof in_folder, "%.*s%s", (int)(slash + 1 - texture_name), texture_name, base);
  if (model *m = model_load(in_folder))
    return m;
  if (warn)
    console_printf("Warning: Can't load %.450s or %.450s", tagged, in_folder);
  return nullptr;
}

// Asks for two texture units, one more than the colour texture alone takes.
texture_id bike_load_normal_map(const char *texture_name, const char *fallback) {
  static const char *const endings[3] = {"_norm.seq", "_norm.png", "_norm.ppm"};
  return load_map(texture_name, fallback, 2, endings);
}

// Asks for three units, so a card with two gets normal maps but no specular maps under shaders.
texture_id bike_load_specular_map(const char *texture_name, const char *fallback) {
  static const char *const endings[3] = {"_spec.seq", "_spec.png", "_spec.ppm"};
  return load_map(texture_name, fallback, 3, endings);
}

void bike_load_assets(bike_record *bike, const char *rider_texture, const char *head_texture,
                      const char *bike_texture, const char *wheel_texture) {
  const bike_part_files &files = bike->info.files;
  bike_parts &p = bike->parts;
  p.frame_shape = row_shape(files.frame_shape);
  p.fork_upper_shape = row_shape(files.fork_upper_shape);
  p.fork_lower_shape = row_shape(files.fork_lower_shape);
  p.swingarm_shape = row_shape(files.swingarm_shape);
  p.rider_shape = row_shape(files.rider_shape);
  p.front_wheel_shape = row_shape(files.front_wheel_shape);
  p.rear_wheel_shape = row_shape(files.rear_wheel_shape);

  // In texture_set order, which differs from the parameter order. Entries are replaced below when
  // a set falls back, so later steps see the texture really in use.
  const char *chosen[SET_COUNT] = {bike_texture, wheel_texture, rider_texture, head_texture};
  for (int set = 0; set < SET_COUNT; set++)
    p.*set_slot[set].texture = texture_or_none(chosen[set]);
  for (int set = 0; set < SET_COUNT; set++)
    load_set_models(bike, (texture_set)set, chosen[set]);
  // Runs after the textures and models are loaded, because it judges by what is missing, and
  // before the plate and the maps, which depend on the final texture.
  for (int set = 0; set < SET_COUNT; set++)
    if (set_needs_default(p, (texture_set)set)) {
      chosen[set] = files.*set_slot[set].default_texture;
      p.*set_slot[set].texture = texture_or_none(chosen[set]);
      load_set_models(bike, (texture_set)set, chosen[set]);
    }

  // Black on white unless the bike texture's info text gives its own colours; each of the two can
  // be given alone.
  unsigned char background[3] = {255, 255, 255}, foreground[3] = {0, 0, 0};
  const char *info = p.bike_texture ? texture_info_text(p.bike_texture) : nullptr;
  plate_colour(info, "[numberbackground:", background);
  plate_colour(info, "[numberforeground:", foreground);
  // The plate's pixels are made here; whoever draws uploads them.
  p.number_plate_texture = texture_make_text(bike->number, 128, 128, background, foreground);

  for (int set = 0; set < SET_COUNT; set++) {
    const char *default_name = files.*set_slot[set].default_texture;
    char tagged[512];
    const char *fallback = default_name;
    // The fallback is the default texture's name carrying the chosen texture's tag, or the plain
    // default name when there is no tag. The ".foo" extension is never opened: first_map cuts it
    // off and adds its own endings.
    if (chosen[set] && bike_tagged_model_name(tagged, sizeof tagged, default_name, chosen[set], ".foo"))
      fallback = tagged;
    p.*set_slot[set].normal_map = bike_load_normal_map(chosen[set], fallback);
    p.*set_slot[set].specular_map = bike_load_specular_map(chosen[set], fallback);
  }
}

// Clears what it frees, so the drawing and the collision code see these parts as absent
// afterwards.
void bike_free_assets(bike_record *bike) {
  bike_parts &p = bike->parts;
  texture_release(p.number_plate_texture);
  p.number_plate_texture = 0;
  // Entries are null for shapes the bike never had, and those are passed to shape_instance_free as
  // well. A shape added to bike_load_assets must also be added here and to the clearing below.
  shape_instance *shapes[] = {p.frame_shape,  p.fork_upper_shape,  p.fork_lower_shape, p.swingarm_shape,
                              p.rider_shape,  p.front_wheel_shape, p.rear_wheel_shape};
  for (shape_instance *s : shapes)
    shape_instance_free(s);
  p.frame_shape = p.fork_upper_shape = p.fork_lower_shape = p.swingarm_shape = nullptr;
  p.rider_shape = p.front_wheel_shape = p.rear_wheel_shape = nullptr;
}
