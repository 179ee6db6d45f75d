#include "sim/autopilot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "platform/log.h"
#include "sim/autopilot_drive.h"
#include "sim/bike.h"
#include "sim/bike_command.h"
#include "sim/bike_controls.h"
#include "sim/bike_bodies.h"
#include "sim/crash.h"
#include "sim/gates.h"
#include "sim/line_store.h"
#include "sim/robot_line.h"
#include "sim/race_state.h"
#include "core/maths.h"
#include "track/loaded_track.h"
#include "track/terrain.h"

const autopilot_personality autopilot_personalities[AUTOPILOT_PERSONALITIES] = {
    {.name = "empty", .plan_type_a = 0, .plan_type_b = 0, .lead_threshold = 0, .reaction_min = 0, .reaction_max = 0},
    {.name = "tern", .plan_type_a = 0, .plan_type_b = 0, .lead_threshold = 1.0f, .reaction_min = 0.2f, .reaction_max = 0.4f},
    {.name = "plover", .plan_type_a = 2, .plan_type_b = 1, .lead_threshold = 10.0f, .reaction_min = 0.2f, .reaction_max = 0.4f},
    {.name = "wren", .plan_type_a = 1, .plan_type_b = 0, .lead_threshold = 10.0f, .reaction_min = 0.0f, .reaction_max = 0.1f},
    {.name = "tester", .plan_type_a = 3, .plan_type_b = 3, .lead_threshold = 1.0f, .reaction_min = 0.2f, .reaction_max = 0.4f},
};

constexpr uint8_t ROBOT_OPTIONS = OPTION_WHEELIE_GUARD | OPTION_STOPPIE_GUARD | OPTION_FRONT_ANTILOCK |
                                  OPTION_REAR_ANTILOCK | OPTION_AUTO_SHIFT;
constexpr float TICK = 1.0f / RACE_TICKS_PER_SECOND;
constexpr float ADVANCE_DISTANCE = 60;           // ft: the target moves on once the bike is this near
constexpr float RECOVERY_ADVANCE_DISTANCE = 30;  // ft, while recovering
constexpr int PICK_AHEAD_POINTS = 10;            // the next line is picked this many points before the end
constexpr int KEEP_BEHIND_POINTS = 30;           // own-line points kept behind the target
constexpr int LEAD_IN_POINTS = 5;                // copies of the first point an empty own line starts with
constexpr int FIRST_PICK_ADVANCE_TICK = 30 * RACE_TICKS_PER_SECOND; // no stall before the race is under way
constexpr int WALK_TICKS = 19 * RACE_TICKS_PER_SECOND;
constexpr int JUMP_TARGET_TICKS = 40 * RACE_TICKS_PER_SECOND;
constexpr float WALK_DRAG = 2000;
constexpr float WALK_SPEED = 5;      // ft/s the front wheel is pulled toward the target
constexpr float WALK_LIFT = 16;      // ft/s^2 of the bike's mass pushing the frame up
constexpr float ROLLED_OVER = 1.2f;  // rad of roll: the bike lies on its side
constexpr int ROLLED_OVER_TICKS = RACE_TICKS_PER_SECOND; // lying there that long is a crash,
constexpr int RIGHTING_TICKS = 2 * RACE_TICKS_PER_SECOND; // or this long while it comes up
constexpr float RIGHTING_RATE = 0.2f; // rad/s toward upright: the foot down is lifting the bike
// The share of the gap a tick closes as the roll rate is smoothed (over about
// an eighth of a second): the foot down lifts the bike in pushes, between
// which the rate can dip below RIGHTING_RATE for a few ticks.
constexpr float RIGHTING_SMOOTHING = 1.0f / 16;

// xorshift32: the robots' own stream.
static uint32_t robot_random_state = 0x9e3779b9u;

void autopilot_seed(uint32_t seed) { robot_random_state = seed ? seed : 0x9e3779b9u; }

static float robot_random() {
  uint32_t x = robot_random_state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  robot_random_state = x;
  return (float)(x >> 8) / 16777216.0f;
}

void autopilot_set_personality(bike_record *b, const char *name) {
  for (int k = 1; k < AUTOPILOT_PERSONALITIES; k++)
    if (strcmp(autopilot_personalities[k].name, name) == 0) {
      b->robot_personality = k;
      return;
    }
  ravn_log("auto pilot personality '%s' not found\n", name);
  b->robot_personality = 1;
}

