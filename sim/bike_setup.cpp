/*
 * Turns one constant table of setup keys into live menu records, sets those records from text, and
 * copies them into a bike through its setters. The records are shared static state filled by
 * setup_reset, which the key lookups run themselves if it has not run yet. Setting some keys
 * changes other records: a new bike relists its graphics, and a new Stability rewrites the
 * handling sliders, so the order in which a stored setup is applied matters. The texture choices
 * hold one built-in option until setup_build_texture_choices has listed the data files. Applying
 * to a bike reads either the live records or the table's initial values, with the same conversions
 * for both.
 */
#include "sim/bike_setup.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/dyn_array.h"
#include "core/texture_lists.h"
#include "sim/bike_controls.h"
#include "sim/units.h"
#include "core/maths.h"

static const char *const no_yes[] = {"No", "Yes"};
static const char *const brake_kinds[] = {"Normal", "Antilock"};
static const char *const wheelie_guards[] = {"No", "Yes", "Front Only"};
// The texture choices get their lists from the data files at start-up.
static const char *const default_texture[] = {"default"};
// The first row's options point here. The names are null until setup_reset copies them from the
// bike table.
static const char *bike_names[BIKE_INFO_ROWS];

// The kind decides which of the record arrays below holds a key's live value.
enum setup_kind { SETUP_CHOICE, SETUP_SLIDER, SETUP_TEXT };

// A setup key's record as it is before any setup is read.
struct setup_row {
  const char *key;
  const char *label;
  setup_kind kind;
  const char *const *options = nullptr; // choice
  int option_count = 0;
  double initial = 0, step = 0, min = 0, max = 0; // choice index or slider value
  int capacity = 0; // text
  const char *initial_text = nullptr; // text, or the option of a choice
};

// The option count comes from sizeof, so options has to be a real array and not a pointer:
// brake_kinds gives 2, wheelie_guards 3.
#define CHOICE(key, label, options, initial)                                                   \
  {key, label, SETUP_CHOICE, options, sizeof options / sizeof options[0], initial}
// The arguments run min, max, step, initial, but the fields are filled as initial, step, min, max:
// (0, 1000, 5, 400) starts at 400 and moves by 5 within 0..1000.
#define SLIDER(key, label, min, max, step, initial)                                            \
  {key, label, SETUP_SLIDER, nullptr, 0, initial, step, min, max}
#define TEXT(key, label, capacity, initial)                                                    \
  {key, label, SETUP_TEXT, nullptr, 0, 0, 0, 0, 0, capacity, initial}

