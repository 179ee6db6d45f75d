/*
 * Reads points series from ".series" files, keeps their progress and turns it into races.
 * series_load_all parses each file into series_state.list and then reads its standings, which give
 * the number of completed events and the round positions. series_start_event deals a line-up from
 * the last recorded result and starts the race; series_store_event_result turns the race order
 * into finishing positions and rewrites the standings. Riders are indexed alike throughout: the N
 * opponents in file order from 0, the player at N.
 */
#include "game/series.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file_index.h"
#include "core/memory.h"
#include "core/save_file.h"
#include "core/settings.h"
#include "core/stream.h"
#include "core/strings.h"
#include "game/race_results.h"
#include "game/race_start.h"
#include "platform/log.h"
#include "sim/bike.h"
#include "sim/gates.h"
#include "sim/bike_controls.h"
#include "sim/race_state.h"
#include "track/track_list.h"

// The selection starts at 0, the first series loaded, while -1 in both running fields means that
// no series event is under way.
series_state_record series_state = {nullptr, 0, 0, -1, -1, 0, {}};

// Race numbers stay below 1000: a robot request is 1000 + number, and below
// that lie the other line-up codes.
constexpr int SERIES_NUMBER_MAX = 999;
// A buffer given to text_item needs one byte more than this, for the terminator.
constexpr int TEXT_ITEM_MAX = 1023;

// The line-up slots of the later events: the last placed first.
static const int deal_small[15] = {6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34};
// Starts at slot 10, works outwards to 19 and 0, then runs on from 20. It holds each of 0 to 39
// once, so no two riders are dealt the same slot.
static const int deal_large[40] = {10, 9, 11, 8, 12, 7, 13, 6, 14, 5, 15, 4, 16, 3, 17, 2, 18, 1, 19, 0,
                                   20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};

// A quoted text (no quote inside) or one word; 0 at the end or when too long.
static int text_item(stream *s, char *out) {
  int c;
  do
    c = stream_getc(s);
  while (c >= 0 && isspace(c));
  if (c < 0)
    return 0;
  int n = 0;
  // Blanks inside quotes are kept, and a pair of quotes with nothing between gives an empty text.
  // The end of the stream is a failure here, but it simply ends an unquoted word.
  if (c == '"') {
    while ((c = stream_getc(s)) >= 0 && c != '"') {
      if (n == TEXT_ITEM_MAX)
        return 0;
      out[n++] = (char)c;
    }
    if (c < 0)
      return 0;
  } else {
    // c already holds the word's first character, so it is stored before the next read.
    do {
      if (n == TEXT_ITEM_MAX)
        return 0;
      out[n++] = (char)c;
    } while ((c = stream_getc(s)) >= 0 && !isspace(c));
  }
  out[n] = 0;
  return 1;
}

static int read_int(stream *s, int *v) { return stream_scanf(s, "%d", v) == 1; }

// Leaves the record zeroed, so a second call frees only null pointers. Titles and event names come
// from string_intern and are not freed here.
void series_free(series_record *r) {
  free(r->events);
  free(r->standings_path);
  *r = {};
}

