/*
 * Follows each rider through a sequence of gate positions: the first lap's entries, then the
 * normal lap's entries over and over. A rider has a list of crossing ticks by position, with -1
 * for unknown, and a count of gates crossed. bike_update_gates tests the front wheel against the
 * gates around that count, stores the tick and decides the finish. Lap counts, lap times, section
 * averages and the off-course test are worked out from those counts and ticks.
 */
#include "sim/gates.h"

#include <cmath>

#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/bike_bodies.h"
#include "sim/race_state.h"
#include "track/loaded_track.h"

float off_course_bias = OFF_COURSE_BIAS_DEFAULT;
float off_course_scale = OFF_COURSE_SCALE_DEFAULT;

constexpr int NO_SAMPLE_TICKS = 60 * RACE_TICKS_PER_SECOND; // a minute when nobody has a clean run

// The lap arithmetic below divides by normal_lap_count, so this must hold before gate_entry_at or
// gate_completes_lap is used.
static bool has_gates() {
  const loaded_track_record &t = loaded_track;
  return t.checkpoint_count > 0 && t.first_lap_count > 0 && t.normal_lap_count > 0;
}

int gate_entry_at(int k) {
  const loaded_track_record &t = loaded_track;
  int F = t.first_lap_count, P = t.normal_lap_count;
  // With F = 3 and P = 2, position 6 reads index 3 + 3 % 2 = 4.
  return k < F ? t.lap_sequence[k] : t.lap_sequence[F + (k - F) % P];
}

int gate_completes_lap(int k) {
  int after = k + 1 - loaded_track.first_lap_count;
  return after >= 0 && after % loaded_track.normal_lap_count == 0;
}

// The remainder strips the untimed flag from the entry, leaving the checkpoint's index.
static const checkpoint &gate_at(int k) { return loaded_track.checkpoints[gate_entry_at(k) % LAP_ENTRY_UNTIMED]; }

int bike_get_gate_tick(const bike_record *b, int i) {
  const int32_t *tick = dyn_array_item<int32_t>(&b->gate_ticks, i);
  return tick ? *tick : -1;
}

static bool tick_known(const bike_record *b, int k) { return bike_get_gate_tick(b, k) != -1; }

int bike_get_gates_crossed(const bike_record *b) { return b->gates_crossed; }

void bike_set_gate_tick(bike_record *b, int k, int tick) {
  if (k < 0 || k >= GATE_POSITIONS_MAX)
    return;
  const int32_t none = -1;
  while (b->gate_ticks.count <= k)
    if (!dyn_array_append(&b->gate_ticks, &none))
      return;
  *dyn_array_item<int32_t>(&b->gate_ticks, k) = tick;
}

void bike_reset_gates(bike_record *b, int n) {
  if (n < 0 || n >= GATE_POSITIONS_MAX)
    return;
  if (n < b->gates_crossed)
    b->finished = 0;
  // Ticks from n on are dropped when winding back; winding on leaves the list short, and the gap
  // reads as -1.
  if (b->gate_ticks.count > n)
    b->gate_ticks.count = n;
  b->gates_crossed = n;
  b->stopped = 0;
}

int bike_get_lap(const bike_record *b) {
  if (!has_gates() || b->gates_crossed < loaded_track.first_lap_count)
    return 0;
  // With a first lap of 5 and normal laps of 4, 5 to 8 gates make one lap and 9 make two.
  return (b->gates_crossed - loaded_track.first_lap_count) / loaded_track.normal_lap_count + 1;
}

float bike_get_lap_time(const bike_record *b, int m) {
  if (!has_gates())
    return 0;
  int c = bike_get_lap(b);
  if (m < 0)
    m = c;
  if (m <= 0 || m > c)
    return 0;
  int F = loaded_track.first_lap_count, P = loaded_track.normal_lap_count;
  // With F = 5 and P = 4, lap 2 ends at position 8 and began at position 4, the end of lap 1.
  int end = F - 1 + P * (m - 1);
  int t0 = m == 1 ? race_state.start_tick : bike_get_gate_tick(b, end - P);
  int t1 = bike_get_gate_tick(b, end);
  if (t0 == -1 || t1 == -1)
    return 0;
  return (float)((double)(t1 - t0) * TICK_SECONDS);
}

