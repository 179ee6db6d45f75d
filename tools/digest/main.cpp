// qv_digest ARCHIVE HEADER [DIGEST]: writes HEADER with the expected digest
// of the game-data archive, RIPEMD-160 of its first MiB, or DIGEST when given.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/home_folder.h"

int main(int argc, char **argv) {
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: %s ARCHIVE HEADER [DIGEST]\n", argv[0]);
    return 1;
  }
  std::string hex;
  if (argc == 4) {
    hex = argv[3];
    bool valid = hex.size() == 40;
    for (char c : hex)
      valid = valid && isxdigit((unsigned char)c);
    if (!valid) {
      fprintf(stderr, "qv_digest: %s is not 40 hexadecimal digits\n", argv[3]);
      return 1;
    }
  } else {
    uint8_t digest[20];
    if (!game_data_digest(argv[1], digest)) {
      fprintf(stderr, "qv_digest: cannot read %s\n", argv[1]);
      return 1;
    }
    char text[41];
    for (int i = 0; i < 20; i++)
      snprintf(text + 2 * i, 3, "%02x", digest[i]);
    hex = text;
  }
  std::string header = "// Written by the build: the expected digest of the game-data archive.\n"
                       "#pragma once\n"
                       "#define QV_GAME_DATA_DIGEST \"" + hex + "\"\n";
  {
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream old;
    old << in.rdbuf();
    if (in && old.str() == header)
      return 0; // unchanged: nothing that includes it is rebuilt
  }
  FILE *f = fopen(argv[2], "wb");
  if (!f || fputs(header.c_str(), f) < 0 || fclose(f) != 0) {
    fprintf(stderr, "qv_digest: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
