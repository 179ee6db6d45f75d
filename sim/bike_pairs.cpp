#include "sim/bike_pairs.h"

#include <cstdint>
#include <cstring>

#include "sim/bike_collisions.h"
#include "sim/race_state.h"

// ft: the sweep keeps pairs this much farther apart along x than their bounds
// allow, so that its double arithmetic never drops a pair the exact test of
// the bounds (in floats) would keep.
constexpr double SWEEP_SLACK = 0.25;
constexpr int PAIR_WORDS = (MAX_RIDER_SLOTS + 63) / 64;

static bike_bounds bounds[MAX_RIDER_SLOTS];
// The poses of list entry i's parts, taken on its first pair that meets.
static bike_part_poses poses[MAX_RIDER_SLOTS];
static bool posed[MAX_RIDER_SLOTS];
static int by_x[MAX_RIDER_SLOTS];
// Row i, bit j (i < j): the bounds of list entries i and j overlap along x.
static uint64_t near_x[MAX_RIDER_SLOTS][PAIR_WORDS];

static double low_x(int i) { return bounds[i].frame[0] - bounds[i].reach; }

static void sort_by_low_x(int n) {
  for (int i = 0; i < n; i++) {
    int v = by_x[i] = i, k = i;
    double key = low_x(v);
    for (; k > 0 && low_x(by_x[k - 1]) > key; k--)
      by_x[k] = by_x[k - 1];
    by_x[k] = v;
  }
}

static void mark_pairs_near_in_x(int n) {
  memset(near_x, 0, sizeof near_x[0] * n);
  for (int k = 0; k < n; k++) {
    int i = by_x[k];
    double high = bounds[i].frame[0] + bounds[i].reach + BIKE_REACH_MARGIN + SWEEP_SLACK;
    for (int m = k + 1; m < n && low_x(by_x[m]) <= high; m++) {
      int j = by_x[m], lo = i < j ? i : j, hi = i < j ? j : i;
      near_x[lo][hi >> 6] |= (uint64_t)1 << (hi & 63);
    }
  }
}

static bike_part_poses *poses_of(bike_record *const list[], int i) {
  if (!posed[i])
    bike_part_poses_take(list[i], &poses[i]);
  posed[i] = true;
  return &poses[i];
}

void bikes_collide_all(bike_record *const list[], int n) {
  if (n > MAX_RIDER_SLOTS)
    n = MAX_RIDER_SLOTS;
  for (int i = 0; i < n; i++) {
    bike_bounds_of(list[i], &bounds[i]);
    posed[i] = false;
  }
  sort_by_low_x(n);
  mark_pairs_near_in_x(n);
  // The pairs in list order, as the contacts must be made.
  for (int i = 0; i < n; i++)
    for (int w = 0; w < PAIR_WORDS; w++)
      for (uint64_t bits = near_x[i][w]; bits; bits &= bits - 1) {
        int j = w * 64 + __builtin_ctzll(bits);
        if (bike_bounds_meet(&bounds[i], &bounds[j]))
          bikes_collide_posed(list[i], poses_of(list, i), list[j], poses_of(list, j), 0);
      }
}
