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
#include "sim/bike_bodies.h"
#include "sim/bike_command.h"
#include "sim/bike_controls.h"
#include "sim/gates.h"
#include "sim/line_store.h"
#include "sim/race_state.h"
#include "sim/roost.h"
#include "tools/datagen/track_timing_writer.h"
#include "tools/race/race.h"
#include "tools/ride/ride.h"
#include "track/loaded_track.h"
#include "track/timing_gates.h"
#include "track/terrain.h"

const line_skill line_skills[LINE_SKILLS] = {
    {.file = "lines_novice", .top_speed = 40, .grip = 0.5f, .jump_speed = 26, .whoops_speed = 12},
    {.file = "lines_amateur", .top_speed = 48, .grip = 0.6f, .jump_speed = 30, .whoops_speed = 14},
    {.file = "lines_expert", .top_speed = 58, .grip = 0.8f, .jump_speed = 35, .whoops_speed = 18},
};

constexpr float BRAKING = 10;      // ft/s^2 the plan slows at before a turn
constexpr float ACCELERATION = 9;  // ft/s^2 it speeds up at
constexpr float START_SPEED = 8;   // ft/s off the grid
constexpr int LAUNCH_TICKS = 2 * RACE_TICKS_PER_SECOND; // the robots' launch off the grid
constexpr float PLAN_SECONDS = 0.25f; // between planned points, as recorded lines
constexpr uint8_t PLANNER_OPTIONS = OPTION_WHEELIE_GUARD | OPTION_STOPPIE_GUARD | OPTION_FRONT_ANTILOCK |
                                    OPTION_REAR_ANTILOCK | OPTION_AUTO_SHIFT;
// Each pass starts from its own grid slot and rides the first lap and one
// normal lap (and on into the next so that the last section is offered),
// in its own lanes and at its own pace.
constexpr int PLANNER_PASSES = 8;      // at least
constexpr int PLANNER_PASSES_MAX = 12; // while a section holds fewer than LINES_WANTED
constexpr int LINES_WANTED = 8;
constexpr float PASS_PACE[PLANNER_PASSES_MAX] = {1, 0.97f, 0.94f, 1, 0.97f, 0.91f, 1, 0.94f, 0.97f, 0.91f, 1, 0.94f};
constexpr float TURN_MARGIN = 15; // ft: a turn is planned this much tighter, as bikes run wide at speed
constexpr float EDGE_MARGIN = 6;  // ft a lane keeps from the track's edge
constexpr float LANE_EASE = 15;   // ft after and before a gate where the lane holds
constexpr float FEATURE_RUN_UP = 40; // ft before a feature where its speed holds
constexpr float JUMP_LENGTH = 160;   // ft from a jump's take-off until the bike has settled after it
constexpr float CORNER_RADIUS = 300;  // ft: the start straight ends where the course turns tighter
constexpr float MERGE_LENGTH = 150;   // ft before the first corner where the columns begin to join lanes
constexpr float SETTLE_LENGTH = 500;  // ft after it until the passes ride lanes of their own
constexpr float LANE_SPLIT = 10;      // ft of grid offset per lane the columns join
constexpr float COLUMN_EDGE = 2;      // ft a grid column keeps from the track's edge
constexpr float START_STAGGER = 0.06f; // pace given up by each column that gives way in its lane

