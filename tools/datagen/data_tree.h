// The game's own data tree, byte for byte the same on every run. Each kind of
// data has its writer here; tests build their fixtures with the same ones.
#pragma once
#include <string>
#include <vector>

#include "sim/bike_info.h"
#include "tools/datagen/archive_writer.h"

// Writes bytes to path, creating its folders; a file that already holds the
// bytes is left untouched so that the build does not redo what follows it.
int write_data_file(const std::string &path, const std::string &bytes);

// The stable base files of the game-data archive "zzzz.saf".
std::vector<archive_member> base_archive_members();
int write_base_archive(const std::string &folder);

// Everything, into folder (ending in "/"); 1 when all was written.
int write_data_tree(const std::string &folder);

// A bike table file name without its "@" and the suffix; "" when it lacks either.
std::string bike_file_stem(const char *file, const char *suffix);
// The distinct stems of one part-file column of the bike table, in table order.
std::vector<std::string> bike_file_stems(char (bike_part_files::*column)[BIKE_FILE_NAME_SIZE], const char *suffix);
