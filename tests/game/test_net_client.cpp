// The client's connection against a test server on loopback: the walk
// through the states with the bytes of every message, what each state
// ignores, the states of other riders, the clock, fake lag and loss, the
// restart and the disconnect.
#include "net_fixture.h"
#include "render/hud.h"

#include "sim/bike.h"
#include "sim/bike_state.h"
#include "sim/state_history.h"

namespace {

using net_client_test = net_fixture;

// Cutting at the shorter of n and the message's own size means a message that came too short gives
// a shorter vector, so the comparison fails instead of reading past the end.
net_bytes head(const net_bytes &b, size_t n) { return net_bytes(b.begin(), b.begin() + (long)std::min(n, b.size())); }

// Messages that no state takes, sent before each real answer.
std::vector<net_bytes> ignored_everywhere() {
  // The first byte is the type. 3, 11 and 13 are types the client itself sends, so a server
  // sending them back must have no effect.
  return {{3, 1, 0, 0, 0}, {13, 1, 2, 3}, {19, 0, 0, 0, 0, 0}, {200}, {4, 1, 2}, {11, 2, 0, 0, 0, 0}};
}

// Sends every message of `noise`, then checks the state stayed and the
// client only repeated its own message (type `own`) meanwhile.
void expect_ignored(net_fixture &f, const std::vector<net_bytes> &noise, int own) {
  // The state is read once, before the first message, so a change caused by one message also shows
  // up for those after it. Replies are allowed as long as their type is `own`, because the client
  // repeats its current message on a timer while it waits.
  int state = net_client.state;
  for (const net_bytes &b : noise) {
    for (const net_bytes &sent : f.answer(b))
      EXPECT_EQ(sent[0], own) << "after type " << (int)b[0];
    EXPECT_EQ(net_client.state, state) << "after type " << (int)b[0];
  }
}

// Each step sends the one message the present state waits for, checks the single reply byte by
// byte, then sends messages that belong to other states or races. The steps build on each other:
// CONTACTING, SENDING_INFO, TRACK_ACKED, BIKES_ACKED, STARTED, RACING.
TEST_F(net_client_test, WalkThroughTheStatesWithTheBytesOfEachMessage) {
  // Set before connecting, because both values go into the client info, whose text must end in
  // "\n5\nMe".
  setup_set_value("number", "5");
  setup_set_value("name", "Me");
  net_connect(("quorvel:" + server.address_text()).c_str());
  std::vector<net_bytes> sent = tick();
  ASSERT_EQ(sent.size(), 1u);
  // Bytes 1 to 8, which hold the slot and the token in later messages, are zero because the
  // welcome that hands them out has not come yet. Byte 1 turns to 1 when a password is set.
  EXPECT_EQ(sent[0], (net_bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 15, 0, 0, 0}));
  EXPECT_TRUE(printed("Contacting server"));
  EXPECT_EQ(net_client.state, NET_CONTACTING);
  EXPECT_TRUE(race_client.online);
  // Before the welcome nothing that needs a slot is taken.
  expect_ignored(*this,
                 {server.race_info(0, 0, 3, 1700, digest, "testoval"), server.rider_info(0, 3, "x"),
                  server.clock(0, 50, 0), server.new_race(9)},
                 MSG_CONNECT);
  sent = tick(1.0);
  ASSERT_EQ(sent.size(), 1u) << "repeated once a second";