// Timed entries among the first n entries of a list.
static int timed_in(const int *list, int n) {
  int timed = 0;
  for (int k = 0; k < n; k++)
    timed += list[k] < LAP_ENTRY_UNTIMED;
  return timed;
}

int timed_gates_before(int k) {
  if (!has_gates() || k <= 0)
    return 0;
  const loaded_track_record &t = loaded_track;
  int F = t.first_lap_count, P = t.normal_lap_count;
  if (k < F)
    return timed_in(t.lap_sequence, k);
  // Adds the first lap, the whole normal laps and the begun one, so past laps need not be walked.
  return t.first_lap_timed + (k - F) / P * t.normal_lap_timed + timed_in(t.lap_sequence + F, (k - F) % P);
}

// The ticks from position a to b of one rider, when it has a clean run over
// them (every position between known, a before 0 counting as tick 0).
static bool clean_run(const bike_record *b, int a, int e, long long *ticks) {
  int d = a < 0 ? 0 : bike_get_gate_tick(b, a), t = bike_get_gate_tick(b, e);
  if (d == -1 || t == -1 || t - d < 0)
    return false;
  for (int k = a + 1; k < e; k++)
    if (!tick_known(b, k))
      return false;
  *ticks = (long long)t - d;
  return true;
}

int average_section_ticks(int start, int end) {
  if (!has_gates())
    return 0;
  int F = loaded_track.first_lap_count, P = loaded_track.normal_lap_count;
  long long sum = 0;
  int samples = 0;
  for (int r = 0; r < race_state.live_order_count; r++) {
    int slot = race_state.live_order[r].slot;
    if (slot < 0 || slot >= MAX_RIDER_SLOTS || !rider_slots.slot[slot].bike)
      continue;
    if (race_client.online && rider_slots.slot[slot].kind == RIDER_LOCAL_HUMAN &&
        race_client.grid_position == NO_RIDER_SLOT)
      continue;
    const bike_record *b = rider_slots.slot[slot].bike;
    long long ticks;
    // A first-lap section is ridden once, so a rider gives one sample directly.
    if (start < F) {
      if (clean_run(b, start, end, &ticks))
        sum += ticks, samples++;
      continue;
    }
    // Later sections recur every P positions. Each rider's laps are averaged first, so one with
    // many laps weighs no more than one with few.
    int span = end - start, c = F + (start - F) % P;
    long long lap_sum = 0;
    int laps = 0;
    for (int at = c; at + span < b->gates_crossed; at += P)
      if (clean_run(b, at, at + span, &ticks))
        lap_sum += ticks, laps++;
    if (laps > 0 && lap_sum / laps >= 0)
      sum += lap_sum / laps, samples++;
  }
  return samples ? (int)(sum / samples) : NO_SAMPLE_TICKS;
}

int rider_off_course(const bike_record *bike) {
  if (!has_gates())
    return 0;
  int a = bike->gates_crossed;
  int b = a > 0 ? bike_get_gate_tick(bike, a - 1) : race_state.start_tick;
  double now = race_state.current_tick * TICK_SECONDS, last = b * TICK_SECONDS;
  if (last + off_course_bias > now)
    return 0;
  if (bike_check_finished((bike_record *)bike))
    return 1;
  if (race_state.live_order_count < 2)
    return 0;
  for (int r = 0; r < race_state.live_order_count; r++) {
    int slot = race_state.live_order[r].slot;
    const bike_record *o = slot >= 0 && slot < MAX_RIDER_SLOTS ? rider_slots.slot[slot].bike : nullptr;
    if (!o)
      continue;
    // A rider who is no further, this one included, ends the search without a verdict.
    if (o->gates_crossed <= a)
      return 0;
    int r0 = bike_get_gate_tick(o, a - 1), r1 = bike_get_gate_tick(o, a);
    // A section that took the other rider 5 s allows 5 * 1.5 + 10 = 17.5 s with the default
    // settings.
    if (r0 != -1 && r1 != -1)
      return last + (r1 - r0) * TICK_SECONDS * off_course_scale + off_course_bias <= now;
  }
  return 0;
}

