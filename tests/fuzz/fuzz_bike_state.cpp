// A bike state record put onto a bike on the small generated track's grid,
// as demos and the server's states are. The first byte picks the record's
// version (bit 0: the 26-byte one) and the ticks (bits 1-3); the rest is the
// record, zero-padded.
#include <cstring>

#include "fuzz_support.h"
#include "sim/bike_state.h"
#include "tools/datagen/track_writer.h"
#include "tools/race/race.h"

static bike_record *bike;

void fuzz_init() {
  track_design d = track_design_small();
  write_track(fuzz_data_folder(), d);
  race_entry rider = {nullptr};
  if (race_begin(d.folder.c_str(), &rider, 1, "lines_none", 1, 1))
    bike = race_bike(0);
}

void fuzz_seeds(fuzz_seed_list &seeds) {
  if (!bike)
    return;
  uint8_t record[BIKE_STATE_BYTES];
  bike_state_pack(bike, record);
  seeds.push_back({"grid", std::string(1, '\x02') + std::string((const char *)record, sizeof record)});
  // The older record keeps the first 20 bytes and ends in the spins,
  // control byte and rpm.
  std::string v4((const char *)record, 20);
  v4 += std::string(1, '\x40') + std::string((const char *)record + 34, 5);
  seeds.push_back({"grid_v4", std::string(1, '\x01') + v4});
}

void fuzz_one(const uint8_t *data, size_t size) {
  if (!bike || size < 1)
    return;
  uint8_t record[BIKE_STATE_BYTES] = {};
  memcpy(record, data + 1, size - 1 < sizeof record ? size - 1 : sizeof record);
  int version = data[0] & 1 ? 4 : BIKE_STATE_VERSION;
  bike_state_unpack(bike, record, version, (data[0] >> 1) & 7);
  bike_extrapolate(bike, 1);
}