// The row order is the index order of setup_at. There must be exactly SETUP_KEYS rows: a missing
// one would leave a null key at the end, which the strcmp searches would read.
static const setup_row rows[SETUP_KEYS] = {
    {.key = "bike", .label = "Bike", .kind = SETUP_CHOICE, .options = bike_names, .option_count = BIKE_INFO_ROWS, .initial_text = "450sxf(2011)"},
    TEXT("name", "Name", 63, "Rookie Rider"),
    TEXT("number", "Number", 3, "999"),
    CHOICE("rider_texture", "Riding Gear", default_texture, 0),
    CHOICE("head_texture", "Helmet", default_texture, 0),
    CHOICE("bike_texture", "Bike Graphics", default_texture, 0),
    CHOICE("wheel_texture", "Wheel Graphics", default_texture, 0),
    SLIDER("stability", "Stability", 0, 100, 1, 100),
    SLIDER("leveling", "Leveling", 0, 100, 1, 20),
    SLIDER("roll_damping", "Roll Damping", 0, 100, 1, 60),
    SLIDER("roll_limit_angle", "Roll Limit Angle", 0, 180, 1, 45),
    SLIDER("roll_limit_factor", "Roll Limit Factor", 0, 64, 1, 10),
    SLIDER("steering_damping", "Steering Damping", 0, 100, 1, 45),
    SLIDER("steering_strength", "Steering Strength", 0, 100, 1, 75),
    SLIDER("max_steering_force", "Max Steering Force", 0, 1000, 5, 400),
    SLIDER("direct_steering", "Direct Steering", 0, 1, 0.125, 1),
    SLIDER("slow_damping_speed", "Slow Damping Speed", 0, 100, 1, 40),
    SLIDER("slow_damping_factor", "Slow Damping Factor", 1, 10, 0.25, 2),
    SLIDER("land_damping_falloff", "Landing Damping Falloff", 0, 0.5, 0.0625, 0.25),
    SLIDER("land_damping_factor", "Landing Damping Factor", 1, 3, 0.25, 2),
    SLIDER("full_lock_speed", "Full Lock Speed", 1, 100, 1, 10),
    SLIDER("restricted_lock_speed", "Restricted Lock Speed", 1, 100, 1, 50),
    SLIDER("restricted_lock", "Restricted Lock Angle", 0, 45, 0.125, 7.5),
    CHOICE("arcade", "Arcade Physics", no_yes, 1),
    CHOICE("front_brake", "Front Brake", brake_kinds, 1),
    CHOICE("rear_brake", "Rear Brake", brake_kinds, 0),
    CHOICE("stop_wheelies", "Stop Wheelies", wheelie_guards, 0),
    CHOICE("auto_shift", "Automatic Shifting", no_yes, 1),
    CHOICE("auto_dab", "Dab When Stopped", no_yes, 1),
    CHOICE("sticky_dab", "Sticky Sit/Dab", no_yes, 0),
    CHOICE("reverse_steering", "Reversed Steering", no_yes, 1),
    CHOICE("lean_indicator", "Lean Indicator", no_yes, 1),
    SLIDER("auto_clutch_rpms", "Auto Clutch RPMs", 0, 5000, 100, 5000),
    SLIDER("brake_torque", "Braking Torque (Front)", 0, 500, 10, 250),
    SLIDER("rear_brake_torque", "Braking Torque (Rear)", 0, 500, 10, 250),
    SLIDER("max_dab_speed", "Max Dab Speed (MPH)", 5, 20, 1, 20),
    SLIDER("front_sprocket_adjustment", "Countershaft Sprocket", -2, 2, 1, 0),
    SLIDER("rear_sprocket_adjustment", "Rear Sprocket", -2, 2, 1, 0),
    SLIDER("fork_compression_adjustment", "Fork Compression Damping", 0, 100, 1, 50),
    SLIDER("fork_rebound_adjustment", "Fork Rebound Damping", 0, 100, 1, 50),
    SLIDER("fork_spring_rate_adjustment", "Fork Spring Rate", 0, 100, 1, 50),
    SLIDER("fork_preload_adjustment", "Fork Preload", 0, 100, 1, 50),
    SLIDER("fork_oil_level_adjustment", "Fork Oil Level", 0, 100, 1, 50),
    SLIDER("shock_compression_adjustment", "Shock Compression Damping", 0, 100, 1, 50),
    SLIDER("shock_rebound_adjustment", "Shock Rebound Damping", 0, 100, 1, 50),
    SLIDER("shock_spring_rate_adjustment", "Shock Spring Rate", 0, 100, 1, 50),
    SLIDER("shock_preload_adjustment", "Shock Preload", 0, 100, 1, 50),
    SLIDER("rider_yspring", "Rider Vertical Spring", 0, 100, 1, 50),
    SLIDER("rider_ydamping", "Rider Vertical Damping", 0, 100, 1, 50),
    SLIDER("rider_zspring", "Rider Forward Spring", 0, 100, 1, 50),
    SLIDER("rider_zdamping", "Rider Forward Damping", 0, 100, 1, 50),
    SLIDER("rider_mass_distribution", "Rider Mass Distribution", 0.33, 0.5, 0.01, 0.33),
};

// These arrays share the row index. A key uses just the entry in the array of its kind, and keys[]
// points at it, so the record addresses stay the same through every reset.
static choice_option choices[SETUP_KEYS];
static slider_option sliders[SETUP_KEYS];
static text_option texts[SETUP_KEYS];
// One byte more than the capacity, for the terminating zero. A TEXT row's capacity must not exceed
// SETUP_TEXT_CAPACITY.
static char text_buffers[SETUP_KEYS][SETUP_TEXT_CAPACITY + 1];
static setup_key keys[SETUP_KEYS];
static bool settings_ready;

// The flag is set only at the end of setup_reset, so nothing that setup_reset runs may look a key
// up: setup_find would start the reset again without end.
static void ensure_settings() {
  if (!settings_ready)
    setup_reset();
}