// Reads title, opponent count, skill, race numbers and event count, then for each event its name,
// track, minutes, laps and two tables of 40 points. The record is zeroed first, so after a failure
// at any step the caller can pass it to series_free; the events may already be allocated by then.
int series_parse(stream *s, const char *file, series_record *r, int debug_level) {
  *r = {};
  char text[TEXT_ITEM_MAX + 1];
  if (!text_item(s, text))
    return 0;
  r->title = string_intern(text);
  if (debug_level >= 1)
    ravn_log("series %s (%s)\n", file, text);
  int n;
  if (!read_int(s, &n) || !text_item(s, text))
    return 0;
  // The player takes index n in the rider arrays, so n itself must stay below SERIES_RIDERS_MAX:
  // 159 opponents at most.
  if (n < 0 || n >= SERIES_RIDERS_MAX) {
    ravn_log("Series %s: %d opponents, skipped\n", file, n);
    return 0;
  }
  r->opponent_count = n;
  // Any word other than Novice and Amateur counts as 2, Expert.
  r->skill = strcmp(text, "Novice") == 0 ? 0 : strcmp(text, "Amateur") == 0 ? 1 : 2;
  for (int i = 0; i < n; i++) {
    if (!read_int(s, &r->opponents[i]))
      return 0;
    if (r->opponents[i] < 0 || r->opponents[i] > SERIES_NUMBER_MAX) {
      ravn_log("Series %s: race number %d, skipped\n", file, r->opponents[i]);
      return 0;
    }
    // Results are matched to opponents by race number, so a number used twice could not be told
    // apart.
    for (int j = 0; j < i; j++)
      if (r->opponents[j] == r->opponents[i]) {
        ravn_log("Series %s: race number %d twice, skipped\n", file, r->opponents[i]);
        return 0;
      }
  }
  int e;
  if (!read_int(s, &e) || e < 0)
    return 0;
  if (e > SERIES_EVENTS_MAX) {
    ravn_log("Series %s: %d events, skipped\n", file, e);
    return 0;
  }
  // A series without events still gets room for one, so the size asked for is not zero.
  r->events = (series_event *)xmalloc(sizeof(series_event) * (e > 0 ? e : 1));
  // The file fills only the first 40 entries of each points table; the zeroes left here make later
  // positions score nothing.
  memset(r->events, 0, sizeof(series_event) * (e > 0 ? e : 1));
  for (int k = 0; k < e; k++) {
    series_event &ev = r->events[k];
    if (!text_item(s, text))
      return 0;
    ev.name = string_intern(text);
    if (!text_item(s, text))
      return 0;
    ev.track = track_list_find(text);
    if (debug_level >= 1)
      ravn_log("  event %s (%s)\n", text, ev.name);
    if (ev.track < 0 || !read_int(s, &ev.minutes) || !read_int(s, &ev.laps))
      return 0;
    for (int i = 0; i < SERIES_FILE_POINTS; i++)
      if (!read_int(s, &ev.points[i]))
        return 0;
    for (int i = 0; i < SERIES_FILE_POINTS; i++)
      if (!read_int(s, &ev.round_points[i]))
        return 0;
    // n stands for not placed until a result is read or recorded.
    for (int i = 0; i < SERIES_RIDERS_MAX; i++)
      ev.finishing[i] = n;
  }
  r->event_count = e;
  return 1;
}

// Adds up the points of the completed events in order and ranks the riders only at an event that
// closes a round, that is, one with a nonzero first round point.
void series_round_positions(series_record *r) {
  int n = r->opponent_count;
  int totals[SERIES_RIDERS_MAX] = {};
  for (int k = 0; k < r->completed; k++) {
    series_event &ev = r->events[k];
    for (int i = 0; i <= n; i++)
      totals[i] += ev.points[ev.finishing[i]];
    if (ev.round_points[0] == 0)
      continue;
    for (int j = 0; j <= n; j++) {
      int best = -1;
      // Equal totals go to the better finish in this event, then to the lower rider index, as both
      // tests are strict. With totals 50 and 50 and finishing 2 and 1, the second rider is best.
      for (int i = 0; i <= n; i++)
        if (best < 0 || totals[i] > totals[best] ||
            (totals[i] == totals[best] && ev.finishing[i] < ev.finishing[best]))
          best = i;
      ev.round_positions[best] = j;
      totals[best] = -1000000;
    }
  }
}

// Without a standings file the series simply stands at its first event.
void series_read_standings(series_record *r) {
  r->completed = 0;
  stream *s = stream_new(r->standings_path, "rb");
  if (s) {
    int n = r->opponent_count;
    for (int k = 0; k < r->event_count; k++) {
      int values[SERIES_RIDERS_MAX];
      int i = 0;
      while (i <= n && read_int(s, &values[i]))
        i++;
      // An event counts only when a number for each of the n + 1 riders was read. The values go to
      // a local array first, so a cut-off entry leaves the event's finishing positions untouched.
      if (i <= n)
        break;
      // Anything outside 1 .. N + 1 is read as not placed.
      for (i = 0; i <= n; i++)
        r->events[k].finishing[i] = values[i] >= 1 && values[i] <= n + 1 ? values[i] - 1 : n;
      r->completed++;
    }
    stream_delete(s);
  }
  series_round_positions(r);
}

