// Streams: every data file of the game is opened, read and written through one.
#pragma once
#include <cstdio>

struct stream {
  FILE *file;
  long long base_offset; // where the data starts in the file (archive members)
  long long size_limit;  // bytes that may be read from the base offset
  long long position;    // bytes delivered so far
  int pushed_back;       // one byte read ahead by the scanner, or -1
  int gzip;
  // Gzip data only: the compressed input is kept within its member.
  long long compressed_limit;
  long long compressed_used;
  int end_of_data;
  long long decoded_cap; // decoded bytes the reader can use
  void *inflater; // zlib's inflate state
  unsigned char input[16384];
  unsigned char window[1024];
  int window_read, window_write;
};

// A mode is a read mode when it holds "r" and no "+"; any other is a write mode.
// A "t" in a read mode marks a text file: its gzip data decodes to at most
// GZIP_TEXT_MAX_DECODED bytes, more than any text reader of the game uses.
int mode_is_read(const char *mode);

// Allocates a stream and opens the name; null when either fails.
stream *stream_new(const char *name, const char *mode);
void stream_delete(stream *s);

// A name "@rest" is a data name: looked for in the search folders, then in the
// file index (archive members and ".gz" copies). Writing one writes into the
// home folder. Other names are plain paths.
int stream_open(stream *s, const char *name, const char *mode);
int stream_open_path(stream *s, const char *path, const char *mode);
// Reads size bytes of memory, which stay the caller's until the stream is
// closed, as a plain file of that size.
int stream_open_bytes(stream *s, const void *bytes, int size);
// Ends the decoder and closes the file; the record itself stays.
void stream_close(stream *s);

int stream_getc(stream *s);                           // 0..255, or -1 at the end
char *stream_gets(stream *s, char *buffer, int n);    // like fgets
int stream_read(stream *s, void *buffer, int n);      // bytes read
int stream_putc(stream *s, int byte);                 // 1 when written
int stream_puts(stream *s, const char *text);         // 1 when written
int stream_write(stream *s, const void *bytes, int n); // bytes written
int stream_printf(stream *s, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Skips white space before a text file's next item, adding the newlines it
// passes to *line; 0 when the data ends first.
int stream_skip_space(stream *s, int *line);
// The most bytes still to be read (gzip data: the most its input can decode
// to), so that a reader can refuse a size its file cannot hold before it
// allocates for it.
long long stream_bytes_left_most(stream *s);
// Plain streams only, offset below the size limit.
int stream_seek(stream *s, long long offset);
void stream_flush(stream *s);

// The program's own scanf (see scan.cpp for the dialect). "[" and "]" are
// literal, a literal that does not match returns -1 at once, %x takes no "0x",
// and integers are read as 32-bit values (16 with h); l, L and q targets
// (long, long long) are written whole.
int stream_scanf(stream *s, const char *format, ...);
