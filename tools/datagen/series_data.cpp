/*
 * Composes two points series as text and writes them to a folder. Each series is a header of
 * opponents followed by events, and each event carries two tables of fixed length.
 */
#include "tools/datagen/series_data.h"

#include "tools/datagen/data_tree.h"

// A points table of 40 entries: the given ones, then 0.
static std::string table(std::initializer_list<int> first) {
  std::string s;
  int n = 0;
  // Every tenth number ends its line, so 16 given values fill one line and six places of the next,
  // and zeros complete the four lines.
  for (int v : first)
    s += std::to_string(v) + (++n % 10 ? " " : "\n");
  for (; n < 40; n++)
    s += n % 10 == 9 ? "0\n" : "0 ";
  return s;
}

static const std::initializer_list<int> race_points = {25, 22, 20, 18, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5};
static const std::initializer_list<int> round_points = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

static std::string event(const std::string &name, const char *track, int minutes, int laps, bool closes) {
  // An event that does not close a round still writes its second table, all zeros.
  return "\"" + name + "\" " + track + " " + std::to_string(minutes) + " " + std::to_string(laps) + "\n" +
         table(race_points) + (closes ? table(round_points) : table({}));
}

std::string series_short_text() {
  return "\"Two Track Cup\"\n2 Amateur\n20 40\n3\n" + event("Oval Opener", "testoval", 0, 2, false) +
         event("Rabbit Hill", "rabbithill", 0, 1, false) + event("Oval Final", "testoval", 0, 3, true);
}

std::string series_season_text() {
  std::string s = "\"Long Season\"\n15 Expert\n";
  // The 15 and 12 in the text must match these loop limits.
  for (int i = 0; i < 15; i++)
    s += std::to_string(40 + i) + (i % 5 == 4 ? "\n" : " ");
  s += "12\n";
  for (int k = 0; k < 12; k++)
    s += event("Round " + std::to_string(k + 1), k % 2 ? "rabbithill" : "testoval", k % 3 == 2 ? 2 : 0, 1 + k % 3,
               true);
  return s;
}

int write_series(const std::string &folder) {
  return write_data_file(folder + "short.series", series_short_text()) &&
         write_data_file(folder + "season.series", series_season_text());
}
