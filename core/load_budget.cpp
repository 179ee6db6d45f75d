/*
 * Keeps a running byte total for one texture generation. Charging and asking both compare the
 * generation first, so a new one clears the total without a call from outside.
 */
#include "core/load_budget.h"

#include "core/texture.h"
#include "platform/log.h"

static int budget_generation = -1;
static size_t used;
static bool refusal_logged;

static void follow_generation() {
  if (budget_generation == texture_generation)
    return;
  budget_generation = texture_generation;
  used = 0;
  refusal_logged = false;
}

int load_budget_take(size_t bytes, const char *name) {
  follow_generation();
  // Comparing with what is left avoids an overflow in used + bytes; used stays within the limit,
  // so the subtraction cannot wrap.
  if (bytes <= LOAD_BUDGET_BYTES - used) {
    used += bytes;
    return 1;
  }
  if (!refusal_logged)
    ravn_log("'%.900s' refused: the files loaded for this track pass %d MiB\n", name,
             (int)(LOAD_BUDGET_BYTES >> 20));
  refusal_logged = true;
  return 0;
}

size_t load_budget_used() {
  follow_generation();
  return used;
}

void load_budget_reset() {
  budget_generation = -1;
  used = 0;
  refusal_logged = false;
}
