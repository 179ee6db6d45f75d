// Input events: every key, mouse button, typed character, device button and
// the close request becomes an event code with a pressed flag and a time on
// the program's clock, queued in the window's ring of 256.
#pragma once
#include <cstdint>

struct ravn_window;

// Event codes.
enum {
  RAVN_KEY_BASE = 0x1000,     // + 9-bit set-1 scan code (extended keys + 0x100)
  RAVN_MOUSE_LEFT = 0x2000,
  RAVN_MOUSE_MIDDLE = 0x2001,
  RAVN_MOUSE_RIGHT = 0x2002,
  RAVN_CLOSE_REQUEST = 0xDEAD,
};

struct ravn_event {
  int code;
  int pressed;
  int seconds, microseconds;
};

enum { RAVN_EVENT_RING_SIZE = 256 };

// Oldest first; a release keeps bit 31 of its stored code set.
struct ravn_event_ring {
  int oldest;
  int count;
  uint32_t codes[RAVN_EVENT_RING_SIZE];
  int seconds[RAVN_EVENT_RING_SIZE];
  int microseconds[RAVN_EVENT_RING_SIZE];
};

// 1 when stored, 0 when the ring was full and the event is lost.
int ravn_event_ring_push(ravn_event_ring *ring, int code, int pressed, int seconds,
                         int microseconds);
int ravn_event_ring_pop_timed(ravn_event_ring *ring, int *code, int *pressed, int *seconds,
                              int *microseconds);
// Takes the oldest event only when it is stamped no later than the limit.
int ravn_event_ring_pop_before(ravn_event_ring *ring, int *code, int *pressed, int seconds,
                               int microseconds);

// The game's side: each first handles pending window messages, then takes
// the oldest event; with none, polls the devices with bound buttons and tries
// again. 1 when an event was taken.
int ravn_next_event(ravn_window *window, int *code, int *pressed);
int ravn_next_event_timed(ravn_window *window, int *code, int *pressed, int *seconds,
                          int *microseconds);
// 1 only when the oldest event is stamped no later than the given time; a
// later one stays queued.
int ravn_next_event_before(ravn_window *window, int *code, int *pressed, int seconds,
                           int microseconds);
