// Gzip decoding for streams: our own header parsing, zlib's raw inflate.
#pragma once
#include "core/stream.h"

// Checks the gzip header and starts inflating; 0 when the data is not gzip.
int stream_gzip_begin(stream *s);
// Up to n decompressed bytes; fewer at the end of the data.
int stream_inflate_read(stream *s, void *buffer, int n);
void stream_gzip_end(stream *s);