static void gate_centre(int k, float out[3]) {
  const loaded_track_record &t = loaded_track;
  if (t.checkpoint_count < 1 || t.first_lap_count < 1 || t.normal_lap_count < 1) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  copy3(out, t.checkpoints[gate_entry_at(k) % LAP_ENTRY_UNTIMED].centre);
}

// The stored line of the section with the smallest recorded time.
static const racing_line *quickest_line(int section) {
  if (!line_store_exists())
    return nullptr;
  const racing_line *slots = line_store_section(line_store_fold(section)), *best = nullptr;
  for (int i = 0; i < LINES_PER_SECTION; i++)
    if (slots[i].count > 0 && (!best || slots[i].time < best->time))
      best = &slots[i];
  return best;
}

static void copy_point(float out[3], const line_point &p) {
  out[0] = p.x;
  out[1] = p.y;
  out[2] = p.z;
}

void autopilot_target_point(const bike_record *b, float out[3], int depth) {
  if (b->robot_personality != 0) {
    if (b->robot_target >= 0 && b->robot_target < b->robot_line.count)
      copy_point(out, robot_line_point(b, b->robot_target));
    else
      gate_centre(b->gates_crossed, out);
    return;
  }
  float F[3];
  bike_frame_position(b, F);
  for (; depth <= 1; depth++) {
    int section = timed_gates_before(b->gates_crossed) + depth;
    const racing_line *l = quickest_line(section);
    if (!l || l->count < 2)
      break;
    int k = 0;
    float best = 0;
    for (int i = 0; i < l->count; i++) {
      const line_point &p = l->points[i];
      float d = (p.x - F[0]) * (p.x - F[0]) + (p.y - F[1]) * (p.y - F[1]) + (p.z - F[2]) * (p.z - F[2]);
      if (i == 0 || d < best) {
        best = d;
        k = i;
      }
    }
    if (k == l->count - 1)
      continue;
    if (k + 4 < l->count) {
      copy_point(out, l->points[k + 4]);
      return;
    }
    const racing_line *next = quickest_line(section + 1);
    if (next)
      copy_point(out, next->points[std::min(next->count - 1, k + 4 - l->count)]);
    else
      copy_point(out, l->points[k]);
    return;
  }
  gate_centre(b->gates_crossed, out);
}

static float horizontal(const float c[3], const line_point &p) { return std::hypot(p.x - c[0], p.z - c[2]); }

// Lead over the second rider in ticks, when this bike leads the race.
static int lead_ticks(const bike_record *b) {
  if (race_state.live_order_count < 2 || race_state.live_order[0].slot != b->slot)
    return 0;
  int s = race_state.live_order[1].slot;
  const bike_record *second = s >= 0 && s < MAX_RIDER_SLOTS ? rider_slots.slot[s].bike : nullptr;
  if (!second)
    return 0;
  int q = second->gates_crossed - 1;
  int ts = bike_get_gate_tick(second, q), tb = bike_get_gate_tick(b, q);
  return ts > 0 && tb > 0 && tb < ts ? ts - tb : 0;
}

// How well a stored line continues the own line.
static float line_match(const bike_record *b, const racing_line &l) {
  int n = b->robot_line.count;
  if (n < 3) {
    if (l.count < 1)
      return 0;
    float F[3];
    bike_frame_position(b, F);
    const line_point &p = l.points[0];
    float d = std::sqrt((p.x - F[0]) * (p.x - F[0]) + (p.y - F[1]) * (p.y - F[1]) + (p.z - F[2]) * (p.z - F[2]));
    float u = clampf((100 - d) / 96, 0, 1);
    return 10 * u * u * u;
  }
  if (l.count < 2)
    return 0;
  float a3[3], b3[3], e3[3], c[3];
  copy_point(a3, robot_line_point(b, n - 3));
  copy_point(b3, robot_line_point(b, n - 2));
  copy_point(e3, robot_line_point(b, n - 1));
  circle_center_xz(c, a3, b3, e3);
  const line_point &e = robot_line_point(b, n - 1), &p0 = l.points[0], &p1 = l.points[1];
  float a = clampf((std::fabs(e.speed) - std::fabs(p0.speed) - 15) * -0.2f, 0, 1);
  float bb = clampf((std::fabs(horizontal(c, e) - horizontal(c, p0)) - 5) * (-2.0f / 7), 0, 1);
  float g = clampf((std::fabs(horizontal(c, p1) - horizontal(c, p0)) - 3) * -0.5f, 0, 1);
  float k = bb * g;
  return a * k * k * k;
}

