/*
 * Gives one byte-stream interface over plain files, gzip files, entries inside larger data files
 * and memory buffers. Opening fills in the file, where its data starts and how long it may be; the
 * readers then take a pushed-back byte first and the rest from the file or the inflater. A name
 * starting with '@' is looked up in the search folders and then in the file index, while other
 * names are used as paths. Reads advance position, and the writers pass straight to the C file
 * without touching it.
 */
#include "core/stream.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "core/file_index.h"
#include "core/gzip.h"
#include "core/memory.h"

// "rb" and "rt" count as reading; "r+" does not, since it can write, and is held to the rules for
// writing.
int mode_is_read(const char *mode) { return strchr(mode, 'r') && !strchr(mode, '+'); }

// Every path this file builds or opens: one size, room for ".gz" included.
enum { STREAM_PATH_SIZE = PATH_MAX };

// a followed by b; false when that does not fit, so that a long name is
// refused rather than cut into another one.
static bool join_path(char (&out)[STREAM_PATH_SIZE], const char *a, const char *b) {
  // snprintf returns the length it needed, so a result equal to the buffer size has already lost
  // its last character. A negative error value becomes huge in the cast and fails too.
  return (size_t)snprintf(out, sizeof out, "%s%s", a, b) < sizeof out;
}

// Overwrites the fields without releasing anything, and every open function starts with it, so a
// stream that is still open must be closed before it is opened again.
static void stream_clear(stream *s) {
  s->file = nullptr;
  s->base_offset = 0;
  s->size_limit = INT_MAX;
  s->position = 0;
  // -1 stands for no byte, because 0 is a valid one.
  s->pushed_back = -1;
  s->gzip = 0;
  s->compressed_limit = 0;
  s->compressed_used = 0;
  s->end_of_data = 0;
  s->decoded_cap = GZIP_MAX_DECODED;
  s->inflater = nullptr;
  s->window_read = s->window_write = 0;
}

stream *stream_new(const char *name, const char *mode) {
  stream *s = (stream *)xmalloc(sizeof(stream));
  stream_clear(s);
  if (!stream_open(s, name, mode)) {
    free(s);
    return nullptr;
  }
  return s;
}

void stream_close(stream *s) {
  // Ends the inflater before stream_clear drops the pointer to it.
  stream_gzip_end(s);
  if (s->file)
    fclose(s->file);
  stream_clear(s);
}

void stream_delete(stream *s) {
  if (!s)
    return;
  stream_close(s);
  free(s);
}

// A folder is never read as a file.
static FILE *open_file(const char *path, const char *mode) {
  // On Unix, fopen can open a folder for reading and only the reads fail, so the type is checked
  // on the opened file.
  FILE *f = fopen(path, mode);
  struct stat st;
  if (f && fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    fclose(f);
    return nullptr;
  }
  return f;
}

int stream_open_path(stream *s, const char *path, const char *mode) {
  stream_clear(s);
  bool reading = mode_is_read(mode);
  char gz[STREAM_PATH_SIZE];
  // Joined for writing as well, so a path that leaves no room for ".gz" is refused in every mode.
  if (!join_path(gz, path, ".gz"))
    return 0;
  if (!reading)
    make_folders_for(path);
  FILE *f = open_file(path, mode);
  int gzip = 0;
  // The plain file wins when both exist; the ".gz" one is tried only for reading.
  if (!f && reading) {
    f = open_file(gz, mode);
    gzip = f != nullptr;
  }
  if (!f)
    return 0;
  s->file = f;
  s->gzip = gzip;
  if (reading && strchr(mode, 't'))
    s->decoded_cap = GZIP_TEXT_MAX_DECODED;
  if (gzip && !stream_gzip_begin(s, path)) {
    stream_close(s);
    return 0;
  }
  return 1;
}

int stream_open(stream *s, const char *name, const char *mode) {
  stream_clear(s);
  file_index_build();
  if (name[0] != '@')
    return stream_open_path(s, name, mode);
  const char *rest = name + 1;
  if (!data_name_is_safe(rest))
    return 0;
  // Writing goes into the home folder only: never over the game's own data.
  int folders = mode_is_read(mode) ? INT_MAX : 1;
  for (int i = 0; i < folders; i++) {
    const char *folder = search_path_folder(i);
    if (!folder)
      break;
    char path[STREAM_PATH_SIZE];
    // A folder whose joined path is too long is passed over, and the search goes on with the next.
    if (!join_path(path, folder, rest))
      continue;
    if (stream_open_path(s, path, mode))
      return 1;
  }
  // The index holds read-only data, so a failed write ends here.
  if (!mode_is_read(mode))
    return 0;
  int gzip;
  const file_entry *e = file_index_find(rest, &gzip);
  if (!e)
    return 0;
  FILE *f = open_file(e->path, "rb");
  if (!f)
    return 0;
  if (fseeko(f, e->offset, SEEK_SET) != 0) {
    fclose(f);
    return 0;
  }
  s->file = f;
  // The entry is a stretch of a larger file: base_offset makes seeks relative to its start, and
  // size_limit stops plain reads from running into the data after it.
  s->base_offset = e->offset;
  s->size_limit = e->size;
  s->gzip = gzip;
  if (strchr(mode, 't'))
    s->decoded_cap = GZIP_TEXT_MAX_DECODED;
  if (gzip && !stream_gzip_begin(s, name)) {
    stream_close(s);
    return 0;
  }
  return 1;
}

