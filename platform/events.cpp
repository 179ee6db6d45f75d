/*
 * Queues time-stamped input events in a ring and hands them to the game oldest first. The ring
 * functions do no locking themselves; the readers hold the window's event_lock around each take.
 * Every reader runs through next_event and differs only in the pop it passes in, so dispatching,
 * polling and locking follow the same order for all of them.
 */
#include "platform/events.h"

#include <mutex>

#include "platform/input_devices.h"
#include "platform/window.h"

static const uint32_t release_bit = 0x80000000u;

int ravn_event_ring_push(ravn_event_ring *ring, int code, int pressed, int seconds,
                         int microseconds) {
  // A full ring keeps what it has and turns the new event away.
  if (ring->count >= RAVN_EVENT_RING_SIZE)
    return 0;
  // The slot after the newest event, wrapped round: oldest 250 with 10 stored gives 260 % 256 = 4.
  int at = (ring->oldest + ring->count) % RAVN_EVENT_RING_SIZE;
  // Bit 31 is free for this mark because device ids end at bit 30.
  ring->codes[at] = (uint32_t)code | (pressed ? 0 : release_bit);
  ring->seconds[at] = seconds;
  ring->microseconds[at] = microseconds;
  ring->count++;
  return 1;
}

int ravn_event_ring_pop_timed(ravn_event_ring *ring, int *code, int *pressed, int *seconds,
                              int *microseconds) {
  if (ring->count == 0)
    return 0;
  int at = ring->oldest;
  *code = (int)(ring->codes[at] & ~release_bit);
  *pressed = (ring->codes[at] & release_bit) ? 0 : 1;
  *seconds = ring->seconds[at];
  *microseconds = ring->microseconds[at];
  ring->oldest = (at + 1) % RAVN_EVENT_RING_SIZE;
  ring->count--;
  return 1;
}

int ravn_event_ring_pop_before(ravn_event_ring *ring, int *code, int *pressed, int seconds,
                               int microseconds) {
  if (ring->count == 0)
    return 0;
  int s = ring->seconds[ring->oldest], u = ring->microseconds[ring->oldest];
  // An event stamped exactly at the limit is still taken.
  if (s > seconds || (s == seconds && u > microseconds))
    return 0;
  int ignored_s, ignored_u;
  return ravn_event_ring_pop_timed(ring, code, pressed, &ignored_s, &ignored_u);
}

// Dispatch, take; when empty, poll the devices and take once more.
template <class Take> static int next_event(ravn_window *window, Take take) {
  ravn_dispatch_messages(window);
  {
    // The inner block lets go of the lock before devices are polled, since polling pushes new
    // events and a std::mutex must not be locked twice by one thread.
    std::lock_guard<std::mutex> hold(window->event_lock);
    if (take(&window->events))
      return 1;
  }
  // Also reached when events are queued but the oldest is later than the caller's limit.
  ravn_poll_devices(window);
  std::lock_guard<std::mutex> hold(window->event_lock);
  return take(&window->events);
}

int ravn_next_event_timed(ravn_window *window, int *code, int *pressed, int *seconds,
                          int *microseconds) {
  return next_event(window, [&](ravn_event_ring *ring) {
    return ravn_event_ring_pop_timed(ring, code, pressed, seconds, microseconds);
  });
}

int ravn_next_event(ravn_window *window, int *code, int *pressed) {
  int s, u;
  return ravn_next_event_timed(window, code, pressed, &s, &u);
}

int ravn_next_event_before(ravn_window *window, int *code, int *pressed, int seconds,
                           int microseconds) {
  return next_event(window, [&](ravn_event_ring *ring) {
    return ravn_event_ring_pop_before(ring, code, pressed, seconds, microseconds);
  });
}
