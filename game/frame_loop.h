// The frame loop: each pass draws a frame, measures the time that passed and
// runs as many fixed ticks of 1/128 s as it covers.
#pragma once
#include <cstdint>

#include "game/cameras.h"
#include "game/race_start.h"

constexpr double FRAME_TIME_CAP = 0.125;  // s: at most 16 ticks of catch-up after a stall
constexpr int WARP_TICKS_PER_FRAME = 100;
constexpr int RECORD_AUDIO_BLOCK_BYTES = 1380; // 690 frames of 2 bytes a tick

enum { MENU_NONE = -1, MENU_MAIN = 0, MENU_CONSOLE = 16 };

// The one menu screen shown (MENU_NONE: none) and its current item.
extern int menu_screen, menu_item;

struct frame_statistics {
  double shortest, longest;   // seconds, before online scaling
  unsigned histogram[8];      // bucket u: under 2^u ticks; 7: longer
};
extern frame_statistics frame_stats;

struct frame_loop_state {
  double accumulated, simulated; // s since the loop started
  double last_stamp;             // real time at the end of the previous measurement
  int64_t now_us;                // real time of this frame's measurement
  int paused;
  int camera;                    // camera_mode
  int server_address_set;        // a server was named: no pausing, no freeze
  int menu_changed;              // the menu screen changed during this frame's events
  int left_button_held;
  long long ticks_run;           // input steps taken, for tests and statistics
  long long world_ticks;         // simulation ticks run
  int video_failed;              // a video write failed other than by a closed reader
};
extern frame_loop_state loop;

// Before the first pass: times to 0, the first stamp from the clock.
void frame_loop_begin();
// One pass; 0 when the loop ends (quit request, failed swap, video reader gone).
int frame_loop_pass();
// One world tick with its recorded-audio block, so sound and video stay in
// step (also the Step key's).
void frame_loop_world_tick();
// Runs passes until one ends the loop.
void frame_loop_run();

// The factor by which an online frame's time is scaled so that the local tick
// follows the server's; lead in seconds (positive: the server is ahead).
double online_clock_factor(double lead, int before_start_tick);

// The frame time counted for one measurement, from the real time dt; sets
// *sleep_s to what is to be slept first (0: none) and returns -1 when the
// time must be measured again after the sleep.
double frame_time_from(double dt, double lock_fps, int warp, int online, double *sleep_s);

// Rows of a width x height RGB read-back (bottom-up) as a "P6" image, top row
// first. 0 on a write error; *closed is set when the reader has gone.
int write_video_frame(int fd, const unsigned char *rgb, int width, int height, int *closed);

// The next screenshot number after those in the file list ("screenshot" and a
// number, whatever follows), scanned once a run.
int screenshot_next_number();
void save_screenshot();
// Forgets the screenshot numbering and the loop state (tests).
void frame_loop_reset();