  sent = answer(server.welcome(OWN, TOKEN));
  EXPECT_EQ(net_client.state, NET_SENDING_INFO);
  ASSERT_EQ(sent.size(), 1u);
  // Type 3, then slot 1 and the token, both little-endian, which makes 9 bytes. The 32 bytes from
  // there up to 41 are zero without a password; with one, the proof starts at byte 9.
  net_bytes info_head = {3, 1, 0, 0, 0, 4, 3, 2, 1, 0, 0, 0, 0};
  info_head.resize(41, 0);
  EXPECT_EQ(head(sent[0], 41), info_head);
  std::string text(sent[0].begin() + 41, sent[0].end());
  EXPECT_EQ(text.substr(text.size() - 5), "\n5\nMe");
  // Four bars separate five fields for the bike and rider graphics; the number and the name follow
  // on lines of their own.
  EXPECT_EQ(std::count(text.begin(), text.end(), '|'), 4);
  EXPECT_TRUE(printed("Sending client info"));
  expect_ignored(*this, ignored_everywhere(), MSG_CLIENT_INFO);
  // The second welcome carries another token, 99. The track acknowledgment below still has the
  // bytes 4, 3, 2, 1, so the first token was kept.
  expect_ignored(*this, {server.welcome(OWN, 99), server.rider_info(RACE, 3, "x"), server.clock(RACE, 9, 0),
                         server.new_race(9)},
                 MSG_CLIENT_INFO);

  sent = answer(server.race_info(RACE, 0, 3, 1700, digest, "testoval"));
  EXPECT_EQ(net_client.state, NET_TRACK_ACKED);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (net_bytes{5, 1, 0, 0, 0, 4, 3, 2, 1, 2, 0, 0, 0}));
  EXPECT_TRUE(printed("Sending track acknowledgment"));
  // Nearly right messages: the right types with the id of another race, a rider text for slot 160,
  // and a clock and a new race that come before the start.
  expect_ignored(*this,
                 {server.race_info(3, 0, 3, 1700, digest, "testoval"), server.rider_info(RACE + 1, 3, "x"),
                  server.rider_info(RACE, 160, "x"), server.clock(RACE, 9, 0), server.new_race(9),
                  server.race_start(RACE + 1, 0, "x")},
                 MSG_TRACK_ACK);

  // Slots 3, 7 and 5: the 5 comes too late and is not taken.
  for (uint32_t s : {3u, 7u, 5u})
    answer(server.rider_info(RACE, s, rider(s == 3 ? "12" : s == 7 ? "34" : "56", "R")));
  // The highest slot taken only rises: 3, then 7, and 5 is below 7, so its text is dropped and its
  // lineup stays 0. Texts therefore have to arrive in slot order.
  EXPECT_EQ(net_client.state, NET_BIKES_ACKED);
  EXPECT_EQ(net_client.highest_rider_info_slot, 7);
  EXPECT_EQ(net_slots[5].lineup, 0);
  sent = tick(1.0);
  ASSERT_EQ(sent.size(), 1u);
  // After the race id comes the highest slot taken, 7, which tells the server how far the rider
  // texts have got.
  EXPECT_EQ(sent[0], (net_bytes{7, 1, 0, 0, 0, 4, 3, 2, 1, 2, 0, 0, 0, 7, 0, 0, 0}));
  EXPECT_TRUE(printed("Sending bike acknowledgment 7"));
  EXPECT_STREQ(net_slots[3].number, "12");
  EXPECT_STREQ(net_slots[7].number, "34");

  sent = answer(server.race_start(RACE, 0, rider("5", "Me")));
  EXPECT_EQ(net_client.state, NET_STARTED);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (net_bytes{9, 1, 0, 0, 0, 4, 3, 2, 1, 2, 0, 0, 0}));
  EXPECT_EQ(race_client.grid_position, 0);
  EXPECT_EQ(race_state.start_tick, 1700);
  // The start builds the bikes. The own slot is ridden locally, 3 and 7 follow the states the
  // server sends, and 5 has no bike because its text was dropped.
  EXPECT_EQ(rider_slots.slot[OWN].kind, RIDER_LOCAL_HUMAN);
  ASSERT_NE(rider_slots.slot[3].bike, nullptr);
  ASSERT_NE(rider_slots.slot[7].bike, nullptr);
  EXPECT_EQ(rider_slots.slot[3].kind, RIDER_STATE_DRIVEN);
  EXPECT_EQ(rider_slots.slot[5].bike, nullptr);
  EXPECT_TRUE(terrain_instance()->deform_lock);
  expect_ignored(*this,
                 {server.welcome(OWN, 99), server.race_info(RACE, 0, 3, 1700, digest, "testoval"),
                  server.rider_info(RACE, 9, "x"), server.clock(RACE + 1, 9, 0), server.new_race(RACE)},
                 MSG_START_ACK);

  sent = answer(server.clock(RACE, 4000, 0));
  EXPECT_EQ(net_client.state, NET_RACING);
  EXPECT_TRUE(printed("3 laps"));
  EXPECT_EQ(race_state.current_tick, 4000);
  EXPECT_EQ(net_client.server_tick_estimate, 4000);
  ASSERT_EQ(sent.size(), 1u);
  // 4000 is 0x0FA0, so A0 0F 0 0. The message holds two ticks, equal here because the first clock
  // set both the race clock and the estimate to 4000. With the 9 byte head and the race id they
  // make 21 bytes, and the packed bike follows.
  EXPECT_EQ(head(sent[0], 21), (net_bytes{11, 1, 0, 0, 0, 4, 3, 2, 1, 2, 0, 0, 0, 0xA0, 0x0F, 0, 0,
                                          0xA0, 0x0F, 0, 0}));
  uint8_t packed[BIKE_STATE_BYTES];
  bike_state_pack(rider_slots.slot[OWN].bike, packed);
  // Packing the bike again gives the same bytes only while it has not moved since the message was
  // sent, so nothing may step the simulation in between.
  EXPECT_EQ(net_bytes(sent[0].begin() + 21, sent[0].end()), net_bytes(packed, packed + BIKE_STATE_BYTES));
  // A later clock that is behind moves neither the estimate nor the race clock.
  answer(server.clock(RACE, 100, 0));
  EXPECT_EQ(race_state.current_tick, 4000);
  // The estimate runs on with the game clock by itself, while the race clock stands at 4000
  // because no race ticks are run here.
  EXPECT_GT(net_client.server_tick_estimate, 4000);
  expect_ignored(*this,
                 {server.welcome(OWN, 99), server.race_info(RACE, 0, 3, 1700, digest, "testoval"),
                  server.rider_info(RACE, 9, "x"), server.new_race(RACE)},
                 MSG_CLIENT_STATE);
}

