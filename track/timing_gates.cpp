/*
 * Parses and writes the text form of a track's starting grid, checkpoints and lap lists, and keeps
 * the racing-line store in step with them. A read gathers gates and lap entries in scratch arrays
 * and copies them to loaded_track when there is a gate and both laps have a timed entry; start
 * slots are stored as they are read. Both laps share one int array, the first lap's entries
 * followed directly by the normal lap's. The store is sized from the timed counts, so these must
 * be set before line_store_make runs.
 */
#include "track/timing_gates.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/message_ring.h"
#include "core/save_file.h"
#include "core/stream.h"
#include "platform/log.h"
#include "track/loaded_track.h"
#include "track/statues.h"
#include "track/track_objects.h"

static const char file_name[] = "timing_gates";

// Angles in range return unchanged; others become a fraction of a turn counted from -pi. 3 pi / 2
// gives t = 1.25, fraction 0.25, result -pi / 2. Because floor rounds down, negative angles work
// too: -3 pi / 2 gives t = -0.25, fraction 0.75, result pi / 2.
float wrap_heading(float a) {
  const float pi = (float)M_PI;
  if (a >= -pi && a <= pi)
    return a;
  float t = (a + pi) / (2 * pi);
  return (t - std::floor(t)) * 2 * pi - pi;
}

// The modulo leaves at most one untimed flag, however large the entry. With no checkpoints the
// gate index comes out as -1, so the loader drops the lists in that case.
int normalise_lap_entry(int entry, int checkpoint_count) {
  if (entry < 0)
    entry = 0;
  int flag = entry >= LAP_ENTRY_UNTIMED ? LAP_ENTRY_UNTIMED : 0;
  int gate = entry % LAP_ENTRY_UNTIMED;
  if (gate > checkpoint_count - 1)
    gate = checkpoint_count - 1;
  return flag + gate;
}

void start_grid_position(int n, float *x, float *z, float *heading) {
  const loaded_track_record &t = loaded_track;
  int c = t.start_slot_count;
  if (c <= 0) {
    // Without slots the riders stand 5 ft apart in x, starting at the middle of the terrain.
    float w = terrain_instance()->world_size;
    *x = 5.0f * n + w / 2, *z = w / 2, *heading = 0;
    return;
  }
  const float row_spacing = 10;       // ft between rows of the grid
  const float behind_the_slot = 0.0625f; // of a row: the front row stands just behind its gates
  // Riders fill a row slot by slot, then start the next. With 10 slots, rider 23 takes slot 3 in
  // row 2, so d is 2.0625 and he stands 20.625 ft behind the slot. Adding (sin h, cos h) moves
  // backwards, since a heading faces the other way.
  float h = t.start_angles[n % c], d = (float)(n / c) + behind_the_slot;
  *x = t.start_slots[n % c][0] + std::sin(h) * row_spacing * d;
  *z = t.start_slots[n % c][2] + std::cos(h) * row_spacing * d;
  *heading = h;
}

// line_sections must still hold the size the store was allocated with, because each line owns a
// points array that has to be freed before the store itself.
void line_store_free() {
  loaded_track_record &t = loaded_track;
  if (t.line_store)
    for (int k = 0; k < t.line_sections * LINES_PER_SECTION; k++)
      racing_line_clear(&t.line_store[k]);
  free(t.line_store);
  for (int *&plan : t.lap_plans) {
    free(plan);
    plan = nullptr;
  }
  t.line_store = nullptr;
  t.line_sections = 0;
}

void timing_gates_free() {
  loaded_track_record &t = loaded_track;
  free(t.checkpoints);
  free(t.lap_sequence);
  line_store_free();
  t.checkpoints = nullptr;
  t.lap_sequence = nullptr;
  t.checkpoint_count = t.first_lap_count = t.normal_lap_count = 0;
  t.first_lap_timed = t.normal_lap_timed = 0;
}

// Reads the starting grid; items after a bad one are read but not kept, so
// the file's later sections still line up.
static void read_start_slots(stream *s) {
  loaded_track_record &t = loaded_track;
  bool bad = false;
  for (int i = 0; i < TRACK_MAX_START_SLOTS; i++) {
    float v[4];
    // The loop ends where the text stops matching, normally at the next section's title, which the
    // caller then reads as a word.
    if (stream_scanf(s, " [ %f %f %f ] %f ", &v[0], &v[1], &v[2], &v[3]) != 4)
      break;
    // floats_finite also covers the heading in v[3], which track_point_ok does not see.
    if (!bad && (!floats_finite(v, 4) || !track_point_ok(v[0], v[1], v[2]))) {
      console_printf("Bad starting slot %d in '%s': the rest are skipped", i, file_name);
      bad = true;
    }
    if (bad)
      continue;
    // Besides tidying the angle, wrapping keeps the gate statue out of the heading values with a
    // special meaning: 3.25 and up, or -2 pi and below.
    float a = wrap_heading(v[3]);
    int n = t.start_slot_count++;
    memcpy(t.start_slots[n], v, sizeof t.start_slots[n]);
    t.start_angles[n] = a;
    t.start_bars[n] = 1;
    // The gate stands 3 ft ahead: a heading a faces along (-sin a, -cos a).
    t.start_statues[n] = statue_add(v[0] - 3 * std::sin(a), v[1], v[2] - 3 * std::cos(a), a,
                                    "@startgate.rq", "@startgate.ppm", "@startgate.shp");
  }
}