// Leaves the handling sliders at their table values and not at those of the Stability table:
// roll_limit_factor becomes 10, while 100 % Stability would give 32. The texture choices fall back
// to the single option "default" until they are listed again.
void setup_reset() {
  // The names must be in place before the loop below, which selects the initial bike by its name.
  for (int i = 0; i < BIKE_INFO_ROWS; i++)
    bike_names[i] = bike_info_row(i)->name;
  for (int i = 0; i < SETUP_KEYS; i++) {
    const setup_row &r = rows[i];
    keys[i] = {r.key, nullptr, nullptr, nullptr};
    switch (r.kind) {
    case SETUP_CHOICE:
      choices[i] = {r.label, r.options, r.option_count, (int)r.initial, {}};
      // Only the bike row has an initial text among the choices. Its default is found by name and
      // so does not depend on the order of the bike table.
      if (r.initial_text)
        widget_choice_set_by_name(&choices[i], r.initial_text);
      widget_rect_clear(&choices[i].rect);
      keys[i].choice = &choices[i];
      break;
    case SETUP_SLIDER:
      sliders[i] = {r.label, r.initial, r.step, r.min, r.max, {}, 0, 0};
      widget_rect_clear(&sliders[i].rect);
      keys[i].slider = &sliders[i];
      break;
    case SETUP_TEXT:
      texts[i] = {r.label, r.capacity, text_buffers[i], 0, 1, {}};
      widget_text_set(&texts[i], r.initial_text);
      widget_rect_clear(&texts[i].rect);
      keys[i].text = &texts[i];
      break;
    }
  }
  settings_ready = true;
}

const setup_key *setup_at(int index) {
  ensure_settings();
  return index >= 0 && index < SETUP_KEYS ? &keys[index] : nullptr;
}

// The key returned is const but the records it points to are not: callers change the values
// through it. A null or unknown key gives null.
const setup_key *setup_find(const char *key) {
  ensure_settings();
  if (!key)
    return nullptr;
  for (int i = 0; i < SETUP_KEYS; i++)
    if (strcmp(keys[i].key, key) == 0)
      return &keys[i];
  return nullptr;
}

// The table counterpart of setup_find, for initial values. apply_records uses the result without a
// check, so each key it names must be a row.
static const setup_row *row_of(const char *key) {
  for (const setup_row &r : rows)
    if (strcmp(r.key, key) == 0)
      return &r;
  return nullptr;
}

int setup_arcade_forbidden;

int setup_set_value(const char *key, const char *text) {
  const setup_key *s = setup_find(key);
  if (!s)
    return 0;
  // The bike has to be set before bike_texture: this branch lists the graphics again and selects
  // entry 0, which drops a graphics choice made earlier.
  if (strcmp(key, "bike") == 0) {
    // Names without a year stand for the 2008 models, so a setup that says "kx250f" still selects
    // "kx250f(2008)".
    static const char *const renamed[][2] = {{"crf250", "crf250(2008)"},
                                             {"kx250f", "kx250f(2008)"},
                                             {"rmz250", "rmz250(2008)"},
                                             {"yz250f", "yz250f(2008)"}};
    for (const auto &r : renamed)
      if (text && strcmp(text, r[0]) == 0)
        text = r[1];
    widget_choice_set_by_name(s->choice, text);
    // The graphics of the old model may not exist for the new one.
    setup_rebuild_bike_graphics();
    return 1;
  }
  if (s->text) {
    widget_text_set(s->text, text);
  } else if (s->choice) {
    widget_choice_set_by_name(s->choice, text);
  } else {
    widget_slider_set_from_text(s->slider, text);
    // Stability overwrites the handling sliders, so it has to be set before them: a "leveling"
    // value set earlier would be replaced by the table's 20.
    if (strcmp(key, "stability") == 0)
      setup_apply_stability((int)s->slider->value);
  }
  return 1;
}

// The handling records at 0, 20, 40, 60, 80 and 100 % Stability.
struct stability_row {
  const char *key;
  double at[6];
};
// Each key here must belong to a slider, since setup_apply_stability writes through its slider
// pointer unchecked.
static const stability_row stability_table[] = {
    {"restricted_lock", {45, 15, 10, 5, 5, 5}}, // degrees
    {"restricted_lock_speed", {50, 50, 50, 50, 50, 50}},
    {"full_lock_speed", {10, 10, 10, 10, 10, 10}},
    {"max_steering_force", {400, 400, 400, 400, 400, 400}},
    {"land_damping_factor", {1, 1.5, 2, 2, 2, 2}},
    {"land_damping_falloff", {0, 0.125, 0.25, 0.25, 0.25, 0.25}},
    {"slow_damping_factor", {1, 1, 1.5, 2, 2, 2}},
    {"slow_damping_speed", {40, 40, 40, 40, 40, 40}},
    {"direct_steering", {1, 1, 1, 1, 1, 0}},
    {"steering_strength", {75, 75, 75, 75, 75, 75}},
    {"steering_damping", {45, 45, 45, 45, 45, 45}},
    {"roll_limit_factor", {0, 5, 10, 32, 32, 32}},
    {"roll_limit_angle", {90, 45, 45, 40, 35, 35}}, // degrees
    {"roll_damping", {40, 50, 60, 70, 75, 80}},
    {"leveling", {20, 20, 20, 20, 20, 20}},
};

