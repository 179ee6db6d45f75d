// The configuration file, read as the game reads it at start-up.
#include <cstdio>

#include "core/save_file.h"
#include "fuzz_support.h"
#include "game/config.h"

static save_file names;

static std::string read_all(const char *path) {
  std::string bytes;
  if (FILE *f = fopen(path, "rb")) {
    char block[4096];
    for (size_t n; (n = fread(block, 1, sizeof block, f)) > 0;)
      bytes.append(block, n);
    fclose(f);
  }
  return bytes;
}

void fuzz_init() { save_file_names(&names, "@", "config"); }

void fuzz_seeds(fuzz_seed_list &seeds) {
  // The records as they start, written by the game itself.
  if (config_write())
    seeds.push_back({"written", read_all(names.name)});
  seeds.push_back({"odd", "bike=crf250\nvolume=1e40\nvolume=-nan\n=\nno equals\nkey_throttle=(-1,1)axis 2\n"
                          "key_brake=(nan,1)axis 1\nrider_name=" +
                              std::string(1100, 'x') + "\n"});
}

void fuzz_one(const uint8_t *data, size_t size) {
  FILE *f = fopen(names.name, "wb");
  if (!f)
    return;
  fwrite(data, 1, size, f);
  fclose(f);
  config_read();
}