TEST_F(net_client_test, PasswordProofAndConnectFlag) {
  net_set_password("secret");
  connect();
  EXPECT_EQ(server.received[0][1], 1);
  std::vector<net_bytes> sent = answer(server.welcome(OWN, TOKEN));
  ASSERT_EQ(sent.size(), 1u);
  // The proof starts right after the type, slot and token, at byte 9. Pinning its first four bytes
  // makes a change in how it is computed show up here.
  EXPECT_EQ(head(net_bytes(sent[0].begin() + 9, sent[0].end()), 4), (net_bytes{0x8a, 0x20, 0x8b, 0xf4}));
  // Cleared so that later tests connect without a password.
  net_set_password(nullptr);
}

TEST_F(net_client_test, WrongVersionUnknownTrackAndModifiedTrackDisconnect) {
  connect();
  std::vector<net_bytes> sent = answer(server.welcome(OWN, TOKEN, 5));
  EXPECT_TRUE(printed("Server version does not match client version"));
  EXPECT_EQ(net_client.state, NET_DISCONNECTING);
  ASSERT_EQ(sent.size(), 1u);
  // The reply already carries the slot and token of the welcome that was refused, so the server
  // can tell which client is leaving.
  EXPECT_EQ(sent[0], (net_bytes{15, 1, 0, 0, 0, 4, 3, 2, 1}));

  net_reset();
  connect();
  answer(server.welcome(OWN, TOKEN));
  answer(server.race_info(RACE, 0, 3, 1700, digest, "no_such_track"));
  EXPECT_TRUE(printed("Can't find track 'no_such_track'"));
  EXPECT_EQ(net_client.state, NET_DISCONNECTING);
  // The race id is taken over even though the track was not found.
  EXPECT_EQ(net_client.race_id, RACE);

  net_reset();
  connect();
  answer(server.welcome(OWN, TOKEN));
  // The track itself exists here; only its digest differs from the client's.
  uint8_t other[20] = {1};
  answer(server.race_info(RACE, 0, 3, 1700, other, "testoval"));
  answer(server.race_start(RACE, 0, rider("5", "Me")));
  EXPECT_TRUE(printed("Client track modified - does not match server's track (testoval)"));
  EXPECT_EQ(net_client.state, NET_DISCONNECTING);
}

