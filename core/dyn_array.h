// Growable array of fixed-size elements copied in by value.
#pragma once

struct dyn_array {
  void *data;
  int capacity;
  int count;
  int element_size;
};

// An empty array of elements of the given size; storage comes with the first append.
inline dyn_array dyn_array_of(int element_size) { return dyn_array{nullptr, 0, 0, element_size}; }

// Appends a copy of the element: storage for 16 at first, then doubled.
// Returns 0, leaving the array as it was, when the storage cannot grow.
int dyn_array_append(dyn_array *array, const void *element);

// The element at index, or null outside 0..count-1.
void *dyn_array_at(const dyn_array *array, int index);

// Removes the element at index, the later ones moving down by one; nothing
// outside 0..count-1.
void dyn_array_remove(dyn_array *array, int index);

void dyn_array_free(dyn_array *array);

template <class T> T *dyn_array_item(const dyn_array *array, int index) {
  return (T *)dyn_array_at(array, index);
}
