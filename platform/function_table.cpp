/*
 * Checks a table's slots in order and stops at the first one missing, which it logs.
 */
#include "platform/function_table.h"

#include "platform/log.h"

int ravn_table_complete(const char *kind, const char *name, const ravn_slot *slots, int count) {
  for (int i = 0; i < count; i++)
    if (!slots[i].present) {
      ravn_log("%s %s has no %s operation, not used\n", kind, name ? name : "?", slots[i].name);
      return 0;
    }
  return 1;
}
