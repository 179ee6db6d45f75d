// qv_datagen FOLDER: writes the game's data tree into FOLDER.
#include <cstdio>
#include <string>

#include "tools/datagen/data_tree.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 1;
  }
  std::string folder = argv[1];
  // The writers append file names directly to the folder, so "out" must become "out/"; an empty
  // argument becomes "/", the root folder.
  if (folder.empty() || folder.back() != '/')
    folder += '/';
  if (!write_data_tree(folder)) {
    fprintf(stderr, "qv_datagen: cannot write the data tree into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
