// The program's one clock: log time stamps, sleeps, event times and frame pacing
// all read it. Tests replace it with a clock of their own.
#pragma once
#include <cstdint>

// Milliseconds since the system started (CLOCK_MONOTONIC).
uint64_t ravn_clock_ms();

// Current time as whole seconds and microseconds (a multiple of 1000). Returns 1.
int ravn_get_time(int *seconds, int *microseconds);

// Returns once at least the given time has passed.
void ravn_sleep(int seconds, int microseconds);

// A replacement clock for tests: now_ms gives the time, sleep_ms waits (or
// advances the fake time). Null restores the system clock. A source missing
// either is refused with a log line (0) and the clock stays as it was.
struct ravn_clock_source {
  uint64_t (*now_ms)();
  void (*sleep_ms)(uint32_t ms);
};
int ravn_set_clock(const ravn_clock_source *source);
