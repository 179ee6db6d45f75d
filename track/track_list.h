// The tracks of the data tree: every folder with a "terrain.hf" (or its
// ".gz" copy), with the long name from the first line of its "desc", sorted
// by long name ignoring case. The long names are the Track choice's options.
#pragma once

// More tracks than a player can choose from are left out, with a log line.
constexpr int TRACK_LIST_MAX = 2048;

struct track_list_record {
  char **folders;
  char **long_names;
  int count;
};
extern track_list_record track_list;

// Builds the list from the file index (frees the one before); returns the count.
int track_list_build(int debug_level);
void track_list_free();
// The index of the folder (exact match), or -1.
int track_list_find(const char *folder);
