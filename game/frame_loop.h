// The frame loop: each pass draws a frame, measures the time that passed and
// runs as many fixed ticks of 1/128 s as it covers.
#pragma once
#include <cstdint>

#include "game/cameras.h"
#include "game/loop_state.h"
#include "game/race_start.h"

constexpr double FRAME_TIME_CAP = 0.125;  // s: at most 16 ticks of catch-up after a stall
constexpr int WARP_TICKS_PER_FRAME = 100;
constexpr int RECORD_AUDIO_BLOCK_BYTES = 1380; // 690 frames of 2 bytes a tick

struct frame_statistics {
  double shortest, longest;   // seconds, before online scaling
  unsigned histogram[8];      // bucket u: under 2^u ticks; 7: longer
};
extern frame_statistics frame_stats;

// Before the first pass: times to 0, the first stamp from the clock.
void frame_loop_begin();
// One pass; 0 when the loop ends (quit request, failed swap, video reader gone).
int frame_loop_pass();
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
