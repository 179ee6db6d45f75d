/*
 * Wraps the C allocation calls so that they return a usable block or end the process, which is why
 * callers need no null check.
 */
#include "core/memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/message_box.h"

out_of_memory_hooks oom_hooks;

void fatal_out_of_memory() {
  if (oom_hooks.close_audio)
    oom_hooks.close_audio();
  if (oom_hooks.close_window)
    oom_hooks.close_window();
  ravn_message_box("Error", "Out of virtual memory");
  exit(1);
}

void install_out_of_memory_handler() { std::set_new_handler(fatal_out_of_memory); }

void *xmalloc(size_t size) {
  // malloc(0) may return null, which would look like exhausted memory, so one byte is asked for.
  void *block = malloc(size ? size : 1);
  if (!block)
    fatal_out_of_memory();
  return block;
}

void *xrealloc(void *block, size_t size) {
  void *grown = realloc(block, size ? size : 1);
  if (!grown)
    fatal_out_of_memory();
  return grown;
}

char *xstrdup(const char *text) {
  size_t n = strlen(text) + 1;
  char *copy = (char *)xmalloc(n);
  memcpy(copy, text, n);
  return copy;
}