// Interpolates linearly between the two nearest columns. For 70 % the level is 3.5, so i is 3 and
// f is 0.5, and roll_damping lies halfway between 70 and 75, at 72.5. Results are not rounded to a
// slider's step: roll_limit_factor at 30 % becomes 7.5, though its step is 1.
void setup_apply_stability(int percent) {
  double level = percent * 5 * 0.01;
  level = level < 0 ? 0 : level > 5 ? 5 : level;
  int i = (int)floor(level);
  // At 100 % the level is 5. Holding i to 4 makes f equal to 1, which yields the last column while
  // at[i + 1] stays inside the row.
  i = i < 0 ? 0 : i > 4 ? 4 : i;
  double f = level - i;
  for (const stability_row &row : stability_table)
    setup_find(row.key)->slider->value = row.at[i] + (row.at[i + 1] - row.at[i]) * f;
}

// Copies a set of setup records into the bike through its setters, each with
// the conversion of its record.
// The initial values when defaults is set, else the live records.
static void apply_records(bool defaults, bike_record *bike) {
  // Indexed by the Stop Wheelies choice: No sets neither bit, Yes sets both, and Front Only sets
  // just the bit of value 2.
  static const int stop_wheelie_bits[] = {0, 3, 2};
  // For slider keys only: the live branch reads the slider pointer, which is null for the other
  // kinds.
  auto v = [defaults](const char *key) {
    return (float)(defaults ? row_of(key)->initial : setup_find(key)->slider->value);
  };
  // For choice keys whose default is an index. The bike's default is a text and its initial index
  // stays 0, so it cannot be read this way.
  auto choice_of = [defaults](const char *key) {
    return defaults ? (int)row_of(key)->initial : setup_find(key)->choice->current;
  };
  // Damping adjustments 0..100 scale the base damping from half to double.
  auto damping_factor = [&v](const char *key) { return powf(2, v(key) * 0.02f - 1); };
  bike_set_leveling(bike, v("leveling"));
  bike_set_roll_damping(bike, v("roll_damping"));
  bike_set_roll_limit_angle(bike, v("roll_limit_angle") * DEGREES);
  bike_set_roll_limit_factor(bike, v("roll_limit_factor"));
  bike_set_steering_damping(bike, v("steering_damping"));
  bike_set_steering_strength(bike, v("steering_strength"));
  bike_set_max_steering_force(bike, v("max_steering_force"));
  // The ban wins over the defaults as well as the live record. The record itself is left alone, so
  // the rider's choice counts again once the flag is cleared and the setup applied anew.
  bike_set_arcade(bike, setup_arcade_forbidden ? 0 : choice_of("arcade"));
  bike_set_front_antilock(bike, choice_of("front_brake"));
  bike_set_rear_antilock(bike, choice_of("rear_brake"));
  int guard = choice_of("stop_wheelies");
  bike_set_stop_wheelies(bike, guard >= 0 && guard < 3 ? stop_wheelie_bits[guard] : 0);
  bike_set_auto_shift(bike, choice_of("auto_shift"));
  bike_set_auto_dab(bike, choice_of("auto_dab"));
  bike_set_direct_steering(bike, v("direct_steering"));
  bike_set_slow_damping_speed(bike, v("slow_damping_speed"));
  bike_set_slow_damping_factor(bike, v("slow_damping_factor"));
  bike_set_land_damping_falloff(bike, v("land_damping_falloff"));
  bike_set_land_damping_factor(bike, v("land_damping_factor"));
  bike_set_full_lock_speed(bike, v("full_lock_speed"));
  bike_set_restricted_lock_speed(bike, v("restricted_lock_speed"));
  bike_set_restricted_lock(bike, v("restricted_lock") * DEGREES);
  bike_set_auto_clutch_rpms(bike, v("auto_clutch_rpms"));
  bike_set_brake_torque(bike, v("brake_torque"));
  bike_set_rear_brake_torque(bike, v("rear_brake_torque"));
  // The record is in miles per hour and the bike takes feet per second: 20 mph becomes about 29.3.
  bike_set_max_dab_speed(bike, feet_per_second_from_mph(v("max_dab_speed")));
  bike_set_sprockets(bike, v("front_sprocket_adjustment"), v("rear_sprocket_adjustment"));
  // At the initial 50 a damping factor is 2^(50 * 0.02 - 1) = 1, the base damping unchanged; 75
  // gives about 1.41. The spring, preload and oil adjustments go over as fractions, 50 as 0.5.
  bike_set_fork(bike, damping_factor("fork_compression_adjustment"),
                damping_factor("fork_rebound_adjustment"),
                v("fork_spring_rate_adjustment") * 0.01f, v("fork_preload_adjustment") * 0.01f,
                v("fork_oil_level_adjustment") * 0.01f);
  bike_set_shock(bike, damping_factor("shock_compression_adjustment"),
                 damping_factor("shock_rebound_adjustment"),
                 v("shock_spring_rate_adjustment") * 0.01f,
                 v("shock_preload_adjustment") * 0.01f);
  bike_set_rider_springs(bike, v("rider_yspring") * 0.01f, v("rider_zspring") * 0.01f);
  bike_set_rider_dampings(bike, v("rider_ydamping") * 0.01f, v("rider_zdamping") * 0.01f);
  bike_set_rider_mass_distribution(bike, v("rider_mass_distribution"));
}

