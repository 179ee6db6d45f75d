// Points series: ".series" files naming robot opponents and a list of
// events, with the progress of each kept in a standings file beside it.
#pragma once

struct stream;

constexpr int SERIES_RIDERS_MAX = 160;
constexpr int SERIES_FILE_POINTS = 40; // points per table given by the file
constexpr int SERIES_EVENTS_MAX = 10000;
constexpr int SERIES_PAGE_ENTRIES = 20;

struct series_event {
  const char *name;
  int track; // index into track_list
  int minutes, laps;
  int points[SERIES_RIDERS_MAX];       // by finishing position
  int round_points[SERIES_RIDERS_MAX]; // by round position; [0] != 0 closes a round
  int finishing[SERIES_RIDERS_MAX];    // by rider index; N: not placed
  int round_positions[SERIES_RIDERS_MAX];
};

struct series_record {
  const char *title;
  char *standings_path; // "@" + file + "_standings"
  int event_count;
  series_event *events;
  int completed;
  int skill; // 0 Novice, 1 Amateur, 2 Expert
  int opponent_count;
  int opponents[SERIES_RIDERS_MAX]; // race numbers; the player is index N
};

struct series_standing {
  int rider, total, round_position;
};

struct series_state_record {
  series_record *list;
  int count;
  int selected;
  int running, running_event; // -1: none
  int page;
  const char *page_entries[SERIES_PAGE_ENTRIES];
};
extern series_state_record series_state;

// Parses one ".series" file; 0 (with a log line for what the format allows
// but the game refuses) when it breaks the format. The standings are not read.
int series_parse(stream *s, const char *file, series_record *out, int debug_level);
// Reads the standings file into the series and recomputes the round positions.
void series_read_standings(series_record *r);
void series_round_positions(series_record *r);
void series_free(series_record *r);

int series_load_all(int debug_level = 0);
void series_unload_all();
// Records the running event's order; rewrites the standings file.
void series_store_event_result();
// Starts the selected series' next event; 0 when all have been run.
int series_start_event();
int series_standing_compare(const void *a, const void *b);
// The standings line of one event: each position + 1 and a blank.
void series_standings_line(const series_record *r, int event, char *out, int size);
// The start line-up of the series' next event.
void series_deal_lineup(const series_record *r, int lineup_out[SERIES_RIDERS_MAX]);
