#pragma once
#include <cstddef>

// Sorts count elements in place, ascending by compare (positive when a is to
// come after b). Not stable.
void heap_sort(void *base, int count, size_t element_size,
               int (*compare)(const void *a, const void *b));
