// ".seq" texture animations: a text header, the sequence of frame indices,
// then the frames, each "Y7" followed by a Y7 image in the file or "PNG"
// followed on its line by the data name of a PNG file.
#pragma once
#include <cstddef>

#include "core/texture_data.h"

struct stream;

struct texture_anim_frame {
  int w, h, channels;
  unsigned char *pixels; // a MIP chain
};

struct texture_anim {
  texture_id id;
  int length;      // entries of the sequence
  int current;     // frame index the animation is at
  int shown;       // frame index in the uploaded texture; -1 before its upload
  int frame_ticks; // simulation ticks per step
  int loop;
  int start_tick;
  int stopped;
  int flags; // upload flags (repeat)
  int frame_count;
  texture_anim_frame *frames;
  int *sequence;
};

// Bounds on what a file may ask for before anything is allocated.
enum { SEQ_MAX_LENGTH = 1 << 16, SEQ_MAX_FRAMES = 1024 };
// The frames of one animation together, as for any one decoded file.
constexpr size_t SEQ_MAX_BYTES = (size_t)256 << 20;

// Reads the rest of a file whose "ANIM1" token has been read. Null, with the
// reason logged, when the file is unusable. The current frame is the first of
// the sequence; id and flags are left to the caller. The name is for the log.
texture_anim *texture_anim_read(stream *s, const char *name = "");
void texture_anim_free(texture_anim *a);

// The frame index the animation shows at the tick (running, tick >= 0).
int texture_anim_frame_at(const texture_anim *a, int tick);
