// A demo file's header and rider lines, as the playback reads them, and the
// frames that follow read record by record.
#include "core/stream.h"
#include "fuzz_support.h"
#include "game/demo.h"
#include "sim/bike_state.h"

void fuzz_init() { fuzz_put("fuzz.qvdemo", ""); }

void fuzz_seeds(fuzz_seed_list &seeds) {
  seeds.push_back({"v5", "QV05 2 0 2 1792\ntestoval\nkx125|@a.png||@w.png|\n20\ncrf250||||\n7\n" +
                             std::string(2 * BIKE_STATE_BYTES * 3, '\x55')});
  seeds.push_back({"v4", "QV04 1 7680 0\nrabbithill\nyz125\n12\n" + std::string(BIKE_STATE_V4_BYTES * 2, 'x')});
  seeds.push_back({"bars", "QV05 1 0 1\nt\na|b|c|d|e|f|g\n1234\n"});
}

void fuzz_one(const uint8_t *data, size_t size) {
  fuzz_put("fuzz.qvdemo", data, size);
  stream *s = stream_new("@fuzz.qvdemo", "rb");
  if (!s)
    return;
  static demo_header h;
  long long bytes = 0;
  if (demo_read_header(s, &h, &bytes)) {
    uint8_t record[BIKE_STATE_BYTES];
    int n = bike_state_size(h.version);
    while (stream_read(s, record, n) == n) {
    }
  }
  stream_delete(s);
}
