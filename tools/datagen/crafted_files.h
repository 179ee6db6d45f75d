// Small files that claim a lot, for the tests and the benchmark of the
// readers' budgets. Each is made in memory at run time; none is shipped.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// An 8-bit PNG of w x h all-zero pixels (colour type 2 RGB, 6 RGBA), its rows
// deflated a few at a time: 16384 x 5461 RGB is about 260 KB.
std::string crafted_zero_png(int w, int h, int colour_type);
// 41 bytes: a 4 x 4 PNG header, then a text chunk that claims 2^31 - 1 bytes.
std::string crafted_png_chunk_claim();
// An archive header of n empty members named prefix0, prefix1, ...
std::string crafted_empty_archive(int n, const std::string &prefix);
// ".seq" text of n frames, each the PNG frame_name.
std::string crafted_seq(int n, const std::string &frame_name);
// Gzip data (with a minimal header) of n blanks: 300 MiB is about 300 KB.
std::string crafted_gzip_blanks(size_t n);
// Gzip data of the text.
std::string crafted_gzip(const std::string &text);

// A copy of a generated track with a few of its files replaced, added (a
// name ending ".gz" replaces the plain file) or changed: what a player might
// be handed as a track. Each case is a few kilobytes to a megabyte of files.
struct crafted_track_file {
  std::string name, bytes;
};
struct crafted_track_case {
  std::string name;
  std::vector<crafted_track_file> files;
};
// The cases for a copy in the folder named copy of the track whose files are
// in source (a folder path ending in "/"), built from that track's own files.
std::vector<crafted_track_case> crafted_hostile_tracks(const std::string &copy, const std::string &source,
                                                       float world_size);
