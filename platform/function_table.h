// Tables of functions (audio drivers, back ends, input devices, the clock)
// are checked once where they are installed, so that no caller ever reaches
// a null slot.
#pragma once

struct ravn_slot {
  const char *name;
  bool present;
};

// 1 when every slot is present; otherwise 0 and the log line
// "<kind> <name> has no <slot> operation, not used".
int ravn_table_complete(const char *kind, const char *name, const ravn_slot *slots, int count);