TEST_F(net_client_test, StatesOfOwnRobotAndStaleSlotsAreSkippedButTheEchoCounts) {
  walk_to_racing();
  bike_record *ann = rider_slots.slot[3].bike;
  ASSERT_NE(ann, nullptr);
  uint8_t packed[BIKE_STATE_BYTES];
  bike_state_pack(ann, packed);
  net_bytes st(packed, packed + BIKE_STATE_BYTES);
  race_state.current_tick = 4100;
  // Server tick 4050, echo 4090, then one record: slot 3, ping 9, state tick 4040. The own ping is
  // the race clock less the echo, 4100 - 4090 = 10 ticks.
  answer(server.states(RACE, 4050, 4090, {{3, 9, 4040, st}}));
  EXPECT_EQ(race_client.newest_state_tick[3], 4040);
  EXPECT_EQ(net_slots[3].ping, 9);
  EXPECT_EQ(rider_state_history[3].entries[rider_state_history[3].newest].tick, 4040);
  int own_ping = net_slots[OWN].ping;
  EXPECT_EQ(own_ping, (int)(race_state.current_tick - 4090));

  rider_slots.slot[7].kind = RIDER_ROBOT;
  race_state.current_tick = 4200;
  // Three records to skip: the own slot, a slot now ridden by a robot, and slot 3 with tick 4000,
  // older than the 4040 it has. Their pings are skipped with them, but the echo still gives 4200 -
  // 4150 = 50.
  answer(server.states(RACE, 4060, 4150, {{OWN, 1, 4100, st}, {7, 2, 4100, st}, {3, 3, 4000, st}}));
  EXPECT_EQ(race_client.newest_state_tick[OWN], 0);
  EXPECT_EQ(race_client.newest_state_tick[7], 0);
  EXPECT_EQ(race_client.newest_state_tick[3], 4040);
  EXPECT_EQ(net_slots[3].ping, 9);
  EXPECT_EQ(net_slots[7].ping, 0);
  EXPECT_EQ(net_slots[OWN].ping, (int)(race_state.current_tick - 4150));
  net_fill_hud(); // what the HUD's ping line shows
  EXPECT_EQ(hud_network.own_ping_ticks, 4200 - 4150);
  EXPECT_EQ(hud_network.server_tick_estimate, net_client.server_tick_estimate);

  // A record announced but not there: the rest, the clock update included, goes.
  uint32_t estimate = net_client.newest_server_tick;
  // The last argument announces two records where one is present. The complete one is stored, tick
  // 4300, before the shortage is noticed, and server tick 9000 is not taken.
  answer(server.states(RACE, 9000, 0, {{3, 4, 4300, st}}, 2));
  EXPECT_TRUE(printed("State packet too small"));
  EXPECT_EQ(race_client.newest_state_tick[3], 4300);
  EXPECT_EQ(net_client.newest_server_tick, estimate);
}

