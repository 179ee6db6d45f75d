// Setup keys: "key=value" lines, each value given to the record of its key
// as a setup file sets it.
#include <cstdio>

#include "fuzz_support.h"
#include "sim/bike_setup.h"

void fuzz_init() {}

void fuzz_seeds(fuzz_seed_list &seeds) {
  // Starts from the reset state, so the seed does not depend on what an earlier input set.
  setup_reset();
  std::string all;
  for (int i = 0; const setup_key *s = setup_at(i); i++) {
    char value[128];
    if (s->choice) {
      const char *name = widget_choice_name(s->choice);
      // A choice without a name is written as an empty value, giving a line such as "key=".
      snprintf(value, sizeof value, "%s", name ? name : "");
    } else if (s->slider) {
      snprintf(value, sizeof value, "%f", s->slider->value);
    } else {
      snprintf(value, sizeof value, "%s", s->text->text);
    }
    all += std::string(s->key) + "=" + value + "\n";
  }
  seeds.push_back({"every_key", all});
  // 1e40 is beyond the range of a float, and -nan reads as not-a-number.
  seeds.push_back({"odd", "bike=crf250\nstability=1e40\nstability=-nan\nrider_name=" + std::string(100, 'x') + "\n"});
}

void fuzz_one(const uint8_t *data, size_t size) {
  setup_reset();
  for (const std::string &line : fuzz_lines(data, size)) {
    // Only the first "=" splits, so "a=b=c" sets "a" to "b=c"; a line without one is skipped.
    size_t eq = line.find('=');
    if (eq != std::string::npos)
      setup_set_value(line.substr(0, eq).c_str(), line.c_str() + eq + 1);
  }
}
