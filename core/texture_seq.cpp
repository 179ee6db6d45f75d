#include "core/texture_seq.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/image_png.h"
#include "core/image_predicted.h"
#include "core/memory.h"
#include "core/mip_chain.h"
#include "core/stream.h"
#include "platform/log.h"

void texture_anim_free(texture_anim *a) {
  if (!a)
    return;
  for (int i = 0; i < a->frame_count; i++)
    free(a->frames[i].pixels);
  free(a->frames);
  free(a->sequence);
  free(a);
}

// The rest of the line after the "PNG" token, trimmed; 0 at the end of the
// file or when the name does not fit.
static int read_frame_name(stream *s, char *name, int size) {
  int n = 0, c;
  bool too_long = false;
  while ((c = stream_getc(s)) != '\n') {
    if (c < 0) {
      ravn_log("EOF while reading .seq\n");
      return 0;
    }
    if (n < size - 1)
      name[n++] = (char)c;
    else
      too_long = true;
  }
  while (n > 0 && isspace((unsigned char)name[n - 1]))
    n--;
  name[n] = 0;
  int start = 0;
  while (name[start] && isspace((unsigned char)name[start]))
    start++;
  memmove(name, name + start, (size_t)(n - start + 1));
  if (too_long) {
    ravn_log("Can't read %.900s\n", name);
    return 0;
  }
  return 1;
}

// A frame after the first must have the first's size: expect is that size,
// checked from the frame's header before its pixels are decoded.
static int read_frame(stream *s, int index, texture_anim_frame *f, const image_expect *expect) {
  char token[16];
  if (stream_scanf(s, "%15s", token) != 1) {
    ravn_log("Error reading .seq frame %d\n", index);
    return 0;
  }
  if (!strcmp(token, "Y7")) {
    f->channels = 4;
    if (!image_read_predicted(token, s, &f->pixels, &f->w, &f->h, 4, expect)) {
      ravn_log(f->w ? "Width/height mismatch reading .seq\n" : "Error reading .seq frame %d\n", index);
      return 0;
    }
    return 1;
  }
  if (strcmp(token, "PNG") != 0) {
    ravn_log("Error reading .seq frame %d\n", index);
    return 0;
  }
  char name[1024];
  if (!read_frame_name(s, name, sizeof name))
    return 0;
  // A name in a data file stays inside the data folders: never a plain path.
  if (name[0] != '@') {
    ravn_log("Can't read %.900s (not a data name)\n", name);
    return 0;
  }
  int w, h;
  if (expect && image_png_size(name, &w, &h) && !image_size_expected(expect, w, h, &w, &h)) {
    ravn_log("Width/height mismatch reading .seq\n");
    return 0;
  }
  if (!image_read_png(name, &f->pixels, &f->w, &f->h, &f->channels, nullptr)) {
    ravn_log("Can't read %.900s\n", name);
    return 0;
  }
  return 1;
}

texture_anim *texture_anim_read(stream *s, const char *name) {
  int length, count, ticks, loop;
  if (stream_scanf(s, "%d %d %d %d", &length, &count, &ticks, &loop) != 4)
    return nullptr;
  if (length < 1 || length > SEQ_MAX_LENGTH || count < 1 || count > SEQ_MAX_FRAMES || ticks < 1)
    return nullptr;
  texture_anim *a = (texture_anim *)xmalloc(sizeof(texture_anim));
  memset(a, 0, sizeof *a);
  a->length = length;
  a->frame_ticks = ticks;
  a->loop = loop != 0;
  a->sequence = (int *)xmalloc(sizeof(int) * (size_t)length);
  for (int i = 0; i < length; i++)
    if (stream_scanf(s, "%d ", &a->sequence[i]) != 1 || a->sequence[i] < 0 || a->sequence[i] >= count) {
      texture_anim_free(a);
      return nullptr;
    }
  a->frames = (texture_anim_frame *)xmalloc(sizeof(texture_anim_frame) * (size_t)count);
  memset(a->frames, 0, sizeof(texture_anim_frame) * (size_t)count);
  for (int i = 0; i < count; i++) {
    image_expect first_size = {a->frames[0].w, a->frames[0].h};
    if (!read_frame(s, i, &a->frames[i], i ? &first_size : nullptr)) {
      texture_anim_free(a);
      return nullptr;
    }
    a->frame_count = i + 1;
    // Each frame is checked as it is read, before the next one is.
    const texture_anim_frame &f = a->frames[i], &first = a->frames[0];
    const char *problem = f.w != first.w || f.h != first.h ? "Width/height mismatch reading .seq\n"
                          : f.channels != first.channels  ? "Depth mismatch reading .seq\n"
                                                          : nullptr;
    if (problem) {
      ravn_log("%s", problem);
      texture_anim_free(a);
      return nullptr;
    }
    // Every frame must have frame 0's size, so frame 0 tells what all will take.
    if (i == 0 && (size_t)count * mip_chain_bytes(f.w, f.h, f.channels) > SEQ_MAX_BYTES) {
      ravn_log("Animation %.900s refused: %d frames of %d x %d pass %d MiB\n", name, count, f.w, f.h,
               (int)(SEQ_MAX_BYTES >> 20));
      texture_anim_free(a);
      return nullptr;
    }
  }
  a->current = a->sequence[0];
  a->shown = -1;
  return a;
}

int texture_anim_frame_at(const texture_anim *a, int tick) {
  int since = tick - a->start_tick;
  int step = (since > 0 ? since : 0) / a->frame_ticks;
  step = a->loop ? step % a->length : (step < a->length - 1 ? step : a->length - 1);
  return a->sequence[step];
}
