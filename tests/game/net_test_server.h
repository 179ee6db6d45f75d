// The server side of the multiplayer wire format for the tests: one socket on
// loopback at a port the system picks, polled between client ticks. It
// keeps every datagram the client sent and builds the server's messages.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "game/net_wire.h"
#include "platform/udp.h"

using net_bytes = std::vector<uint8_t>;

// The client has to speak first: poll learns its address from a datagram, and send needs that
// address. The static builders only return bytes, so a test can alter a message before sending it.
struct net_test_server {
  int socket = -1;
  udp_address address{};
  udp_address client{};
  bool have_client = false;
  // Grows over the whole life of the server, while poll returns just the new datagrams.
  std::vector<net_bytes> received;

  net_test_server() {
    socket = udp_open();
    if (socket >= 0)
      udp_bind_loopback(socket, &address);
  }
  ~net_test_server() { udp_close(socket); }
  // A copy would close the same socket a second time in its destructor.
  net_test_server(const net_test_server &) = delete;
  net_test_server &operator=(const net_test_server &) = delete;

  std::string address_text() const {
    return "127.0.0.1:" + std::to_string(udp_address_port(&address));
  }

  // Takes everything waiting; returns what came in this poll.
  std::vector<net_bytes> poll() {
    std::vector<net_bytes> now;
    uint8_t d[2048];
    udp_address from;
    int n;
    // A length of 0 counts as a datagram and is kept; a negative result ends the loop.
    while ((n = udp_receive_from(socket, d, sizeof d, &from)) >= 0) {
      // Replies go to the latest sender, so a client that comes back from another port is
      // followed.
      client = from;
      have_client = true;
      now.emplace_back(d, d + n);
      received.emplace_back(d, d + n);
    }
    return now;
  }

  // Before the first datagram has been polled this drops the message silently.
  void send(const net_bytes &b) const {
    if (have_client)
      udp_send_to(socket, b.data(), (int)b.size(), &client);
  }

  // Low byte first: 0x01020304 becomes 04 03 02 01.
  static void put32(net_bytes &b, uint32_t v) {
    for (int i = 0; i < 4; i++)
      b.push_back((uint8_t)(v >> (8 * i)));
  }
  // Keeps the low 16 bits, so 70000 is sent as 4464.
  static void put16(net_bytes &b, uint32_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
  }
  // Adds neither length nor terminator, so text has to be the last field of a message.
  static void put_text(net_bytes &b, const std::string &t) { b.insert(b.end(), t.begin(), t.end()); }

  static net_bytes welcome(uint32_t slot, uint32_t token, uint32_t version = NET_SERVER_VERSION) {
    net_bytes b = {MSG_WELCOME};
    put32(b, slot), put32(b, token), put32(b, version);
    return b;
  }
  // digest is really a pointer, and 20 bytes are read from it whatever the caller passes. The
  // track name starts at byte 37, after the type, four numbers and the digest.
  static net_bytes race_info(uint32_t race, uint32_t time_limit, uint32_t laps, uint32_t start,
                             const uint8_t digest[20], const std::string &track) {
    net_bytes b = {MSG_RACE_INFO};
    put32(b, race), put32(b, time_limit), put32(b, laps), put32(b, start);
    b.insert(b.end(), digest, digest + 20);
    put_text(b, track);
    return b;
  }
  static net_bytes rider_info(uint32_t race, uint32_t slot, const std::string &text) {
    net_bytes b = {MSG_RIDER_INFO};
    put32(b, race), put32(b, slot);
    put_text(b, text);
    return b;
  }
  static net_bytes race_start(uint32_t race, uint32_t grid, const std::string &text) {
    net_bytes b = {MSG_RACE_START};
    put32(b, race), put32(b, grid);
    put_text(b, text);
    return b;
  }
  static net_bytes clock(uint32_t race, uint32_t tick, uint32_t echo) {
    net_bytes b = {MSG_CLOCK};
    put32(b, race), put32(b, tick), put32(b, echo);
    return b;
  }
  struct state_row {
    uint32_t slot, ping, tick;
    net_bytes state; // 39 bytes
  };
  // A count of 0 or more replaces the true number of rows in the header, so a test can send a
  // message whose count and rows disagree: count 5 with two rows still carries two.
  static net_bytes states(uint32_t race, uint32_t tick, uint32_t echo, const std::vector<state_row> &rows,
                          int count = -1) {
    net_bytes b = {MSG_STATES};
    put32(b, race), put32(b, tick), put32(b, echo);
    put32(b, count < 0 ? (uint32_t)rows.size() : (uint32_t)count);
    for (const state_row &r : rows) {
      put16(b, r.slot), put16(b, r.ping), put32(b, r.tick);
      net_bytes s = r.state;
      // Pads a short state with zeros or cuts a long one, so that every row has the same length on
      // the wire.
      s.resize(BIKE_STATE_BYTES);
      b.insert(b.end(), s.begin(), s.end());
    }
    return b;
  }
  static net_bytes new_race(uint32_t race) {
    net_bytes b = {MSG_NEW_RACE};
    put32(b, race);
    return b;
  }
  // The sequence is at bytes 1 to 4, the inner type at byte 5 and the payload from byte 6. The
  // client's reliable messages are laid out differently: net_serve reads their sequence at byte 9.
  static net_bytes reliable(uint32_t sequence, int inner, const net_bytes &payload) {
    net_bytes b = {MSG_RELIABLE};
    put32(b, sequence);
    b.push_back((uint8_t)inner);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
  }
  static net_bytes reliable_text(uint32_t sequence, int inner, const std::string &text) {
    return reliable(sequence, inner, net_bytes(text.begin(), text.end()));
  }
  // The sequence is the one read from the client's reliable message, not one of the server's own.
  static net_bytes ack(uint32_t sequence) {
    net_bytes b = {MSG_ACK};
    put32(b, sequence);
    return b;
  }
};
