// The heads-up display over the 3-D frame: the viewed rider's instruments,
// the minimap and the race title, then the results board and the status
// column. Read-only with respect to the simulation. The texts, positions and
// angles come from the small functions below; the drawing is thin GL.
#pragma once

#include "sim/race_state.h"

struct bike_record;
struct race_order_entry;
struct rider_view;

enum { HUD_TEXT_SIZE = 1024, HUD_STATUS_LINES = 14, HUD_NAME_SIZE = 64 };

// "--draw-render-stats"; the lean indicator follows its bike-setup choice.
extern int hud_render_stats;

// What the HUD shows of a network race beyond race_client: the game fills it
// before each draw; it is read only while connected.
struct hud_network_record {
  int own_ping_ticks;
  int server_tick_estimate;
  char names[MAX_RIDER_SLOTS][HUD_NAME_SIZE]; // the riders' names, empty: none
};
extern hud_network_record hud_network;

void hud_draw_race_status(int slot);
void hud_draw_results_and_stats(int slot);
// Riders are read from rider_views (filled for the frame) and their race
// bookkeeping from the gates. Both for the viewed slot: the frame loop's HUD call.
void hud_draw_viewed();
void hud_draw_lean_indicator(const rider_view *view);
// A quad strip between radii r0 and r1 from angle a0 to a1 (radians from +y
// toward +x), colours rgba at the inner and the outer edge.
void hud_draw_arc(float a0, float a1, float r0, float r1, const float colour0[4],
                  const float colour1[4]);

// The frame loop adds each frame's time; the status column's frame rate
// uses what came together since the previous draw.
void hud_add_frame_time(double seconds);
// Forgets the frame time and the render-statistics maxima (tests).
void hud_reset();
// The console's "renderstats": the maxima start again from the next frame.
void hud_clear_render_stats_maxima();

// Instruments ------------------------------------------------------------------

// Clockwise needle turn from straight up, degrees: -135 at 0, +135 at 16000.
float hud_needle_degrees(float rpm);
// The shifter sheet's cell (column, row from the top) for a gear index.
void hud_gear_cell(int gear, int *column, int *row);
// Vertex pairs hud_draw_arc makes for the angle span.
int hud_arc_pairs(float a0, float a1);
// The lean arc for the ground's tilt e seen from the bike: angles and
// whether it shows red (the tilt beyond 36 degrees).
void hud_lean_arc(float e, float *a0, float *a1, int *red);

// "m:ss.t" and "m:ss.mmm" of a time in seconds (milliseconds truncated).
void hud_time_tenths(char *out, int size, const char *format, double seconds);
void hud_time_millis(char *out, int size, const char *format, double seconds);

// Laps and gaps ------------------------------------------------------------------

// The best lap's number (lap 1 never counts), 0 without one.
int hud_best_lap(const bike_record *bike);
// Ticks to the neighbour in the order (the one ahead; for the leader the
// second): positive when ahead, 0 for a lone rider or unknown ticks.
int hud_gap_ticks(const race_order_entry *order, int count, int p);
// Completed laps of a rider with that many gates crossed.
int hud_laps_of_gates(int gates);

// The strip naming riders about to lap the viewed rider at order index p:
// its text (empty when none); returns the riders listed.
int hud_blue_strip_text(const race_order_entry *order, int count, int p, char *out, int size);

// Pit-board lines of the rider in slot at order index p (practice uses the
// time-trial laps): up to 5 lines, returns how many.
int hud_pit_board_lines(int slot, int p, char lines[5][64]);

// The title and race-length lines and their alpha at race clock t seconds;
// returns the lines (0 after 3 s).
int hud_intro_lines(double t, char lines[2][128], float *alpha);

// One results-board row; texts at their right edges 1.5, 4, 6.25, 11, 16.5, 19.
struct hud_result_row {
  char position[16], number[16], laps[16], behind[32], best[32], best_lap[16];
};
// Rows of the order shown (finished riders only unless final); returns the count.
int hud_result_rows(const race_order_entry *order, int count, int final, hud_result_row *rows);
// The total race time and the penalty lines of a final order; returns the
// penalty lines written (at most max).
int hud_penalty_lines(const race_order_entry *order, int count, char total[64], char lines[][128],
                      int max);

// The name written across the window for the rider in slot: only while
// connected, for a slot other than the own one that has a name. 0: none.
int hud_spectated_name(int slot, char *out, int size);

// Status-column lines for a frame time (seconds since the last draw).
int hud_status_lines(double frame_time, char lines[HUD_STATUS_LINES][128]);
