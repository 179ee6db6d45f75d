/*
 * Checks heap_sort for order, for lost or doubled elements, and for its number of compares, which
 * by_key counts in a shared counter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/heap_sort.h"

struct Entry {
  int key;
  char tag[13]; // odd size: the swap goes byte by byte
};

static long compares;
// Keys stay between 0 and 49, so the subtraction cannot overflow.
static int by_key(const void *a, const void *b) {
  compares++;
  return ((const Entry *)a)->key - ((const Entry *)b)->key;
}

TEST(HeapSort, SortsAscendingAndKeepsEveryElement) {
  for (int n : {0, 1, 2, 3, 7, 16, 100, 1001}) {
    std::vector<Entry> v(n);
    unsigned seed = 12345;
    for (int i = 0; i < n; i++) {
      seed = seed * 1103515245 + 12345;
      v[i].key = (int)(seed >> 16) % 50;
      snprintf(v[i].tag, sizeof v[i].tag, "%d", i);
    }
    std::vector<Entry> original = v;
    heap_sort(v.data(), n, sizeof(Entry), by_key);
    for (int i = 1; i < n; i++)
      ASSERT_LE(v[i - 1].key, v[i].key) << "n=" << n;
    std::vector<int> tags_before, tags_after;
    for (int i = 0; i < n; i++) {
      tags_before.push_back(atoi(original[i].tag));
      tags_after.push_back(atoi(v[i].tag));
      // The tag is the element's original index, so this shows that key and tag moved together.
      EXPECT_EQ(original[tags_after.back()].key, v[i].key);
    }
    std::sort(tags_after.begin(), tags_after.end());
    EXPECT_EQ(tags_after, tags_before);
  }
}

TEST(HeapSort, EqualElementsNeedOnlyLogLinearCompares) {
  const int n = 4096;
  std::vector<Entry> v(n, Entry{7, "same"});
  compares = 0;
  heap_sort(v.data(), n, sizeof(Entry), by_key);
  // The bound is 3 * 4096 * 12 = 147456 compares; a sort that turns quadratic on equal keys would
  // need millions.
  EXPECT_LE(compares, 3L * n * (long)std::log2(n));
}
