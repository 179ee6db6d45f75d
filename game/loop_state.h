// The state of the main loop that the per-tick input reads and changes as
// events arrive: the menu screen shown, pause and the camera mode.
#pragma once
#include <cstdint>

enum { MENU_NONE = -1, MENU_MAIN = 0, MENU_CONSOLE = 16 };

// The one menu screen shown (MENU_NONE: none) and its current item.
extern int menu_screen, menu_item;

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
