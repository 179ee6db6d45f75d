/*
 * Turns the live order of a race into its final results. Once installed as the sim's hook,
 * race_results_after_order settles the halfway and final laps of a timed race, then stops until
 * each live entry is done; only then does it build the final order, save it and set results_final.
 * Gates are counted along the whole race, with first_lap_count of them in the first lap and
 * normal_lap_count in each later one, so lap numbers follow from a gate count. The work reads
 * race_state, rider_slots and loaded_track, so the track must still be loaded.
 */
#include "game/race_results.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "core/heap_sort.h"
#include "core/save_file.h"
#include "core/stream.h"
#include "game/series.h"
#include "platform/log.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/gates.h"
#include "sim/race_order.h"
#include "sim/race_state.h"
#include "track/loaded_track.h"

static const double TICK = 1.0 / RACE_TICKS_PER_SECOND;

static bool has_laps() {
  const loaded_track_record &t = loaded_track;
  return t.checkpoint_count > 0 && t.first_lap_count > 0 && t.normal_lap_count > 0;
}

int race_laps_for_gates(int g) {
  int F = loaded_track.first_lap_count, P = loaded_track.normal_lap_count;
  if (!has_laps() || g < F)
    return 0;
  // With F = 5 and P = 8, 5 to 12 gates give one lap and 13 give two. has_laps has already ruled
  // out P = 0, which would divide by zero.
  return (g - F) / P + 1;
}

// The gate position that completes lap m (m >= 1).
static long long lap_end_position(long long m) {
  return loaded_track.first_lap_count - 1 + (long long)loaded_track.normal_lap_count * (m - 1);
}

int bike_cut_track_penalty(const bike_record *b) {
  int p = 0, missed = 0, last = 0;
  for (int i = 0; i < bike_get_gates_crossed(b); i++) {
    int t = bike_get_gate_tick(b, i);
    if (t == -1) {
      missed++;
      continue;
    }
    // A run of missed gates is charged when the next known gate is reached, so misses at the very
    // end add nothing. With the last known gate at tick 1000, this one at 1300 and expected at
    // 600, the penalty is 300 ticks.
    if (missed > 0) {
      int expected = average_section_ticks(i - missed - 1, i) + RACE_TICKS_PER_SECOND;
      if (t - last < expected)
        p += expected - (t - last);
      missed = 0;
    }
    last = t;
  }
  return p;
}

int bike_best_lap(const bike_record *b) {
  int c = bike_get_lap(b);
  if (c < 2)
    return 0;
  int best = 0;
  float best_time = 0;
  for (int m = 2; m <= c; m++) {
    // A time of 0 is passed over, and an equal time keeps the earlier lap. If no lap from 2 on has
    // a time, c itself is returned.
    float s = bike_get_lap_time(b, m);
    if (s != 0 && (best == 0 || s < best_time))
      best = m, best_time = s;
  }
  return best ? best : c;
}

static bike_record *slot_bike(int slot) {
  return slot >= 0 && slot < MAX_RIDER_SLOTS ? rider_slots.slot[slot].bike : nullptr;
}

// Online a rider that cannot finish does not hold the results up.
static bool entry_done(const race_order_entry &e) {
  bike_record *b = slot_bike(e.slot);
  if (!b || bike_check_finished(b))
    return true;
  if (!race_client.online)
    return false;
  const rider_slot &s = rider_slots.slot[e.slot];
  if (s.kind == RIDER_LOCAL_HUMAN && race_client.grid_position == NO_RIDER_SLOT)
    return true;
  // Another rider counts as done after a full second without a newer state; the local slot is left
  // out of this test.
  return e.slot != race_client.local_slot &&
         (race_state.current_tick - race_client.newest_state_tick[e.slot]) * TICK >= 1.0;
}

static void fix_timed_laps() {
  race_state_record &r = race_state;
  int g = r.live_order_count > 0 ? r.live_order[0].gates_crossed : 0;
  if (r.halfway_lap == RACE_LAP_NOT_FIXED && r.current_tick >= r.time_limit / 2)
    r.halfway_lap = race_laps_for_gates(g) + 1;
  if (r.current_tick < r.time_limit)
    return;
  if (r.final_lap == RACE_LAP_NOT_FIXED) {
    // A leader with 6 full laps at the limit and laps = 1 gets final lap 8: the lap under way is
    // completed, then one more.
    r.final_lap = race_laps_for_gates(g) + r.laps + 1;
    return;
  }
  // On later calls a gate tick from before the limit may still turn up. k is the lap that was
  // under way, 7 for final lap 8 and laps = 1. If a rider completed it before the limit, the final
  // lap moves on by one, at most once per call. With a limit of 0 no tick can pass the test below.
  long long k = (long long)r.final_lap - r.laps;
  long long x = k <= 0 ? 0 : lap_end_position(k);
  if (x < 0 || x >= GATE_POSITIONS_MAX)
    return;
  for (int i = 0; i < r.live_order_count; i++) {
    bike_record *b = slot_bike(r.live_order[i].slot);
    int t = b ? bike_get_gate_tick(b, (int)x) : -1;
    if (t > 0 && t < r.time_limit) {
      r.final_lap++;
      return;
    }
  }
}

