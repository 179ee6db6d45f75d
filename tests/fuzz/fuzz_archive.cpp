// An archive in a data folder: the index built from its header, then every
// name the index lists opened and read to its end (gzip members inflated).
#include <string>

#include "core/file_index.h"
#include "core/stream.h"
#include "fuzz_support.h"
#include "tools/datagen/archive_writer.h"

void fuzz_init() {}

void fuzz_seeds(fuzz_seed_list &seeds) {
  seeds.push_back({"members", archive_bytes({{"a.txt", "hello\n"},
                                             {"dir//b.txt", "two\nlines\n"},
                                             {"c.txt.gz", fuzz_gzip("packed member\n", 8)},
                                             {"empty", ""}})});
  seeds.push_back({"none", archive_bytes({})});
}

void fuzz_one(const uint8_t *data, size_t size) {
  fuzz_put("in.saf", data, size);
  file_layer_reset();
  const char *const *names = file_list_all();
  for (int i = 0; names[i]; i++) {
    std::string name = std::string("@") + names[i];
    stream *s = stream_new(name.c_str(), "rb");
    if (!s)
      continue;
    char block[4096];
    while (stream_read(s, block, sizeof block) > 0) {
    }
    stream_delete(s);
  }
  file_layer_reset();
}
