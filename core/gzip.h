// Gzip decoding for streams: our own header parsing, zlib's raw inflate.
#pragma once
#include "core/stream.h"

// A gzip stream ends after this many decoded bytes: as for any one decoded
// file, and so that a small file of a thousand-fold ratio cannot keep a
// reader scanning for minutes.
constexpr long long GZIP_MAX_DECODED = 256LL << 20;
constexpr long long GZIP_TEXT_MAX_DECODED = 16LL << 20;

// Checks the gzip header and starts inflating; 0 when the data is not gzip.
// The name is for the line logged when the data is cut at GZIP_MAX_DECODED.
int stream_gzip_begin(stream *s, const char *name = "");
// Up to n decompressed bytes; fewer at the end of the data.
int stream_inflate_read(stream *s, void *buffer, int n);
void stream_gzip_end(stream *s);
// The most decoded bytes the data can still give: what deflate's largest
// ratio makes of the compressed input left, within the decoded cap.
long long stream_inflate_bound(stream *s);
