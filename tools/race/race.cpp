/*
 * Runs one race at a time on file-level state: a running flag, the bikes by slot and each slot's
 * personality. A start loads the track, builds the field and puts it on the grid; ticks then move
 * the whole world, and ending the race takes everything down. A restart keeps the bikes and reads
 * the lines again, while a rerun keeps the lines and replaces the bikes. A slot without a
 * personality is the caller's to drive and is not waited for.
 */
#include "tools/race/race.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/log.h"
#include "sim/autopilot.h"
#include "sim/bike.h"
#include "sim/gates.h"
#include "sim/line_store.h"
#include "sim/physics_world.h"
#include "sim/race_order.h"
#include "sim/race_state.h"
#include "sim/roost.h"
#include "sim/world_tick.h"
#include "tools/ride/ride.h"
#include "track/loaded_track.h"
#include "track/timing_gates.h"
#include "track/track_load.h"

static bool running;
static int bike_count;
static bike_record *bikes[MAX_RIDER_SLOTS];
// The caller's strings are kept by pointer, not copied, so they must stay valid until the field is
// freed; a restart reads them again.
static const char *personalities[MAX_RIDER_SLOTS];

static void place_on_grid(uint32_t seed, int laps) {
  race_state_reset();
  world_tick_reset();
  particles_reset();
  autopilot_seed(seed);
  race_state.start_tick = RACE_START_SECONDS * RACE_TICKS_PER_SECOND;
  race_state.laps = laps;
  race_state.final_lap = laps;
  for (int n = 0; n < loaded_track.start_slot_count; n++)
    loaded_track.start_bars[n] = 1;
  for (int s = 0; s < bike_count; s++) {
    bike_record *b = bikes[s];
    float x, z, heading;
    start_grid_position(s, &x, &z, &heading);
    ride_place_bike(b, x, z, heading, 0);
    if (personalities[s])
      autopilot_set_personality(b, personalities[s]);
    rider_slots.slot[s] = {b, personalities[s] ? RIDER_ROBOT : RIDER_LOCAL_HUMAN, 0};
  }
  update_race_results();
}

static void make_field(const race_entry *entries, int count) {
  bike_count = count;
  for (int s = 0; s < count; s++) {
    std::string number = std::to_string(s + 1);
    bikes[s] = bike_create("crf450(2011)", s, number.c_str(), nullptr, nullptr, nullptr, nullptr);
    personalities[s] = entries[s].personality;
  }
}

static void free_field() {
  for (int s = 0; s < bike_count; s++) {
    bike_free(bikes[s]);
    rider_slots.slot[s] = {nullptr, RIDER_STATE_DRIVEN, 0};
  }
  bike_count = 0;
}

int race_begin(const char *track, const race_entry *entries, int count, const char *skill, int laps,
               uint32_t seed) {
  if (running || count < 1 || count > MAX_RIDER_SLOTS)
    return 0;
  line_store_remember();
  track_set_folder(track);
  physics_init();
  physics_world_create();
  if (!track_load()) {
    physics_world_destroy();
    physics_close();
    return 0;
  }
  running = true;
  make_field(entries, count);
  line_store_prepare(skill);
  place_on_grid(seed, laps);
  return 1;
}

void race_restart(const char *skill, int laps, uint32_t seed) {
  if (!running)
    return;
  line_store_remember();
  line_store_prepare(skill);
  place_on_grid(seed, laps);
}

int race_rerun(const race_entry *entries, int count, int laps, uint32_t seed) {
  if (!running || count < 1 || count > MAX_RIDER_SLOTS)
    return 0;
  // Must come before make_field, which overwrites the bike count and pointers that the freeing
  // loop relies on.
  free_field();
  make_field(entries, count);
  place_on_grid(seed, laps);
  return 1;
}

void race_tick(const bike_command *commands) { simulation_tick(commands); }

int race_run(int max_ticks) {
  int t = 0;
  for (; t < max_ticks; t++) {
    // Slots without a personality count as done, so a field with no robots returns 0 at once. The
    // test comes before the tick: robots all done after 600 ticks give 600, and a second call then
    // gives 0.
    bool all = true;
    for (int s = 0; s < bike_count; s++)
      all &= !personalities[s] || bikes[s]->finished;
    if (all)
      break;
    race_tick(nullptr);
  }
  return t;
}

bike_record *race_bike(int slot) { return slot >= 0 && slot < bike_count ? bikes[slot] : nullptr; }

int race_bike_count() { return bike_count; }

void race_end() {
  if (!running)
    return;
  line_store_remember();
  race_state_reset();
  // The bikes are freed while the physics world that holds their bodies still exists.
  free_field();
  track_free();
  physics_world_destroy();
  physics_close();
  running = false;
}
