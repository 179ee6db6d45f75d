#include "tools/lines/lines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/save_file.h"
#include "core/stream.h"
#include "sim/autopilot.h"
#include "sim/autopilot_drive.h"
#include "sim/bike.h"
#include "sim/bike_command.h"
#include "sim/bike_controls.h"
#include "sim/gates.h"
#include "sim/line_store.h"
#include "sim/race_state.h"
#include "tools/race/race.h"
#include "track/loaded_track.h"
#include "track/terrain.h"

const line_skill line_skills[LINE_SKILLS] = {
    {.file = "lines_novice", .top_speed = 30, .grip = 0.35f, .feature_speed = 18},
    {.file = "lines_amateur", .top_speed = 36, .grip = 0.45f, .feature_speed = 20},
    {.file = "lines_expert", .top_speed = 42, .grip = 0.55f, .feature_speed = 22},
};

constexpr int PLANNER_LAPS = 3;
constexpr float BRAKING = 10;      // ft/s^2 the plan slows at before a turn
constexpr float ACCELERATION = 8;  // ft/s^2 it speeds up at
constexpr float START_SPEED = 8;   // ft/s off the grid
constexpr int LAUNCH_TICKS = 2 * RACE_TICKS_PER_SECOND; // the robots' launch off the grid
constexpr float PLAN_SECONDS = 0.25f; // between planned points, as recorded lines
constexpr uint8_t PLANNER_OPTIONS = OPTION_WHEELIE_GUARD | OPTION_STOPPIE_GUARD | OPTION_FRONT_ANTILOCK |
                                    OPTION_REAR_ANTILOCK | OPTION_AUTO_SHIFT;

// Speeds along the centre line from its curvature and grip, eased so the
// plan never brakes or speeds up harder than a bike does.
static std::vector<float> planned_speeds(const track_design &d, const std::vector<centre_sample> &c,
                                         const line_skill &k) {
  int n = (int)c.size();
  std::vector<float> v(n);
  for (int i = 0; i < n; i++) {
    float curve = std::fabs(c[i].curvature);
    v[i] = curve > 0 ? std::min(k.top_speed, std::sqrt(k.grip * 32 / curve)) : k.top_speed;
  }
  // Jumps and whoops are rolled over, not flown.
  for (int i = 0; i < n; i++)
    for (const track_feature &f : d.features) {
      float u = c[i].s - f.at, length = f.kind == FEATURE_WHOOPS ? 16.0f * f.count : 120;
      if (u >= -10 && u < length)
        v[i] = std::min(v[i], f.kind == FEATURE_WHOOPS ? k.feature_speed * 0.6f : k.feature_speed);
    }
  for (int round = 0; round < 2; round++)
    for (int i = 2 * n - 1; i >= 0; i--) {
      int a = i % n, b = (i + 1) % n;
      float ds = std::fabs(c[b].s - c[a].s);
      if (ds > 10)
        ds = 1;
      v[a] = std::min(v[a], std::sqrt(v[b] * v[b] + 2 * BRAKING * ds));
    }
  return v;
}

// The planner's own line: from the grid along the centre line, a point every
// quarter second of planned travel.
static void plan_line(bike_record *b, const track_design &d, const line_skill &k) {
  std::vector<centre_sample> c = track_centre_line(d, 1);
  std::vector<float> v = planned_speeds(d, c, k);
  float lap = track_lap_length(d);
  int n = (int)c.size();
  b->robot_line.count = 0;
  const terrain *t = terrain_instance();
  // From the centre-line point beside the bike.
  const dReal *f = dBodyGetPosition(b->bodies[BODY_FRAME]);
  int nearest = 0;
  for (int i = 1; i < n; i++)
    if (std::hypot(c[i].x - f[0], c[i].z - f[2]) < std::hypot(c[nearest].x - f[0], c[nearest].z - f[2]))
      nearest = i;
  float s = c[nearest].s, speed = START_SPEED, end = s + lap * (PLANNER_LAPS + 0.5f);
  while (s < end) {
    int i = (int)std::lround(s) % n;
    const centre_sample &p = c[i];
    line_point q = {p.x, terrain_height_at(t, p.x, p.z) + 1.5f, p.z, speed, 0};
    dyn_array_append(&b->robot_line, &q);
    float ds = std::max(speed * PLAN_SECONDS, 1.0f);
    float reach = std::sqrt(speed * speed + 2 * ACCELERATION * ds);
    s += ds;
    speed = std::min(reach, v[(int)std::lround(s) % n]);
  }
}

