/*
 * Gives the time and sleeps through one replaceable pair of functions, the system's own by
 * default. Reading and sleeping both go through clock_source, so a replacement takes over both
 * together. ravn_sleep first sleeps coarsely for slightly less than asked, then yields until the
 * clock reaches the due time.
 */
#include "platform/clock.h"

#include <ctime>
#include <sched.h>

#include "platform/function_table.h"

static uint64_t system_now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000;
}

static void system_sleep_ms(uint32_t ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  timespec ts = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
  // When a signal interrupts it, nanosleep stores the time left in ts, so the next round sleeps
  // only the rest.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

static const ravn_clock_source system_clock = {.now_ms = system_now_ms, .sleep_ms = system_sleep_ms};
static ravn_clock_source clock_source = system_clock;

int ravn_set_clock(const ravn_clock_source *source) {
  if (!source)
    source = &system_clock;
  const ravn_slot slots[] = {{"now_ms", source->now_ms != nullptr}, {"sleep_ms", source->sleep_ms != nullptr}};
  if (!ravn_table_complete("Clock", "source", slots, 2))
    return 0;
  // The source is copied, so the caller's struct need not outlive this call.
  clock_source = *source;
  return 1;
}

uint64_t ravn_clock_ms() { return clock_source.now_ms(); }

int ravn_get_time(int *seconds, int *microseconds) {
  uint64_t ms = ravn_clock_ms();
  *seconds = (int)(ms / 1000);
  *microseconds = (int)(ms % 1000) * 1000;
  return 1;
}

void ravn_sleep(int seconds, int microseconds) {
  int s0, u0;
  ravn_get_time(&s0, &u0);
  int64_t c = (int64_t)seconds * 1000 + microseconds / 1000;
  if (c < 0)
    c = 0;
  // Stops one millisecond early: for 2500 microseconds c is 2 and the coarse sleep is 1 ms.
  clock_source.sleep_ms((uint32_t)(c > 1 ? c - 1 : c));

  // The coarse sleep may wake early or late; spend the last fraction of a
  // millisecond yielding until the due time.
  int64_t due_s = (int64_t)s0 + seconds;
  int64_t due_u = (int64_t)u0 + microseconds;
  // Carries whole seconds: a start at 5 s 999000 plus 2500 is due at 6 s 1500.
  due_s += due_u / 1000000;
  due_u %= 1000000;
  for (;;) {
    int s, u;
    ravn_get_time(&s, &u);
    if (s > due_s || (s == due_s && u >= due_u))
      return;
    // A replacement clock must move on during these calls, or the loop does not end.
    clock_source.sleep_ms(0);
  }
}