void setup_apply_to_bike(bike_record *bike) {
  apply_records(false, bike);
}

void setup_apply_defaults(bike_record *bike) { apply_records(true, bike); }

// The texture choices list the data files by prefix, with their paths beside
// the names shown. The Bike Graphics choice offers the chosen model's own
// graphics: files named after its default bike texture followed by "-".
struct texture_choice {
  const char *key;
  // The two lists run in parallel: the choice's current index picks the shown name from one and
  // the file from the other. The choice's options point into names, so that list must live as long
  // as the choice does.
  dyn_array paths, names;
};
static texture_choice texture_choices[] = {{"rider_texture", {}, {}},
                                           {"head_texture", {}, {}},
                                           {"bike_texture", {}, {}},
                                           {"wheel_texture", {}, {}}};

// An unknown key gets the first entry, so callers must keep to the keys of the table above.
static texture_choice &texture_choice_of(const char *key) {
  for (texture_choice &t : texture_choices)
    if (strcmp(t.key, key) == 0)
      return t;
  return texture_choices[0];
}

static void list_choice(const char *key, const char *prefix) {
  texture_choice &t = texture_choice_of(key);
  choice_option *c = setup_find(key)->choice;
  list_part_textures(&t.paths, &t.names, prefix);
  // Listing may move the array, so the options pointer is taken again after each listing.
  c->options = (const char *const *)t.names.data;
  c->count = t.names.count;
  // An index past the new end falls back to 0, such as 4 after a list shrinks to 3. One still in
  // range is kept, even if it now stands for another file.
  if (c->current >= c->count)
    c->current = 0;
}

void setup_rebuild_bike_graphics() {
  choice_option *bike = setup_find("bike")->choice;
  const char *texture = bike_info_lookup(widget_choice_name(bike))->files.bike_texture;
  const char *slash = strrchr(texture, '/');
  // Strips the folder, or the leading '@' when there is no folder, and the extension below:
  // "@dir/blue.png" gives the prefix "blue-".
  const char *base = slash ? slash + 1 : texture[0] == '@' ? texture + 1 : texture;
  const char *dot = strrchr(base, '.');
  char prefix[BIKE_FILE_NAME_SIZE + 1];
  snprintf(prefix, sizeof prefix, "%.*s-", dot ? (int)(dot - base) : (int)strlen(base), base);
  list_choice("bike_texture", prefix);
  // list_choice resets only an index out of range. One still in range would select an unrelated
  // file of the new model, so entry 0 is chosen outright.
  setup_find("bike_texture")->choice->current = 0;
}

// Has to run again after setup_reset, which points the choices back at the built-in list. The
// graphics depend on the bike selected at the time of the call.
void setup_build_texture_choices() {
  list_choice("rider_texture", "rider_body-");
  list_choice("head_texture", "rider_head-");
  setup_rebuild_bike_graphics();
  list_choice("wheel_texture", "wheels-");
}

const char *setup_texture_path(const char *key) {
  // Null results both when the index has no item and when the item itself is null.
  const char **path =
      dyn_array_item<const char *>(&texture_choice_of(key).paths, setup_find(key)->choice->current);
  return path ? *path : nullptr;
}
