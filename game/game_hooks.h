// Calls from start-up, shutdown and the frame loop into parts of the game
// that come later (series, demos, network, race start, views, menus, editor). They fill these in at start-up; an empty hook does
// nothing.
#pragma once

struct game_flow_hooks {
  // Start-up and shutdown.
  void (*series_load_all)();
  void (*series_store_event_result)();
  // Reads a demo's header; the folder of its track (interned), or null.
  const char *(*demo_track)(const char *file);
  void (*demo_close_all)();
  void (*net_close)();          // disconnect, close the socket, free the queues
  void (*racing_lines_save)();  // writes only when learning; empties the store
  // Per frame.
  void (*draw_menu)();
  void (*update_menu_hover)();
  // Per tick.
  void (*net_client_frame)();
  void (*editor_update)();
  // Input: 1 when the key was taken.
  int (*menu_handle_key)(int code);
  int (*editor_handle_event)(int code, int pressed);
  void (*demo_seek)(float seconds);
  // Online: the estimated server tick.
  int (*estimated_server_tick)();
};
extern game_flow_hooks game_hooks;
