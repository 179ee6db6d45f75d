/*
 * Keeps elements packed at the front of one block, so removal shifts later indexes, and a pointer
 * from dyn_array_at holds only until the next growth or removal.
 */
#include "core/dyn_array.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"

int dyn_array_append(dyn_array *array, const void *element) {
  if (array->element_size <= 0)
    return 0;
  if (!array->data || array->count >= array->capacity) {
    // Computed in 64 bits so that doubling cannot overflow int; both limits are checked before the
    // array is touched.
    int64_t capacity = array->data ? (int64_t)array->capacity * 2 : 16;
    if (capacity > INT32_MAX || (uint64_t)capacity > SIZE_MAX / (size_t)array->element_size)
      return 0;
    array->data = xrealloc(array->data, (size_t)capacity * array->element_size);
    array->capacity = (int)capacity;
  }
  memcpy((char *)array->data + (size_t)array->count * array->element_size, element,
         array->element_size);
  array->count++;
  return 1;
}

void *dyn_array_at(const dyn_array *array, int index) {
  if (index < 0 || index >= array->count)
    return nullptr;
  return (char *)array->data + (size_t)index * array->element_size;
}

void dyn_array_remove(dyn_array *array, int index) {
  char *at = (char *)dyn_array_at(array, index);
  if (!at)
    return;
  // With count 5 and index 1, three elements move down; removing the last one moves none.
  memmove(at, at + array->element_size, (size_t)(array->count - 1 - index) * array->element_size);
  array->count--;
}

void dyn_array_free(dyn_array *array) {
  free(array->data);
  array->data = nullptr;
  array->capacity = 0;
  array->count = 0;
}