namespace {

// The lane of a pass at the n-th timed gate of its ride: -1 left, 0 middle,
// +1 right of the centre line, the same at a gate for every pass that shares
// it, so that lines of different passes join there.
int lane_at(int pass, int n) {
  uint32_t h = (uint32_t)(pass + 1) * 2654435761u ^ (uint32_t)(n + 7) * 40503u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return pass == 0 ? 0 : (int)(h % 3) - 1;
}

struct plan_sample {
  float x, z, s, speed;
  float start_pace; // of the start lanes, 1 past them
};

float smooth(float a, float b, float x) {
  float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// Off the grid every column keeps its own lane down the start straight, so
// that the field cannot ride into itself before the robots look out for
// traffic; before the first corner the columns join three lanes, each
// keeping to its side of the track, and the columns that move over leave
// slower, so that a lane's columns arrive one behind the other. The lanes
// hold until the field has strung out; then each pass rides its own lanes.
struct start_lanes {
  bool straight;      // the start straight is long enough to hold the columns on
  float hold_until;   // gates before this distance keep the grid column
  float settle_at;    // gates before this distance keep the column's lane
  int lane;           // -1, 0, +1: the lane the column joins
  float pace;         // of the start until settle_at
};

// The first distance past the grid where the centre line turns tighter
// than CORNER_RADIUS.
float first_corner(const std::vector<centre_sample> &c, float from) {
  for (size_t s = (size_t)from; s < c.size(); s++)
    if (std::fabs(c[s].curvature) > 1 / CORNER_RADIUS)
      return (float)s;
  return (float)c.size();
}

start_lanes start_lanes_of(const std::vector<centre_sample> &c, const track_design &d, float grid_offset,
                           float first_gate) {
  start_lanes l;
  float corner = first_corner(c, d.grid_at + MERGE_LENGTH);
  l.hold_until = corner - MERGE_LENGTH;
  l.settle_at = corner + SETTLE_LENGTH;
  l.straight = l.hold_until > first_gate;
  if (!l.straight) {
    // No straight to keep the columns on: they hold to the first gate only,
    // inside the lanes' room.
    l.hold_until = first_gate + LANE_EASE;
    l.settle_at = 0;
    l.lane = 0;
    l.pace = 1;
    return l;
  }
  l.lane = std::clamp((int)std::lround(grid_offset / LANE_SPLIT), -1, 1);
  // Within its lane the column nearest the lane's line keeps the pace; the
  // others give way in turn, the farther the later.
  float room = std::max(0.0f, c[(size_t)corner % c.size()].width / 2 - EDGE_MARGIN);
  float move = std::fabs(grid_offset - l.lane * room);
  int rank = 0;
  for (int k = 0; k < d.start_slots; k++) {
    float o = start_slot_across(d.start_slots, k);
    if (std::clamp((int)std::lround(o / LANE_SPLIT), -1, 1) != l.lane)
      continue;
    float m = std::fabs(o - l.lane * room);
    rank += m < move - 0.01f || (std::fabs(m - move) <= 0.01f && o < grid_offset);
  }
  l.pace = 1 - START_STAGGER * rank;
  return l;
}

// The pass's path from its grid slot over two laps and a bit: the centre
// line moved sideways by the lanes, a sample every foot of centre line.
std::vector<plan_sample> pass_path(const track_design &d, int pass, float grid_offset) {
  std::vector<centre_sample> c = track_centre_line(d, 1);
  int n = (int)c.size();
  float lap = track_lap_length(d);
  std::vector<float> gates;
  for (const gate_place &g : track_gate_places(d))
    if (g.timed)
      gates.push_back(g.at > 0 ? g.at : lap);
  int per_lap = (int)gates.size();
  // Gate distances of the ride, unwrapped: lap 1, lap 2 and the first of lap 3.
  std::vector<float> at;
  for (int l = 0; l < 3; l++)
    for (float g : gates)
      at.push_back(g + l * lap);
  at.resize(2 * per_lap + 2);
  start_lanes start = start_lanes_of(c, d, grid_offset, at[0]);
  auto lane_offset = [&](int k, float width) {
    float room = std::max(0.0f, width / 2 - EDGE_MARGIN);
    if (at[k] < start.hold_until) {
      float edge = start.straight ? width / 2 - COLUMN_EDGE : room;
      return std::clamp(grid_offset, -edge, edge);
    }
    if (at[k] < start.settle_at)
      return start.lane * room;
    return lane_at(pass, k) * room;
  };
  float first = d.grid_at, last = at.back() + 60;
  std::vector<plan_sample> out;
  for (float s = first; s < last; s += 1) {
    const centre_sample &p = c[(int)s % n];
    float off;
    size_t k = std::upper_bound(at.begin(), at.end(), s) - at.begin(); // next gate
    if (k == 0) {
      off = grid_offset + (lane_offset(0, p.width) - grid_offset) * smooth(first, at[0] - LANE_EASE, s);
    } else if (k >= at.size()) {
      off = lane_offset((int)at.size() - 1, p.width);
    } else {
      float a = lane_offset((int)k - 1, p.width), b = lane_offset((int)k, p.width);
      off = a + (b - a) * smooth(at[k - 1] + LANE_EASE, at[k] - LANE_EASE, s);
    }
    out.push_back({p.x - p.dz * off, p.z + p.dx * off, s, 0, s < start.settle_at ? start.pace : 1});
  }
  return out;
}

// Speeds along the path from its own curvature and the skill's grip, held
// over jumps and whoops, eased so the plan never brakes or speeds up harder
// than a bike does.
void plan_speeds(std::vector<plan_sample> &p, const track_design &d, const line_skill &k, float pace) {
  int n = (int)p.size();
  float lap = track_lap_length(d);
  constexpr int SPAN = 6;
  for (int i = 0; i < n; i++) {
    const plan_sample &a = p[std::max(i - SPAN, 0)], &b = p[i], &c = p[std::min(i + SPAN, n - 1)];
    float ax = b.x - a.x, az = b.z - a.z, cx = c.x - b.x, cz = c.z - b.z;
    float cross = ax * cz - az * cx, la = std::hypot(ax, az), lc = std::hypot(cx, cz),
          lac = std::hypot(c.x - a.x, c.z - a.z);
    float curve = la > 0 && lc > 0 && lac > 0 ? 2 * std::fabs(cross) / (la * lc * lac) : 0;
    float v = k.top_speed;
    if (curve > 0)
      v = std::min(v, std::sqrt(k.grip * 32 * std::max(1 / curve - TURN_MARGIN, TURN_MARGIN)));
    float u = std::fmod(b.s, lap);
    for (const track_feature &f : d.features) {
      float length = f.kind == FEATURE_WHOOPS ? WHOOP_SPACING * f.count : JUMP_LENGTH;
      float into = u - f.at;
      if (into >= -FEATURE_RUN_UP && into < length)
        v = std::min(v, f.kind == FEATURE_WHOOPS ? k.whoops_speed : k.jump_speed);
    }
    p[i].speed = v * std::min(pace, b.start_pace);
  }
  for (int i = n - 2; i >= 0; i--) {
    float ds = std::hypot(p[i + 1].x - p[i].x, p[i + 1].z - p[i].z);
    p[i].speed = std::min(p[i].speed, std::sqrt(p[i + 1].speed * p[i + 1].speed + 2 * BRAKING * ds));
  }
}

// The planner's own line: a point every quarter second of planned travel.
void plan_line(bike_record *b, const track_design &d, const line_skill &k, int pass, float grid_offset) {
  std::vector<plan_sample> p = pass_path(d, pass, grid_offset);
  plan_speeds(p, d, k, PASS_PACE[pass]);
  b->robot_line.count = 0;
  const terrain *t = terrain_instance();
  float speed = START_SPEED;
  int n = (int)p.size();
  for (float i = 0; i < n - 1;) {
    const plan_sample &q = p[(int)i];
    line_point pt = {q.x, terrain_height_at(t, q.x, q.z) + 1.5f, q.z, speed, 0};
    dyn_array_append(&b->robot_line, &pt);
    float ds = std::max(speed * PLAN_SECONDS, 1.0f);
    float reach = std::sqrt(speed * speed + 2 * ACCELERATION * ds);
    i += ds;
    speed = std::min(reach, p[std::min((int)i, n - 1)].speed);
  }
}

} // namespace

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

// Gate positions a ride covers: the first lap, one normal lap and the first
// timed gate after it, where the last normal section is offered or credited.
static int ride_gates() { return loaded_track.first_lap_count + loaded_track.normal_lap_count + 1; }

// One planner pass; what went wrong, or an empty string. The pass's normal
// lap in ticks goes to lap_ticks.
static std::string ride_pass(const track_design &d, const line_skill &k, int pass, int *lap_ticks) {
  race_entry planner = {nullptr};
  race_rerun(&planner, 1, 3, 1);
  bike_record *b = race_bike(0);
  int slots = std::max(loaded_track.start_slot_count, 1), slot = pass % slots;
  float x, z, heading;
  start_grid_position(slot, &x, &z, &heading);
  ride_place_bike(b, x, z, heading, 0);
  plan_line(b, d, k, pass, start_slot_across(slots, slot));
  float lap = track_lap_length(d);
  const int limit = race_state.start_tick + (int)(2.5f * lap / 5 * RACE_TICKS_PER_SECOND);
  char why[200];
  static bike_command commands[MAX_RIDER_SLOTS];
  while (b->gates_crossed < ride_gates()) {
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
        const dReal *f = dBodyGetPosition(b->bodies[BODY_FRAME]);
        snprintf(why, sizeof why, "stalled after gate %d at (%.0f %.0f)", b->gates_crossed, f[0], f[2]);
        return why;
      }
    }
    race_tick(commands);
    if (b->crash_timer != 0) {
      const dReal *f = dBodyGetPosition(b->bodies[BODY_FRAME]);
      snprintf(why, sizeof why, "crashed after gate %d at (%.0f %.0f) %.0f ft/s", b->gates_crossed, f[0], f[2],
               bike_speed(b));
      return why;
    }
    if (gates_missed(b) >= 0) {
      snprintf(why, sizeof why, "missed gate %d", gates_missed(b));
      return why;
    }
    if (race_state.current_tick > limit) {
      snprintf(why, sizeof why, "too slow (at gate %d)", b->gates_crossed);
      return why;
    }
  }
  *lap_ticks = (int)std::lround(bike_get_lap_time(b, 2) * RACE_TICKS_PER_SECOND);
  return "";
}

