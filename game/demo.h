// Demo files: a text header naming the track and the recorded riders, then
// one bike_state per recorded rider per tick. Races are recorded, demos are
// played back and sought, and practice keeps the best lap as a ghost.
#pragma once
#include <cstdint>

#include "sim/race_state.h"

struct stream;
struct race_rider_info;

constexpr int DEMO_LINE_MAX = 1024;
constexpr int DEMO_GHOSTS_MAX = MAX_RIDER_SLOTS - 1;

struct demo_rider {
  const char *model, *rider_gear, *bike_graphics, *wheel_graphics, *helmet; // null: none
  char number[4];
};

struct demo_header {
  int version, riders, time_limit, laps, start_tick;
  char track[DEMO_LINE_MAX];
  demo_rider rider[MAX_RIDER_SLOTS];
};

struct demo_state_record {
  stream *recording;
  char pending_name[256]; // "namedemo"; empty when none
  stream *playback;
  int version, riders;
  long long frame_offset;
  const char *track; // interned
  demo_rider rider[MAX_RIDER_SLOTS];
  char file[1100]; // named on the command line or picked; empty when none
};
extern demo_state_record demo_state;

// Reads lines 1 to 3; 0 when refused. *header_bytes gets where the frames begin.
int demo_read_header(stream *s, demo_header *out, long long *header_bytes);
// Writes lines 1 to 3; 0 when a write failed.
int demo_write_header(stream *s, const demo_header *h);

void demo_open_for_recording();
void demo_close_recording();
// "namedemo": the name the recording takes when it closes; 0 (with a console
// line) when the name is not a plain file name or the demo exists already.
int demo_set_pending_name(const char *name);
int demo_open_for_playback();
void demo_close_playback();
void demo_close_all();
// The track of a demo file (interned), remembered as the demo to play; null
// when it cannot be played.
const char *demo_track(const char *file);
int demo_rider_count();
int demo_rider_info(int index, race_rider_info *out);

// One frame: written offline, read and applied while playing.
void demo_write_frame();
void demo_read_frame();
void demo_write_delayed_states();
// The race start's frame 0 and the world tick's tail.
void demo_start_frame(int recording, int playing);
void demo_tick_tail(int player_lap_before, int ghost_lap_before);
void demo_seek(float seconds);
// The ticks of the first full normal lap of a bike; -1 when unknown.
int demo_lap_ticks(const bike_record *bike);
// Copies a file byte for byte through a temporary; 0 when it failed.
int demo_copy_file(const char *from, const char *to);

// Module state back to nothing open (tests).
void demo_reset();
void demo_install();
