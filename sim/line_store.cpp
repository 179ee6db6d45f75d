/*
 * Keeps a fixed number of racing lines for each timed section, learns them from riders, rates them
 * by how robots fare on them, and plans laps from them. Riders' paths are sampled into two
 * alternating buffers and offered one timed gate after their section ends; robots add clean runs
 * or crashes to the lines they picked. From these figures come costs, and a cheapest-chain search
 * over lines that connect gives the lap plans. Whatever changes the stored lines or their figures
 * must call line_store_changed, or cached chain costs go stale.
 */
#include "sim/line_store.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/save_file.h"
#include "core/stream.h"
#include "platform/log.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/bike_bodies.h"
#include "sim/gates.h"
#include "sim/race_order.h"
#include "sim/race_state.h"
#include "core/maths.h"
#include "sim/robot_line.h"
#include "track/loaded_track.h"
#include "track/terrain.h"
#include "track/track_objects.h"

int racing_lines_learning = 0;

// An empty slot counts as an untested line of LINE_TIME_NONE ticks, so an offer fails against it
// only when its own time2 is longer.
constexpr int EMPTY_EXPECTED_TICKS = LINE_TIME_NONE * 5 / 4;
constexpr int64_t STAT_SUM_MAX = 100000000; // file sums beyond this are scaled down
constexpr int64_t STAT_COUNT_MAX = 65535;
constexpr int STAT_SCALE_ROUNDS = 17;
constexpr int RELIABLE_LINES_SPARED = 23;    // reliable lines are spared while fewer exist
constexpr int PRUNE_AT = 44;                 // first-lap sections this full are thinned
constexpr int SAME_POINT_SPEED = 1;          // numerators over 16: a duplicate's tolerances
constexpr float SAME_POINT_DISTANCE_SQUARED = 1.0f / 256;

static char previous_skill[64];

static bool debug() { return terrain_settings.debug_level >= 1; }

int line_store_exists() { return loaded_track.line_store != nullptr && loaded_track.line_sections > 0; }

int line_store_fold(int s) {
  int T1 = loaded_track.first_lap_timed, T2 = loaded_track.normal_lap_timed;
  if (s < T1 || T2 <= 0)
    return s < 0 ? 0 : s;
  // With T1 = 4 and T2 = 5, section 11 folds to 4 + 7 % 5 = 6.
  return T1 + (s - T1) % T2;
}

racing_line *line_store_section(int section) { return loaded_track.line_store + section * LINES_PER_SECTION; }

int64_t racing_line_expected_time(const racing_line *l) {
  // A line without clean runs is guessed at 5/4 of its recorded time, plus five seconds if it has
  // crashed.
  if (l->runs <= 0 || l->runs + l->crashes <= 0)
    return (int64_t)l->time2 * 5 / 4 + (l->crashes > 0 ? LINE_FIVE_SECONDS : 0);
  // One crash and three runs with a sum2 of 3840 give a quarter of five seconds, 160 ticks, plus a
  // mean of 1280, so 1440.
  return l->crashes * LINE_FIVE_SECONDS / (l->runs + l->crashes) + l->sum2 / l->runs;
}

