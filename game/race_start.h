// Starting a race: the line-up, the robots' roster, the track (re)load, the
// bikes on the grid and the race clock; and practice, the player alone just
// before the end of the first lap.
#pragma once
#include "sim/race_state.h"

struct bike_record;

constexpr int ROBOT_ROSTER_SIZE = 80;

// Line-up requests, one per slot.
enum lineup_kind {
  LINEUP_EMPTY = 0, // in demo playback: the next demo rider
  LINEUP_PLAYER = 1,
  LINEUP_ROBOT = 2,
  LINEUP_ROBOT_125 = 3,
  LINEUP_ROBOT_250 = 4,
  LINEUP_NETWORK = 5,
  LINEUP_ROBOT_NUMBER = 1000, // + n: the robot with race number n
};
extern int lineup[MAX_RIDER_SLOTS];

// One robot: its race number, personality, bike model and graphics (null:
// the model's default).
struct robot_roster_entry {
  const char *number;
  const char *personality;
  const char *model;
  const char *rider_texture, *head_texture, *bike_texture, *wheel_texture;
};
extern const robot_roster_entry robot_roster[ROBOT_ROSTER_SIZE];

// The full model name of a short one ("crf250" is "crf250(2008)"); other
// names come back unchanged.
const char *bike_model_alias(const char *model);

// The roster in the order robots take it: a shuffle seeded with the tick.
void robot_order(int tick, int order[ROBOT_ROSTER_SIZE]);

// What a rider that is not a robot rides: from the server or a demo.
struct race_rider_info {
  const char *number, *model;
  const char *rider_texture, *head_texture, *bike_texture, *wheel_texture;
};

// Options fixed at start-up.
struct race_start_options {
  int practice_robots; // --practice: every robot rides as "tester"
};
extern race_start_options race_options;

// The console's reload request: the next start loads the track again.
extern int race_reload_requested;

// lineup_in null: practice. Needs the physics world. When the track cannot be
// loaded no bikes are left and the title shows.
void start_race(const int *lineup_in, int play_demo, int record_demo, int time_limit, int laps,
                int skill);
// start_race with the menus' lineup: start-up's race.
void start_race_from_lineup(int play_demo, int record_demo, int time_limit, int laps, int skill);
// The player back just before the end of the first lap, every other bike gone.
void practice_reset();
// Frees every slot's bike (shutdown and the race start).
void race_free_bikes();
// Frees the bikes and engine sounds of slots first .. 159.
void race_free_slots(int first);

// The entry of slot i moves to slot (i + n) mod 160.
void lineup_rotate(int n);
// The leader (first of the live order) has reached the final lap.
int race_leader_at_final_lap();
// --warp: once the leader is on the final lap, every entry one slot on and a
// new race with the menus' settings; 1 when it restarted.
int race_warp_restart();

// The track load's loading screen.
void race_start_install_hooks();
