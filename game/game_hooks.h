// Calls from the frame loop and the per-tick input into the editor, which
// fills them in at start-up; an empty hook does nothing.
#pragma once

struct game_flow_hooks {
  // Per tick.
  void (*editor_update)();
  // Input: 1 when the key was taken.
  int (*editor_handle_event)(int code, int pressed);
};
extern game_flow_hooks game_hooks;