// The stream reads the caller's bytes in place, so they must stay valid until it is closed.
int stream_open_bytes(stream *s, const void *bytes, int size) {
  stream_clear(s);
  if (size < 0)
    return 0;
  // The size limit ends the data: an empty buffer still gets a byte of room,
  // which some C libraries ask of fmemopen.
  static const char none = 0;
  FILE *f = fmemopen((void *)(size > 0 ? bytes : &none), size > 0 ? (size_t)size : 1, "r");
  if (!f)
    return 0;
  s->file = f;
  s->size_limit = size;
  return 1;
}

// Bytes after the pushed-back one.
static int read_data(stream *s, unsigned char *buffer, int n) {
  if (!s->file || n <= 0)
    return 0;
  int got;
  if (s->gzip) {
    got = stream_inflate_read(s, buffer, n);
  } else {
    // With a limit of 100 and position 90, a request for 64 bytes is cut to 10.
    long long left = s->size_limit - s->position;
    if (left <= 0)
      return 0;
    if (n > left)
      n = (int)left;
    got = (int)fread(buffer, 1, n, s->file);
  }
  // For gzip data this counts decoded bytes, not compressed ones.
  s->position += got;
  return got;
}

int stream_getc(stream *s) {
  // The byte was counted when first read, so position stays as it is.
  if (s->pushed_back >= 0) {
    int c = s->pushed_back;
    s->pushed_back = -1;
    return c;
  }
  if (!s->gzip && s->file && s->position < s->size_limit) {
    int c = getc(s->file);
    if (c != EOF)
      s->position++;
    return c == EOF ? -1 : c;
  }
  // Text readers take gzip data byte by byte: straight from the window.
  if (s->gzip && s->window_read < s->window_write) {
    s->position++;
    return s->window[s->window_read++];
  }
  // Reached when the gzip window is empty, and at the end of plain data, where read_data returns 0
  // and the result is -1.
  unsigned char c;
  return read_data(s, &c, 1) == 1 ? c : -1;
}

// Keeps the newline and splits long lines: with n = 4, "abcdef" and a newline come back as "abc",
// "def" and the newline alone. Null means no byte was left.
char *stream_gets(stream *s, char *buffer, int n) {
  if (n <= 1) {
    if (n == 1)
      buffer[0] = 0;
    return buffer;
  }
  int stored = 0;
  while (stored < n - 1) {
    int c = stream_getc(s);
    if (c < 0)
      break;
    buffer[stored++] = (char)c;
    if (c == '\n')
      break;
  }
  buffer[stored] = 0;
  return stored ? buffer : nullptr;
}

int stream_read(stream *s, void *buffer, int n) {
  if (n <= 0)
    return 0;
  unsigned char *out = (unsigned char *)buffer;
  int got = 0;
  if (s->pushed_back >= 0) {
    out[got++] = (unsigned char)s->pushed_back;
    s->pushed_back = -1;
  }
  return got + read_data(s, out + got, n - got);
}

int stream_skip_space(stream *s, int *line) {
  for (;;) {
    int c = stream_getc(s);
    if (c < 0)
      return 0;
    if (c == '\n')
      ++*line;
    // The range from tab to carriage return takes in newline, vertical tab and form feed. The
    // first other byte is pushed back for the next read, while newlines are consumed, so none is
    // counted twice.
    if (c != ' ' && (c < '\t' || c > '\r')) {
      s->pushed_back = c;
      return 1;
    }
  }
}

// An upper bound, not a promise. A plain file opened by path has INT_MAX as its limit, so the real
// file size is used when smaller: 500 bytes at position 120 with a byte pushed back gives 381. A
// memory stream has no descriptor, fstat fails, and its size limit stands.
long long stream_bytes_left_most(stream *s) {
  long long pushed = s->pushed_back >= 0;
  if (!s->file)
    return pushed;
  if (s->gzip)
    return pushed + stream_inflate_bound(s);
  struct stat st;
  long long limit = s->size_limit;
  if (fstat(fileno(s->file), &st) == 0 && st.st_size - s->base_offset < limit)
    limit = st.st_size - s->base_offset;
  return pushed + (limit > s->position ? limit - s->position : 0);
}

int stream_putc(stream *s, int byte) { return s->file && putc(byte, s->file) != EOF; }

int stream_puts(stream *s, const char *text) { return s->file && fputs(text, s->file) >= 0; }

int stream_write(stream *s, const void *bytes, int n) {
  if (!s->file || n <= 0)
    return 0;
  return (int)fwrite(bytes, 1, n, s->file);
}

int stream_printf(stream *s, const char *format, ...) {
  if (!s->file)
    return -1;
  va_list args;
  va_start(args, format);
  int n = vfprintf(s->file, format, args);
  va_end(args);
  return n;
}

int stream_seek(stream *s, long long offset) {
  // Gzip data cannot be repositioned here, and an offset equal to the size limit is refused as
  // well.
  if (s->gzip || !s->file || offset < 0 || offset >= s->size_limit)
    return 0;
  if (fseeko(s->file, s->base_offset + offset, SEEK_SET) != 0)
    return 0;
  // A pushed-back byte belongs to the old place and would otherwise be read first. It is dropped
  // only once the seek has succeeded.
  s->pushed_back = -1;
  s->position = offset;
  return 1;
}

void stream_flush(stream *s) {
  if (s->file)
    fflush(s->file);
}