// Entries beyond the end of the list become empty texts, so a partly filled page has no null
// pointers.
static void fill_page() {
  for (int i = 0; i < SERIES_PAGE_ENTRIES; i++) {
    int k = series_state.page * SERIES_PAGE_ENTRIES + i;
    series_state.page_entries[i] = k < series_state.count ? series_state.list[k].title : "";
  }
}

// Also puts the selection and the page back to 0 and clears the page entries, which stay null
// until fill_page runs.
void series_unload_all() {
  for (int i = 0; i < series_state.count; i++)
    series_free(&series_state.list[i]);
  free(series_state.list);
  series_state = {nullptr, 0, 0, -1, -1, 0, {}};
}

int series_load_all(int debug_level) {
  series_unload_all();
  const char *const *names = file_list_all();
  int capacity = 0;
  for (int i = 0; names && names[i]; i++) {
    size_t len = strlen(names[i]);
    if (len < 7 || strcmp(names[i] + len - 7, ".series") != 0)
      continue;
    char at[1100];
    // A name that does not fit with its "@" is skipped, since a cut path would name another file.
    if ((size_t)snprintf(at, sizeof at, "@%s", names[i]) >= sizeof at)
      continue;
    stream *s = stream_new(at, "rb");
    if (!s)
      continue;
    series_record r;
    int ok = series_parse(s, names[i], &r, debug_level);
    stream_delete(s);
    if (!ok) {
      series_free(&r);
      continue;
    }
    // "_standings" is 10 characters, plus 1 for the terminator.
    size_t path_size = strlen(at) + 11;
    r.standings_path = (char *)xmalloc(path_size);
    snprintf(r.standings_path, path_size, "%s_standings", at);
    series_read_standings(&r);
    if (series_state.count == capacity) {
      capacity = capacity ? capacity * 2 : 8;
      series_state.list = (series_record *)xrealloc(series_state.list, sizeof(series_record) * capacity);
    }
    // The list now owns the record's events and path, so r must not be freed here.
    series_state.list[series_state.count++] = r;
  }
  fill_page();
  return 1;
}

void series_standings_line(const series_record *r, int event, char *out, int size) {
  int used = 0;
  out[0] = 0;
  // snprintf returns the length it wanted, so used can pass size once the buffer is full. Testing
  // it before each write keeps out + used inside the buffer.
  for (int i = 0; i <= r->opponent_count && used < size; i++)
    used += snprintf(out + used, size - used, "%d ", r->events[event].finishing[i] + 1);
  if (used < size)
    snprintf(out + used, size - used, "\n");
}

static void write_standings(const series_record *r) {
  save_file f;
  // The stored path begins with "@", which is passed separately here, hence the + 1.
  stream *s = save_file_open(&f, "@", r->standings_path + 1);
  if (!s) {
    ravn_log("Can't write %s\n", r->standings_path);
    return;
  }
  int ok = 1;
  // A position is at most 160, so it takes three digits and a blank; five characters a rider leave
  // room to spare.
  char line[SERIES_RIDERS_MAX * 5 + 2];
  for (int k = 0; k < r->completed; k++) {
    series_standings_line(r, k, line, sizeof line);
    ok &= stream_puts(s, line);
  }
  // The commit is tried only after the close has succeeded.
  if (!save_file_close(s, &f, ok) || !save_file_commit(&f))
    ravn_log("Writing %s failed\n", r->standings_path);
}

