// One datagram from a server through the readers of every message: the
// fixed parts, the states records, the reliable frame's lap times and the
// rider-information text.
#include <cstring>

#include "fuzz_support.h"
#include "game/net_wire.h"

// Passes the input through net_read_server_message and, if that accepts it, through the reader for
// its type. Values read out are added to a volatile sink, so the compiler must keep the reads and
// a memory checker can see one that goes out of bounds. Types without a reader here end after the
// first step.
void fuzz_init() {}

void fuzz_seeds(fuzz_seed_list &seeds) {
  uint8_t states[17 + 2 * NET_STATES_RECORD_BYTES] = {MSG_STATES, 2, 0, 0, 0, 100};
  // The record count sits in bytes 13 to 16 and the two records follow from byte 17.
  net_put_u32(states + 13, 2);
  states[17] = 3;
  seeds.push_back({"states", std::string((const char *)states, sizeof states)});
  // Six bytes of frame, eight of lap header (race 2, then the count put at byte 10) and one entry
  // of 12 zero bytes.
  uint8_t lap[6 + 8 + 12] = {MSG_RELIABLE, 4, 0, 0, 0, REL_LAP_REPORT, 2};
  net_put_u32(lap + 10, 1);
  seeds.push_back({"lap_times", std::string((const char *)lap, sizeof lap)});
  // The length is explicit because the data holds zeros: 9 bytes of header, 16 of text and the
  // literal's closing zero make 26.
  seeds.push_back({"rider_info", std::string("\x06\x02\0\0\0\x05\0\0\0m|g|b|w|h\n12\nAnn", 26)});
  uint8_t info[37] = {MSG_RACE_INFO, 2};
  seeds.push_back({"race_info", std::string((const char *)info, sizeof info) + "track"});
}

void fuzz_one(const uint8_t *data, size_t size) {
  server_message m;
  if (!net_read_server_message(data, (int)(size > 4096 ? 4096 : size), &m))
    return;
  volatile uint32_t sink = 0;
  switch (m.type) {
  case MSG_STATES: {
    states_record r;
    // The count comes from the datagram and may promise more records than it carries, so the loop
    // also ends at the first record that cannot be read.
    for (uint32_t i = 0; i < m.count && net_states_record(m, i, &r); i++)
      sink = sink + r.tick + r.state[BIKE_STATE_BYTES - 1];
    break;
  }
  case MSG_RELIABLE: {
    uint32_t race, count;
    if (m.inner == REL_LAP_REPORT && net_lap_times_header(m.body, m.body_length, &race, &count)) {
      lap_time_entry e;
      for (uint32_t i = 0; i < count && net_lap_times_entry(m.body, m.body_length, i, &e); i++)
        sink = sink + e.gate;
    }
    break;
  }
  case MSG_RIDER_INFO:
  case MSG_RACE_START: {
    rider_info_read r;
    rider_info_parse((const char *)m.body, m.body_length, &r);
    // strlen runs to the terminator, so a field left without one is read past its end.
    sink = sink + (uint32_t)strlen(r.name) + (uint32_t)strlen(r.names[4]);
    break;
  }
  default:
    break;
  }
}