static void append_own(bike_record *b, const line_point &p) { dyn_array_append(&b->robot_line, &p); }

// Replaces the points between the old end and the new line by a smooth curve.
static void splice(bike_record *b, int m) {
  int j0 = std::max(m - LEAD_IN_POINTS, b->robot_target);
  int count = b->robot_line.count;
  if (j0 < 0 || m >= count || j0 >= m)
    return;
  line_point *pts = (line_point *)b->robot_line.data;
  line_point A = pts[j0];
  const line_point B = pts[m];
  if (A.speed < 0 || B.speed < 0)
    return;
  float n = (float)(m - j0), t0[3], t1[3];
  if (j0 == 0) {
    float F[3], f[3];
    bike_frame_position(b, F);
    bike_frame_forward(b, f);
    A.x = F[0];
    A.y = F[1];
    A.z = F[2];
    for (int k = 0; k < 3; k++)
      t0[k] = f[k] * 7.5f * n;
  } else {
    t0[0] = (A.x - pts[j0 - 1].x) * n;
    t0[1] = (A.y - pts[j0 - 1].y) * n;
    t0[2] = (A.z - pts[j0 - 1].z) * n;
  }
  const line_point &after = pts[m + 1 < count ? m + 1 : m];
  t1[0] = (after.x - B.x) * n;
  t1[1] = (after.y - B.y) * n;
  t1[2] = (after.z - B.z) * n;
  const float a[3] = {A.x, A.y, A.z}, bp[3] = {B.x, B.y, B.z};
  for (int i = j0 + 1; i < m; i++) {
    float u = (float)(i - j0) / n, u2 = u * u, u3 = u2 * u;
    float h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2, h11 = u3 - u2;
    float q[3];
    for (int k = 0; k < 3; k++)
      q[k] = h00 * a[k] + h10 * t0[k] + h01 * bp[k] + h11 * t1[k];
    pts[i].x = q[0];
    pts[i].y = q[1];
    pts[i].z = q[2];
    pts[i].speed = std::fmin(pts[i].speed, A.speed + (B.speed - A.speed) * u);
    pts[i].lean = A.lean + (B.lean - A.lean) * u;
  }
}