static float squared_distance(const line_point &a, const line_point &b) {
  float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

static float horizontal_distance(const float c[3], const line_point &p) {
  return std::hypot(p.x - c[0], p.z - c[2]);
}

int line_store_choose_victim(int section) {
  const racing_line *L = line_store_section(section);
  int64_t E[LINES_PER_SECTION];
  int reliable = 0;
  for (int i = 0; i < LINES_PER_SECTION; i++) {
    E[i] = racing_line_expected_time(&L[i]);
    if (L[i].count <= 0)
      continue;
    bool near = false;
    for (int j = 0; j < LINES_PER_SECTION && !near; j++)
      near = j != i && L[j].count > 0 && squared_distance(L[i].points[0], L[j].points[0]) < 4;
    // A line whose start has no other within 2 ft counts as a quarter quicker, which helps lone
    // lines to stay.
    if (!near)
      E[i] = E[i] * 3 / 4;
    reliable += L[i].crashes < L[i].runs;
  }
  // Lines with more runs than crashes cannot be chosen while fewer than 23 of them exist.
  bool spare = reliable < RELIABLE_LINES_SPARED;
  int victim = -1;
  for (int i = 0; i < LINES_PER_SECTION; i++) {
    if (L[i].count <= 0 || (spare && L[i].crashes < L[i].runs))
      continue;
    if (victim < 0 || E[i] > E[victim])
      victim = i;
  }
  return victim < 0 ? 0 : victim;
}

static int bit_length(int64_t x) {
  int n = 0;
  for (; x > 0; x >>= 1)
    n++;
  return n;
}

// The lower the cost, the better the line. Kinds 0 to 2 take the mean clean time and add up to
// five seconds by crash rate; other kinds ignore time.
int64_t racing_line_cost(const racing_line *l, int type) {
  int64_t runs = l->runs, crashes = l->crashes;
  double cr = runs + crashes > 0 ? (double)crashes / (double)(runs + crashes) : 0;
  double mean = runs > 0 ? (double)l->sum / (double)runs : 0;
  switch (type) {
  case 0:
    return runs < 5 ? LINE_TIME_NONE : (int64_t)(mean + clampf((float)cr, 0, 1) * LINE_FIVE_SECONDS);
  case 1:
    return runs < 5 ? LINE_TIME_NONE
                    : (int64_t)(mean + clampf((float)(cr * 8 / 7), 0, 1) * LINE_FIVE_SECONDS);
  case 2:
    // Four times the rate, capped at 1: a line that crashes once in four tries already pays the
    // full five seconds, but one run is enough to be rated.
    return runs < 1 ? LINE_TIME_NONE
                    : (int64_t)(mean + clampf((float)(4 * cr), 0, 1) * LINE_FIVE_SECONDS);
  default: {
    // Prefers lines with little testing. An untested line costs 0; two runs and one crash give x =
    // 6, three bits, and so 7000. Lines that crash over four times as often as they succeed cost
    // 100000 after more than five tries.
    if (runs + crashes > 5 && crashes > 4 * runs)
      return 100000;
    int64_t x = runs + 4 * crashes;
    return x == 0 ? 0 : (bit_length(x) + 4) * 1000;
  }
  }
}

// The last three points of l define a circle that extends its path. The first point of m has to
// lie within 2.5 of that circle, and its second point must keep the same distance from the centre
// to within 2, so m sets off along the same arc.
int racing_lines_connect(const racing_line *l, const racing_line *m) {
  if (l->count < 3 || m->count < 2)
    return 0;
  const line_point *p = l->points + l->count - 3;
  float a[3] = {p[0].x, p[0].y, p[0].z}, b[3] = {p[1].x, p[1].y, p[1].z}, e[3] = {p[2].x, p[2].y, p[2].z};
  float c[3];
  circle_center_xz(c, a, b, e);
  float R = horizontal_distance(c, p[2]);
  const line_point &q0 = m->points[0], &q1 = m->points[1];
  // Speeds are negative in the air, hence the absolute values. Arriving more than 15 faster than m
  // starts rules the pair out.
  if (std::fabs(p[2].speed) > std::fabs(q0.speed) + 15)
    return 0;
  float d0 = horizontal_distance(c, q0);
  if (d0 < std::fmax(R - 2.5f, 0.0f) || d0 > R + 2.5f)
    return 0;
  return std::fabs(horizontal_distance(c, q1) - d0) <= 2;
}

// Finds the cheapest chains over b sections from a, one section at a time. Afterwards costs[l * S
// + m] is the cost of going from line l of section a to line m of section a + b, without the cost
// of m itself. pred needs b - 1 tables of S * S entries, for the sections a + 1 to a + b - 1.
void line_store_connect_sections(uint8_t *pred, int64_t *costs, int a, int b, int type) {
  constexpr int S = LINES_PER_SECTION;
  if (b < 1 || !line_store_exists())
    return;
  static int64_t next[S * S];
  int64_t cost[S];
  bool link[S][S];
  for (int n = 0; n < b; n++) {
    const racing_line *here = line_store_section(line_store_fold(a + n));
    const racing_line *after = line_store_section(line_store_fold(a + n + 1));
    for (int k = 0; k < S; k++) {
      cost[k] = racing_line_cost(&here[k], type);
      for (int m = 0; m < S; m++)
        link[k][m] = racing_lines_connect(&here[k], &after[m]);
    }
    if (n == 0) {
      for (int l = 0; l < S; l++)
        for (int m = 0; m < S; m++)
          costs[l * S + m] = link[l][m] ? cost[l] : LINE_UNREACHED;
      continue;
    }
    uint8_t *p = pred + (size_t)(n - 1) * S * S;
    for (int l0 = 0; l0 < S; l0++) {
      int64_t *best = next + l0 * S;
      uint8_t *from = p + l0 * S;
      for (int m = 0; m < S; m++) {
        best[m] = LINE_UNREACHED;
        from[m] = (uint8_t)LINE_NO_PREDECESSOR;
      }
      // k in turn, so that of equal chains the lowest k stays the predecessor.
      for (int k = 0; k < S; k++) {
        // Only chains that reach k continue; the rest stay unreached.
        if (costs[l0 * S + k] >= LINE_UNREACHED)
          continue;
        int64_t c = cost[k] + costs[l0 * S + k];
        for (int m = 0; m < S; m++)
          if (link[k][m] && c < best[m]) {
            best[m] = c;
            from[m] = (uint8_t)k;
          }
      }
    }
    // The new costs are built apart because each of them still reads the old ones.
    memcpy(costs, next, sizeof next);
  }
}

// Chains depend only on the folded section (later sections follow from it),
// the plan type and the store's contents.
struct chain_minima {
  int version, section, type;
  int64_t minima[LINES_PER_SECTION];
};
constexpr int CHAIN_CACHE_SIZE = 64;
static chain_minima chain_cache[CHAIN_CACHE_SIZE];
// The version starts at 1 so that the cache's zeroed entries, with version 0, do not match.
static int store_version = 1, chain_cache_next;

void line_store_changed() { store_version++; }

// Gives for each line of the section the cheapest chain of LINE_PICK_SECTIONS sections that starts
// with it, whichever line it leads to. A miss computes the chains and overwrites the cache entry
// filled longest ago.
void line_store_chain_minima(int section, int type, int64_t out[LINES_PER_SECTION]) {
  constexpr int S = LINES_PER_SECTION;
  int sf = line_store_fold(section);
  for (const chain_minima &c : chain_cache)
    if (c.version == store_version && c.section == sf && c.type == type) {
      memcpy(out, c.minima, sizeof c.minima);
      return;
    }
  static int64_t costs[S * S];
  static uint8_t pred[(LINE_PICK_SECTIONS - 1) * S * S];
  line_store_connect_sections(pred, costs, sf, LINE_PICK_SECTIONS, type);
  for (int l = 0; l < S; l++) {
    out[l] = costs[l * S];
    for (int m = 1; m < S; m++)
      out[l] = std::min(out[l], costs[l * S + m]);
  }
  chain_minima &c = chain_cache[chain_cache_next];
  chain_cache_next = (chain_cache_next + 1) % CHAIN_CACHE_SIZE;
  c = {store_version, sf, type, {}};
  memcpy(c.minima, out, sizeof c.minima);
}

// 0 stands for no line, as in line_with_id; a line with fewer than five runs is planned that way
// whatever the plan kind.
static int planned_id(const racing_line *l) { return l->runs >= 5 ? l->id : 0; }

// The chain's ids from section a + b - 1 down to a + 1, following the
// predecessors from line m of the section after it.
static void follow_chain(int *plan, const uint8_t *pred, int a, int b, int start, int m) {
  constexpr int S = LINES_PER_SECTION;
  for (int N = a + b - 1; N > a; N--) {
    // Table N - a - 1 belongs to section N: for a = 0 and b = 3, section 2 reads table 1 and
    // section 1 table 0. Section a itself has no table, so the caller fills it in.
    int k = pred[(size_t)(N - a - 1) * S * S + start * S + m];
    if (k >= S)
      return;
    plan[line_store_fold(N)] = planned_id(&line_store_section(line_store_fold(N))[k]);
    m = k;
  }
}

void line_store_plan_lap(int *plan, int type) {
  constexpr int S = LINES_PER_SECTION;
  const int T1 = loaded_track.first_lap_timed, T2 = loaded_track.normal_lap_timed;
  int sections = loaded_track.line_sections;
  for (int s = 0; s < sections; s++)
    plan[s] = 0;
  if (!line_store_exists() || T1 < 1 || T2 < 1)
    return;
  int most = T1 > T2 ? T1 : T2;
  uint8_t *pred = (uint8_t *)xmalloc((size_t)most * S * S);
  static int64_t costs[S * S];

  // Section T1 + T2 folds back onto T1, so the diagonal of costs holds laps that end on the line
  // they started with and can repeat.
  line_store_connect_sections(pred, costs, T1, T2, type);
  int loop = 0;
  for (int l = 1; l < S; l++)
    if (costs[l * S + l] < costs[loop * S + loop])
      loop = l;
  int64_t normal_cost = costs[loop * S + loop];
  if (normal_cost < LINE_UNREACHED) {
    follow_chain(plan, pred, T1, T2, loop, loop);
    plan[T1] = planned_id(&line_store_section(T1)[loop]);
  }

  // This search reuses pred and costs, so the normal lap had to be written out first. The first
  // lap is then chosen to end on the line that begins the loop.
  line_store_connect_sections(pred, costs, 0, T1, type);
  int first = 0;
  for (int m = 1; m < S; m++)
    if (costs[m * S + loop] < costs[first * S + loop])
      first = m;
  int64_t first_cost = costs[first * S + loop];
  if (first_cost < LINE_UNREACHED) {
    follow_chain(plan, pred, 0, T1, first, loop);
    plan[0] = planned_id(&line_store_section(0)[first]);
  }
  free(pred);
  if (debug()) {
    ravn_log("First lap: %f\n", first_cost / (double)RACE_TICKS_PER_SECOND);
    ravn_log("Normal lap: %f\n", normal_cost / (double)RACE_TICKS_PER_SECOND);
  }
}

void line_store_plan_laps() {
  if (loaded_track.line_sections <= 0 || !line_store_exists())
    return;
  for (int type = 0; type < LAP_PLAN_KINDS; type++)
    line_store_plan_lap(loaded_track.lap_plans[type], type);
}

// ---- Offer, credit and blame ----

static dyn_array *path_buffer(bike_record *b, int section) { return section % 2 ? &b->path_b : &b->path_a; }

// The last three timed gate positions up to j (a missing one is -1).
static void last_timed_gates(int j, int *a0, int *a1) {
  *a0 = *a1 = -1;
  for (int k = j - 1; k >= 0; k--) {
    if (gate_entry_at(k) >= LAP_ENTRY_UNTIMED)
      continue;
    if (*a1 < 0) {
      *a1 = k;
    } else {
      *a0 = k;
      return;
    }
  }
}

static bool ticks_known(const bike_record *b, int from, int to) {
  for (int k = from < 0 ? 0 : from; k <= to; k++)
    if (bike_get_gate_tick(b, k) == -1)
      return false;
  return true;
}

static bool same_path(const racing_line *l, const dyn_array *path) {
  if (l->count != path->count)
    return false;
  for (int k = 0; k < l->count; k++) {
    const line_point &p = l->points[k], &q = *dyn_array_item<line_point>(path, k);
    if (std::fabs(p.speed - q.speed) > SAME_POINT_SPEED / 16.0f ||
        squared_distance(p, q) > SAME_POINT_DISTANCE_SQUARED)
      return false;
  }
  return true;
}

static double seconds(int64_t ticks) { return ticks / (double)RACE_TICKS_PER_SECOND; }

// Judges the path of section L - 1 at the gate one section later, so that time2 shows what the
// line did to the following section. At L = 3 it is section 2: time runs from a0 to a1, time2 from
// a0 to j, and the points are in path_a because 2 is even.
void line_store_offer(bike_record *b, int j) {
  int L = timed_gates_before(j);
  if (L == 0 || !line_store_exists())
    return;
  int a0, a1;
  last_timed_gates(j, &a0, &a1);
  if (a1 < 0 || !ticks_known(b, a0, j))
    return;
  int64_t t0 = a0 < 0 ? 0 : bike_get_gate_tick(b, a0), t1 = bike_get_gate_tick(b, a1),
          t2 = bike_get_gate_tick(b, j);
  int time = (int)(t1 - t0), time2 = (int)(t2 - t0);
  int section = line_store_fold(L - 1);
  const dyn_array *path = path_buffer(b, L - 1);
  if (path->count == 0 || (b->line_cancel_bits & (1 << ((L - 1) % 2)))) {
    if (debug())
      ravn_log("auto pilot: %d canceled\n", section);
    return;
  }
  racing_line *slots = line_store_section(section);
  int slot = -1;
  for (int i = 0; i < LINES_PER_SECTION; i++) {
    if (slots[i].count > 0 && same_path(&slots[i], path)) {
      if (debug())
        ravn_log("auto pilot: %d rejected (duplicate)\n", section);
      return;
    }
    if (slot < 0 && slots[i].count == 0)
      slot = i;
  }
  if (slot < 0)
    slot = line_store_choose_victim(section);
  racing_line *l = &slots[slot];
  int64_t K = l->count > 0 ? racing_line_expected_time(l) : EMPTY_EXPECTED_TICKS;
  // The new path is rated like an untested line: with time2 at 1000 it counts as 1250, and a slot
  // expected at 1200 is kept.
  if (K < (int64_t)time2 * 5 / 4) {
    if (debug())
      ravn_log("auto pilot: %d rejected (too slow)\n", section);
    return;
  }
  if (debug())
    ravn_log("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n", section,
             seconds(l->time), seconds(l->time2), (int)l->runs, (int)l->crashes,
             l->runs > 0 ? seconds(l->sum / l->runs) : 0.0, l->runs > 0 ? seconds(l->sum2 / l->runs) : 0.0,
             seconds(time), seconds(time2));
  int32_t last_picked = l->last_picked;
  racing_line_clear(l);
  l->points = (line_point *)xmalloc(sizeof(line_point) * path->count);
  memcpy(l->points, path->data, sizeof(line_point) * path->count);
  l->count = path->count;
  l->time = time;
  l->time2 = time2;
  l->last_picked = last_picked;
  // A fresh id makes picks of the replaced line miss in line_with_id, so its runs and crashes are
  // not booked on the new one.
  l->id = ++loaded_track.line_counter;
  line_store_changed();
}

static racing_line *line_with_id(int section, int id) {
  if (id == 0 || section < 0)
    return nullptr;
  racing_line *slots = line_store_section(line_store_fold(section));
  for (int i = 0; i < LINES_PER_SECTION; i++)
    if (slots[i].count > 0 && slots[i].id == id)
      return &slots[i];
  return nullptr;
}

static void blame_one(bike_record *b, int section) {
  if (section < 0)
    return;
  // Picks are held for four sections in turn, by unfolded section number. Setting the pick to 0
  // keeps one pick from being blamed twice.
  int &picked = b->picked_lines[section % 4];
  racing_line *l = line_with_id(section, picked);
  picked = 0;
  if (l) {
    l->crashes++;
    line_store_changed();
  }
}

static void clear_picks(bike_record *b) { memset(b->picked_lines, 0, sizeof b->picked_lines); }

// Within 4 ft (horizontally) of the own line around the bike and not much
// faster than it was recorded.
static bool on_own_line(const bike_record *b) {
  int n = b->robot_line.count;
  if (n < 1)
    return false;
  int e = (int)autopilot_line_progress(b);
  int i0 = e - 1 < 0 ? 0 : e - 1 >= n ? n - 1 : e - 1, i1 = e < 0 ? 0 : e >= n ? n - 1 : e;
  const line_point &p = *dyn_array_item<line_point>(&b->robot_line, i0);
  const line_point &q = *dyn_array_item<line_point>(&b->robot_line, i1);
  const dReal *F = dBodyGetPosition(b->bodies[BODY_FRAME]);
  float fx = (float)F[0] - p.x, fz = (float)F[2] - p.z, ex = q.x - p.x, ez = q.z - p.z;
  float len2 = ex * ex + ez * ez;
  float cross = fx * ez - fz * ex;
  float d2 = len2 > 0 ? cross * cross / len2 : fx * fx + fz * fz;
  // Written this way round so that NaN also counts as off the line.
  if (!(d2 <= 16))
    return false;
  float recorded = std::fmax(std::fabs(p.speed), std::fabs(q.speed));
  // Allows about 1/15 more than recorded: 32 against 30 still passes.
  return bike_speed(b) * 15 / 16 <= recorded;
}

void line_store_credit_or_blame(bike_record *b, int j) {
  int L = timed_gates_before(j);
  if (L < 1 || !line_store_exists())
    return;
  // Away from its line the robot earns nothing: the line of the section just ridden gets the
  // crash, and with all picks dropped the section before gets no credit.
  if (!on_own_line(b)) {
    blame_one(b, L);
    clear_picks(b);
    return;
  }
  int a0, a1;
  last_timed_gates(j, &a0, &a1);
  for (int k = a0 + 1; k <= a1; k++)
    if (k >= 0 && bike_get_gate_tick(b, k) == -1) {
      blame_one(b, timed_gates_before(k));
      clear_picks(b);
      return;
    }
  if (a1 < 0 || !ticks_known(b, a0, j))
    return;
  int64_t t0 = a0 < 0 ? 0 : bike_get_gate_tick(b, a0), t1 = bike_get_gate_tick(b, a1),
          t2 = bike_get_gate_tick(b, j);
  // Credit goes to the section before the one that ends here, over the same two spans that
  // line_store_offer uses, so recorded and measured times compare.
  racing_line *l = line_with_id(L - 1, b->picked_lines[(L - 1) % 4]);
  if (!l)
    return;
  l->runs++;
  if (t1 - t0 < l->best)
    l->best = t1 - t0;
  if (t2 - t0 < l->best2)
    l->best2 = t2 - t0;
  l->sum += t1 - t0;
  l->sum2 += t2 - t0;
  line_store_changed();
}

void line_store_robot_stopped(bike_record *b) {
  if (!line_store_exists())
    return;
  int n = b->gates_crossed, s = timed_gates_before(n);
  blame_one(b, s);
  int last = n > 0 ? bike_get_gate_tick(b, n - 1) : -1;
  // A stop within a second of the last gate is also put down to the line of the section before.
  // With no gate crossed, s - 1 is negative and blame_one ignores it.
  if (race_state.current_tick - last < RACE_TICKS_PER_SECOND)
    blame_one(b, s - 1);
  clear_picks(b);
}

// ---- Learning at the gates ----

constexpr int PATH_SAMPLE_TICKS = 32; // a path point every quarter second

static void record_path_point(bike_record *b) {
  dBodyID frame = b->bodies[BODY_FRAME];
  const dReal *p = dBodyGetPosition(frame), *v = dBodyGetLinearVel(frame);
  float speed = (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (b->front_contact.depth <= 0 && b->rear_contact.depth <= 0)
    speed = -speed;
  line_point point = {(float)p[0], (float)p[1], (float)p[2], speed, body_roll_angle(frame)};
  dyn_array *path = timed_gates_before(b->gates_crossed) % 2 ? &b->path_b : &b->path_a;
  dyn_array_append(path, &point);
}

static void empty_path(bike_record *b, int buffer) {
  (buffer ? &b->path_b : &b->path_a)->count = 0;
  b->line_cancel_bits &= ~(1 << buffer);
}

// A timed gate crossed at position j. The racing-line store takes the path of
// the section before (riders) or credits the lines used (robots); a skip or
// a re-crossing empties both buffers.
static void racing_lines_at_timed_gate(bike_record *b, int j, bool expected) {
  int L = timed_gates_before(j);
  if (b->robot_personality == 0 && expected) {
    line_store_offer(b, j);
    // Buffer L + 1 is the same as buffer L - 1, the one just offered; buffer L stays, to be judged
    // at the next timed gate.
    empty_path(b, (L + 1) % 2);
    return;
  }
  if (b->robot_personality != 0)
    line_store_credit_or_blame(b, j);
  empty_path(b, 0);
  empty_path(b, 1);
}

// The order matters. A path point goes in before the gates move on, so it lands in the section
// being left, and a robot's stop is blamed while stopped is still 1, before bike_update_gates
// turns it into 2.
void bike_update_gates_and_lines(bike_record *b) {
  if (!bike_gates_timed(b))
    return;
  bool robot = b->robot_personality != 0;
  if (!robot && race_state.current_tick % PATH_SAMPLE_TICKS == 0)
    record_path_point(b);
  if (b->stopped == 1 && robot)
    line_store_robot_stopped(b);
  gate_crossing c = bike_update_gates(b);
  if (c.position < 0)
    return;
  update_race_results();
  // Marks the section that was being ridden, not the one on offer now: its path is refused at the
  // next timed gate.
  if (c.was_stopped)
    b->line_cancel_bits |= 1 << (timed_gates_before(c.gates_before) % 2);
  if (gate_entry_at(c.position) < LAP_ENTRY_UNTIMED)
    racing_lines_at_timed_gate(b, c.position, c.expected != 0);
  if (c.finished && robot)
    robot_line_slow_to_finish(b);
}

// ---- Lines files ----

static int64_t bounded_stat(int v, int64_t cap) { return v < 0 ? 0 : v > cap ? cap : v; }

// The rest of the current text line; 0 when the file had ended.
static int skip_text_line(stream *s) {
  int c = stream_getc(s);
  if (c < 0)
    return 0;
  while (c >= 0 && c != '\n')
    c = stream_getc(s);
  return 1;
}

// The point lines ("[...") of a line that is skipped.
static void skip_point_lines(stream *s) {
  while (stream_scanf(s, " [") == 0 && skip_text_line(s)) {
  }
}

// Reads one line and its points. Only the end of the file returns 0; a damaged line returns 1 and
// leaves the slot as it was, so loading can go on. A null slot reads past the line without keeping
// it.
int racing_line_read(stream *s, racing_line *slot) {
  int v[9];
  if (stream_scanf(s, " %d %d %d %d %d %d %d %d %d ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                   &v[8]) != 9) {
    if (!skip_text_line(s))
      return 0;
    ravn_log("Lines file: a line's statistics cannot be read; the line is skipped\n");
    skip_point_lines(s);
    return 1;
  }
  int count = v[0];
  if (count < 0 || count > LINE_FILE_POINTS_MAX) {
    ravn_log("Lines file: a line of %d points is skipped\n", count);
    skip_point_lines(s);
    return 1;
  }
  // Points grow as they are read, so a count the file does not back costs nothing.
  dyn_array points = dyn_array_of(sizeof(line_point));
  bool finite = true;
  for (int k = 0; k < count; k++) {
    line_point p;
    // A point line that does not start with "[" is the next item: the line
    // has fewer points than it says.
    int started = stream_scanf(s, " [") == 0;
    if (!started || stream_scanf(s, " %f %f %f ] %f %f ", &p.x, &p.y, &p.z, &p.speed, &p.lean) != 5) {
      ravn_log("Lines file: a line's points cannot be read; its slot stays empty\n");
      dyn_array_free(&points);
      if (started && skip_text_line(s))
        skip_point_lines(s);
      return 1;
    }
    finite &= std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.speed) &&
              std::isfinite(p.lean);
    // After a bad point the rest is still parsed, to leave the stream at the next line.
    if (slot && finite && !dyn_array_append(&points, &p))
      finite = false;
  }
  if (!slot || !finite || count == 0) {
    dyn_array_free(&points);
    return 1;
  }
  racing_line_clear(slot);
  // The slot takes over the buffer, so points is not freed here.
  slot->points = (line_point *)points.data;
  slot->count = count;
  slot->time = (int32_t)bounded_stat(v[1], LINE_TIME_NONE);
  slot->time2 = (int32_t)bounded_stat(v[2], LINE_TIME_NONE);
  int64_t runs = bounded_stat(v[3], INT32_MAX), crashes = bounded_stat(v[8], INT32_MAX);
  int64_t sum = bounded_stat(v[6], INT32_MAX), sum2 = bounded_stat(v[7], INT32_MAX);
  // Halves large figures while keeping their means. With 100000 runs and a sum2 of 50000000 the
  // mean is 500; one round gives 50000 runs and 25000000. With fewer than two runs the sums cannot
  // shrink and are only capped below.
  for (int round = 0; round < STAT_SCALE_ROUNDS && (sum2 > STAT_SUM_MAX || runs > STAT_COUNT_MAX ||
                                                    crashes > STAT_COUNT_MAX);
       round++) {
    int64_t h = runs / 2;
    if (h > 0) {
      sum = sum / runs * h;
      sum2 = sum2 / runs * h;
      runs = h;
    }
    crashes /= 2;
  }
  slot->runs = runs > STAT_COUNT_MAX ? STAT_COUNT_MAX : runs;
  slot->crashes = crashes > STAT_COUNT_MAX ? STAT_COUNT_MAX : crashes;
  slot->sum = sum > STAT_SUM_MAX ? STAT_SUM_MAX : sum;
  slot->sum2 = sum2 > STAT_SUM_MAX ? STAT_SUM_MAX : sum2;
  slot->best = bounded_stat(v[4], LINE_TIME_NONE);
  slot->best2 = bounded_stat(v[5], LINE_TIME_NONE);
  slot->id = ++loaded_track.line_counter;
  return 1;
}

// racing_line_read scans into int, so larger figures are cut to what it can take.
static long long file_number(int64_t v) { return v > INT32_MAX ? INT32_MAX : (long long)v; }

int racing_lines_write(stream *s) {
  int sections = loaded_track.line_sections;
  int ok = stream_printf(s, "ct03 %d\n", sections) > 0;
  for (int sec = 0; sec < sections && line_store_exists(); sec++) {
    const racing_line *slots = line_store_section(sec);
    int used = 0;
    for (int i = 0; i < LINES_PER_SECTION; i++)
      used += slots[i].count > 0;
    // The loader reads this many lines, so the count must match the slots written below.
    ok &= stream_printf(s, "%d\n", used) > 0;
    for (int i = 0; i < LINES_PER_SECTION; i++) {
      const racing_line &l = slots[i];
      if (l.count <= 0)
        continue;
      ok &= stream_printf(s, "%d %d %d %lld %lld %lld %lld %lld %lld\n", l.count, l.time, l.time2,
                          file_number(l.runs), file_number(l.best), file_number(l.best2), file_number(l.sum),
                          file_number(l.sum2), file_number(l.crashes)) > 0;
      for (int k = 0; k < l.count; k++) {
        const line_point &p = l.points[k];
        ok &= stream_printf(s, "[%f %f %f] %f %f\n", p.x, p.y, p.z, p.speed, p.lean) > 0;
      }
    }
  }
  return ok;
}

int racing_lines_save(const char *skill_file) {
  if (!racing_lines_learning || !line_store_exists())
    return 1;
  save_file f;
  stream *s = track_object_file_begin(&f, skill_file);
  if (!s)
    return 0;
  return track_object_file_end(s, &f, skill_file, racing_lines_write(s));
}

int racing_lines_load(const char *skill_file) {
  if (!line_store_exists() || !terrain_instance()->folder)
    return 0;
  char name[1100];
  snprintf(name, sizeof name, "%s/%s", terrain_instance()->folder, skill_file);
  return racing_lines_load_file(name);
}

// Fills slots by position, over what they hold, so line_store_prepare empties the store first. A
// file for another number of sections is refused; one that ends early keeps what was read and
// still returns 1.
int racing_lines_load_file(const char *name) {
  if (!line_store_exists())
    return 0;
  stream *s = stream_new(name, "rt");
  if (!s)
    return 0;
  int sections = -1;
  if (stream_scanf(s, "ct03 %d ", &sections) != 1 || sections != loaded_track.line_sections) {
    ravn_log("Lines file '%s' is for another track layout: ignored\n", name);
    stream_delete(s);
    return 0;
  }
  bool good = true;
  for (int sec = 0; sec < sections && good; sec++) {
    int count;
    if (stream_scanf(s, " %d ", &count) != 1)
      break;
    if (debug())
      ravn_log("%d: %d\n", sec, count);
    racing_line *slots = line_store_section(sec);
    int points = 0;
    for (int i = 0; i < count && good; i++) {
      // Lines past the last slot are read with no slot, which keeps the stream in step.
      good = racing_line_read(s, i < LINES_PER_SECTION ? &slots[i] : nullptr);
      if (i >= LINES_PER_SECTION)
        continue;
      if (points + slots[i].count > SECTION_POINTS_MAX) {
        ravn_log("Lines file '%s': section %d passes %d points; its line %d is left out\n", name, sec,
                 SECTION_POINTS_MAX, i);
        racing_line_clear(&slots[i]);
      }
      points += slots[i].count;
    }
  }
  stream_delete(s);
  line_store_changed();
  return 1;
}

static bool lines_cross(const racing_line &l, const racing_line &m) {
  for (int i = 0; i + 1 < l.count; i++) {
    const float a[3] = {l.points[i].x, 0, l.points[i].z}, b[3] = {l.points[i + 1].x, 0, l.points[i + 1].z};
    for (int k = 0; k + 1 < m.count; k++) {
      const float c[3] = {m.points[k].x, 0, m.points[k].z}, d[3] = {m.points[k + 1].x, 0, m.points[k + 1].z};
      // Both tests are needed: one alone only shows that a segment meets the endless line through
      // the other.
      if (xz_points_straddle_line(a, b, c, d) && xz_points_straddle_line(c, d, a, b))
        return true;
    }
  }
  return false;
}

// On equal crossing counts: the better-known, quicker line goes first.
static bool prune_before(const racing_line &later, const racing_line &earlier) {
  // True moves the choice for removal on to the later slot; a line with runs is taken before one
  // without.
  if (later.runs > 0 && earlier.runs <= 0)
    return true;
  if (later.runs > 0 && earlier.runs > 0)
    return later.sum2 / later.runs < earlier.sum2 / earlier.runs;
  return later.runs <= 0 && earlier.runs <= 0 && later.time2 < earlier.time2;
}

// Thins only the first lap's sections, until fewer than 44 lines remain in each. A round removes
// the line that crosses the most others, if any cross, and then the worst by
// line_store_choose_victim, so 44 becomes 42 when lines cross.
void line_store_prune() {
  if (!line_store_exists())
    return;
  line_store_changed();
  for (int sec = 0; sec < loaded_track.first_lap_timed; sec++) {
    racing_line *slots = line_store_section(sec);
    for (;;) {
      int used = 0;
      for (int i = 0; i < LINES_PER_SECTION; i++)
        used += slots[i].count > 0;
      if (used < PRUNE_AT)
        break;
      int crossings[LINES_PER_SECTION] = {};
      for (int i = 0; i < LINES_PER_SECTION; i++)
        for (int k = i + 1; k < LINES_PER_SECTION; k++)
          if (slots[i].count >= 2 && slots[k].count >= 2 && lines_cross(slots[i], slots[k])) {
            crossings[i]++;
            crossings[k]++;
          }
      int most = -1;
      for (int i = 0; i < LINES_PER_SECTION; i++) {
        if (slots[i].count <= 0)
          continue;
        if (most < 0 || crossings[i] > crossings[most] ||
            (crossings[i] == crossings[most] && prune_before(slots[i], slots[most])))
          most = i;
      }
      if (most >= 0 && crossings[most] > 0)
        racing_line_clear(&slots[most]);
      // Chosen after the removal above. At least 43 lines are left and at most 22 of them can be
      // spared, so a used slot is found and the loop ends.
      racing_line_clear(&slots[line_store_choose_victim(sec)]);
    }
  }
}

void line_store_empty() {
  line_store_changed();
  if (!line_store_exists())
    return;
  for (int k = 0; k < loaded_track.line_sections * LINES_PER_SECTION; k++)
    racing_line_clear(&loaded_track.line_store[k]);
}

// Has to run before line_store_prepare and while the same track is loaded, as preparing empties
// the store without saving. A failed save is logged and the lines are dropped all the same.
void line_store_remember() {
  if (previous_skill[0] && !racing_lines_save(previous_skill))
    ravn_log("Saving the racing lines '%s' failed\n", previous_skill);
  line_store_empty();
}

// Prunes before planning, since the plans hold ids of lines that must still be there. The name is
// kept even when the file could not be loaded, so lines learned from nothing are saved under it.
void line_store_prepare(const char *skill_file) {
  line_store_empty();
  racing_lines_load(skill_file);
  snprintf(previous_skill, sizeof previous_skill, "%s", skill_file);
  line_store_prune();
  line_store_plan_laps();
}
