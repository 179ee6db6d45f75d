/*
 * Builds the parallel path and name lists in one pass over the file list, filtering by ending and
 * then by the prefix of the last path component. The strings are interned, so the lists hold
 * pointers only.
 */
#include "core/texture_lists.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/dyn_array.h"
#include "core/file_index.h"
#include "core/strings.h"

static bool ends_with(const char *text, size_t n, const char *suffix) {
  size_t k = strlen(suffix);
  return n >= k && memcmp(text + n - k, suffix, k) == 0;
}

static void start_list(dyn_array *list) {
  // An element size of 0 marks a list not yet set up; any other is just emptied.
  if (list->element_size == 0)
    *list = dyn_array_of(sizeof(const char *));
  list->count = 0;
}

static void add(dyn_array *list, const char *text) { dyn_array_append(list, &text); }

void list_part_textures(dyn_array *paths, dyn_array *names, const char *prefix) {
  start_list(paths);
  start_list(names);
  add(paths, nullptr);
  add(names, string_intern("default"));
  size_t prefix_length = strlen(prefix);
  for (const char *const *list = file_list_all(); *list; list++) {
    const char *name = *list;
    size_t n = strlen(name);
    if (!ends_with(name, n, ".png") || ends_with(name, n, "_norm.png") || ends_with(name, n, "_spec.png"))
      continue;
    const char *slash = strrchr(name, '/');
    const char *last = slash ? slash + 1 : name;
    if (strncmp(last, prefix, prefix_length) != 0)
      continue;
    std::string path = std::string("@") + name;
    // The 4 is the length of ".png". With the prefix "helmet_", "gfx/helmet_red.png" gives the
    // path "@gfx/helmet_red.png" and the name "red".
    std::string shown(last + prefix_length, strlen(last) - prefix_length - 4);
    // Both lists grow together so that an index means the same entry in each.
    const char *p = string_intern(path.c_str()), *s = string_intern(shown.c_str());
    if (!dyn_array_append(paths, &p))
      break;
    if (!dyn_array_append(names, &s)) {
      // Takes the path back off, so both lists end at the same length.
      paths->count--;
      break;
    }
  }
}
