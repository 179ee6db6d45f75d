// Allocation that cannot fail, and the program's one fatal out-of-memory path.
#pragma once
#include <cstddef>

// The fatal path closes the game's audio device and window before it reports;
// the game fills these in at start-up. An empty hook does nothing.
struct out_of_memory_hooks {
  void (*close_audio)();
  void (*close_window)();
};
extern out_of_memory_hooks oom_hooks;

// Closes audio and the window, shows "Out of virtual memory" and exits with 1.
[[noreturn]] void fatal_out_of_memory();

// Makes the fatal path the handler of failed operator new.
void install_out_of_memory_handler();

void *xmalloc(size_t size);
void *xrealloc(void *block, size_t size);
char *xstrdup(const char *text);