// The gates array must have room for TRACK_MAX_CHECKPOINTS. As with the slots, lines after a bad
// one are consumed but not kept.
static int read_gates(stream *s, checkpoint *gates) {
  int count = 0;
  bool bad = false;
  for (int i = 0; i < TRACK_MAX_CHECKPOINTS; i++) {
    float v[7];
    if (stream_scanf(s, "%f [ %f %f %f ] [ %f %f %f ] ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                     &v[6]) != 7)
      break;
    // A gate needs a positive radius no larger than the terrain and a direction with some x or z
    // part; a purely vertical one would not say which way it faces on the ground. Writing !(v[0] >
    // 0) rejects zero as well as negatives.
    if (!bad && (!floats_finite(v, 7) || !(v[0] > 0) || (v[4] == 0 && v[6] == 0) ||
                 !track_point_ok(v[1], v[2], v[3]) || v[0] > terrain_instance()->world_size)) {
      console_printf("Bad timing gate %d in '%s': the rest are skipped", i, file_name);
      bad = true;
    }
    if (bad)
      continue;
    checkpoint &c = gates[count++];
    c.radius = v[0];
    memcpy(c.centre, v + 1, sizeof c.centre);
    memcpy(c.direction, v + 4, sizeof c.direction);
    c.rider_down = 0;
  }
  return count;
}

// Appends up to TRACK_MAX_LAP_ENTRIES entries; returns how many.
static int read_lap_list(stream *s, int *out) {
  int n = 0;
  // A number that fails to parse ends the list, usually because the next title follows. Numbers
  // beyond the limit stay in the stream.
  while (n < TRACK_MAX_LAP_ENTRIES && stream_scanf(s, "%d", &out[n]) == 1)
    n++;
  return n;
}

// An entry is timed when it lies below the untimed flag. Normalising does not change that, so raw
// entries can be counted as well.
static int count_timed(const int *entries, int n) {
  int timed = 0;
  for (int k = 0; k < n; k++)
    timed += entries[k] < LAP_ENTRY_UNTIMED;
  return timed;
}

// Overwrites the store and plan pointers without freeing them, so callers release the old ones
// first.
void line_store_make() {
  loaded_track_record &t = loaded_track;
  t.line_sections = t.first_lap_timed + t.normal_lap_timed;
  int slots = t.line_sections * LINES_PER_SECTION;
  t.line_store = (racing_line *)xmalloc(sizeof(racing_line) * slots);
  for (int k = 0; k < slots; k++) {
    // racing_line_clear frees points, so the pointer must be null before its first call on fresh
    // memory. last_picked is set here because the clear leaves it alone.
    t.line_store[k].points = nullptr;
    t.line_store[k].last_picked = 0;
    racing_line_clear(&t.line_store[k]);
  }
  t.line_counter = 0;
  for (int *&plan : t.lap_plans) {
    plan = (int *)xmalloc(sizeof(int) * t.line_sections);
    for (int k = 0; k < t.line_sections; k++)
      plan[k] = 0;
  }
}

void lap_sequence_changed() {
  loaded_track_record &t = loaded_track;
  t.first_lap_timed = count_timed(t.lap_sequence, t.first_lap_count);
  t.normal_lap_timed = count_timed(t.lap_sequence + t.first_lap_count, t.normal_lap_count);
  // Freeing goes by line_sections, which still has the old size, so the timed counts above may
  // already be the new ones.
  line_store_free();
  line_store_make();
}

void timing_gates_load(const char *name) {
  stream *s = stream_new(name, "rt");
  timing_gates_read(s);
  stream_delete(s);
}

void timing_gates_read(stream *s) {
  loaded_track_record &t = loaded_track;
  timing_gates_free();
  // The freeing above leaves the start slots alone, and read_start_slots appends at this count.
  t.start_slot_count = 0;
  if (!s)
    return;
  // Static scratch space, so the function must not run twice at once. entries has room for two
  // full lap lists.
  static checkpoint gates[TRACK_MAX_CHECKPOINTS];
  static int entries[2 * TRACK_MAX_LAP_ENTRIES];
  char word[81] = "";
  int got = stream_scanf(s, " %80s ", word);
  if (got == 1 && strcmp(word, "startinggate:") == 0) {
    read_start_slots(s);
    got = stream_scanf(s, " %80s ", word);
  }
  // Start slots read so far stay even when the checkpoints are missing.
  if (got != 1 || strcmp(word, "checkpoints:") != 0)
    return;
  int gate_count = read_gates(s, gates);
  int first = 0, normal = 0;
  got = stream_scanf(s, " %80s ", word);
  if (got == 1 && strcmp(word, "firstlap:") == 0) {
    first = read_lap_list(s, entries);
    got = stream_scanf(s, " %80s ", word);
  }
  if (got == 1 && strcmp(word, "normallap:") == 0)
    normal = read_lap_list(s, entries + first);

  int first_timed = count_timed(entries, first), normal_timed = count_timed(entries + first, normal);
  bool clamped = false;
  for (int k = 0; k < first + normal; k++) {
    int e = normalise_lap_entry(entries[k], gate_count);
    clamped |= e != entries[k];
    entries[k] = e;
  }
  // Nothing has been copied yet, so returning here leaves the empty state set up at the top. The
  // clamping message is printed for accepted files only.
  if (gate_count < 1 || first_timed < 1 || normal_timed < 1)
    return;
  if (clamped)
    console_printf("Lap entries in '%s' name gates beyond the %d there are: clamped", file_name,
                   gate_count);

  t.checkpoints = (checkpoint *)xmalloc(sizeof(checkpoint) * gate_count);
  memcpy(t.checkpoints, gates, sizeof(checkpoint) * gate_count);
  t.lap_sequence = (int *)xmalloc(sizeof(int) * (first + normal));
  memcpy(t.lap_sequence, entries, sizeof(int) * (first + normal));
  t.checkpoint_count = gate_count;
  t.first_lap_count = first;
  t.normal_lap_count = normal;
  t.first_lap_timed = first_timed;
  t.normal_lap_timed = normal_timed;
  line_store_make();
  if (terrain_settings.debug_level >= 1)
    ravn_log("Found %d timing gates, first lap has %d gates, normal lap has %d\n", gate_count, first, normal);
}

int timing_gates_save() {
  save_file f;
  stream *s = track_object_file_begin(&f, file_name);
  if (!s)
    return 0;
  const loaded_track_record &t = loaded_track;
  // Failures accumulate in ok while writing goes on; track_object_file_end gets the result and
  // decides whether the file is replaced.
  int ok = 1;
  if (t.start_slot_count > 0) {
    ok &= stream_printf(s, "startinggate:\n") > 0;
    for (int i = 0; i < t.start_slot_count; i++)
      ok &= stream_printf(s, "[%f %f %f] %f\n", t.start_slots[i][0], t.start_slots[i][1],
                          t.start_slots[i][2], t.start_angles[i]) > 0;
  }
  if (t.checkpoint_count > 0) {
    ok &= stream_printf(s, "checkpoints:\n") > 0;
    for (int i = 0; i < t.checkpoint_count; i++) {
      const checkpoint &c = t.checkpoints[i];
      ok &= stream_printf(s, "%f [%f %f %f] [%f %f %f]\n", c.radius, c.centre[0], c.centre[1],
                          c.centre[2], c.direction[0], c.direction[1], c.direction[2]) > 0;
    }
  }
  const char *titles[2] = {"firstlap:\n", "normallap:\n"};
  const int counts[2] = {t.first_lap_count, t.normal_lap_count};
  // The untimed flag is part of each number written, so it survives a reload. list moves on by the
  // first count even when that is 0, and stays null when nothing is loaded.
  const int *list = t.lap_sequence;
  for (int l = 0; l < 2; l++) {
    if (counts[l] > 0) {
      ok &= stream_printf(s, "%s", titles[l]) > 0;
      for (int k = 0; k < counts[l]; k++)
        ok &= stream_printf(s, "%d ", list[k]) > 0;
      ok &= stream_printf(s, "\n") > 0;
    }
    list += counts[l];
  }
  return track_object_file_end(s, &f, file_name, ok);
}

// points must be null or a heap block, since it is freed here. The times go to LINE_TIME_NONE,
// while the sums start at 0 to match zero runs.
void racing_line_clear(racing_line *l) {
  free(l->points);
  l->points = nullptr;
  l->count = 0;
  l->time = l->time2 = LINE_TIME_NONE;
  l->runs = 0;
  l->best = l->best2 = LINE_TIME_NONE;
  l->sum = l->sum2 = 0;
  l->crashes = 0;
  l->id = 0;
}
