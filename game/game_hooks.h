// Calls from start-up, shutdown and the frame loop into parts of the game
// that come later (series, demos, network, race start, views, menus, editor). They fill these in at start-up; an empty hook does
// nothing.
#pragma once

struct game_flow_hooks {
  // Start-up and shutdown.
  void (*start_race)(int play_demo, int record_demo, int time_limit_ticks, int laps, int robot_skill);
  void (*net_close)();          // disconnect, close the socket, free the queues
  void (*racing_lines_save)();  // writes only when learning; empties the store
  // Per frame.
  void (*draw_view)(int camera_mode);
  void (*draw_menu)();
  void (*update_menu_hover)();
  // Per tick.
  void (*net_client_frame)();
  void (*editor_update)();
  void (*apply_camera_controls)(const float channels[9]);
  // Input: 1 when the key was taken.
  int (*menu_handle_key)(int code);
  int (*editor_handle_event)(int code, int pressed);
  void (*practice_reset)();
  // Online: the estimated server tick.
  int (*estimated_server_tick)();
};
extern game_flow_hooks game_hooks;
