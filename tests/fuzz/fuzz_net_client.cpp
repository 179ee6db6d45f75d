// A run of server datagrams through the client's handling in a state of the
// input's choosing, without a socket: rider texts, states, lap times, the
// reliable channel and its early list, commands. Byte 0 picks the state,
// byte 1 the own slot; then each datagram is a length byte and its bytes.
// A race start is skipped: it loads a track, which has fuzz targets of its own.
#include "fuzz_support.h"
#include "game/net_client.h"

void fuzz_init() {}

void fuzz_seeds(fuzz_seed_list &seeds) {
  std::string s = {11, 1};
  std::string lap = {17, 1, 0, 0, 0, 21, 1, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0, 9, 0, 0, 0};
  s += (char)lap.size() + lap;
  std::string early = {17, 9, 0, 0, 0, 19, 'h', 'i'};
  s += (char)early.size() + early;
  seeds.push_back({"racing", s});
  std::string r = {5, 1};
  std::string info = "\x06\x01\0\0\0\x03\0\0\0m|@a.png|c|d|e\n12\nAnn";
  r += (char)info.size() + info;
  seeds.push_back({"rider_info", r});
}

void fuzz_one(const uint8_t *data, size_t size) {
  static const int states[] = {0, 3, 5, 7, 9, 11, 14, 15};
  if (size < 2)
    return;
  net_reset();
  net_client.state = states[data[0] % 8];
  net_client.own_slot = data[1] % (NET_SLOTS + 1);
  net_client.race_id = 1;
  size_t at = 2;
  while (at < size) {
    size_t n = data[at++];
    if (n > size - at)
      n = size - at;
    if (n > 0 && data[at] != 8)
      net_handle_server_datagram(data + at, (int)n);
    at += n;
  }
  net_reset();
}