static void pick_line(bike_record *b) {
  constexpr int S = LINES_PER_SECTION;
  const int now = race_state.current_tick;
  int s = b->robot_next_section, sf = line_store_fold(s);
  racing_line *slots = line_store_section(sf);
  bool any = false;
  for (int i = 0; i < S; i++)
    any |= slots[i].count > 0;
  if (!any)
    return;
  const autopilot_personality &who = autopilot_personalities[b->robot_personality];
  int type = lead_ticks(b) * TICK <= who.lead_threshold ? who.plan_type_a : who.plan_type_b;

  int64_t chain[S], best = 0;
  line_store_chain_minima(s, type, chain);
  for (int l = 0; l < S; l++)
    best = l == 0 ? chain[l] : std::min(best, chain[l]);
  float t = now * TICK, f = clampf((t - 40) * 0.05f, 0, 1);
  int plan_id = type <= 2 ? loaded_track.lap_plans[type][sf] : 0;
  int picked = -1;
  float picked_total = 0, picked_score = 0, picked_match = 0;
  for (int l = 0; l < S; l++) {
    float score = chain[l] <= 0 ? 1 : (float)((double)best / (double)chain[l]);
    // Empty slots and fresh plans both hold id 0: only a real line earns the plan's bonus.
    if (plan_id != 0 && slots[l].count > 0 && slots[l].id == plan_id)
      score += (1 - score) * f;
    if (sf == 0)
      score = score * 0.2f + 0.8f;
    float match = line_match(b, slots[l]);
    // The race clock starts again at every race start: a line last picked
    // later than now was picked in an earlier race, long ago.
    int since = slots[l].last_picked <= now ? now - slots[l].last_picked : 3 * RACE_TICKS_PER_SECOND;
    float total = score * clampf(since * TICK / 3, 0, 1) + match;
    if (picked < 0 || total > picked_total) {
      picked = l;
      picked_total = total;
      picked_score = score;
      picked_match = match;
    }
  }
  if (!(picked_total > 0))
    picked = 0;
  racing_line &line = slots[picked];
  if (terrain_settings.debug_level >= 1)
    ravn_log("auto pilot: picking %d score = %f match = %f last_picked = %f\n", picked, picked_score,
             picked_match, (now - line.last_picked) * TICK);
  if (line.count > 0) {
    const line_point &end = line.points[line.count - 1];
    for (int i = 0; i < S; i++) {
      if (i == picked || slots[i].count < 1)
        continue;
      const line_point &e = slots[i].points[slots[i].count - 1];
      float dx = e.x - end.x, dy = e.y - end.y, dz = e.z - end.z;
      if (dx * dx + dy * dy + dz * dz < 9)
        slots[i].last_picked = now;
    }
  }
  line.last_picked = now;
  if (line.count < 1)
    return;
  b->picked_lines[s % 4] = line.id;
  b->robot_next_section = s + 1;

  dyn_array *mine = &b->robot_line;
  if (b->robot_target > KEEP_BEHIND_POINTS) {
    int drop = std::min(b->robot_target - KEEP_BEHIND_POINTS, mine->count);
    memmove(mine->data, (line_point *)mine->data + drop, sizeof(line_point) * (mine->count - drop));
    mine->count -= drop;
    b->robot_target = KEEP_BEHIND_POINTS;
  }
  if (mine->count == 0)
    for (int k = 0; k < LEAD_IN_POINTS; k++)
      append_own(b, line.points[0]);
  int m = mine->count;
  for (int k = 0; k < line.count; k++)
    append_own(b, line.points[k]);
  splice(b, m);
  if (s == 0) {
    // Past the grid wait the recorded line starts with, searched on the line
    // itself: a robot standing 10 ft or more from where the line was recorded
    // would otherwise aim at the lead-in, which curls back to that spot
    // behind it once it has launched, and never get past it.
    const line_point &p0 = robot_line_point(b, 0);
    int k = m;
    for (; k < mine->count; k++) {
      const line_point &p = robot_line_point(b, k);
      float dx = p.x - p0.x, dy = p.y - p0.y, dz = p.z - p0.z;
      if (dx * dx + dy * dy + dz * dz > 100)
        break;
    }
    b->robot_target = k;
    b->robot_last_advance = FIRST_PICK_ADVANCE_TICK;
  }
}

// Robots start in second gear, shifting themselves until the launch is done.
constexpr int ROBOT_START_GEAR = 1;
constexpr float LAUNCH_CLUTCH_PER_SECOND = 4;   // the clutch is fully out 1/4 s into the launch
constexpr float LAUNCH_AUTO_SHIFT_CLUTCH = 0.75f; // automatic shifting takes over from this clutch
constexpr float LAUNCH_CLEAR_DISTANCE = 12;     // ft to the bike ahead (a grid row is 10) to launch
constexpr float LAUNCH_LANE_HALF_WIDTH = 2;     // ft aside: a bike in the same column of the grid
constexpr float LAUNCH_AIM_AHEAD = 20;          // ft along the launch line to the point the bars hold for
constexpr float LAUNCH_HOLD_LEAN = 0.15f;       // rad: the most lean that brings the bike back to it
constexpr float LAUNCH_HOLD_SPEED = 3;          // ft/s: slower, the bars stay straight
constexpr float LAUNCH_NEIGHBOUR_DISTANCE = 8;   // ft: a bike this near is alongside

// On the grid: foot down, brakes on, clutch out, in second gear.
static void hold_on_grid(bike_record *b, float throttle, bike_command *c) {
  c->dab_input = 1;
  c->dab_while_crashed = 0;
  bike_set_auto_shift(b, 0);
  c->front_brake = c->rear_brake = 1;
  c->clutch = 0;
  c->steer = 0;
  bike_set_gear(b, ROBOT_START_GEAR);
  c->throttle = throttle;
}

// The steering that leans the bike toward `lean` (rad), from its roll and
// roll rate about the frame's backward axis.
static float steer_for_lean(float lean, float roll, float roll_rate) {
  return clampf(2 * (roll_rate - clampf(4 * (lean - roll), -4, 4)), -1, 1);
}

