// A ".gz" copy of a data name, read through the stream by blocks and by
// lines, as the text readers do.
#include "core/stream.h"
#include "fuzz_support.h"

void fuzz_init() {}

void fuzz_seeds(fuzz_seed_list &seeds) {
  std::string text;
  for (int i = 0; i < 200; i++)
    text += "line " + std::to_string(i * 7919 % 1000) + "\n";
  for (int flags : {0, 2, 4, 8, 16, 30})
    seeds.push_back({"flags" + std::to_string(flags), fuzz_gzip(text, flags)});
  seeds.push_back({"empty", fuzz_gzip("")});
}

void fuzz_one(const uint8_t *data, size_t size) {
  fuzz_put("in.txt.gz", data, size);
  if (stream *s = stream_new("@in.txt", "rb")) {
    char block[700];
    while (stream_read(s, block, sizeof block) > 0) {
    }
    stream_delete(s);
  }
  if (stream *s = stream_new("@in.txt", "rb")) {
    char line[256];
    while (stream_gets(s, line, sizeof line)) {
    }
    stream_delete(s);
  }
}
