/*
 * Shares strings by content, builds companion file names by swapping a suffix, looks up cache
 * entries by name and vets bare file names; apart from the table of interned strings, the
 * functions hold no state.
 */
#include "core/strings.h"

#include <cstring>
#include <strings.h>

#include "core/dyn_array.h"
#include "core/memory.h"
#include "core/message_ring.h"

static dyn_array interned = dyn_array_of(sizeof(char *));

const char *string_intern(const char *text) {
  // The table stores pointers, so when it grows the strings already handed out stay where they
  // are.
  for (int i = 0; i < interned.count; i++) {
    const char *stored = *dyn_array_item<char *>(&interned, i);
    if (strcmp(stored, text) == 0)
      return stored;
  }
  char *copy = xstrdup(text);
  dyn_array_append(&interned, &copy);
  return copy;
}

char *replace_suffix(const char *text, const char *suffix, const char *replacement) {
  size_t n = strlen(text), ns = strlen(suffix);
  if (n < ns || strcmp(text + n - ns, suffix) != 0)
    return nullptr;
  size_t nr = strlen(replacement);
  char *result = (char *)xmalloc(n - ns + nr + 1);
  memcpy(result, text, n - ns);
  // The extra byte is the ending zero: "car.png" with ".png" and ".txt" gets 7 - 4 + 4 + 1 = 8
  // bytes.
  memcpy(result + n - ns, replacement, nr + 1);
  return result;
}

int cache_find_name(const char *name, int count, const void *list, const char *(*name_at)(const void *, int)) {
  // The exact pass runs to the end first, so a later exact name beats an earlier one that differs
  // in case.
  for (int i = 0; i < count; i++)
    if (strcmp(name_at(list, i), name) == 0)
      return i;
  for (int i = 0; i < count; i++)
    if (strcasecmp(name_at(list, i), name) == 0) {
      console_printf("Warning: case mismatch on '%.900s'", name);
      return i;
    }
  return -1;
}

int plain_file_name(const char *name) {
  int only_dots = 1;
  if (!name[0])
    return 0;
  for (const char *p = name; *p; p++) {
    char c = *p;
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.'))
      return 0;
    // Stays 1 only while each character so far is a dot, so "." and ".." are refused but ".a"
    // passes.
    only_dots &= c == '.';
  }
  return !only_dots;
}