// The lean (at most `most` rad either way) that turns the bike toward a point
// at x across and z along the frame (ahead is -z): half the point's angle
// while it lies within 45 degrees of ahead, else the most toward its side.
static float lean_toward(float x, float z, float most) {
  if (std::fabs(x) <= -z)
    return z != 0 ? clampf(0.5f * x / z, -most, most) : 0;
  return x >= 0 ? -most : most;
}

// Whether any other bike's frame lies where `test` (dx, dz), its offset from
// this bike's frame, says.
template <typename Test> static bool other_bike_where(const bike_record *b, Test test) {
  float F[3];
  bike_frame_position(b, F);
  for (int s = 0; s < MAX_RIDER_SLOTS; s++) {
    const bike_record *o = rider_slots.slot[s].bike;
    if (!o || o == b)
      continue;
    float O[3];
    bike_frame_position(o, O);
    if (test(O[0] - F[0], O[2] - F[2]))
      return true;
  }
  return false;
}

// Another bike within LAUNCH_NEIGHBOUR_DISTANCE of the frame.
static bool bike_alongside(const bike_record *b) {
  return other_bike_where(b, [](float dx, float dz) { return std::hypot(dx, dz) < LAUNCH_NEIGHBOUR_DISTANCE; });
}

// Riding straight off the gate: with a bike alongside, the bars hold the line
// the bike left on, heading for a point LAUNCH_AIM_AHEAD along it (with the
// bars left alone a bike wanders a few degrees, into the next column of the
// grid); alone the rider lets it run.
static float launch_steering(const bike_record *b) {
  if (bike_speed(b) < LAUNCH_HOLD_SPEED || !bike_alongside(b))
    return 0;
  const float *o = b->robot_launch_origin, *f = b->robot_launch_forward;
  float F[3];
  bike_frame_position(b, F);
  float along = (F[0] - o[0]) * f[0] + (F[2] - o[2]) * f[2] + LAUNCH_AIM_AHEAD;
  dBodyID frame = b->bodies[BODY_FRAME];
  dVector3 local;
  dBodyGetPosRelPoint(frame, o[0] + f[0] * along, F[1], o[2] + f[2] * along, local);
  float x = (float)local[0], z = (float)local[2];
  if (!(z < 0))
    return 0;
  float w[3];
  body_local_angular_velocity(frame, w);
  return steer_for_lean(lean_toward(x, z, LAUNCH_HOLD_LEAN), body_roll_angle(frame), w[2]);
}

void autopilot_launch(bike_record *b, float t, bike_command *c) {
  if (t < TICK) {
    bike_frame_position(b, b->robot_launch_origin);
    bike_frame_forward(b, b->robot_launch_forward);
    float *f = b->robot_launch_forward;
    f[1] = 0;
    static const float ahead[3] = {0, 0, -1};
    normalise3(f, ahead);
  }
  float clutch = LAUNCH_CLUTCH_PER_SECOND * t;
  if (clutch < LAUNCH_AUTO_SHIFT_CLUTCH) {
    bike_set_auto_shift(b, 0);
    bike_set_gear(b, ROBOT_START_GEAR);
  } else {
    bike_set_auto_shift(b, 1);
  }
  clutch = std::fmin(clutch, 1.0f);
  c->throttle = 1;
  c->dab_input = 1 - clutch;
  c->dab_while_crashed = 1;
  c->clutch = clutch;
  c->front_brake = c->rear_brake = 0;
  c->steer = launch_steering(b);
}

// Another bike straight ahead, nearer than the launch needs to get going.
static bool bike_in_the_way(const bike_record *b) {
  float f[3];
  bike_frame_forward(b, f);
  f[1] = 0;
  float len = std::sqrt(dot3(f, f));
  if (!(len > 0))
    return false;
  return other_bike_where(b, [&](float dx, float dz) {
    float ahead = (dx * f[0] + dz * f[2]) / len, aside = (dx * f[2] - dz * f[0]) / len;
    return ahead > 0 && ahead < LAUNCH_CLEAR_DISTANCE && std::fabs(aside) < LAUNCH_LANE_HALF_WIDTH;
  });
}

