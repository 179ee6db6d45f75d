// The reliable channel both ways, the server's commands, lap times and
// reports, and the upload, against the test server.
#include "net_fixture.h"

#include <fstream>

#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/gates.h"

namespace {

using net_reliable = net_fixture;

// Copies out the datagrams whose first byte is the given type, keeping their order. It reads b[0]
// unchecked, so no datagram in the list may be empty.
std::vector<net_bytes> of_type(const std::vector<net_bytes> &all, int type) {
  std::vector<net_bytes> out;
  for (const net_bytes &b : all)
    if (b[0] == type)
      out.push_back(b);
  return out;
}

// Reads a little-endian 32-bit number without a bounds check, so four bytes must exist from at.
// The top byte is cast before its shift because a byte of 0x80 or more shifted by 24 would not fit
// a signed int.
uint32_t u32(const net_bytes &b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// Starting at 4, frames 4 and 5 are delivered on arrival, the first 7 waits in the early list, and
// 6 releases both itself and 7. The second 7 and the old 3 add no line, yet they are acked,
// because a sender whose ack was lost would otherwise go on resending.
TEST_F(net_reliable, FramesOutOfOrderAreDeliveredOnceInOrderAndEachAcked) {
  walk_to_racing();
  net_client.next_expected_sequence = 4;
  std::vector<uint32_t> acks;
  for (uint32_t s : {4u, 5u, 7u, 7u, 6u, 3u}) {
    std::vector<net_bytes> sent = answer(server.reliable_text(s, REL_TEXT, "line " + std::to_string(s)));
    for (const net_bytes &a : of_type(sent, MSG_ACK)) {
      // An ack is type 18, two little-endian numbers (1 and 0x01020304), then the acked sequence
      // at offset 9, which is checked separately.
      EXPECT_EQ(net_bytes(a.begin(), a.begin() + 9), (net_bytes{18, 1, 0, 0, 0, 4, 3, 2, 1}));
      acks.push_back(u32(a, 9));
    }
  }
  EXPECT_EQ(acks, (std::vector<uint32_t>{4, 5, 7, 7, 6, 3}));
  // Newest first: 7, 6, 5, 4, each once.
  for (int i = 0; i < 4; i++)
    EXPECT_STREQ(message_ring_line(i), ("line " + std::to_string(7 - i)).c_str());
  // Frame 3 lies behind the expected sequence, so its ack must not bring its text with it.
  EXPECT_STRNE(message_ring_line(4), "line 3");
  EXPECT_EQ(net_client.next_expected_sequence, 8u);
  EXPECT_EQ(net_client.early, nullptr);
}

// An ack tells the server that it may forget a frame, so a frame the client does not keep must go
// unacked. Frame 0 is never sent here, which means none of the later ones can be delivered and
// whatever is kept stays countable in the early list.
TEST_F(net_reliable, FramesFarAheadAreNeitherKeptNorAcked) {
  walk_to_racing();
  std::vector<net_bytes> sent = answer(server.reliable_text(NET_EARLY_WINDOW + 1, REL_TEXT, "far"));
  EXPECT_TRUE(of_type(sent, MSG_ACK).empty());
  EXPECT_EQ(net_client.early, nullptr);
  // A flood of distinct early frames stays within the window.
  for (uint32_t s = 1; s < 2000; s += 1)
    server.send(server.reliable_text(s, REL_TEXT, "x"));
  // Several ticks give the client time to read the 1999 frames. The check below is an upper bound
  // only, so it holds however many of them arrive.
  for (int i = 0; i < 50; i++)
    tick();
  int kept = 0;
  for (reliable_message *m = net_client.early; m; m = m->next)
    kept++;
  EXPECT_LE(kept, NET_EARLY_WINDOW);
}

// Two chats are queued but only the first goes out, and the second waits until the first is acked.
TEST_F(net_reliable, OneFrameInFlightResentEveryHalfSecond) {
  walk_to_racing();
  server.poll();
  net_send_chat("hello");
  net_send_chat("again");
  std::vector<net_bytes> frames = of_type(tick(), MSG_RELIABLE);
  ASSERT_EQ(frames.size(), 1u);
  // The layout is type 17, two 32-bit numbers, the sequence at offset 9, the message type at 13
  // and the text from 14 with no terminator. The offsets used throughout these tests come from
  // this.
  EXPECT_EQ(frames[0], (net_bytes{17, 1, 0, 0, 0, 4, 3, 2, 1, 0, 0, 0, 0, 19, 'h', 'e', 'l', 'l', 'o'}));
  EXPECT_TRUE(of_type(tick(0.25), MSG_RELIABLE).empty());
  // 0.25 + 0.3 = 0.55 s since the first send, just past the half second, so the same sequence 0
  // goes out again.
  frames = of_type(tick(0.3), MSG_RELIABLE);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(u32(frames[0], 9), 0u);
  // An ack of another frame changes nothing; the head's lets the next go.
  frames = of_type(answer(server.ack(1)), MSG_RELIABLE);
  EXPECT_TRUE(frames.empty());
  ASSERT_NE(net_client.outgoing, nullptr);
  EXPECT_EQ(net_client.outgoing->sequence, 0u);
  frames = of_type(answer(server.ack(0)), MSG_RELIABLE);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(u32(frames[0], 9), 1u);
  EXPECT_EQ(std::string(frames[0].begin() + 14, frames[0].end()), "again");
}

// Without walk_to_racing there is no connection. The chat must be refused with a message and not
// queued, or it would go out on some later connection.
TEST_F(net_reliable, NotConnected) {
  net_send_chat("hello");
  EXPECT_TRUE(printed("Not connected to server"));
  EXPECT_EQ(net_client.outgoing, nullptr);
}

// A report names the last gate crossed and its tick. It is sent when the crossed count changes, in
// either direction, so a rider who is wound back is reported too.
TEST_F(net_reliable, LapReportsFollowTheGatesCrossed) {
  walk_to_racing();
  bike_record *me = rider_slots.slot[OWN].bike;
  ASSERT_NE(me, nullptr);
  // Nothing crossed yet: nothing to report.
  tick();
  EXPECT_EQ(net_client.outgoing, nullptr);
  bike_set_gate_tick(me, 0, 2000);
  bike_set_gate_tick(me, 1, 2500);
  // With two gates crossed the last one is gate 1, at tick 2500 = 0x09C4, which gives the bytes C4
  // 09 00 00 expected below.
  bike_reset_gates(me, 2);
  // Queued after this tick's send: out with the next.
  EXPECT_TRUE(of_type(tick(), MSG_RELIABLE).empty());
  std::vector<net_bytes> frames = of_type(tick(), MSG_RELIABLE);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(net_bytes(frames[0].begin() + 13, frames[0].end()),
            (net_bytes{21, 2, 0, 0, 0, 1, 0, 0, 0, 0xC4, 0x09, 0, 0}));
  // The first report has to be acked before the next can leave, since only one frame is in flight
  // at a time.
  answer(server.ack(0));
  // Wound back to none: -1 and -1.
  bike_reset_gates(me, 0);
  tick();
  frames = of_type(tick(), MSG_RELIABLE);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(net_bytes(frames[0].begin() + 13, frames[0].end()),
            (net_bytes{21, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// The payload is the race, an entry count, then slot, gate and tick for each entry. Good and bad
// entries are mixed in one frame to show that a bad one is skipped without losing the others.
TEST_F(net_reliable, LapTimesOfOtherRiders) {
  walk_to_racing();
  net_bytes p;
  auto put = [&p](uint32_t v) { net_test_server::put32(p, v); };
  put(RACE), put(5);
  put(3), put(0), put(2100);
  put(3), put(1), put(2600);
  put(OWN), put(0), put(1); // own slot: ignored
  put(200), put(0), put(1); // no such slot
  // Gate 0xFFFFFFFF is -1, meaning no gate crossed, so rider 7 must stay at zero gates despite the
  // tick that comes with it.
  put(7), put(0xFFFFFFFFu), put(5);
  answer(server.reliable(0, REL_LAP_REPORT, p));
  bike_record *ann = rider_slots.slot[3].bike;
  EXPECT_EQ(bike_get_gates_crossed(ann), 2);
  EXPECT_EQ(bike_get_gate_tick(ann, 1), 2600);
  EXPECT_EQ(bike_get_gates_crossed(rider_slots.slot[OWN].bike), 0);
  EXPECT_EQ(bike_get_gates_crossed(rider_slots.slot[7].bike), 0);
  // Another race's times change nothing; a gate past the race's laps neither.
  p.clear();
  put(RACE + 1), put(1), put(3), put(5), put(9999);
  answer(server.reliable(1, REL_LAP_REPORT, p));
  p.clear();
  put(RACE), put(1), put(7), put(60000), put(10);
  answer(server.reliable(2, REL_LAP_REPORT, p));
  EXPECT_EQ(bike_get_gates_crossed(ann), 2);
  EXPECT_EQ(bike_get_gates_crossed(rider_slots.slot[7].bike), 0);
}

// Each row gives both values expected after its command, so a row also proves that the other value
// was left alone. Refused input such as nan, inf or a missing number keeps what the earlier rows
// set: bias stays 4.5 and scale 2.
TEST_F(net_reliable, ServerCommands) {
  walk_to_racing();
  setup_find("arcade")->choice->current = 0;
  bike_record *me = rider_slots.slot[OWN].bike;
  bike_set_arcade(me, 1);
  struct row {
    const char *text;
    float bias, scale;
  } rows[] = {
      {"off_course_bias 4.5", 4.5f, 1.5f}, {"off_course_scale 2", 4.5f, 2},
      {"off_course_bias nan", 4.5f, 2},    {"off_course_scale inf", 4.5f, 2},
      {"off_course_bias", 4.5f, 2},
  };
  uint32_t s = 0;
  for (const row &r : rows) {
    answer(server.reliable_text(s++, REL_COMMAND, r.text));
    EXPECT_EQ(off_course_bias, r.bias) << r.text;
    EXPECT_EQ(off_course_scale, r.scale) << r.text;
  }
  answer(server.reliable_text(s++, REL_COMMAND, "no_arcade"));
  // The player's own arcade choice was set to 0 above, so the command switches the bike over
  // without announcing it.
  EXPECT_FALSE(printed("Arcade physics disabled"));
  EXPECT_EQ(bike_get_arcade(me), 0);
  EXPECT_TRUE(setup_arcade_forbidden);
  // Choosing arcade again must not get round the server's ban: applying the setup still leaves the
  // bike at 0 while the flag is set.
  setup_find("arcade")->choice->current = 1;
  setup_apply_to_bike(me);
  EXPECT_EQ(bike_get_arcade(me), 0);
  // What a server imposed ends with the connection. Without this reset its off-course values and
  // arcade ban would carry over into later play.
  net_reset();
  EXPECT_EQ(off_course_bias, OFF_COURSE_BIAS_DEFAULT);
  EXPECT_EQ(off_course_scale, OFF_COURSE_SCALE_DEFAULT);
  EXPECT_FALSE(setup_arcade_forbidden);
}

struct upload : net_fixture {
  // Writes size bytes where byte i is i * 7 cut to eight bits. Call it before file_index_build, so
  // that the file is on disk when the index is made.
  void put_file(const std::string &name, int size) {
    std::filesystem::create_directories(home / "Quorvel/outgoing");
    std::ofstream f(home / ("Quorvel/outgoing/" + name), std::ios::binary);
    for (int i = 0; i < size; i++)
      f.put((char)(i * 7));
  }
};

// The client announces the upload with sendfile and sends no data until the server answers
// sendready. The 600 bytes then go as 256, 256 and 88, followed by the name as a fourth message.
TEST_F(upload, PartsOf256AQuarterSecondApartThenTheName) {
  put_file("lap.qvdemo", 600);
  file_index_build();
  walk_to_racing();
  net_send_file("lap.qvdemo");
  EXPECT_TRUE(printed("Sending file"));
  std::vector<net_bytes> frames = of_type(tick(), MSG_RELIABLE);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(std::string(frames[0].begin() + 13, frames[0].end()), "\x18sendfile");
  answer(server.ack(0));
  // Every frame acked at once: the pace is the upload's own.
  std::vector<std::pair<double, net_bytes>> parts;
  uint32_t next = 1;
  std::vector<net_bytes> sent = answer(server.reliable_text(0, REL_COMMAND, "sendready"));
  // The limit of 300 ticks makes a stalled upload fail the size check below instead of looping for
  // ever.
  for (int i = 0; i < 300 && parts.size() < 4; i++, sent = tick()) {
    for (const net_bytes &f : of_type(sent, MSG_RELIABLE)) {
      // A resent frame carries a sequence already recorded; skipping it keeps the parts and their
      // times free of duplicates.
      if (u32(f, 9) != next)
        continue;
      parts.push_back({game_clock, net_bytes(f.begin() + 14, f.end())});
      server.send(server.ack(next++));
    }
  }
  ASSERT_EQ(parts.size(), 4u);
  size_t sizes[] = {256, 256, 88};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(std::string(parts[i].second.begin(), parts[i].second.begin() + 10), "sendpart -");
    EXPECT_EQ(parts[i].second.size() - 10, sizes[i]);
    EXPECT_EQ((uint8_t)parts[i].second[10], (uint8_t)(i * 256 * 7));
    if (i) {
      // The small tolerance absorbs rounding in the clock, which is a double.
      EXPECT_GE(parts[i].first - parts[i - 1].first, 0.25 - 1e-9);
    }
  }
  EXPECT_EQ(std::string(parts[3].second.begin(), parts[3].second.end()), "namefile lap.qvdemo");
  EXPECT_EQ(net_client.upload, nullptr);
}

// The command must match as a whole word, so senddeniedx changes nothing, while a leading space is
// accepted. A denial clears the upload, its ready flag and the pending name together, leaving
// nothing behind for a later upload.
TEST_F(upload, DeniedStopsIt) {
  put_file("a.txt", 10);
  file_index_build();
  walk_to_racing();
  net_send_file("a.txt");
  answer(server.reliable_text(0, REL_COMMAND, "senddeniedx"));
  EXPECT_FALSE(printed("Send file denied"));
  EXPECT_NE(net_client.upload, nullptr);
  answer(server.reliable_text(1, REL_COMMAND, " senddenied"));
  EXPECT_TRUE(printed("Send file denied"));
  EXPECT_EQ(net_client.upload, nullptr);
  EXPECT_FALSE(net_client.upload_ready);
  EXPECT_STREQ(net_client.namefile, "");
}

// Lines over the limit are dropped from the display but still count as received. The sequence
// therefore reaches 200 although at most 30 lines show; if dropped lines were not counted, the
// channel would stall at the first one.
TEST_F(net_reliable, ServerLinesAreRateLimited) {
  walk_to_racing();
  message_ring_clear();
  for (uint32_t s = 0; s < 200; s++)
    server.send(server.reliable_text(s, REL_TEXT, "spam"));
  for (int i = 0; i < 20; i++)
    tick();
  int spam = 0;
  for (int i = 0; i < 300; i++)
    spam += strcmp(message_ring_line(i), "spam") == 0;
  EXPECT_GE(spam, 10);
  EXPECT_LE(spam, 30);
  EXPECT_EQ(net_client.next_expected_sequence, 200u);
}

} // namespace