static void build_final_order() {
  race_state_record &r = race_state;
  int F = loaded_track.first_lap_count, P = loaded_track.normal_lap_count;
  int count = 0;
  for (int i = 0; i < MAX_RIDER_SLOTS; i++) {
    const bike_record *b = rider_slots.slot[i].bike;
    if (!b)
      continue;
    int n = bike_get_gates_crossed(b);
    race_order_entry e = {i, n, n > 0 ? bike_get_gate_tick(b, n - 1) : 0};
    int p = bike_cut_track_penalty(b), best = bike_best_lap(b);
    if (best >= 2 && has_laps()) {
      int t1 = bike_get_gate_tick(b, (int)lap_end_position(best));
      int t0 = bike_get_gate_tick(b, (int)lap_end_position(best - 1));
      // Laps come off only for a best lap whose both ends are known.
      int lap = t1 != -1 && t0 != -1 ? t1 - t0 : 0;
      // A penalty longer than the best lap is paid in whole laps and the rest in ticks: p = 2500
      // and lap = 1000 cost two laps and 500 ticks. A lap of 0 would strip laps without lowering
      // p.
      if (lap > 0)
        while (lap < p && e.gates_crossed > F) {
          p -= lap;
          e.gates_crossed -= P;
        }
    }
    e.last_gate_tick += p;
    r.final_order[count++] = e;
  }
  r.final_order_count = count;
  heap_sort(r.final_order, count, sizeof(race_order_entry), race_order_compare);
}

// Minutes, seconds and milliseconds of a time in ms; the minutes widen the
// field rather than wrap.
static int put_time(stream *s, long long ms) {
  if (ms < 0)
    ms = 0;
  // 83456 ms gives 1 minute, 23 seconds and 456 ms, printed as 1:23.456.
  return stream_printf(s, "%3lld:%02d.%03d", ms / 60000, (int)(ms / 1000 % 60), (int)(ms % 1000)) > 0;
}

int race_results_write(stream *s) {
  const race_state_record &r = race_state;
  int F = loaded_track.first_lap_count, P = loaded_track.normal_lap_count;
  int ok = stream_printf(s, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", r.time_limit * TICK, r.laps,
                         loaded_track.track_folder ? loaded_track.track_folder : "", (long)time(nullptr)) > 0;
  ok &= stream_printf(s, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time",
                      "BLap", "Best Time") > 0;
  for (int i = 0; i < r.final_order_count; i++) {
    const race_order_entry &e = r.final_order[i];
    bike_record *b = slot_bike(e.slot);
    if (!b || !bike_check_finished(b))
      continue;
    // The laps come from the gate count after penalties, while the gate lists further down use the
    // bike's own count.
    ok &= stream_printf(s, "%4s | %12s | %4d | ", bike_get_number(b), bike_get_model_name(b),
                        race_laps_for_gates(e.gates_crossed)) > 0;
    // t is a float as the clock shows it; t * 1000 in double is then exact.
    float t = (float)((e.last_gate_tick - r.start_tick) * TICK);
    ok &= put_time(s, (long long)std::trunc((double)t * 1000.0));
    int best = bike_best_lap(b);
    ok &= stream_printf(s, " | %4d | ", best) > 0;
    ok &= put_time(s, (long long)std::trunc((double)bike_get_lap_time(b, best) * 1000.0));
    ok &= stream_puts(s, "\r\n");
  }
  for (int i = 0; i < r.final_order_count; i++) {
    bike_record *b = slot_bike(r.final_order[i].slot);
    if (!b || !bike_check_finished(b))
      continue;
    int n = bike_get_gates_crossed(b);
    ok &= stream_printf(s, "\r\n%d\r\n", n) > 0;
    for (int k = 0; k < n; k++) {
      int t = bike_get_gate_tick(b, k);
      if (t < 0)
        ok &= stream_printf(s, "%8d", -1) > 0;
      else
        ok &= stream_printf(s, "%8.3f", (t - r.start_tick) * TICK) > 0;
      // With F = 5 and P = 8 the line breaks after k = 4, 12 and 20, so each row holds one lap.
      bool lap_end = P > 0 && k >= F - 1 && (k - (F - 1)) % P == 0;
      ok &= stream_puts(s, lap_end || k == n - 1 ? "\r\n" : " ");
    }
  }
  return ok;
}

static void save_results() {
  save_file f;
  stream *s = save_file_open(&f, "@", "results.txt");
  if (!s) {
    ravn_log("Can't write results.txt\n");
    return;
  }
  // The commit is tried only when the close, which is told whether writing went well, succeeded.
  if (!save_file_close(s, &f, race_results_write(s)) || !save_file_commit(&f))
    ravn_log("Writing results.txt failed\n");
}

void race_results_after_order() {
  race_state_record &r = race_state;
  fix_timed_laps();
  for (int i = 0; i < r.live_order_count; i++)
    if (!entry_done(r.live_order[i]))
      return;
  build_final_order();
  // The file is written only when the first rider has finished, but the results become final and
  // go to the series either way.
  if (r.final_order_count > 0) {
    bike_record *first = slot_bike(r.final_order[0].slot);
    if (first && bike_check_finished(first))
      save_results();
  }
  r.results_final = 1;
  series_store_event_result();
}

void race_results_install() { race_results.after_order = race_results_after_order; }