// The grid, the revs at the gate and the launch; false once the robot drives.
static bool start_sequence(bike_record *b, bike_command *c) {
  float t = race_state.current_tick * TICK, T5 = race_state.ticks_per_5s * TICK;
  float start = race_state.start_tick * TICK;
  float &r = b->robot_start_timer;
  const autopilot_personality &who = autopilot_personalities[b->robot_personality];
  if (r == 0)
    r = 2 * robot_random();
  if (t < T5) {
    // The throttle blips while the riders settle.
    float throttle = 0;
    if (r < 0) {
      throttle = 1;
      if (t > -r)
        r = std::fmin(t + 2 + 0.5f * robot_random(), T5);
    } else if (t > r) {
      r = -(t + 0.25f + 0.5f * robot_random());
    }
    hold_on_grid(b, throttle, c);
    return true;
  }
  if (r <= T5)
    r = T5 + 0.125f + 0.375f * robot_random();
  if (r < start) {
    if (t < r) {
      hold_on_grid(b, 0, c);
      return true;
    }
    r = start + who.reaction_min + (who.reaction_max - who.reaction_min) * robot_random();
  }
  if (t < r) {
    hold_on_grid(b, 1, c);
    return true;
  }
  // Launching into the bike ahead in the row in front would ride into it:
  // the robot waits at the gate until that one has moved off.
  if (t - r < TICK && bike_in_the_way(b)) {
    r = t + TICK;
    hold_on_grid(b, 1, c);
    return true;
  }
  if (t < r + 2) {
    autopilot_launch(b, t - r, c);
    return true;
  }
  return false;
}

static int jump_ahead(const bike_record *b, int p) {
  int n = b->robot_line.count;
  for (int i = p; i < std::min(p + 20, n) && i + 1 < n; i++)
    if (i >= 0 && robot_line_point(b, i).speed < 0 && robot_line_point(b, i + 1).speed < 0)
      return i;
  return -1;
}

static void recover(bike_record *b, bike_command *c) {
  const int now = race_state.current_tick;
  int n = b->robot_line.count;
  if (now - b->robot_last_advance > JUMP_TARGET_TICKS) {
    b->robot_recovery = 3;
    if (n > 0)
      b->robot_target = now % n;
    b->robot_last_advance = now;
  }
  int p = (int)autopilot_line_progress(b);
  int jump = jump_ahead(b, p);
  float T[3];
  autopilot_target_point(b, T, 0);
  dBodyID frame = b->bodies[BODY_FRAME];
  if (now - b->robot_last_advance > WALK_TICKS) {
    // Walk the bike: the front wheel is pulled toward the target.
    float W[3], d[3];
    body_vector(W, dBodyGetPosition(b->bodies[BODY_FRONT_WHEEL]));
    sub3(d, T, W);
    d[1] = 0;
    static const float none[3] = {0, 0, 0};
    normalise3(d, none);
    float target_velocity[3] = {d[0] * WALK_SPEED, 0, d[2] * WALK_SPEED};
    body_apply_horizontal_drag(b->bodies[BODY_FRONT_WHEEL], WALK_DRAG, target_velocity);
    dBodyAddForce(frame, 0, WALK_LIFT * b->total_mass, 0);
    dJointID steering = b->joints[JOINT_STEERING];
    float angle = (float)dJointGetHingeAngle(steering), rate = (float)dJointGetHingeAngleRate(steering);
    c->steer = clampf(-0.25f * (angle + rate), -1, 1);
    c->dab_input = 1;
    c->dab_while_crashed = 0;
    c->throttle = c->clutch = 0;
    c->front_brake = c->rear_brake = 0;
    return;
  }
  float v = bike_speed(b), rho = body_roll_angle(frame);
  if (std::fabs(rho) > ROLLED_OVER) {
    // Riding on would drag the bike along on its side: stand still with the
    // foot down, which rights it, and ride on from upright.
    c->throttle = c->clutch = 0;
    c->front_brake = c->rear_brake = 1;
    c->steer = 0;
    c->dab_input = 1;
    c->dab_while_crashed = 0;
    b->robot_recovery = 3;
    return;
  }
  dVector3 local;
  dBodyGetPosRelPoint(frame, T[0], T[1], T[2], local);
  float w[3];
  body_local_angular_velocity(frame, w);
  float x = (float)local[0], z = (float)local[2];
  float g, V;
  c->dab_input = 0;
  c->dab_while_crashed = 1;
  if (v < 10) {
    c->dab_input = 1;
    g = 1.0f / 6;
    V = std::fabs(rho) > 1.0f / 6 ? 5 : 15;
  } else if (v < 20) {
    g = 0.5f * ((v - 10) * 0.1f * 2 / 3 + 1.0f / 3);
    V = 15;
  } else {
    g = 0.5f;
    V = 15;
  }
  float s = lean_toward(x, z, g);
  if (!(-z >= 4 * std::fabs(x)) || (jump >= p && jump <= p + 8))
    b->robot_recovery = 3;
  c->steer = steer_for_lean(s, rho, w[2]);
  // Riding back among the others, the robot slows for the bike ahead as
  // when it drives: at the recovery's pace it would ride into a queue
  // stopped behind a fallen rider and push the bikes over.
  V = autopilot_traffic_speed(b, V);
  autopilot_throttle_brake(b, v, V, c);
}

