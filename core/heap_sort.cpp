/*
 * Builds a max-heap inside the array, then repeatedly moves its root behind the shrinking heap.
 */
#include "core/heap_sort.h"

static void swap_bytes(unsigned char *a, unsigned char *b, size_t n) {
  for (size_t i = 0; i < n; i++) {
    unsigned char t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}

// Both subtrees below a must already be heaps; the larger child rises until the element fits.
static void sift_down(unsigned char *base, int a, int n, size_t size,
                      int (*compare)(const void *, const void *)) {
  while (2 * a + 1 < n) {
    int b = 2 * a + 1;
    if (b + 1 < n && compare(base + (size_t)(b + 1) * size, base + (size_t)b * size) > 0)
      b++;
    if (compare(base + (size_t)b * size, base + (size_t)a * size) <= 0)
      return;
    swap_bytes(base + (size_t)a * size, base + (size_t)b * size, size);
    a = b;
  }
}

void heap_sort(void *base, int count, size_t size, int (*compare)(const void *, const void *)) {
  unsigned char *bytes = (unsigned char *)base;
  // Leaves are heaps already, so five elements start at index 1; counts 0 and 1 skip the loop.
  for (int a = count / 2 - 1; a >= 0; a--)
    sift_down(bytes, a, count, size, compare);
  for (int n = count; n > 0;) {
    n--;
    swap_bytes(bytes, bytes + (size_t)n * size, size);
    sift_down(bytes, 0, n, size, compare);
  }
}
