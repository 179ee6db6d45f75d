#include "core/gzip.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <zlib.h>

#include "core/load_budget.h"
#include "core/memory.h"
#include "platform/log.h"

// The next block of compressed input, never past the data's end.
static int fill_input(stream *s) {
  long long left = s->compressed_limit - s->compressed_used;
  if (left <= 0)
    return 0;
  int want = left < (long long)sizeof s->input ? (int)left : (int)sizeof s->input;
  int got = (int)fread(s->input, 1, want, s->file);
  s->compressed_used += got;
  return got;
}

// Length of the gzip header at the start of the block, or 0 when it is not one.
static size_t header_length(const unsigned char *b, size_t n) {
  if (n < 10 || b[0] != 0x1f || b[1] != 0x8b || b[2] != 8 || b[3] >= 32)
    return 0;
  int flags = b[3];
  size_t p = 10; // modification time, extra flags and system skipped
  if (flags & 4) {
    if (p + 2 > n)
      return 0;
    p += 2 + (b[p] | b[p + 1] << 8);
    if (p > n)
      return 0;
  }
  for (int field : {8, 16}) { // file name, comment
    if (!(flags & field))
      continue;
    while (p < n && b[p])
      p++;
    if (p >= n)
      return 0;
    p++;
  }
  if (flags & 2) {
    if (p + 2 > n)
      return 0;
    p += 2;
  }
  return p;
}

namespace {
// The decoder's state; the stream holds it as its inflater.
struct gzip_state {
  z_stream z; // first, so the inflater is also the z_stream
  char name[256];
};
} // namespace

int stream_gzip_begin(stream *s, const char *name) {
  s->compressed_limit = s->size_limit;
  s->size_limit = INT_MAX;
  s->compressed_used = 0;
  s->end_of_data = 0;
  s->window_read = s->window_write = 0;
  int got = fill_input(s);
  size_t start = header_length(s->input, got);
  if (!start)
    return 0;
  // A fixed-size record: its failure is the fatal path, like every other.
  gzip_state *state = (gzip_state *)xmalloc(sizeof(gzip_state));
  memset(state, 0, sizeof *state);
  snprintf(state->name, sizeof state->name, "%s", name);
  z_stream *z = &state->z;
  z->next_in = s->input + start;
  z->avail_in = (uInt)(got - start);
  if (inflateInit2(z, -15) != Z_OK) { // raw deflate: the header was ours to read
    free(state);
    return 0;
  }
  s->inflater = state;
  return 1;
}

void stream_gzip_end(stream *s) {
  if (!s->inflater)
    return;
  inflateEnd(&((gzip_state *)s->inflater)->z);
  free(s->inflater);
  s->inflater = nullptr;
}

// Inflates into the free part of the window until it is full or the data ends.
// Damaged or truncated input ends the data rather than stalling.
static void inflate_more(stream *s) {
  gzip_state *state = (gzip_state *)s->inflater;
  z_stream *z = &state->z;
  const int size = (int)sizeof s->window;
  while (s->window_write < size && !s->end_of_data) {
    if ((long long)z->total_out >= s->decoded_cap) {
      ravn_log("Gzip data of '%.250s' cut at %d MiB decoded\n", state->name, (int)(s->decoded_cap >> 20));
      s->end_of_data = 1;
      break;
    }
    if (z->avail_in == 0) {
      int got = fill_input(s);
      if (got <= 0) {
        s->end_of_data = 1;
        break;
      }
      z->next_in = s->input;
      z->avail_in = got;
    }
    z->next_out = s->window + s->window_write;
    long long left = s->decoded_cap - (long long)z->total_out;
    z->avail_out = left < size - s->window_write ? (uInt)left : (uInt)(size - s->window_write);
    int r = inflate(z, Z_NO_FLUSH);
    int made = size - (int)z->avail_out - s->window_write;
    s->window_write += made;
    if (r != Z_OK && !(r == Z_BUF_ERROR && z->avail_in == 0))
      s->end_of_data = 1;
    // What many small files decode together counts against the track's budget.
    if (made > 0 && !load_budget_take((size_t)made, state->name))
      s->end_of_data = 1;
  }
}

long long stream_inflate_bound(stream *s) {
  const long long deflate_ratio_max = 1032;
  if (!s->inflater)
    return 0;
  z_stream *z = &((gzip_state *)s->inflater)->z;
  long long left = s->compressed_limit - s->compressed_used;
  if (s->compressed_limit == INT_MAX) { // a whole file: its size tells
    long long at = ftello(s->file), end = -1;
    if (at >= 0 && fseeko(s->file, 0, SEEK_END) == 0)
      end = ftello(s->file);
    if (at < 0 || fseeko(s->file, at, SEEK_SET) != 0 || end < 0)
      return GZIP_MAX_DECODED;
    left = end - at;
  }
  long long most = (left + z->avail_in) * deflate_ratio_max + 64, cap = s->decoded_cap - (long long)z->total_out;
  return (s->window_write - s->window_read) + (s->end_of_data ? 0 : most < cap ? most : cap);
}

int stream_inflate_read(stream *s, void *buffer, int n) {
  if (!s->inflater)
    return 0;
  unsigned char *out = (unsigned char *)buffer;
  int total = 0;
  for (;;) {
    int take = s->window_write - s->window_read;
    if (take > n - total)
      take = n - total;
    memcpy(out + total, s->window + s->window_read, take);
    s->window_read += take;
    total += take;
    if (total == n || s->end_of_data)
      return total;
    if (s->window_write == (int)sizeof s->window)
      s->window_read = s->window_write = 0;
    inflate_more(s);
  }
}