static int gates_missed(const bike_record *b) {
  for (int k = 0; k < b->gates_crossed; k++)
    if (bike_get_gate_tick(b, k) == -1)
      return k;
  return -1;
}

static std::string check_sections() {
  const loaded_track_record &t = loaded_track;
  char why[200];
  for (int s = 0; s < t.line_sections; s++) {
    const racing_line *here = line_store_section(s);
    const racing_line *next = line_store_section(line_store_fold(s + 1));
    bool any = false, joined = false;
    for (int i = 0; i < LINES_PER_SECTION; i++) {
      any |= here[i].count > 0;
      for (int m = 0; m < LINES_PER_SECTION && !joined; m++)
        joined = racing_lines_connect(&here[i], &next[m]);
    }
    if (!any) {
      snprintf(why, sizeof why, "section %d has no line", s);
      return why;
    }
    if (!joined) {
      snprintf(why, sizeof why, "no line of section %d joins one of section %d", s, line_store_fold(s + 1));
      return why;
    }
  }
  return "";
}

std::string lines_record(const track_design &d, const line_skill &k, int *lap_ticks) {
  race_entry planner = {nullptr};
  if (!race_begin(d.folder.c_str(), &planner, 1, "lines_none", PLANNER_LAPS, 1))
    return "the track does not load";
  line_store_empty();
  bike_record *b = race_bike(0);
  plan_line(b, d, k);
  float lap = track_lap_length(d);
  const int limit = race_state.start_tick + (int)(PLANNER_LAPS * lap / 5 * RACE_TICKS_PER_SECOND);
  char why[200];
  static bike_command commands[MAX_RIDER_SLOTS];
  while (!b->finished) {
    b->options |= PLANNER_OPTIONS;
    bike_command &c = commands[0];
    c = bike_current_command(b);
    if (race_state.current_tick < race_state.start_tick) {
      c.throttle = 0;
      c.clutch = 0;
      c.front_brake = 1;
      c.rear_brake = 1;
      c.dab_input = 1;
      c.dab_while_crashed = 0;
      b->robot_last_advance = race_state.current_tick;
    } else if (race_state.current_tick < race_state.start_tick + LAUNCH_TICKS) {
      autopilot_advance_target(b);
      autopilot_launch(b, (race_state.current_tick - race_state.start_tick) / (float)RACE_TICKS_PER_SECOND, &c);
    } else {
      autopilot_advance_target(b);
      autopilot_drive(b, &c);
      if (b->robot_recovery) {
        snprintf(why, sizeof why, "the planner stalled at gate %d", b->gates_crossed);
        return why;
      }
    }
    race_tick(commands);
    if (b->crash_timer != 0) {
      snprintf(why, sizeof why, "the planner crashed after gate %d (tick %d)", b->gates_crossed,
               race_state.current_tick);
      return why;
    }
    if (gates_missed(b) >= 0) {
      snprintf(why, sizeof why, "the planner missed gate %d", gates_missed(b));
      return why;
    }
    if (race_state.current_tick > limit) {
      snprintf(why, sizeof why, "the planner took too long (at gate %d)", b->gates_crossed);
      return why;
    }
  }
  if (lap_ticks)
    *lap_ticks = (bike_get_gate_tick(b, b->gates_crossed - 1) - race_state.start_tick) / PLANNER_LAPS;
  return check_sections();
}

int lines_save(const char *folder, const char *file) {
  save_file f;
  stream *s = save_file_open(&f, folder, file);
  if (!s)
    return 0;
  return save_file_close(s, &f, racing_lines_write(s)) && save_file_commit(&f);
}

void lines_record_end() { race_end(); }