TEST_F(net_client_test, FakeLossAndLag) {
  // A fixed seed makes the same datagrams get lost on each run, so a rare draw that lets one
  // through cannot fail the test by chance.
  net_seed_fake_loss(7);
  net_set_fake(0, 100);
  connect();
  // Only draws of 32700 and above keep a datagram.
  for (int i = 0; i < 20; i++)
    answer(server.welcome(OWN, TOKEN));
  EXPECT_EQ(net_client.state, NET_CONTACTING);

  net_set_fake(0.5, 0);
  net_reset();
  connect();
  server.send(server.welcome(OWN, TOKEN));
  double sent_at = game_clock;
  // The limit of 2 s ends the loop if the welcome does not arrive. The bounds below want it after
  // the 0.5 s of lag, but no more than two 128ths of a second late.
  while (net_client.state == NET_CONTACTING && game_clock < sent_at + 2)
    tick();
  EXPECT_EQ(net_client.state, NET_SENDING_INFO);
  EXPECT_GT(game_clock, sent_at + 0.5);
  EXPECT_LE(game_clock, sent_at + 0.5 + 2.0 / 128);
  net_set_fake(0, 0);
}

TEST_F(net_client_test, RestartGoesBackThroughTheTrack) {
  walk_to_racing();
  // A new race with the id already being ridden is no restart; only a different id leaves the
  // racing state.
  std::vector<net_bytes> sent = answer(server.new_race(RACE));
  EXPECT_EQ(net_client.state, NET_RACING);
  answer(server.new_race(RACE + 1));
  EXPECT_EQ(net_client.state, NET_RESTARTING);
  sent = tick(1.0);
  ASSERT_FALSE(sent.empty());
  // The slot and token stay the same, so the connection is kept, and the race id is already the
  // new one, 3.
  EXPECT_EQ(sent.back(), (net_bytes{14, 1, 0, 0, 0, 4, 3, 2, 1, 3, 0, 0, 0}));
  EXPECT_TRUE(printed("Sending restart"));
  answer(server.race_info(RACE + 1, 0, 3, 1700, digest, "testoval"));
  EXPECT_EQ(net_client.state, NET_TRACK_ACKED);
  // NET_SLOTS stands for no grid position yet. The riders of the old race are cleared too, so
  // their texts have to come again.
  EXPECT_EQ(net_client.grid_position, NET_SLOTS);
  EXPECT_EQ(net_slots[3].lineup, 0);
}

TEST_F(net_client_test, RequestRestartOnlyWhileRacing) {
  connect();
  net_request_restart();
  EXPECT_TRUE(server.poll().empty());
  net_reset();
  walk_to_racing();
  // Empties what the walk left waiting, so the next poll holds the request alone. The request goes
  // out at once, without a tick.
  server.poll();
  net_request_restart();
  std::vector<net_bytes> sent = server.poll();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (net_bytes{13, 1, 0, 0, 0, 4, 3, 2, 1, 1, 0, 0, 0}));
}

// The menu's disconnect keeps the socket open and repeats its message until the server answers, a
// second call comes or the time runs out. Each case walks to racing afresh, because the one before
// ended with the connection closed.
TEST_F(net_client_test, DisconnectingEnds) {
  walk_to_racing();
  net_menu_disconnect();
  EXPECT_EQ(net_client.state, NET_DISCONNECTING);
  std::vector<net_bytes> sent = tick();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), (net_bytes{15, 1, 0, 0, 0, 4, 3, 2, 1}));
  // The server answers: back to idle, nothing of the connection left.
  answer({MSG_DISCONNECTED});
  EXPECT_TRUE(printed("Disconnected"));
  EXPECT_EQ(net_client.socket, -1);
  EXPECT_EQ(net_client.server_text, nullptr);
  EXPECT_FALSE(race_client.online);
  EXPECT_EQ(race_client.local_slot, NO_RIDER_SLOT);

  // A silent server: a second Disconnect lets go, and so do 10 s.
  walk_to_racing();
  net_menu_disconnect();
  net_menu_disconnect();
  EXPECT_EQ(net_client.socket, -1);
  walk_to_racing();
  net_menu_disconnect();
  // Twelve steps of one second leave room for the 10 s limit, and the loop stops as soon as the
  // socket is closed.
  for (int i = 0; i < 12 && net_client.socket >= 0; i++)
    tick(1.0);
  EXPECT_EQ(net_client.socket, -1);

  // A server text ends in state 15 too.
  walk_to_racing();
  net_bytes text = {MSG_SERVER_TEXT, 'B', 'y', 'e'};
  answer(text);
  EXPECT_TRUE(printed("Bye"));
  EXPECT_EQ(net_client.state, NET_DISCONNECTING);
  net_disconnect();
  // Unlike the menu's disconnect, this one sends its message and closes the socket in the same
  // call, so no tick is needed before polling.
  EXPECT_EQ(server.poll().back(), (net_bytes{15, 1, 0, 0, 0, 4, 3, 2, 1}));
  EXPECT_EQ(net_client.socket, -1);
}

