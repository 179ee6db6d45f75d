/*
 * Takes the game from whatever was running to a new race, and holds the line-up that race is made
 * from. start_race does it in a fixed order: store the old result, remember the lines, free the
 * bikes, reset race_state, load the track, create a rider for each slot, and then work out the
 * first live order. Steps that need the old track or the old tick come before the reset, and steps
 * that place bikes come after the track load. Practice is a race without a line-up, and
 * practice_reset later puts its lone rider back near the end of the first lap. The loading screen
 * is reached through a track hook, so the stages run the same when none is installed.
 */
#include "game/race_start.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/loading_screen.h"
#include "core/message_ring.h"
#include "core/model.h"
#include "core/projection.h"
#include "core/rng.h"
#include "core/settings.h"
#include "core/texture.h"
#include "core/texture_upload.h"
#include "core/widgets.h"
#include "game/cameras.h"
#include "game/demo.h"
#include "game/net_client.h"
#include "game/series.h"
#include "game/startup.h"
#include "platform/log.h"
#include "platform/window.h"
#include "render/engine_sound.h"
#include "sim/autopilot.h"
#include "sim/bike.h"
#include "sim/bike_collisions.h"
#include "sim/bike_setup.h"
#include "sim/gates.h"
#include "sim/line_store.h"
#include "sim/physics_world.h"
#include "sim/race_order.h"
#include "sim/rider_view.h"
#include "sim/roost.h"
#include "render/groundtex_cache.h"
#include "track/loaded_track.h"
#include "track/terrain.h"
#include "track/timing_gates.h"
#include "track/track_list.h"
#include "track/track_load.h"

// One request per slot, read as a LINEUP_ value; LINEUP_ROBOT_NUMBER plus n asks for the robot
// with number n. start_race works on a copy, so what it changes for one race is not kept here.
int lineup[MAX_RIDER_SLOTS];
race_start_options race_options;
// Makes ensure_track load the track again even when the same folder is already loaded. It is
// cleared there.
int race_reload_requested;

