// The bike setup keys: the names under which a rider's setup is stored, the
// setting records that hold the values, the Stability presets and copying a
// setup into a bike.
//
// Each setting is a widget record of the menus' kinds; a key names exactly
// one of them.
//
// A bike's handling values come from three tables, each for its own rider:
// - a bare bike (bike_init_setup) keeps its own table: robots and riders
//   replayed from states ride on it;
// - the setting records start at their initial values (setup_reset), and
//   setup_apply_defaults hands exactly those to a bike;
// - the Stability table overwrites its fifteen records at start-up (with
//   Stability's initial 100) and whenever Stability changes. A new player
//   therefore rides the 100 % column for those fifteen and the initial values
//   for the rest, through the same setters as any setup (setup_apply_to_bike).
#pragma once
#include "core/widgets.h"
#include "sim/bike.h"

enum { SETUP_KEYS = 52, SETUP_TEXT_CAPACITY = 63 };

struct setup_key {
  const char *key;
  choice_option *choice; // one of the three, the others null
  slider_option *slider;
  text_option *text;
};

// Every record back to its initial value.
void setup_reset();
const setup_key *setup_find(const char *key);
const setup_key *setup_at(int index); // in key order, null outside 0..SETUP_KEYS-1

// Sets the record of a setup key from its text. Returns 1 for a setup key
// (also when the text does not parse and the record keeps its value), 0 for
// any other key.
int setup_set_value(const char *key, const char *text);

// Fills the fifteen handling records from the Stability percentage.
void setup_apply_stability(int percent);

// Set while a server forbids arcade physics: setups then leave it off.
extern int setup_arcade_forbidden;

// Copies every bike-setup record into the bike through its setters.
void setup_apply_to_bike(bike_record *bike);
// The same with every record at its initial value, before any Stability.
void setup_apply_defaults(bike_record *bike);

// Lists the data's riding gear, helmets, the chosen model's bike graphics and
// wheels as the options of their choices (entry 0 "default" each).
void setup_build_texture_choices();
// The same for Bike Graphics alone, selecting its first entry.
void setup_rebuild_bike_graphics();
// The "@" path of the current option of one of the four texture choices
// ("rider_texture", "head_texture", "bike_texture", "wheel_texture"); null
// for "default".
const char *setup_texture_path(const char *key);
