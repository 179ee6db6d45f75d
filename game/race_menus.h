// The screens that start something to ride or watch: New Race, Time Trial,
// Playback Race, the Points Series list and a series' standings.
#pragma once
struct widget_rect;
struct series_record;

// Every start goes through here; tests put a recorder in its place.
extern void (*race_menu_start)(const int *lineup, int play_demo, int record_demo, int time_limit,
                               int laps, int skill);

void draw_new_race_screen();
void handle_new_race_screen(int key);
void draw_time_trial_screen();
void handle_time_trial_screen(int key);
void draw_playback_race_screen();
void handle_playback_race_screen(int key);
void draw_series_list_screen();
void handle_series_list_screen(int key);
void draw_series_standings_screen();
void handle_series_standings_screen(int key);

// The item rectangles of a race screen into list; their number.
int race_menu_rects(int screen, const widget_rect **list);

// A round of a series: its events first..last.
struct series_round {
  int first, last;
};
enum { SERIES_BLOCK_ROUNDS = 8 };
// The rounds of a series in order; their number (at most max).
int series_rounds(const series_record *r, series_round *out, int max);
// A rider's cell of a round: "-" until its events are run, else the round
// points with the finishing positions.
void series_round_cell(const series_record *r, const series_round &round, int rider, char *out, int size);
// The riders of a block ending with round last_round, best first: the
// totals of the completed rounds up to it. Returns the number of riders.
int series_block_standings(const series_record *r, const series_round *rounds, int last_round,
                           struct series_standing *out);

void race_menus_reset();