// The front wheel is within the gate's radius and on or beyond its line.
static bool gate_passed(const bike_record *b, const checkpoint &c) {
  const dReal *p = dBodyGetPosition(b->bodies[BODY_FRONT_WHEEL]);
  float dx = (float)p[0] - c.centre[0], dz = (float)p[2] - c.centre[2];
  return dx * dx + dz * dz <= c.radius * c.radius && dx * c.direction[0] + dz * c.direction[2] >= 0;
}

int bike_gates_timed(const bike_record *b) { return has_gates() && !b->finished; }

// Tries positions n - 3, n - 2, n, n + 1 and n + 2 in turn. Say gate 4 is skipped and 5 crossed:
// the count becomes 6 and position 4 stays -1. Riding back through 4 sets the count to 5, so gate
// 5 has to be crossed again.
gate_crossing bike_update_gates(bike_record *b) {
  gate_crossing c = {.position = -1, .gates_before = b->gates_crossed, .expected = 0, .was_stopped = 0,
                     .finished = 0};
  if (!bike_gates_timed(b))
    return c;
  int n = b->gates_crossed;
  // The value 1 lasts until this update only, so bike_update_gates_and_lines must look at it
  // before calling here.
  if (b->stopped == 1)
    b->stopped = 2;

  if (b->in_last_gate && (n == 0 || !gate_passed(b, gate_at(n - 1))))
    b->in_last_gate = 0;
  static const int offsets[] = {-3, -2, 0, 1, 2};
  bool missing = false;
  int crossed = -1;
  for (int i : offsets) {
    int j = n + i;
    if (j < 0)
      continue;
    bool known = tick_known(b, j);
    missing |= !known;
    // On a lap of one, two or three gates a gate ahead may be the one just
    // crossed: still being in it is no crossing of the next lap.
    bool just_crossed = i >= 0 && b->in_last_gate && &gate_at(j) == &gate_at(n - 1);
    if (!just_crossed && gate_passed(b, gate_at(j))) {
      if (i < 0 && !missing)
        continue; // riding back through a gate already timed
      crossed = j;
      break;
    }
    if (gate_completes_lap(j) && !known)
      break; // never skip a lap's last gate
  }
  if (crossed < 0)
    return c;

  int j = crossed;
  c.position = j;
  c.expected = j == n;
  c.was_stopped = b->stopped != 0;
  bike_set_gate_tick(b, j, race_state.current_tick);
  b->gates_crossed = j + 1;
  b->in_last_gate = 1;

  int F = loaded_track.first_lap_count, P = loaded_track.normal_lap_count;
  if (gate_completes_lap(j) && !b->finished) {
    int L = race_state.final_lap;
    // With F = 5, P = 4 and L = 3 this is position 12. Once the leader is past it, a lapped rider
    // finishes at its next lap end, even with laps to go.
    long long final_gate = L > 0 ? F - 1 + (long long)P * (L - 1) : 0;
    int leader_gates = -1;
    if (race_state.live_order_count > 0) {
      int slot = race_state.live_order[0].slot;
      const bike_record *leader = slot >= 0 && slot < MAX_RIDER_SLOTS ? rider_slots.slot[slot].bike : nullptr;
      if (leader)
        leader_gates = leader->gates_crossed;
    }
    int laps = (j + 1 - F) / P + 1;
    if (leader_gates > final_gate || laps >= L) {
      b->finished = 1;
      c.finished = 1;
    }
  }
  // Cleared only after was_stopped has been read, so the next gate starts afresh.
  b->stopped = 0;
  return c;
}
