// The race harness: robots on a track's grid, set up as a race start sets
// them up, raced headless through the world tick. Tests, benchmarks and the
// lines tool share it; the game's command line starts at most one robot.
#pragma once
#include <cstdint>

struct bike_command;
struct bike_record;

constexpr int RACE_START_SECONDS = 14; // the gates drop this long after tick 0

struct race_entry {
  const char *personality; // a robot's; null: a rider of personality 0 the caller drives
};

// Loads the track (a folder of the data tree), puts the entries on its grid
// in slot order, resets the particle pool, raises the bars and runs the
// line store's race-start sequence for the skill file ("lines_expert").
// 0 when the track does not load or a race runs already.
int race_begin(const char *track, const race_entry *entries, int count, const char *skill, int laps,
               uint32_t seed);
// Starts the next race on the loaded track: the store is saved (when
// learning), emptied and read again, the bikes go back to the grid.
void race_restart(const char *skill, int laps, uint32_t seed);
// Another race on the loaded track with a new field; the store stays as it
// stands (nothing is read, written, pruned or planned). 0 when no race runs.
int race_rerun(const race_entry *entries, int count, int laps, uint32_t seed);
// One world tick; commands: one per slot for the riders of personality 0
// (null: they keep their inputs).
void race_tick(const bike_command *commands);
// Ticks until every robot has finished or the tick limit is reached; the
// number of ticks run.
int race_run(int max_ticks);
bike_record *race_bike(int slot);
int race_bike_count();
void race_end();
