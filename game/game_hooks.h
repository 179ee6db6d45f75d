// Calls from start-up, shutdown and the frame loop into the series, demos,
// network, race start, views and menus, which fill them in at
// start-up; an empty hook does nothing.
#pragma once

struct game_flow_hooks {
  // Start-up and shutdown.
  void (*net_close)();          // disconnect, close the socket, free the queues
  // Per frame.
  void (*draw_menu)();
  void (*update_menu_hover)();
  // Per tick.
  void (*net_client_frame)();
  // Input: 1 when the key was taken.
  int (*menu_handle_key)(int code);
  // Online: the estimated server tick.
  int (*estimated_server_tick)();
};
extern game_flow_hooks game_hooks;