// The numbers run from 20 to 99 without repeats, so a request by number fits at most one entry.
// The class of a bike is read from its model name, which must therefore contain 125 or 250 to be
// found by such a request. A null texture is handed on to bike_create as null.
const robot_roster_entry robot_roster[ROBOT_ROSTER_SIZE] = {
    {.number = "20", .personality = "plover", .model = "kx125", .rider_texture = "@rider_body-alt1.png", .head_texture = "@rider_head-alt1.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "21", .personality = "plover", .model = "kx125", .rider_texture = "@rider_body-alt2.png", .head_texture = "@rider_head-alt2.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "22", .personality = "plover", .model = "kx125", .rider_texture = "@rider_body-alt3.png", .head_texture = "@rider_head-alt3.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "23", .personality = "plover", .model = "kx125", .rider_texture = "@rider_body-alt1.png", .head_texture = nullptr, .bike_texture = "@kx125-alt1.png", .wheel_texture = "@wheels-alt1.png"},
    {.number = "24", .personality = "plover", .model = "kx125", .rider_texture = "@rider_body-alt1.png", .head_texture = nullptr, .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "25", .personality = "plover", .model = "yz125", .rider_texture = "@rider_body-alt2.png", .head_texture = "@rider_head-alt1.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "26", .personality = "plover", .model = "yz125", .rider_texture = "@rider_body-alt3.png", .head_texture = "@rider_head-alt2.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "27", .personality = "plover", .model = "yz125", .rider_texture = "@rider_body-alt1.png", .head_texture = "@rider_head-alt2.png", .bike_texture = "@yz125-alt1.png", .wheel_texture = "@wheels-alt1.png"},
    {.number = "28", .personality = "plover", .model = "yz125", .rider_texture = "@rider_body-alt1.png", .head_texture = "@rider_head-alt3.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "29", .personality = "plover", .model = "yz125", .rider_texture = "@rider_body-alt2.png", .head_texture = "@rider_head-alt1.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "30", .personality = "plover", .model = "cr125", .rider_texture = "@rider_body-alt3.png", .head_texture = nullptr, .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "31", .personality = "plover", .model = "cr125", .rider_texture = "@rider_body-alt1.png", .head_texture = "@rider_head-alt1.png", .bike_texture = "@cr125-alt1.png", .wheel_texture = "@wheels-alt1.png"},
    {.number = "32", .personality = "plover", .model = "cr125", .rider_texture = "@rider_body-alt1.png", .head_texture = "@rider_head-alt2.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "33", .personality = "plover", .model = "cr125", .rider_texture = "@rider_body-alt2.png", .head_texture = "@rider_head-alt3.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "34", .personality = "plover", .model = "cr125", .rider_texture = "@rider_body-alt3.png", .head_texture = "@rider_head-alt1.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "35", .personality = "plover", .model = "rm125", .rider_texture = "@rider_body-alt1.png", .head_texture = nullptr, .bike_texture = "@rm125-alt1.png", .wheel_texture = "@wheels-alt1.png"},
    {.number = "36", .personality = "plover", .model = "rm125", .rider_texture = "@rider_body-alt1.png", .head_texture = "@rider_head-alt1.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "37", .personality = "plover", .model = "rm125", .rider_texture = "@rider_body-alt2.png", .head_texture = "@rider_head-alt2.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "38", .personality = "plover", .model = "rm125", .rider_texture = "@rider_body-alt3.png", .head_texture = "@rider_head-alt3.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "39", .personality = "plover", .model = "rm125", .rider_texture = nullptr, .head_texture = "@rider_head-alt1.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "40", .personality = "tern", .model = "crf250", .rider_texture = "@rider_body-alt1.png", .head_texture = "@rider_head-alt1.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "41", .personality = "tern", .model = "crf250", .rider_texture = "@rider_body-alt2.png", .head_texture = "@rider_head-alt2.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "42", .personality = "tern", .model = "crf250", .rider_texture = "@rider_body-alt3.png", .head_texture = "@rider_head-alt3.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "43", .personality = "tern", .model = "crf250", .rider_texture = nullptr, .head_texture = nullptr, .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "44", .personality = "tern", .model = "crf250", .rider_texture = "@rider_body-alt1.png", .head_texture = "@rider_head-alt2.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "45", .personality = "tern", .model = "kx250f", .rider_texture = "@rider_body-alt2.png", .head_texture = "@rider_head-alt3.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "46", .personality = "tern", .model = "kx250f", .rider_texture = "@rider_body-alt3.png", .head_texture = "@rider_head-alt1.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "47", .personality = "tern", .model = "kx250f", .rider_texture = nullptr, .head_texture = "@rider_head-alt1.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "48", .personality = "tern", .model = "kx250f", .rider_texture = "@rider_body-alt1.png", .head_texture = "@rider_head-alt3.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "49", .personality = "tern", .model = "kx250f", .rider_texture = "@rider_body-alt2.png", .head_texture = "@rider_head-alt1.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "50", .personality = "tern", .model = "rmz250", .rider_texture = "@rider_body-alt3.png", .head_texture = "@rider_head-alt2.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "51", .personality = "tern", .model = "rmz250", .rider_texture = nullptr, .head_texture = nullptr, .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "52", .personality = "tern", .model = "rmz250", .rider_texture = "@rider_body-alt1.png", .head_texture = "@rider_head-alt1.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "53", .personality = "tern", .model = "rmz250", .rider_texture = "@rider_body-alt2.png", .head_texture = "@rider_head-alt2.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "54", .personality = "tern", .model = "yz250f", .rider_texture = "@rider_body-alt3.png", .head_texture = "@rider_head-alt3.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "55", .personality = "tern", .model = "yz250f", .rider_texture = nullptr, .head_texture = "@rider_head-alt1.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "56", .personality = "tern", .model = "yz250f", .rider_texture = "@rider_body-alt1.png", .head_texture = "@rider_head-alt2.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "57", .personality = "tern", .model = "yz250f", .rider_texture = "@rider_body-alt2.png", .head_texture = "@rider_head-alt3.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "58", .personality = "tern", .model = "yz250f", .rider_texture = "@rider_body-alt3.png", .head_texture = "@rider_head-alt1.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "59", .personality = "tern", .model = "yz250f_se(2006)", .rider_texture = nullptr, .head_texture = nullptr, .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "60", .personality = "plover", .model = "crf250", .rider_texture = "@rider_body-alt1.png", .head_texture = "@rider_head-alt3.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "61", .personality = "plover", .model = "crf250", .rider_texture = "@rider_body-alt2.png", .head_texture = "@rider_head-alt1.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "62", .personality = "plover", .model = "crf250", .rider_texture = "@rider_body-alt3.png", .head_texture = "@rider_head-alt2.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "63", .personality = "plover", .model = "crf250", .rider_texture = nullptr, .head_texture = "@rider_head-alt1.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "64", .personality = "plover", .model = "crf250", .rider_texture = "@rider_body-alt1.png", .head_texture = "@rider_head-alt1.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "65", .personality = "plover", .model = "kx250f", .rider_texture = "@rider_body-alt2.png", .head_texture = "@rider_head-alt2.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "66", .personality = "plover", .model = "kx250f", .rider_texture = "@rider_body-alt3.png", .head_texture = "@rider_head-alt3.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "67", .personality = "plover", .model = "kx250f", .rider_texture = nullptr, .head_texture = nullptr, .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "68", .personality = "plover", .model = "kx250f", .rider_texture = "@rider_body-alt1.png", .head_texture = "@rider_head-alt2.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "69", .personality = "plover", .model = "kx250f", .rider_texture = "@rider_body-alt2.png", .head_texture = "@rider_head-alt3.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "70", .personality = "plover", .model = "rmz250", .rider_texture = "@rider_body-alt3.png", .head_texture = "@rider_head-alt1.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "71", .personality = "plover", .model = "rmz250", .rider_texture = nullptr, .head_texture = "@rider_head-alt1.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "72", .personality = "plover", .model = "rmz250", .rider_texture = "@rider_body-alt1.png", .head_texture = "@rider_head-alt3.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "73", .personality = "plover", .model = "rmz250", .rider_texture = "@rider_body-alt2.png", .head_texture = "@rider_head-alt1.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "74", .personality = "plover", .model = "rmz250", .rider_texture = "@rider_body-alt3.png", .head_texture = "@rider_head-alt2.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "75", .personality = "plover", .model = "yz250f", .rider_texture = nullptr, .head_texture = nullptr, .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "76", .personality = "plover", .model = "yz250f", .rider_texture = "@rider_body-alt1.png", .head_texture = "@rider_head-alt1.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "77", .personality = "plover", .model = "yz250f", .rider_texture = "@rider_body-alt2.png", .head_texture = "@rider_head-alt2.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "78", .personality = "plover", .model = "yz250f", .rider_texture = "@rider_body-alt3.png", .head_texture = "@rider_head-alt3.png", .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "79", .personality = "plover", .model = "yz250f_se(2006)", .rider_texture = nullptr, .head_texture = nullptr, .bike_texture = nullptr, .wheel_texture = nullptr},
    {.number = "80", .personality = "wren", .model = "crf250", .rider_texture = "@rider_body-alt1.png", .head_texture = "@rider_head-alt1.png", .bike_texture = "@crf250-alt1.png", .wheel_texture = "@wheels-alt1.png"},
    {.number = "81", .personality = "wren", .model = "crf250", .rider_texture = "@rider_body-alt2.png", .head_texture = "@rider_head-alt2.png", .bike_texture = "@crf250-alt2.png", .wheel_texture = "@wheels-alt2.png"},
    {.number = "82", .personality = "wren", .model = "crf250", .rider_texture = "@rider_body-alt1.png", .head_texture = "@rider_head-alt1.png", .bike_texture = "@crf250-alt1.png", .wheel_texture = "@wheels-alt1.png"},
    {.number = "83", .personality = "wren", .model = "crf250", .rider_texture = "@rider_body-alt2.png", .head_texture = "@rider_head-alt2.png", .bike_texture = "@crf250-alt2.png", .wheel_texture = "@wheels-alt2.png"},
    {.number = "84", .personality = "wren", .model = "crf250", .rider_texture = "@rider_body-alt1.png", .head_texture = "@rider_head-alt1.png", .bike_texture = "@crf250-alt1.png", .wheel_texture = "@wheels-alt1.png"},
    {.number = "85", .personality = "wren", .model = "kx250f", .rider_texture = "@rider_body-alt1.png", .head_texture = "@rider_head-alt1.png", .bike_texture = "@kx250f-alt1.png", .wheel_texture = "@wheels-alt1.png"},
    {.number = "86", .personality = "wren", .model = "kx250f", .rider_texture = "@rider_body-alt2.png", .head_texture = "@rider_head-alt2.png", .bike_texture = "@kx250f-alt2.png", .wheel_texture = "@wheels-alt2.png"},
    {.number = "87", .personality = "wren", .model = "kx250f", .rider_texture = "@rider_body-alt1.png", .head_texture = "@rider_head-alt1.png", .bike_texture = "@kx250f-alt1.png", .wheel_texture = "@wheels-alt1.png"},
    {.number = "88", .personality = "wren", .model = "kx250f", .rider_texture = "@rider_body-alt2.png", .head_texture = "@rider_head-alt2.png", .bike_texture = "@kx250f-alt2.png", .wheel_texture = "@wheels-alt2.png"},
    {.number = "89", .personality = "wren", .model = "kx250f", .rider_texture = "@rider_body-alt1.png", .head_texture = "@rider_head-alt1.png", .bike_texture = "@kx250f-alt1.png", .wheel_texture = "@wheels-alt1.png"},
    {.number = "90", .personality = "wren", .model = "yz250f", .rider_texture = "@rider_body-alt1.png", .head_texture = "@rider_head-alt1.png", .bike_texture = "@yz250f-alt1.png", .wheel_texture = "@wheels-alt1.png"},
    {.number = "91", .personality = "wren", .model = "yz250f", .rider_texture = "@rider_body-alt2.png", .head_texture = "@rider_head-alt2.png", .bike_texture = "@yz250f-alt2.png", .wheel_texture = "@wheels-alt2.png"},
    {.number = "92", .personality = "wren", .model = "yz250f", .rider_texture = "@rider_body-alt1.png", .head_texture = "@rider_head-alt1.png", .bike_texture = "@yz250f-alt1.png", .wheel_texture = "@wheels-alt1.png"},
    {.number = "93", .personality = "wren", .model = "yz250f", .rider_texture = "@rider_body-alt2.png", .head_texture = "@rider_head-alt2.png", .bike_texture = "@yz250f-alt2.png", .wheel_texture = "@wheels-alt2.png"},
    {.number = "94", .personality = "wren", .model = "yz250f", .rider_texture = "@rider_body-alt1.png", .head_texture = "@rider_head-alt1.png", .bike_texture = "@yz250f-alt1.png", .wheel_texture = "@wheels-alt1.png"},
    {.number = "95", .personality = "wren", .model = "rmz250", .rider_texture = "@rider_body-alt1.png", .head_texture = "@rider_head-alt1.png", .bike_texture = "@rmz250-alt1.png", .wheel_texture = "@wheels-alt1.png"},
    {.number = "96", .personality = "wren", .model = "rmz250", .rider_texture = "@rider_body-alt2.png", .head_texture = "@rider_head-alt2.png", .bike_texture = "@rmz250-alt2.png", .wheel_texture = "@wheels-alt2.png"},
    {.number = "97", .personality = "wren", .model = "rmz250", .rider_texture = "@rider_body-alt1.png", .head_texture = "@rider_head-alt1.png", .bike_texture = "@rmz250-alt1.png", .wheel_texture = "@wheels-alt1.png"},
    {.number = "98", .personality = "wren", .model = "rmz250", .rider_texture = "@rider_body-alt2.png", .head_texture = "@rider_head-alt2.png", .bike_texture = "@rmz250-alt2.png", .wheel_texture = "@wheels-alt2.png"},
    {.number = "99", .personality = "wren", .model = "rmz250", .rider_texture = "@rider_body-alt1.png", .head_texture = "@rider_head-alt1.png", .bike_texture = "@rmz250-alt1.png", .wheel_texture = "@wheels-alt1.png"},
};

// Maps a short model name to its dated one, so crf250 becomes crf250(2008). The whole name must
// match: yz250f_se(2006) comes back unchanged, and so does null.
const char *bike_model_alias(const char *model) {
  static const char *const aliases[][2] = {
      {"crf250", "crf250(2008)"},
      {"kx250f", "kx250f(2008)"},
      {"rmz250", "rmz250(2008)"},
      {"yz250f", "yz250f(2008)"},
  };
  for (const auto &a : aliases)
    if (model && strcmp(model, a[0]) == 0)
      return a[1];
  return model;
}

// Fills order with a shuffle of the roster indices that depends only on tick, so equal ticks give
// equal orders. It reseeds the shared generator, which start_race draws from again later for the
// start tick.
void robot_order(int tick, int order[ROBOT_ROSTER_SIZE]) {
  for (int i = 0; i < ROBOT_ROSTER_SIZE; i++)
    order[i] = i;
  rng_seed((uint32_t)tick);
  // j < k always: the shuffle makes one cycle, so no robot keeps its place.
  for (int k = ROBOT_ROSTER_SIZE - 1; k >= 1; k--) {
    // Takes the index from the high bits of the draw. For k = 79 it lies in 0 to 78, so the swap
    // partner is always a different entry.
    int j = (int)((rng_next() >> 16) % (uint32_t)k);
    int t = order[k];
    order[k] = order[j];
    order[j] = t;
  }
}

// Every racing line may be picked at once in the new race.
static void racing_lines_reset_picks() {
  if (!line_store_exists())
    return;
  // The value lies far below tick 0, where the clock of a new race starts again, so ticks left
  // from a longer race cannot stand ahead of the new clock.
  for (int k = 0; k < loaded_track.line_sections * LINES_PER_SECTION; k++)
    loaded_track.line_store[k].last_picked = -1000000;
}

static void loading_screen(const char *message) {
  // Without a hook the stages of a start simply run unseen.
  if (track_hooks.loading_screen)
    track_hooks.loading_screen(message);
}

// Empties the slots from first on; practice_reset passes 1 to keep the rider in slot 0. The live
// order is not touched, so a caller must clear or rebuild it before anything follows its entries
// to a bike.
void race_free_slots(int first) {
  for (int i = first; i < MAX_RIDER_SLOTS; i++) {
    rider_slot &s = rider_slots.slot[i];
    engine_sound_free_slot(i);
    bike_free(s.bike);
    s = rider_slot{nullptr, RIDER_STATE_DRIVEN, 0};
  }
}

void race_free_bikes() {
  ravn_log("Deallocating bikes\n");
  race_free_slots(0);
  // The entries name slots whose bikes are now gone. With a count of 0 nobody looks them up, and
  // race_leader_at_final_lap answers 0.
  race_state.live_order_count = 0;
  ravn_log("Finished deallocating bikes\n");
}

// Raising a bike out of the ground stops this far above where it started:
// nothing on a track stands that tall.
static const float PLACE_RAISE_LIMIT = 400; // ft
// At 400 ft this makes at most about 1600 tries for one bike.
static const float PLACE_RAISE_STEP = 0.25f; // ft per try

// The terrain sample nearest below-left of (x, z), worked out in double so
// that a point far outside the grid clamps instead of overflowing an int.
static float ground_sample(double x, double z) {
  const terrain *t = terrain_instance();
  // Written as a negated test so that a spacing that is not a number is refused along with 0 and
  // negative ones. Without usable terrain the ground counts as height 0.
  if (!t->heights || t->samples <= 0 || !(t->spacing > 0))
    return 0;
  auto index = [&](double v) {
    double c = std::trunc(v / t->spacing);
    // Catches negative values and values that are not a number, neither of which may reach the
    // cast below.
    if (!(c > 0))
      return 0;
    // With a spacing of 2, v = 7.5 gives index 3; anything at or past the last sample gives the
    // last one.
    return c >= t->samples - 1 ? t->samples - 1 : (int)c;
  };
  // Samples lie row by row along x, one row for each z. The size_t keeps the product from
  // overflowing an int on a large grid.
  return t->heights[(size_t)index(z) * t->samples + index(x)];
}

// Stands the bike at (x, z) facing heading, raised from the ground sample
// until it touches nothing; 0 (logged) when it never comes clear.
static int place_clear(bike_record *b, float x, float z, float heading) {
  float y0 = ground_sample(x, z);
  for (float y = y0; y <= y0 + PLACE_RAISE_LIMIT; y += PLACE_RAISE_STEP) {
    // The pose is built afresh for each height: reset, turn about the vertical axis, then move.
    // That way nothing of the previous try is carried into the next.
    bike_reset(b);
    bike_rotate(b, 0, 1, 0, heading);
    bike_move(b, x, y, z);
    if (!bike_collide_terrain(b))
      return 1;
  }
  // The bike stays where the last try left it and remains in the race; the callers here do not act
  // on the 0.
  console_printf("Bike %s still touches the ground %.0f ft up at (%.1f, %.1f)", b->number,
                 PLACE_RAISE_LIMIT, x, z);
  return 0;
}

// The roster entry for a robot request at the cursor; moves it there first.
static const robot_roster_entry &take_robot(int request, int order[], int cursor,
                                            char *number, int number_size) {
  // A request for a class looks for 125 or 250 in the model name. Otherwise the entry's number is
  // compared with the number buffer, which must be filled before this is used.
  auto fits = [&](const robot_roster_entry &r) {
    switch (request) {
    case LINEUP_ROBOT_125: return strstr(r.model, "125") != nullptr;
    case LINEUP_ROBOT_250: return strstr(r.model, "250") != nullptr;
    default: return strcmp(r.number, number) == 0;
    }
  };
  // The requested number is written first because fits compares against it. It also stays in the
  // buffer when no entry has that number, so the rider then wears it on the bike of whichever
  // entry is at the cursor.
  if (request >= LINEUP_ROBOT_NUMBER)
    snprintf(number, number_size, "%d", request - LINEUP_ROBOT_NUMBER);
  // A request for just a robot takes the entry at the cursor as it is. The others search only
  // above the cursor, since the entries below it have already been handed out.
  if (request != LINEUP_ROBOT)
    for (int k = ROBOT_ROSTER_SIZE - 1; k > cursor; k--)
      if (fits(robot_roster[order[k]])) {
        // Swapping instead of overwriting keeps order a permutation, so the displaced robot can
        // still be picked later in the same pass.
        int t = order[k];
        order[k] = order[cursor];
        order[cursor] = t;
        break;
      }
  // When the search found nothing, this is the entry that stood at the cursor anyway, so a request
  // always yields a robot.
  const robot_roster_entry &r = robot_roster[order[cursor]];
  if (request < LINEUP_ROBOT_NUMBER)
    snprintf(number, number_size, "%s", r.number);
  return r;
}

// Which folder this start races on; null when none can be found.
static const char *chosen_track(int play_demo) {
  // This is also the step that opens the demo, so its riders can be counted only afterwards. A
  // demo that cannot be opened, or that names no listed track, falls back to the track chosen in
  // the settings.
  if (play_demo && demo_open_for_playback()) {
    const char *folder = demo_state.track;
    // A demo names its folder itself: only a listed track is taken from it.
    if (folder && track_list_find(folder) >= 0)
      return folder;
    if (folder)
      console_printf("Demo track '%.100s' is not installed", folder);
  }
  int i = setting_track.current;
  // The index is checked because the list may be empty or shorter than the setting expects.
  return i >= 0 && i < track_list.count ? track_list.folders[i] : nullptr;
}

static int track_files_loaded() { return terrain_instance()->heights != nullptr && loaded_track.track_folder; }

// Frees the old track and loads the folder when it is not the loaded one.
static int ensure_track(const char *folder) {
  if (!folder) {
    console_print("No track to race on");
    return 0;
  }
  // The same track is kept as it stands, which spares a full load when a race is simply started
  // again. The first test also guards strcmp from a null folder name.
  if (track_files_loaded() && !race_reload_requested && strcmp(loaded_track.track_folder, folder) == 0)
    return 1;
  // Cleared before loading, so one request causes one reload whether or not it succeeds.
  race_reload_requested = 0;
  char name[256];
  // The name is copied before anything is freed, so track_set_folder does not depend on the memory
  // behind folder surviving track_free. Names over 255 characters are cut.
  snprintf(name, sizeof name, "%s", folder);
  track_free();
  // The generations go up only on a real reload, never when the loaded track is kept. The memory
  // count starts again from 0 with them, and start_race prints it once the new race has its
  // textures.
  texture_generation++;
  model_generation++;
  texture_memory_used = 0;
  track_set_folder(name);
  return track_load();
}

static const char *const lines_names[] = {"lines_novice", "lines_amateur", "lines_expert"};

static void load_lines(int skill) {
  loading_screen("Analyzing lines...");
  // A skill outside 0 to 2 falls back to the novice lines rather than reading past the table.
  line_store_prepare(lines_names[skill >= 0 && skill <= 2 ? skill : 0]);
}

// The working line-up and the viewed slot.
static void working_lineup(const int *lineup_in, int demo_riders, int out[MAX_RIDER_SLOTS]) {
  // Without a line-up this is practice: the player alone in slot 0. Otherwise the request is
  // copied, so the changes below do not reach the caller's array.
  if (!lineup_in) {
    memset(out, 0, sizeof(int) * MAX_RIDER_SLOTS);
    out[0] = LINEUP_PLAYER;
  } else {
    memcpy(out, lineup_in, sizeof(int) * MAX_RIDER_SLOTS);
  }
  // Finds the first slot in use; k equals MAX_RIDER_SLOTS when there is none.
  int k = 0;
  while (k < MAX_RIDER_SLOTS && out[k] == LINEUP_EMPTY)
    k++;
  // An empty line-up is fine when a demo brings its own riders. Otherwise it gets one robot in
  // slot 0, so that there is someone to race; viewed then keeps its old value, and start_race
  // moves it to the leader if that slot has no bike.
  if (demo_riders)
    rider_slots.viewed = k == MAX_RIDER_SLOTS ? 0 : k;
  else if (k == MAX_RIDER_SLOTS)
    out[0] = LINEUP_ROBOT;
  else
    rider_slots.viewed = k;
  // A player takes the view over from the first used slot. Only the first player entry counts,
  // since there is one local rider; further ones are emptied. With a robot in slot 0 and the
  // player in slots 2 and 5, slot 2 is viewed and slot 5 is cleared.
  int player = -1;
  for (int i = 0; i < MAX_RIDER_SLOTS; i++)
    if (out[i] == LINEUP_PLAYER) {
      if (player < 0)
        rider_slots.viewed = player = i;
      else
        out[i] = LINEUP_EMPTY;
    }
}

// Creates the rider of one slot; the robot cursor moves on when a robot was made.
// A network race: the local player on the server's grid position (just behind
// the first slot while warming up), the others in a row along the map edge,
// following the states they are sent.
static void network_position(int i, int e, float *x, float *z, float *h) {
  // The others stand 25 ft apart, so slot 3 is put at x = 100 and z = 25. The spacing keeps them
  // clear of each other until their states move them.
  if (e != LINEUP_PLAYER) {
    *x = 25.0f + 25.0f * i, *z = 25, *h = 0;
    return;
  }
  int g = race_client.grid_position;
  // Values below NO_RIDER_SLOT are real grid positions; the rest of the branches deal with a
  // player who has none yet.
  if (g < NO_RIDER_SLOT) {
    start_grid_position(g, x, z, h);
  } else if (loaded_track.start_slot_count > 0) {
    // A bike with heading h faces (-sin h, -cos h), so adding sin and cos moves it backwards. With
    // heading 0 it faces down z, and behind means 0.625 ft further up z.
    const float behind = 0.625f; // ft behind slot 0
    *h = loaded_track.start_angles[0];
    *x = loaded_track.start_slots[0][0] + std::sin(*h) * behind;
    *z = loaded_track.start_slots[0][2] + std::cos(*h) * behind;
  } else {
    *x = *z = terrain_instance()->world_size / 2, *h = 0;
  }
}

static void create_rider(int i, int e, int order[], int *cursor, int *demo_next, int network) {
  rider_slot &s = rider_slots.slot[i];
  // The slot is emptied first, so each early return below leaves it without a bike.
  s = rider_slot{nullptr, RIDER_STATE_DRIVEN, 0};
  // who only holds pointers, some of them into the local number buffer, so it must not be kept
  // beyond this call.
  race_rider_info who = {};
  char number[16] = "";
  const robot_roster_entry *robot = nullptr;
  rider_slot_kind kind = RIDER_STATE_DRIVEN;
  // Tested before the offline cases, so in a network race even the local player is described by
  // the net client and not by the settings. If it has no description for slot i, the slot stays
  // empty.
  if (network && (e == LINEUP_PLAYER || e == LINEUP_NETWORK)) {
    kind = e == LINEUP_PLAYER ? RIDER_LOCAL_HUMAN : RIDER_STATE_DRIVEN;
    if (!net_rider_info(i, &who))
      return;
  } else if (e == LINEUP_PLAYER) {
    kind = RIDER_LOCAL_HUMAN;
    snprintf(number, sizeof number, "%s", setup_find("number")->text->text);
    who = {number, widget_choice_name(setup_find("bike")->choice), setup_texture_path("rider_texture"),
           setup_texture_path("head_texture"), setup_texture_path("bike_texture"),
           setup_texture_path("wheel_texture")};
  } else if (e == LINEUP_ROBOT || e == LINEUP_ROBOT_125 || e == LINEUP_ROBOT_250 ||
             e >= LINEUP_ROBOT_NUMBER) {
    kind = RIDER_ROBOT;
    // More robots than the roster holds: the numbers come round again.
    int c = *cursor % ROBOT_ROSTER_SIZE;
    // The entry lives in the static roster, so the pointer is still good when the personality is
    // set at the end.
    robot = &take_robot(e, order, c, number, sizeof number);
    who = {number, robot->model, robot->rider_texture, robot->head_texture, robot->bike_texture,
           robot->wheel_texture};
  } else if (e == LINEUP_EMPTY || e == LINEUP_NETWORK) {
    // Network riders are described by the server's client; offline they stay empty.
    if (e != LINEUP_EMPTY || !demo_rider_info((*demo_next)++, &who))
      return;
  } else {
    return;
  }

  // The place is worked out only for slots that really get a rider.
  float x, z, h;
  if (network)
    network_position(i, e, &x, &z, &h);
  else
    start_grid_position(i, &x, &z, &h);
  bike_record *b = bike_create(bike_model_alias(who.model), i, who.number, who.rider_texture,
                               who.head_texture, who.bike_texture, who.wheel_texture);
  // One failed bike does not stop the race. The robot cursor has not moved yet, so the next robot
  // request starts from the same roster entry.
  if (!b) {
    console_printf("Can't create a bike for slot %d", i);
    return;
  }
  s.bike = b;
  s.kind = kind;
  rider_view view;
  rider_view_fill(b, &view);
  engine_sound_load(&engine_sounds[i], &view, nullptr);
  // Needs the track's heights, so the track must be loaded before any rider is created.
  place_clear(b, x, z, h);
  if (kind == RIDER_LOCAL_HUMAN) {
    // Read after place_clear, so this is the place where the bike really ended up, including any
    // raise, rather than the grid position asked for.
    const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
    for (int k = 0; k < 3; k++)
      race_state.start_position[k] = (float)p[k];
    race_state.false_start_hold = 0;
  }
  // Riders that follow recorded or received states are disabled, while the local player and the
  // robots are enabled to be simulated here.
  if (kind == RIDER_STATE_DRIVEN)
    bike_disable(b);
  else
    bike_enable(b);
  // With practice_robots on, each robot gets the same personality in place of its roster one.
  if (kind == RIDER_ROBOT) {
    autopilot_set_personality(b, race_options.practice_robots ? "tester" : robot->personality);
    // Moving on only now means that a roster entry is used up only by a robot that was actually
    // made.
    ++*cursor;
  }
}

void start_race(const int *lineup_in, int play_demo, int record_demo, int time_limit, int laps,
                int skill) {
  // Must come before race_state is reset below, while the finished race can still be read.
  series_store_event_result();
  loading_screen("Resetting...");
  int order[ROBOT_ROSTER_SIZE];
  // Seeded with the tick at which the old race ended, which is why it stands before current_tick
  // goes to 0. After the reset each start would shuffle the robots the same way.
  robot_order(race_state.current_tick, order);

  loading_screen("Remembering lines...");
  // The lines belong to the track that is still loaded, so they are remembered before ensure_track
  // can free it.
  if (track_files_loaded()) {
    line_store_remember();
    demo_close_playback();
  }
  demo_close_recording();
  loading_screen("Cleaning up...");
  // Bikes go before the track they stand on can be replaced.
  race_free_bikes();

  race_state.current_tick = 0;
  race_state.time_limit = time_limit;
  race_state.laps = laps;
  race_state.ticks_per_5s = 5 * RACE_TICKS_PER_SECOND;
  // The mask keeps 31 bits and the divisor is 2 to the power 31, so r lies from 0 up to but not
  // including 1.
  double r = (double)(rng_next() & 0x7fffffffu) / 2147483648.0;
  // The start falls 13 to 15 seconds into the race; r = 0.5 gives 14 seconds.
  race_state.start_tick = (int)((2 * r + 13) * RACE_TICKS_PER_SECOND);
  race_state.practice = lineup_in == nullptr;
  int network = lineup_in && net_is_lineup(lineup_in);
  // Riders in a network race must share one start, so the drawn tick is replaced by the one from
  // the net client.
  if (network)
    race_state.start_tick = (int)net_client.start_tick;

  // A network race takes its track name from the net client, unless a demo is being played.
  const char *folder = network && !play_demo ? net_client.track_name : chosen_track(play_demo);
  // A track the player changed is loaded afresh for a network race.
  if (network && terrain_instance()->modified)
    race_reload_requested = 1;
  // Counted after chosen_track, which opens the demo.
  int demo_riders = play_demo ? demo_rider_count() : 0;
  if (!ensure_track(folder)) {
    // By now the old bikes are gone and race_state has been reset, so there is no race to return
    // to and the camera goes to the title.
    console_print("The race could not start: the track did not load");
    camera_state.mode = CAMERA_TITLE;
    return;
  }
  // Set on each start, not just for network races, so that the lock of an earlier network race
  // does not linger offline.
  terrain_instance()->deform_lock = network;

  int work[MAX_RIDER_SLOTS];
  working_lineup(lineup_in, demo_riders, work);
  if (race_state.practice) {
    race_state.best_lap = race_state.last_lap = 0;
    // 300 seconds lies well past the latest start of 15 seconds, so a practice rider never waits
    // for the start.
    race_state.current_tick = 300 * RACE_TICKS_PER_SECOND; // the gates dropped long ago
  }
  // Prepares the lines for the track just loaded, before the robots are created.
  load_lines(skill);

  loading_screen("Loading bikes...");
  // Both counters run on across the slots, so each robot takes the next roster entry and each
  // empty slot the next demo rider.
  int cursor = 0, demo_next = 0;
  for (int i = 0; i < MAX_RIDER_SLOTS; i++)
    create_rider(i, work[i], order, &cursor, &demo_next, network);

  // Practice always keeps its last lap.
  if (record_demo || race_state.practice)
    demo_open_for_recording();
  particles_reset();
  racing_lines_reset_picks();
  if (texture_gl_ready()) // the track's and the plates' textures count once uploaded
    texture_gl_sync();
  // The shift by 20 turns bytes into whole megabytes, rounded down.
  console_printf("%d MB texture memory used", (int)(texture_memory_used >> 20));
  // Both purges wait until each rider has been created and the textures have been synced, so the
  // new race has already asked for what it needs.
  texture_purge();
  model_purge();

  // A demo brings its own time limit and laps.
  if (race_state.time_limit == 0) {
    // With 5 laps halfway is lap 3, with 4 laps it is lap 2. A timed race leaves both laps open,
    // and fix_timed_laps settles them from the leader's progress.
    race_state.halfway_lap = (race_state.laps + 1) / 2;
    race_state.final_lap = race_state.laps;
  } else {
    race_state.halfway_lap = race_state.final_lap = RACE_LAP_NOT_FIXED;
  }
  for (int i = 0; i < loaded_track.start_slot_count; i++)
    loaded_track.start_bars[i] = 1;
  if (race_state.practice)
    practice_reset();
  demo_start_frame(demo_state.recording != nullptr, demo_riders > 0);

  // Cleared before the update, whose hook may set it, and after practice_reset, which runs an
  // update of its own.
  race_state.results_final = 0;
  update_race_results();
  // The viewed slot may have ended up empty, for instance when its bike could not be created, so
  // the view goes to the leader. With nobody in the race it stays, and the uses below check for a
  // null bike.
  if (!rider_slots.slot[rider_slots.viewed].bike && race_state.live_order_count > 0)
    rider_slots.viewed = race_state.live_order[0].slot;
  // Drops any contact joints left from the tries in place_clear, so the first physics step starts
  // without them.
  dJointGroupEmpty(physics_contact_group());
  const rider_slot &v = rider_slots.slot[rider_slots.viewed];
  if (v.bike && v.kind == RIDER_LOCAL_HUMAN)
    setup_apply_to_bike(v.bike);
  if (v.bike) {
    // The free camera starts 5 ft above the viewed bike, and the terrain gets the bike's position
    // as its camera position before the ground textures are first rendered.
    const dReal *p = dBodyGetPosition(v.bike->bodies[BODY_FRAME]);
    camera_state.free_eye[0] = (float)p[0];
    camera_state.free_eye[1] = (float)p[1] + 5;
    camera_state.free_eye[2] = (float)p[2];
    for (int k = 0; k < 3; k++)
      terrain_instance()->camera_position[k] = (float)p[k];
  }
  // The first cache update renders every ground-texture block: better behind
  // the loading screen still showing than as a stall in the first race frame.
  if (game.window)
    groundtex_update_cache(terrain_instance());
}

void practice_reset() {
  demo_close_playback();
  demo_close_recording();
  // Practice has a single rider, whom working_lineup put in slot 0.
  race_free_slots(1);
  bike_record *b = rider_slots.slot[0].bike;
  const loaded_track_record &t = loaded_track;
  int F = t.first_lap_count, P = t.normal_lap_count;
  // Without a bike, checkpoints or a lap sequence there is nowhere to put the rider. The sum is
  // tested because P divides below when F is 0.
  if (!b || t.checkpoint_count <= 0 || F + P <= 0)
    return;
  // With F = 5 this is position 3, one before position 4, which completes the first lap, so a
  // timed lap begins soon after the reset. A first lap shorter than two gates starts from 0.
  int g = F - 2 > 0 ? F - 2 : 0;
  // g reaches F only when F is 0, and then P is not (checked above).
  int p = g < F ? g : F + (g - F) % P;
  // Entries may carry LAP_ENTRY_UNTIMED added to the checkpoint number; the remainder strips it,
  // so marked and unmarked entries give the same id.
  int id = t.lap_sequence[p] % LAP_ENTRY_UNTIMED;
  if (id < 0 || id >= t.checkpoint_count)
    return;
  const checkpoint &c = t.checkpoints[id];
  // Turns the gate's direction into a heading: direction (0, -1) in x and z gives atan2(0, 1) = 0,
  // and heading 0 faces down z.
  place_clear(b, c.centre[0], c.centre[2], std::atan2(-c.direction[0], -c.direction[2]));
  dJointGroupEmpty(physics_contact_group());
  // The gate count is set to match the new place, so the rider is not taken to have missed the
  // gates before it.
  bike_reset_gates(b, g);
  race_state.last_lap = 0;
  // The live order may still name the slots freed above, so it is worked out again before anyone
  // reads it.
  update_race_results();
}

// Moves each request n slots on, wrapping at the end; n = 1 takes slot 0 to slot 1 and the last
// slot to slot 0. A negative n turns the other way.
void lineup_rotate(int n) {
  int old[MAX_RIDER_SLOTS];
  // Works from a copy, because moving in place would overwrite requests that have not been moved
  // yet.
  memcpy(old, lineup, sizeof old);
  n %= MAX_RIDER_SLOTS;
  // In C++ the remainder of a negative n is negative or 0, so this brings it back into the range
  // of the slots.
  if (n < 0)
    n += MAX_RIDER_SLOTS;
  for (int i = 0; i < MAX_RIDER_SLOTS; i++)
    lineup[(i + n) % MAX_RIDER_SLOTS] = old[i];
}

// Answers 0 when the live order is empty or the leading slot has no bike, so it can be asked at
// any time, even after race_free_bikes.
int race_leader_at_final_lap() {
  if (race_state.live_order_count <= 0)
    return 0;
  const bike_record *b = rider_slots.slot[race_state.live_order[0].slot].bike;
  return b && bike_get_lap(b) >= race_state.final_lap;
}

// Starts the next race from the current settings once the leader has reached the final lap, and
// otherwise changes nothing. The rotation stays in lineup, so over repeated restarts each rider
// works through the start positions.
int race_warp_restart() {
  if (!race_leader_at_final_lap())
    return 0;
  lineup_rotate(1);
  // The minutes become ticks: 10 minutes are 600 seconds times the tick rate. A setting of 0 gives
  // a race decided on laps alone.
  start_race(lineup, 0, setting_record_demo.current,
             (int)(setting_minutes.value * 60 * RACE_TICKS_PER_SECOND), (int)setting_laps.value,
             setting_robot_skill.current);
  return 1;
}

// Passes the shared line-up, which is never null, so this path cannot start practice.
void start_race_from_lineup(int play_demo, int record_demo, int time_limit, int laps, int skill) {
  start_race(lineup, play_demo, record_demo, time_limit, laps, skill);
}

// A frame of its own with the loading screen, between the stages of a start.
static void loading_frame(const char *message) {
  // With no window the start runs on without drawing.
  if (!game.window)
    return;
  ravn_frame *f = ravn_begin_frame(game.window);
  // No frame was begun here, so ravn_end_frame must not be called either.
  if (!f)
    return;
  set_projection((float)f->width, (float)f->height, (float)setting_fov.value);
  draw_loading_screen(message);
  ravn_end_frame(game.window);
}

// Until this has run, the messages of loading_screen go nowhere unless another hook is set. It
// must come before the first start_race for the stages to show.
void race_start_install_hooks() {
  track_hooks.loading_screen = loading_frame;
}
