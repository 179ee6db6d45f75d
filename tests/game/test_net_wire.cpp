/*
 * Checks the network message formats on plain byte buffers, with no socket or running game. The
 * builders write into a caller's buffer and return the length, which is compared with bytes
 * written out by hand. The readers take a pointer and a length, and return 1 after filling a
 * struct or 0 to refuse the input. A states message is read in two steps: net_read_server_message
 * fills a server_message, from which net_states_record then picks single records. Numbers are
 * little-endian throughout, and the lengths and counts a sender claims are tested against what
 * really arrived.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/net_wire.h"

using bytes = std::vector<uint8_t>;

// Copies the first n bytes into a vector, so that a mismatch is printed byte by byte.
static bytes of(const uint8_t *p, int n) { return bytes(p, p + n); }

// The 60 bytes are a 21-byte head followed by the bike state. Each state byte has a different
// value, so a shifted or swapped copy cannot pass.
TEST(NetWire, ClientStateGoldenBytes) {
  uint8_t state[BIKE_STATE_BYTES];
  for (int i = 0; i < BIKE_STATE_BYTES; i++)
    state[i] = (uint8_t)(0xA0 + i);
  uint8_t out[60];
  ASSERT_EQ(msg_client_state_build(out, 7, 0x01020304, 2, 0x11223344, 1024, state), 60);
  bytes head = {0x0B, 0x07, 0, 0, 0, 0x04, 0x03, 0x02, 0x01, 0x02, 0, 0, 0,
                0x44, 0x33, 0x22, 0x11, 0x00, 0x04, 0x00, 0x00};
  EXPECT_EQ(of(out, 21), head);
  EXPECT_EQ(memcmp(out + 21, state, BIKE_STATE_BYTES), 0);
}

TEST(NetWire, FixedClientMessages) {
  uint8_t out[64];
  ASSERT_EQ(msg_connect_build(out, 1), 13);
  EXPECT_EQ(of(out, 13), (bytes{0, 1, 0, 0, 0, 0, 0, 0, 0, 15, 0, 0, 0}));
  // Fills the buffer with a value that is not zero, so that a zero byte the builder forgot to
  // write shows up instead of passing by luck.
  memset(out, 0xEE, sizeof out);
  ASSERT_EQ(msg_restart_request_build(out, 3, 0x0A0B0C0D), 13);
  EXPECT_EQ(of(out, 13), (bytes{13, 3, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A, 1, 0, 0, 0}));
  ASSERT_EQ(msg_bike_ack_build(out, 3, 9, 2, 160), 17);
  EXPECT_EQ(of(out, 17), (bytes{7, 3, 0, 0, 0, 9, 0, 0, 0, 2, 0, 0, 0, 160, 0, 0, 0}));
  ASSERT_EQ(msg_disconnect_build(out, 3, 9), 9);
  EXPECT_EQ(of(out, 9), (bytes{15, 3, 0, 0, 0, 9, 0, 0, 0}));
}

// A gate and tick of -1 travel as FF FF FF FF each. The frame is 14 bytes of header plus the
// 12-byte payload, 26 in all.
TEST(NetWire, LapReportWithNoGateIsAllOnes) {
  uint8_t payload[12];
  rel_lap_report_payload(payload, 2, -1, -1);
  uint8_t frame[NET_CLIENT_FRAME_MAX];
  ASSERT_EQ(msg_reliable_build(frame, 3, 9, 4, REL_LAP_REPORT, payload, 12), 26);
  EXPECT_EQ(of(frame, 26), (bytes{17, 3, 0, 0, 0, 9, 0, 0, 0, 4, 0, 0, 0, 21, 2, 0, 0, 0,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // A payload past 466 bytes is cut.
  std::string big(600, 'x');
  // 14 + 466 = 480, the longest frame; the remaining 134 bytes of the payload are left out.
  EXPECT_EQ(msg_reliable_build(frame, 3, 9, 5, REL_TEXT, big.data(), 600), 480);
}

// The digest covers the password followed by the number's four bytes in little-endian order. Its
// first four bytes form the proof 0xf48b208a, which is written low byte first at offset 9 and so
// appears reversed.
TEST(NetWire, PasswordProofMatchesAHandComputedDigest) {
  // RIPEMD-160("secret" 04 03 02 01) = f48b208a c6e2730d ...
  uint32_t proof = net_password_proof("secret", 0x01020304);
  uint8_t out[41 + 981];
  msg_client_info_build(out, 3, 0x01020304, proof, "m\n1\nn");
  EXPECT_EQ(of(out + 9, 4), (bytes{0x8a, 0x20, 0x8b, 0xf4}));
  // With no password, null or empty, the proof is 0 and not the digest of the number alone.
  EXPECT_EQ(net_password_proof(nullptr, 5), 0u);
  EXPECT_EQ(net_password_proof("", 5), 0u);
}

// The long form is used only while its length is below the limit; at the limit itself the text
// shrinks to model, number and name. The returned length leaves out the terminator: 25 + 1 + 2 + 1
// + 3 = 32.
TEST(NetWire, RiderInfoLongFormFallsBackAtTheThreshold) {
  char out[1024];
  rider_info_fields f = {"mx", "gear", "bike", "wheel", "helmet", "12", "Ann"};
  EXPECT_EQ(rider_info_text(out, sizeof out, f, 982), 32);
  EXPECT_STREQ(out, "mx|gear|bike|wheel|helmet\n12\nAnn");
  // The full text is 4 bars + 2 feeds + the fields; make it exactly the limit.
  for (int limit : {465, 982}) {
    // The part before the name is 29 characters, so for limit 465 the name gets 436 and the long
    // form is exactly 465. One character less, at 464, brings the long form back.
    std::string name(limit - (int)strlen("mx|gear|bike|wheel|helmet\n12\n"), 'n');
    f.name = name.c_str();
    rider_info_text(out, sizeof out, f, limit);
    EXPECT_EQ(std::string(out), "mx\n12\n" + name) << limit;
    name.pop_back();
    // Fetched again because changing the string may invalidate the pointer held in f.
    f.name = name.c_str();
    rider_info_text(out, sizeof out, f, limit);
    EXPECT_EQ(std::string(out), "mx|gear|bike|wheel|helmet\n12\n" + name) << limit;
  }
}

// Missing parts read as empty strings with their flag at 0. Surplus is cut: a number keeps three
// characters, a sixth name is ignored, and so is text after the third line.
TEST(NetWire, RiderInfoParseTable) {
  struct row {
    const char *text;
    int names;
    const char *model, *helmet;
    int has_number;
    const char *number;
    int has_name;
    const char *name;
  } rows[] = {
      {"a|b|c|d|e\n12\nAnn", 5, "a", "e", 1, "12", 1, "Ann"},
      {"a|b|c|d|e\n1234\nAnn", 5, "a", "e", 1, "123", 1, "Ann"},
      {"a|b\n7", 2, "a", "", 1, "7", 0, ""},
      {"a", 1, "a", "", 0, "", 0, ""},
      {"", 0, "", "", 0, "", 0, ""},
      {"a|b|c|d|e|f\n1\nAnn\nmore", 5, "a", "e", 1, "1", 1, "Ann"},
  };
  for (const row &r : rows) {
    rider_info_read got;
    rider_info_parse(r.text, (int)strlen(r.text), &got);
    EXPECT_EQ(got.names_present, r.names) << r.text;
    EXPECT_STREQ(got.names[0], r.model) << r.text;
    EXPECT_STREQ(got.names[4], r.helmet) << r.text;
    EXPECT_EQ(got.number_present, r.has_number) << r.text;
    EXPECT_STREQ(got.number, r.number) << r.text;
    EXPECT_EQ(got.name_present, r.has_name) << r.text;
    EXPECT_STREQ(got.name, r.name) << r.text;
  }
  std::string long_name = "x\n1\n" + std::string(200, 'N');
  rider_info_read got;
  rider_info_parse(long_name.data(), (int)long_name.size(), &got);
  EXPECT_EQ(strlen(got.name), 63u);
}

// Every handled type is dropped below its fixed part; others always.
TEST(NetWire, ShortAndUnknownServerMessagesAreDropped) {
  struct row {
    int type, fixed;
  } rows[] = {{1, 1},  {2, 13},  {4, 37}, {6, 9},  {8, 9},  {10, 13},
              {11, 17}, {14, 5}, {15, 1}, {16, 1}, {17, 6}, {18, 5}};
  server_message m;
  for (const row &r : rows) {
    uint8_t d[64] = {(uint8_t)r.type};
    // For types with a fixed part of 1 this passes length 0, so the reader must check the length
    // before trusting the type byte.
    EXPECT_EQ(net_read_server_message(d, r.fixed - 1, &m), 0) << r.type;
    EXPECT_EQ(net_read_server_message(d, r.fixed, &m), 1) << r.type;
    EXPECT_EQ(m.type, r.type);
    EXPECT_EQ(m.body_length, 0);
  }
  // All 64 bytes are offered, so these are refused for their type and not for being short.
  for (int type : {0, 3, 5, 7, 9, 12, 13, 19, 200}) {
    uint8_t d[64] = {(uint8_t)type};
    EXPECT_EQ(net_read_server_message(d, sizeof d, &m), 0) << type;
  }
}

// Each refusal is paired with an accepted value next to it or with an otherwise equal message, so
// that only the number under test can be the cause. Values of 0x80000000 and up would turn
// negative as a signed int.
TEST(NetWire, ServerNumbersOutsideTheirRangeAreRefused) {
  server_message m;
  uint8_t welcome[13] = {2};
  net_put_u32(welcome + 1, 160);
  EXPECT_EQ(net_read_server_message(welcome, 13, &m), 1);
  net_put_u32(welcome + 1, 161);
  EXPECT_EQ(net_read_server_message(welcome, 13, &m), 0);

  for (int field : {5, 9, 13}) {
    uint8_t info[40] = {4};
    EXPECT_EQ(net_read_server_message(info, sizeof info, &m), 1);
    net_put_u32(info + field, 0x80000000u);
    EXPECT_EQ(net_read_server_message(info, sizeof info, &m), 0) << field;
  }
  uint8_t clock[13] = {10};
  net_put_u32(clock + 5, 0x7fffffffu);
  EXPECT_EQ(net_read_server_message(clock, 13, &m), 1);
  net_put_u32(clock + 5, 0x80000000u);
  EXPECT_EQ(net_read_server_message(clock, 13, &m), 0);

  uint8_t start[9] = {8};
  net_put_u32(start + 5, 0xFFFFFFFFu);
  ASSERT_EQ(net_read_server_message(start, 9, &m), 1);
  // This message is not refused for its large slot: 0xFFFFFFFF is accepted and comes back as 160.
  EXPECT_EQ(m.slot, 160u);
}

// The buffer holds a 17-byte head, one whole 47-byte record and 20 bytes of a second. The claimed
// count is huge, so only the received length can stop the reader at record 1.
TEST(NetWire, StatesRecordsStopAtTheDatagramsEnd) {
  uint8_t d[17 + 47 + 20] = {11};
  net_put_u32(d + 13, 0xFFFFFFFFu); // a count far beyond what came
  d[17] = 5;
  d[19] = 9;
  net_put_u32(d + 21, 1000);
  server_message m;
  ASSERT_EQ(net_read_server_message(d, sizeof d, &m), 1);
  states_record r;
  ASSERT_EQ(net_states_record(m, 0, &r), 1);
  EXPECT_EQ(r.slot, 5);
  EXPECT_EQ(r.ping, 9);
  EXPECT_EQ(r.tick, 1000u);
  EXPECT_EQ(net_states_record(m, 1, &r), 0);
  // In 32 bits this index times 47 wraps round to -47, which would point back before the records;
  // the bounds check has to survive that.
  EXPECT_EQ(net_states_record(m, 0xFFFFFFFFu, &r), 0);

  // The same rule for lap times: an 8-byte head, one 12-byte entry and 5 bytes of another. Entry 1
  // is refused, and so is a head of only 7 bytes.
  uint8_t lap[8 + 12 + 5] = {};
  net_put_u32(lap + 4, 0xFFFFFFFFu);
  uint32_t race, count;
  ASSERT_EQ(net_lap_times_header(lap, sizeof lap, &race, &count), 1);
  lap_time_entry e;
  EXPECT_EQ(net_lap_times_entry(lap, sizeof lap, 0, &e), 1);
  EXPECT_EQ(net_lap_times_entry(lap, sizeof lap, 1, &e), 0);
  EXPECT_EQ(net_lap_times_header(lap, 7, &race, &count), 0);
}