TEST_F(net_client_test, BadAddressesEndTheAttempt) {
  // Port 0 and port 70000, above the 16-bit limit of 65535, are refused like a host that cannot be
  // found; names under .invalid are reserved and do not resolve.
  for (const char *bad : {"127.0.0.1:0", "127.0.0.1:70000", "no.such.host.invalid"}) {
    net_connect(bad);
    tick();
    EXPECT_TRUE(printed("Can't resolve address")) << bad;
    EXPECT_EQ(net_client.server_text, nullptr);
    EXPECT_EQ(net_client.socket, -1);
  }
  net_connect("");
  EXPECT_EQ(net_client.server_text, nullptr);
}

TEST_F(net_client_test, ServerRiderNamesBecomeDefaultsOrAreCut) {
  connect();
  answer(server.welcome(OWN, TOKEN));
  answer(server.race_info(RACE, 0, 3, 1700, digest, "testoval"));
  std::string name(200, 'n');
  // Five fields that are paths out of the data folder, devices or a missing picture, each stored
  // as null. The number is cut to three characters and the name to 63.
  answer(server.rider_info(RACE, 3, "../../etc|/dev/zero|@../x.png|@dev:zero|@no_such.png\n1234\n" + name));
  EXPECT_EQ(net_slots[3].model, nullptr);
  EXPECT_EQ(net_slots[3].riding_gear, nullptr);
  EXPECT_EQ(net_slots[3].bike_graphics, nullptr);
  EXPECT_EQ(net_slots[3].wheel_graphics, nullptr);
  EXPECT_EQ(net_slots[3].helmet, nullptr);
  EXPECT_STREQ(net_slots[3].number, "123");
  EXPECT_EQ(strlen(net_slots[3].name), 63u);
  answer(server.rider_info(RACE, 4, rider("9", "Cy")));
  EXPECT_STREQ(net_slots[4].riding_gear, "@rider_body-alt1.png");
  // A second text without its name keeps the name it had.
  net_client.highest_rider_info_slot = 3;
  // The highest slot was set back to 3 above, as slot 4 would otherwise count as already taken.
  // This text has one graphics field and no name, so only what it brings is replaced.
  answer(server.rider_info(RACE, 4, "rmz250\n8"));
  EXPECT_STREQ(net_slots[4].number, "8");
  EXPECT_STREQ(net_slots[4].name, "Cy");
  EXPECT_STREQ(net_slots[4].riding_gear, "@rider_body-alt1.png");
  net_fill_hud(); // the names the HUD shows of spectated riders
  EXPECT_STREQ(hud_network.names[4], "Cy");
  EXPECT_EQ(strlen(hud_network.names[3]), 63u);
  EXPECT_STREQ(hud_network.names[5], "");
}

TEST_F(net_client_test, RaceFormatText) {
  char t[64];
  net_race_format_text(t, sizeof t, 0, 3);
  EXPECT_STREQ(t, "3 laps");
  net_race_format_text(t, sizeof t, 10 * 60 * 128 + 40 * 128, 0);
  // Times are in ticks, 128 a second: 76800 + 5120 ticks are 10 minutes 40 seconds, shown as 11
  // minutes. A time of 0 leaves only the laps, and laps of 0 only the minutes.
  EXPECT_STREQ(t, "11 minutes");
  net_race_format_text(t, sizeof t, 5 * 60 * 128, 2);
  EXPECT_STREQ(t, "5 minutes + 2 laps");
}

} // namespace
