// The bike setup keys: the names under which a rider's setup is stored, the
// setting records that hold the values, the Stability presets and copying a
// setup into a bike.
//
// The records here are plain values; the menus draw their own records of the
// same kinds and ranges.
#pragma once
#include "sim/bike.h"

enum setup_kind { SETUP_CHOICE, SETUP_SLIDER, SETUP_TEXT };

enum { SETUP_KEYS = 52, SETUP_TEXT_CAPACITY = 63 };

struct setup_setting {
  const char *key;
  const char *label;
  setup_kind kind;
  // choice: option names and the current index
  const char *const *options;
  int option_count;
  int current;
  // slider
  double value, step, min, max;
  // text: up to capacity characters, always terminated
  int capacity;
  char text[SETUP_TEXT_CAPACITY + 1];
};

// Every record back to its initial value.
void setup_reset();
setup_setting *setup_find(const char *key);
setup_setting *setup_at(int index); // in key order, null outside 0..SETUP_KEYS-1

// Sets the record of a setup key from its text. Returns 1 for a setup key
// (also when the text does not parse and the record keeps its value), 0 for
// any other key.
int setup_set_value(const char *key, const char *text);

// Fills the fifteen handling records from the Stability percentage.
void setup_apply_stability(int percent);

// Copies every bike-setup record into the bike through its setters.
void setup_apply_to_bike(bike_record *bike);
// The same with every record at its initial value: the defaults of a new bike
// (bike_init_setup), so a new bike and an untouched setup never disagree.
void setup_apply_defaults(bike_record *bike);

// The same rules as the menus' records: a choice is set only by an exact
// option name; a slider takes a leading number clamped to its range.
int setup_choice_set_by_name(setup_setting *s, const char *name);
int setup_slider_set_from_text(setup_setting *s, const char *text);
void setup_text_set(setup_setting *s, const char *text);

// Lists the chosen bike model's graphics as the Bike Graphics options (entry 0
// "default") and selects the first; the path of an entry, null for "default".
void setup_rebuild_bike_graphics();
const char *setup_bike_graphics_path(int index);