void autopilot_advance_target(bike_record *b) {
  int n = b->robot_line.count, k = b->robot_target;
  if (k < 0 || k >= n)
    return;
  float F[3], f[3];
  bike_frame_position(b, F);
  bike_frame_forward(b, f);
  const line_point &q = robot_line_point(b, k);
  float D = std::hypot(q.x - F[0], q.z - F[2]);
  if (!(D < (b->robot_recovery == 3 ? RECOVERY_ADVANCE_DISTANCE : ADVANCE_DISTANCE)))
    return;
  if (D > 4 && k > 0) {
    const line_point &p = robot_line_point(b, k - 1);
    float seg[3] = {q.x - p.x, q.y - p.y, q.z - p.z};
    if (dot3(seg, seg) > 1 && dot3(seg, f) < 0)
      return; // the line turns back here: reach it first
  }
  b->robot_target = k + 1;
  b->robot_last_advance = race_state.current_tick;
  if (b->robot_target >= n) {
    b->robot_line.count = 0;
    b->robot_target = 0;
  }
  if (b->robot_recovery > 0)
    b->robot_recovery--;
}

int autopilot_think(bike_record *b, bike_command *c) {
  if (b->robot_personality < 1 || b->robot_personality >= AUTOPILOT_PERSONALITIES)
    return 0;
  *c = bike_current_command(b);
  b->options |= ROBOT_OPTIONS;
  autopilot_advance_target(b);
  if (b->robot_target >= b->robot_line.count - PICK_AHEAD_POINTS && line_store_exists() && !b->finished)
    pick_line(b);
  if (b->robot_target >= b->robot_line.count) {
    c->throttle = c->clutch = 0;
    c->front_brake = c->rear_brake = 1;
    c->steer = 0;
    c->dab_input = 1;
    c->dab_while_crashed = 1;
    return 1;
  }
  if (race_state.current_tick < race_state.start_tick + race_state.ticks_per_5s && start_sequence(b, c))
    return 1;
  // Normal driving keeps the foot up: a bike that lies on its side recovers.
  // Still lying there after a second, the rider has come off; but a foot
  // down lifting the bike from flat on the ground (where a crash can leave
  // it) needs longer, so while it comes up he has two.
  float roll = body_roll_angle(b->bodies[BODY_FRAME]);
  if (b->crash_timer == 0 && std::fabs(roll) > ROLLED_OVER) {
    b->robot_recovery = 3;
    float w[3];
    body_local_angular_velocity(b->bodies[BODY_FRAME], w);
    if (b->robot_rolled_over_tick < 0) {
      b->robot_rolled_over_tick = race_state.current_tick;
      b->robot_righting_rate = 0;
    }
    // Ticks it has lain there, counting the one it was left so by the last step.
    int lying = race_state.current_tick - b->robot_rolled_over_tick + 1;
    float &rate = b->robot_righting_rate;
    rate += ((roll > 0 ? -w[2] : w[2]) - rate) * RIGHTING_SMOOTHING;
    if (lying >= RIGHTING_TICKS || (lying >= ROLLED_OVER_TICKS && rate <= RIGHTING_RATE))
      bike_start_crash(b);
  } else {
    b->robot_rolled_over_tick = -1;
  }
  if (b->robot_recovery == 0)
    return autopilot_drive(b, c);
  recover(b, c);
  return 1;
}