void series_store_event_result() {
  series_state_record &st = series_state;
  if (st.running < 0 || st.running >= st.count)
    return;
  series_record &r = st.list[st.running];
  // A result is taken only for the event that is next in the series. Otherwise the running marks
  // are dropped and nothing is recorded.
  if (r.completed != st.running_event || r.completed >= r.event_count) {
    st.running = st.running_event = -1;
    return;
  }
  series_event &ev = r.events[r.completed];
  int n = r.opponent_count;
  bool final_results = race_state.results_final != 0;
  const race_order_entry *order = final_results ? race_state.final_order : race_state.live_order;
  int count = final_results ? race_state.final_order_count : race_state.live_order_count;
  for (int i = 0; i < SERIES_RIDERS_MAX; i++)
    ev.finishing[i] = n;
  // q counts only riders who belong to the series. If the order is opponent, outside robot,
  // player, then the opponent gets 0 and the player 1.
  int q = 0;
  for (int k = 0; k < count; k++) {
    int slot = order[k].slot;
    bike_record *b = slot >= 0 && slot < MAX_RIDER_SLOTS ? rider_slots.slot[slot].bike : nullptr;
    if (!b)
      continue;
    // While the results are not final, the player is placed only after finishing without a
    // cut-track penalty. The comma keeps q++ under the if, so a player who is not placed uses up
    // no position.
    if (rider_slots.slot[slot].kind == RIDER_LOCAL_HUMAN &&
        (final_results || (bike_check_finished(b) && bike_cut_track_penalty(b) == 0)))
      ev.finishing[n] = q < n ? q : n, q++;
    // Every entry, the player's too, may carry an opponent's number.
    char number[16];
    // Bike numbers are texts, so the opponent's number is printed and compared as text.
    for (int j = 0; j < n; j++) {
      snprintf(number, sizeof number, "%d", r.opponents[j]);
      if (strcmp(number, bike_get_number(b)) == 0) {
        ev.finishing[j] = q < n ? q : n, q++;
        break;
      }
    }
  }
  // Must come before the next steps: both the round positions and the file cover just the first
  // completed events.
  r.completed++;
  series_round_positions(&r);
  st.running = st.running_event = -1;
  write_standings(&r);
}

void series_deal_lineup(const series_record *r, int out[SERIES_RIDERS_MAX]) {
  for (int i = 0; i < SERIES_RIDERS_MAX; i++)
    out[i] = 0;
  int n = r->opponent_count;
  if (r->completed == 0) {
    for (int i = 0; i < n; i++)
      out[i] = LINEUP_ROBOT_NUMBER + r->opponents[i];
    out[n] = LINEUP_PLAYER;
    return;
  }
  // Deals from the last event's result. For example, n = 2 with finishing {0, 2, 1} puts opponent
  // 1 in slot 6, the player in slot 8 and opponent 0, the winner, in slot 10.
  const int *f = r->events[r->completed - 1].finishing;
  const int *table = n <= 14 ? deal_small : deal_large;
  int table_size = n <= 14 ? 15 : 40;
  // Past the 40-entry table the slots follow on in order.
  auto slot = [&](int k) { return k < table_size ? table[k] : k; };
  int k = 0;
  // Riders not placed share position n with the last, so they are dealt first; at equal positions
  // opponents go before the player, in file order.
  for (int q = n; q >= 0; q--) {
    for (int i = 0; i < n; i++)
      if ((f[i] < n ? f[i] : n) == q)
        out[slot(k++)] = LINEUP_ROBOT_NUMBER + r->opponents[i];
    if ((f[n] < n ? f[n] : n) == q)
      out[slot(k++)] = LINEUP_PLAYER;
  }
}

int series_start_event() {
  series_state_record &st = series_state;
  if (st.selected < 0 || st.selected >= st.count)
    return 0;
  series_record &r = st.list[st.selected];
  if (r.completed >= r.event_count)
    return 0;
  const series_event &ev = r.events[r.completed];
  series_deal_lineup(&r, lineup);
  // start_race has no track argument, so the track is passed through the setting, which must be
  // set before the call.
  setting_track.current = ev.track;
  start_race(lineup, 0, setting_record_demo.current, ev.minutes * 60 * RACE_TICKS_PER_SECOND, ev.laps, r.skill);
  return 1;
}

// Fits qsort: higher totals come first, and equal totals are ordered by the lower round position.
// Totals 40 and 55 give 15, which puts a after b.
int series_standing_compare(const void *pa, const void *pb) {
  const series_standing *a = (const series_standing *)pa, *b = (const series_standing *)pb;
  if (a->total != b->total)
    return b->total - a->total;
  return a->round_position - b->round_position;
}