// Robots ride the lines one at a time with the store learning from them, as
// a race start would prune and plan it first: plovers keep to lines that
// worked, so that the lap plans soon have lines with five runs; then
// testers try the lines least tried, so that a section whose favourite line
// never earns a run still gets lines that do.
constexpr int TRAINING_RACES = 8, TESTER_RACES = 2;

static void training_race(int race) {
  line_store_prune();
  line_store_plan_laps();
  race_entry robot = {race < TRAINING_RACES ? "plover" : "tester"};
  race_rerun(&robot, 1, 3, (uint32_t)race + 1);
  const int limit = race_state.start_tick + 300 * RACE_TICKS_PER_SECOND;
  bike_record *b = race_bike(0);
  while (race_state.current_tick < limit && b->gates_crossed < ride_gates())
    race_tick(nullptr);
}

static int lines_in(int section) {
  int n = 0;
  for (int i = 0; i < LINES_PER_SECTION; i++)
    n += line_store_section(section)[i].count > 0;
  return n;
}

// The roost density outside the tool's rides.
static int roost_rate_kept = -1;

std::string lines_record(const track_design &d, const line_skill &k, lines_report *report) {
  // Nobody watches these rides: roost is only drawn, and the random numbers
  // it draws on feed nothing the riders do, so the lines are the same
  // without it.
  if (roost_rate_kept < 0)
    roost_rate_kept = roost_rate;
  roost_rate = 0;
  race_entry planner = {nullptr};
  if (!race_begin(d.folder.c_str(), &planner, 1, "lines_none", 3, 1))
    return "the track does not load";
  line_store_empty();
  lines_report r;
  // Every column of the grid gets a pass of its own, so that no robot leaves
  // on a neighbour's line; passes go on until every section holds enough lines.
  int passes = std::min(std::max(PLANNER_PASSES, loaded_track.start_slot_count), PLANNER_PASSES_MAX);
  for (int pass = 0; pass < PLANNER_PASSES_MAX; pass++) {
    bool enough = pass >= passes;
    for (int sct = 0; sct < loaded_track.line_sections && enough; sct++)
      enough = lines_in(sct) >= LINES_WANTED;
    if (enough)
      break;
    int lap = 0;
    std::string why = ride_pass(d, k, pass, &lap);
    if (!why.empty())
      r.failed_passes.push_back("pass " + std::to_string(pass) + " " + why);
    r.pass_laps.push_back(why.empty() ? lap : 0);
  }
  std::string why = check_sections();
  if (why.empty())
    for (int race = 0; race < TRAINING_RACES + TESTER_RACES; race++)
      training_race(race);
  line_store_prune();
  line_store_plan_laps();
  for (int s = 0; s < loaded_track.line_sections; s++)
    r.planned_sections += loaded_track.lap_plans[0][s] != 0;
  if (report)
    *report = r;
  return why;
}

int lines_save(const char *folder, const char *file) {
  save_file f;
  stream *s = save_file_open(&f, folder, file);
  if (!s)
    return 0;
  return save_file_close(s, &f, racing_lines_write(s)) && save_file_commit(&f);
}

void lines_record_end() {
  race_end();
  if (roost_rate_kept >= 0)
    roost_rate = roost_rate_kept;
  roost_rate_kept = -1;
}
