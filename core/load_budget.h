// One budget for what the loads of a track decode together (texture and
// image pixels, model parts), so that many files each within their own bound
// cannot add up to more than a player's machine holds. It starts again with
// every texture generation (each race start loads its track in a new one).
#pragma once
#include <cstddef>

constexpr size_t LOAD_BUDGET_BYTES = (size_t)1 << 30;

// Charges bytes decoded from the file name to the current generation: 1 when
// they fit, else 0 (the first refusal of a generation is logged, naming the
// file).
int load_budget_take(size_t bytes, const char *name);
// What the current generation has taken so far.
size_t load_budget_used();
// Forgets what was taken (tests).
void load_budget_reset();
