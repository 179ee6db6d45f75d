/*
 * Writes the generated data tree and holds helpers for writing files and for taking name stems out
 * of the bike table. write_data_tree() hands the same folder to one writer after another and joins
 * their results into one. write_data_file() compares with the old file first, then writes a
 * temporary file and renames it into place.
 */
#include "tools/datagen/data_tree.h"

#include <cstring>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/file_index.h"
#include "tools/datagen/font_writer.h"
#include "tools/datagen/shape_writer.h"
#include "tools/datagen/sound_data.h"
#include "tools/datagen/model_data.h"
#include "tools/datagen/series_data.h"
#include "tools/datagen/track_writer.h"
#include "tools/datagen/texture_data.h"

int write_data_file(const std::string &path, const std::string &bytes) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::stringstream old;
      old << in.rdbuf();
      if (old.str() == bytes)
        return 1;
    }
  }
  make_folders_for(path.c_str());
  // Renaming a finished file means that a failed write leaves the old contents in place, not half
  // a file.
  std::string temporary = path + ".new";
  FILE *f = fopen(temporary.c_str(), "wb");
  if (!f)
    return 0;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose() comes first so that the file is closed even after a short write; it also reports
  // bytes that could not be flushed.
  ok = fclose(f) == 0 && ok;
  if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
    remove(temporary.c_str());
    return 0;
  }
  return 1;
}

static const char readme_text[] =
    "Quorvel game data\n"
    "\n"
    "This archive holds the game's stable base files. The game checks its first\n"
    "mebibyte at start-up; files that change often live beside it, in other\n"
    "archives or as loose files, and those take priority over it.\n";

std::vector<archive_member> base_archive_members() {
  return {
      {"readme.txt", readme_text},
  };
}

int write_base_archive(const std::string &folder) {
  return write_data_file(folder + "zzzz.saf", archive_bytes(base_archive_members()));
}

int write_data_tree(const std::string &folder) {
  int ok = 1;
  // With &= a failed writer does not keep the later ones from running.
  ok &= write_base_archive(folder);
  ok &= write_game_shapes(folder);
  ok &= write_model_archive(folder);
  ok &= write_tracks(folder);
  ok &= write_series(folder);
  ok &= write_texture_archive(folder);
  ok &= write_fonts(folder);
  ok &= write_sound_archive(folder);
  return ok;
}

std::string bike_file_stem(const char *file, const char *suffix) {
  std::string f = file;
  size_t n = strlen(suffix);
  // The size test keeps f.size() - n from wrapping below zero. "@abc.shp" with ".shp" gives
  // substr(1, 3), "abc".
  if (f.size() < 1 + n || f[0] != '@' || f.compare(f.size() - n, n, suffix) != 0)
    return "";
  return f.substr(1, f.size() - 1 - n);
}

std::vector<std::string> bike_file_stems(char (bike_part_files::*column)[BIKE_FILE_NAME_SIZE], const char *suffix) {
  std::vector<std::string> stems;
  for (int i = 0; i < bike_info_count(); i++) {
    std::string stem = bike_file_stem(bike_info_row(i)->files.*column, suffix);
    // An empty stem counts as seen already, so rows without a matching name add nothing.
    bool seen = stem.empty();
    for (const std::string &s : stems)
      seen = seen || s == stem;
    if (!seen)
      stems.push_back(stem);
  }
  return stems;
}
