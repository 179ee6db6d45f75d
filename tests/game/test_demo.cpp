// Demo files: the header, recording and playback of a robot race, old
// records, surplus riders, seeking, online writing and the time-trial ghost.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/file_index.h"
#include "core/settings.h"
#include "core/stream.h"
#include "game/demo.h"
#include "game/race_results.h"
#include "game/race_start.h"
#include "game/startup.h"
#include "sim/bike.h"
#include "sim/bike_setup.h"
#include "sim/bike_state.h"
#include "sim/gates.h"
#include "sim/physics_world.h"
#include "sim/race_order.h"
#include "sim/roost.h"
#include "sim/state_history.h"
#include "sim/world_tick.h"
#include "test_support.h"
#include "track/loaded_track.h"
#include "track/track_list.h"
#include "track/track_load.h"

namespace {

// Goes through a real file because demo_read_header takes a stream. The folder is gone on return,
// so a caller keeps just the header, the result and the byte count.
int read_header_text(const std::string &text, demo_header *h, long long *bytes) {
  temp_folder dir;
  write_file(dir / "d.qvdemo", text);
  stream *s = stream_new((dir / "d.qvdemo").c_str(), "rb");
  int ok = demo_read_header(s, h, bytes);
  stream_delete(s);
  return ok;
}

TEST(DemoHeader, RoundTripAndWhatIsRefused) {
  static demo_header h, back;
  h = {};
  h.version = 5;
  h.riders = 2;
  h.time_limit = 76800;
  h.laps = 3;
  h.start_tick = 1800;
  snprintf(h.track, sizeof h.track, "rabbithill");
  h.rider[0] = {"kx125", "@rider_body-alt1.png", nullptr, "@wheels-alt1.png", "@rider_head-alt2.png", "20"};
  h.rider[1] = {"crf250(2008)", nullptr, nullptr, nullptr, nullptr, "7"};
  temp_folder dir;
  stream *s = stream_new((dir / "d.qvdemo").c_str(), "wb");
  ASSERT_EQ(demo_write_header(s, &h), 1);
  stream_delete(s);
  std::string text = read_file(dir / "d.qvdemo");
  // A null graphics name is written as nothing between its bars, so a rider line keeps its four
  // bars: rider 1 becomes "crf250(2008)||||". The number has a line of its own.
  EXPECT_EQ(text, "QV05 2 76800 3 1800\nrabbithill\nkx125|@rider_body-alt1.png||@wheels-alt1.png|@rider_head-alt2.png\n20\n"
                  "crf250(2008)||||\n7\n");
  long long bytes = 0;
  // The extra "frames" stands where the records would begin. The reported byte count must stop at
  // the end of the header and not at the end of the file, since playback finds its records by that
  // offset.
  ASSERT_EQ(read_header_text(text + "frames", &back, &bytes), 1);
  EXPECT_EQ(bytes, (long long)text.size());
  EXPECT_EQ(back.riders, 2);
  EXPECT_EQ(back.time_limit, 76800);
  EXPECT_EQ(back.start_tick, 1800);
  EXPECT_STREQ(back.track, "rabbithill");
  EXPECT_STREQ(back.rider[0].wheel_graphics, "@wheels-alt1.png");
  EXPECT_EQ(back.rider[0].bike_graphics, nullptr);
  EXPECT_STREQ(back.rider[1].number, "7");

  // No start tick: the gates drop at 14 s.
  ASSERT_EQ(read_header_text("QV04 0 0 2\ntestoval\n", &back, &bytes), 1);
  // 14 s at 128 ticks a second is 1792. The header read before left 1800 in the same static
  // struct, so a reader that merely kept the old value would fail here.
  EXPECT_EQ(back.start_tick, 1792);
  EXPECT_EQ(back.version, 4);
  struct c {
    const char *why;
    std::string text;
  } refused[] = {
      {"version 6", "QV06 0 0 1 1792\ntestoval\n"},
      {"two numbers", "QV05 0\ntestoval\n"},
      {"no track newline", "QV05 0 0 1 1792\ntestoval"},
      {"unterminated rider line", "QV05 1 0 1 1792\ntestoval\nkx125||||\n20"},
      {"missing rider", "QV05 2 0 1 1792\ntestoval\nkx125||||\n20\n"},
      {"161 riders", "QV05 161 0 1 1792\ntestoval\n"},
      {"negative riders", "QV05 -1 0 1 1792\ntestoval\n"},
      {"long line", "QV05 0 0 1 1792\n" + std::string(1100, 'a') + "\n"},
  };
  // Each text departs from a readable header in one respect, and the reason is printed when it is
  // wrongly accepted. 161 is one more than the 160 riders that a file may name.
  for (const c &k : refused)
    EXPECT_EQ(read_header_text(k.text, &back, &bytes), 0) << k.why;
}

// Records alike within one step of each quantised field: applying a record
// goes through single precision and the physics library, which normalises
// the quaternions.
bool same_record(const uint8_t *a, const uint8_t *b) {
  // Offset and width of each field in a 39-byte record; together the entries cover bytes 0 to 38
  // without a gap. A change to the packed layout has to be made here too, or values are compared
  // across field borders.
  struct field {
    int at, bytes;
  };
  static const field fields[] = {{0, 3}, {3, 3}, {6, 3}, {9, 2}, {11, 2}, {13, 2}, {15, 2}, {17, 1}, {18, 1},
                                 {19, 1}, {20, 2}, {22, 2}, {24, 2}, {26, 2}, {28, 2}, {30, 2}, {32, 2},
                                 {34, 1}, {35, 1}, {36, 1}, {37, 2}};
  bool same = true;
  for (const field &f : fields) {
    // Fields are little-endian, so the bytes are gathered from the highest down: bytes 34 12 give
    // 0x1234. Comparing whole fields matters because one step can change several bytes, as from
    // 0x00ff to 0x0100.
    long qa = 0, qb = 0;
    for (int k = f.bytes - 1; k >= 0; k--)
      qa = qa << 8 | a[f.at + k], qb = qb << 8 | b[f.at + k];
    // The control byte is not quantised; bit 0 of 18 and 19 is reserved.
    long slack = f.at == 36 ? 0 : f.at == 18 || f.at == 19 ? 2 : 1;
    // The difference is between raw unsigned values with no wrap-around: 0 against 255 in a
    // one-byte field counts as 255 steps, not one.
    if (std::labs(qa - qb) > slack) {
      printf("field at %d: %ld, recorded %ld\n", f.at, qa, qb);
      same = false;
    }
  }
  return same;
}
// Lets a record inside a std::string be compared without a cast at each call.
bool same_record(const uint8_t *a, const char *b) { return same_record(a, (const uint8_t *)b); }

struct Demo : ::testing::Test {
  temp_folder home;
  // The order matters: the two environment variables are set before the file layer is reset and
  // indexed, the track list is built before testoval is looked up in it, and the physics library
  // is started before its world is created.
  void SetUp() override {
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("QV_HOME", QV_DATA_DIR, 1);
    file_layer_reset();
    file_index_build();
    settings_reset();
    setup_reset();
    race_state_reset();
    demo_reset();
    ASSERT_GE(track_list_build(0), 2);
    setting_track.current = track_list_find("testoval");
    physics_init();
    ASSERT_EQ(physics_world_create(), 1);
    demo_install();
    race_results_install();
  }
  // Undoes SetUp and also what single tests change in globals, such as race_client and
  // accurate_skip, so that no test depends on the one before. The bikes go before the physics
  // world that holds their bodies.
  void TearDown() override {
    demo_reset();
    world_hooks = {};
    race_results = {};
    race_free_bikes();
    track_free();
    physics_world_destroy();
    physics_close();
    track_list_free();
    race_client = {};
    game.options.accurate_skip = 0;
    file_layer_reset();
  }
  std::string default_demo() { return home / "Quorvel/demos/default.qvdemo"; }
  // Robots in the first slots, recorded for that many ticks.
  void record_robots(int robots, int ticks) {
    int entries[MAX_RIDER_SLOTS] = {};
    for (int i = 0; i < robots; i++)
      entries[i] = LINEUP_ROBOT;
    memcpy(lineup, entries, sizeof lineup);
    start_race(lineup, 0, 1, 0, 2, 1);
    ASSERT_NE(demo_state.recording, nullptr);
    for (int t = 0; t < ticks; t++)
      simulation_tick(nullptr);
    // Closed before returning, because the callers read the file from disk straight away.
    demo_close_recording();
  }
  // The lineup is emptied first, so the riders seen afterwards come from the demo's header and not
  // from the race that recorded it.
  void play(const std::string &file) {
    snprintf(demo_state.file, sizeof demo_state.file, "%s", file.c_str());
    memset(lineup, 0, sizeof lineup);
    start_race(lineup, 1, 0, 0, 5, 1);
  }
  static bike_record *bike(int slot) { return rider_slots.slot[slot].bike; }
  // Points into the physics body itself, so the values move with later ticks and the pointer dies
  // with the bike. Copy the numbers to compare them later.
  static const dReal *frame(int slot) { return dBodyGetPosition(bike(slot)->bodies[BODY_FRAME]); }
};

TEST_F(Demo, ARecordedRacePlaysBackRecordByRecord) {
  record_robots(2, 300);
  std::string bytes = read_file(default_demo());
  demo_header h;
  long long offset;
  ASSERT_EQ(read_header_text(bytes, &h, &offset), 1);
  ASSERT_EQ(h.riders, 2);
  EXPECT_STREQ(h.track, "testoval");
  // 301 frames of 2 riders at 39 bytes are 23478 bytes after the header.
  EXPECT_EQ((long long)bytes.size(), offset + 301LL * 2 * BIKE_STATE_BYTES); // frame 0 and one per tick
  play(default_demo());
  ASSERT_NE(bike(0), nullptr);
  ASSERT_NE(bike(1), nullptr);
  EXPECT_EQ(rider_slots.slot[0].kind, RIDER_STATE_DRIVEN);
  EXPECT_STREQ(bike(0)->number, h.rider[0].number);
  // Frame 0 is applied by the race start, so it is checked before the first tick; after t ticks
  // the bikes stand on frame t. Records run rider by rider within a frame: tick 3, rider 1 is
  // record 3 * 2 + 1 = 7, 273 bytes past the header.
  for (int t = 0; t <= 300; t++) {
    if (t > 0)
      simulation_tick(nullptr);
    for (int r = 0; r < 2; r++) {
      uint8_t packed[BIKE_STATE_BYTES];
      bike_state_pack(bike(r), packed);
      // Applied and packed again, a record comes back as it was.
      ASSERT_TRUE(same_record(packed, bytes.data() + offset + ((long long)t * 2 + r) * BIKE_STATE_BYTES))
          << "tick " << t << " rider " << r;
      ASSERT_EQ(rider_slots.slot[r].demo_replay_valid, 1);
    }
  }
  // Applying a packed record and packing again gives the same bytes.
  uint8_t once[BIKE_STATE_BYTES], twice[BIKE_STATE_BYTES];
  bike_state_pack(bike(0), once);
  bike_state_unpack(bike(0), once, 5, 0);
  bike_state_pack(bike(0), twice);
  EXPECT_TRUE(same_record(once, twice));
  // Past the end: the bikes stay, the flags drop.
  const dReal *p = frame(0);
  // Copied, because p follows the body through the next tick.
  double x = p[0];
  simulation_tick(nullptr);
  EXPECT_EQ(rider_slots.slot[0].demo_replay_valid, 0);
  EXPECT_NEAR(frame(0)[0], x, 1);
  // A file that ends inside a frame: the whole records play, the cut one does not.
  write_file(home / "cut.qvdemo", bytes.substr(0, offset + 3 * 2 * BIKE_STATE_BYTES - 20));
  // Three frames of two records less 20 bytes leave five whole records and 19 bytes of the sixth.
  // So tick 1 plays both riders, tick 2 only rider 0, and tick 3 finds nothing.
  play(home / "cut.qvdemo");
  simulation_tick(nullptr);
  EXPECT_EQ(rider_slots.slot[0].demo_replay_valid, 1);
  simulation_tick(nullptr);
  EXPECT_EQ(rider_slots.slot[0].demo_replay_valid, 1);
  EXPECT_EQ(rider_slots.slot[1].demo_replay_valid, 0);
  simulation_tick(nullptr);
  EXPECT_EQ(rider_slots.slot[0].demo_replay_valid, 0);
}

TEST_F(Demo, SeekingBackDropsLaterCrossingsAndForwardAddsNone) {
  record_robots(1, 700);
  play(default_demo());
  for (int t = 0; t < 600; t++)
    simulation_tick(nullptr);
  bike_record *b = bike(0);
  // Two made-up crossings, one on each side of the tick that the seek lands on, show which are
  // kept. The count is set by hand to cover both.
  int base = bike_get_gates_crossed(b);
  bike_set_gate_tick(b, base, 300);
  bike_set_gate_tick(b, base + 1, 500);
  b->gates_crossed = base + 2;
  race_state.results_final = 1;
  demo_seek(-1); // t = 600 - 128 - 2 = 470: the crossing at 500 goes
  EXPECT_EQ(race_state.current_tick, 472);
  EXPECT_EQ(bike_get_gates_crossed(b), base + 1);
  EXPECT_EQ(race_state.results_final, 0);
  std::string bytes = read_file(default_demo());
  demo_header h;
  long long offset;
  ASSERT_EQ(read_header_text(bytes, &h, &offset), 1);
  uint8_t packed[BIKE_STATE_BYTES];
  bike_state_pack(b, packed);
  // The seek applied records 470 and 471 and left the counter at 472. So after a seek the bike is
  // on the record before current_tick, while after plain ticks it is on the record of that number.
  EXPECT_TRUE(same_record(packed, bytes.data() + offset + 471LL * BIKE_STATE_BYTES));
  // 472 + 128 - 2 = 598, then two records make 600. This passes tick 500 again, yet the crossing
  // dropped there does not come back.
  demo_seek(1);
  EXPECT_EQ(race_state.current_tick, 600);
  EXPECT_EQ(bike_get_gates_crossed(b), base + 1);
  // With the accurate skip the ticks run, without roost.
  game.options.accurate_skip = 1;
  particles_reset();
  // Half a second is 64 ticks, from 600 to 664. The particles were cleared just before, so any
  // counted afterwards would come from the skipped ticks.
  demo_seek(0.5f);
  EXPECT_EQ(race_state.current_tick, 664);
  EXPECT_EQ(particles_live_count(), 0);
}

// A demo of old 26-byte records, written from version-5 ones.
TEST_F(Demo, VersionFourPlaysAndSeeksByItsOwnRecords) {
  record_robots(1, 400);
  std::string bytes = read_file(default_demo());
  demo_header h;
  long long offset;
  ASSERT_EQ(read_header_text(bytes, &h, &offset), 1);
  // Only the version line and the track line are new. The rider lines are copied from the recorded
  // header, from after its second newline up to the first record.
  std::string old = "QV04 1 0 2 " + std::to_string(h.start_tick) + "\ntestoval\n" +
                    bytes.substr(bytes.find('\n', bytes.find('\n') + 1) + 1, offset - (bytes.find('\n', bytes.find('\n') + 1) + 1));
  size_t old_offset = old.size();
  for (long long t = 0; t <= 400; t++) {
    const char *r = bytes.data() + offset + t * BIKE_STATE_BYTES;
    // 20 + 1 + 5 = 26 bytes: bytes 0 to 19 and 34 to 38 are kept, and one constant byte takes the
    // place of the 14 bytes between them.
    old += std::string(r, 20) + '\x80' + std::string(r + 34, 5);
  }
  write_file(home / "old.qvdemo", old);
  play(home / "old.qvdemo");
  ASSERT_EQ(demo_state.version, 4);
  for (int t = 0; t < 200; t++)
    simulation_tick(nullptr);
  // Compares just the 20 leading bytes that both versions share. The remaining 19 bytes of the
  // packed record are overwritten with the zeros of as_v5, so they match whatever the bike holds.
  auto same_frame_position = [&](long long t) {
    const uint8_t *r = (const uint8_t *)old.data() + old_offset + t * BIKE_STATE_V4_BYTES;
    uint8_t packed[BIKE_STATE_BYTES];
    bike_state_pack(bike(0), packed);
    uint8_t as_v5[BIKE_STATE_BYTES] = {};
    memcpy(as_v5, r, 20);
    memcpy(packed + 20, as_v5 + 20, 19);
    return same_record(packed, as_v5);
  };
  EXPECT_TRUE(same_frame_position(200));
  demo_seek(1); // to 200 + 128 - 2, then two records
  EXPECT_TRUE(same_frame_position(327));
  demo_seek(-2); // to 328 - 256 - 2 = 70, then two records
  EXPECT_TRUE(same_frame_position(71));
}

// Surplus riders: 160 in the file, 159 replayed bikes.
TEST_F(Demo, SurplusRecordsAreSkippedSoTheRidersStayAligned) {
  // No ticks are needed: the robot's bike serves as a model that is moved and packed for each
  // made-up record.
  record_robots(1, 0);
  bike_record *b = bike(0);
  std::string text = "QV05 160 0 2 1792\ntestoval\n";
  for (int k = 0; k < MAX_RIDER_SLOTS; k++)
    text += "kx125||||\n" + std::to_string(k) + "\n";
  const dReal *p0 = frame(0);
  // Copied now, since the body is moved below and play() starts another race.
  double x0 = p0[0], y0 = p0[1], z0 = p0[2];
  for (int t = 0; t < 4; t++)
    for (int k = 0; k < MAX_RIDER_SLOTS; k++) {
      // The position tells slot and tick apart: slot 80 at tick 3 is at x0 + 40 + 0.375. If the
      // surplus record were not skipped, slot 0 would read the record of slot 159 in the next
      // frame, about 80 units off against a tolerance of 0.01.
      dBodySetPosition(b->bodies[BODY_FRAME], x0 + k * 0.5 + t * 0.125, y0, z0);
      uint8_t r[BIKE_STATE_BYTES];
      bike_state_pack(b, r);
      text += std::string((const char *)r, BIKE_STATE_BYTES);
    }
  write_file(home / "many.qvdemo", text);
  play(home / "many.qvdemo");
  race_free_slots(MAX_RIDER_SLOTS - 1);
  for (int t = 1; t < 4; t++) {
    simulation_tick(nullptr);
    for (int k : {0, 80, 158})
      EXPECT_NEAR(frame(k)[0], x0 + k * 0.5 + t * 0.125, 0.01) << "tick " << t << " slot " << k;
  }
}

TEST_F(Demo, OnlineFramesComeFromTheHistoriesOneSecondLate) {
  record_robots(2, 0);
  race_client.online = 1;
  race_client.local_slot = 0;
  race_client.grid_position = 0;
  demo_open_for_recording();
  ASSERT_NE(demo_state.recording, nullptr);
  // Taken before any state is written, so everything beyond this size is frames.
  long long header = (long long)std::filesystem::file_size(default_demo());
  uint8_t r[BIKE_STATE_BYTES];
  bike_state_pack(bike(1), r);
  for (int t = 0; t < 260; t++) {
    state_history_push(&rider_state_history[1], t, r);
    // The history goes on filling for slot 1 after tick 99; only this number tells the writer that
    // the rider has gone silent.
    race_client.newest_state_tick[1] = t < 100 ? t : 99; // slot 1 falls silent after tick 99
    race_state.current_tick = t;
    demo_write_delayed_states();
    if (t == 126) {
      EXPECT_EQ((long long)std::filesystem::file_size(default_demo()), header);
    }
  }
  demo_close_recording();
  std::string bytes = read_file(default_demo());
  // The first frame is written at tick 127 and the last at 259, which makes 133 frames of two
  // records.
  ASSERT_EQ((long long)bytes.size(), header + (260 - 127) * 2 * BIKE_STATE_BYTES);
  // Written at tick 226 (99 + 127): still heard from; at 259 silent for 1 s.
  const uint8_t *heard = (const uint8_t *)bytes.data() + header + ((226 - 127) * 2 + 1) * BIKE_STATE_BYTES;
  EXPECT_EQ(memcmp(heard, r, BIKE_STATE_BYTES), 0);
  const uint8_t *last = (const uint8_t *)bytes.data() + bytes.size() - BIKE_STATE_BYTES;
  // For a silent rider bytes 0 to 8 and 37 to 38 are written as zero, while the 28 bytes from 9 to
  // 36 still hold the last state, as the memcmp below checks.
  for (int k : {0, 1, 2, 3, 4, 5, 6, 7, 8, 37, 38})
    EXPECT_EQ(last[k], 0) << k;
  EXPECT_EQ(memcmp(last + 9, r + 9, 28), 0);
  // TearDown does not reset the histories itself.
  rider_state_histories_reset();
}

// The ghost: the first lap always becomes the fast lap; later ones only
// when the player beat the ghost to the line.
TEST_F(Demo, TheFastLapIsKeptByTheGhostRule) {
  start_race(nullptr, 0, 0, 0, 1, 1);
  ASSERT_TRUE(race_state.practice);
  bike_record *player = bike(0);
  ASSERT_NE(player, nullptr);
  int F = loaded_track.first_lap_count, P = loaded_track.normal_lap_count;
  std::string fast = home / "Quorvel/testoval/fastlap.qvdemo", last = home / "Quorvel/testoval/lastlap.qvdemo";
  // Writes frames into the last lap, completes it in `ticks` ticks at gate
  // F - 1 + P; the last lap as it was.
  auto complete_lap = [&](int ticks, int frames) {
    // The old last lap is read after these frames are added but before demo_tick_tail ends the
    // lap, so the returned text can be compared with what became the fast lap.
    for (int f = 0; f < frames; f++)
      demo_write_frame();
    std::string lap = file_exists(last) ? read_file(last) : "";
    int start = race_state.current_tick;
    bike_reset_gates(player, F - 1);
    // Spreads the crossings evenly over the lap: k = 0 falls on start and k = P on start + ticks,
    // so the lap time is exactly `ticks` whatever the division rounds off in between. The last
    // gate has index F - 1 + P, hence a count of F + P.
    for (int k = 0; k <= P; k++)
      bike_set_gate_tick(player, F - 1 + k, start + ticks * k / P);
    player->gates_crossed = F + P;
    // The lap passed is one below the bike's present lap, so the call sees a lap that has just
    // been completed.
    demo_tick_tail(bike_get_lap(player) - 1, 0);
    return lap;
  };
  EXPECT_FALSE(file_exists(fast));
  std::string lap = complete_lap(2000, 0);
  ASSERT_TRUE(file_exists(fast));
  EXPECT_EQ(read_file(fast), lap);
  ASSERT_NE(bike(1), nullptr);
  EXPECT_EQ(rider_slots.slot[1].kind, RIDER_STATE_DRIVEN);
  EXPECT_EQ(race_state.best_lap, 2000);
  // Faster: the ghost has fewer gates than the player.
  // The tick that completes the lap writes its own frame first.
  lap = complete_lap(1800, 3);
  EXPECT_EQ(read_file(fast).substr(0, lap.size()), lap);
  EXPECT_EQ(read_file(fast).size(), lap.size() + BIKE_STATE_BYTES);
  EXPECT_EQ(race_state.best_lap, 1800);
  std::string kept = read_file(fast);
  // Slower: the ghost got further than the player.
  ASSERT_NE(bike(1), nullptr);
  // Two gates more than the F + P the player will have at the line, so the ghost is ahead and the
  // fast lap must stay.
  bike_reset_gates(bike(1), F + P + 2);
  lap = complete_lap(2500, 5);
  EXPECT_EQ(read_file(fast), kept);
  // Five frames against the three plus one in the kept lap: the two files differ, so the equality
  // above shows that the fast lap was really left alone.
  EXPECT_GT(lap.size(), kept.size());
  EXPECT_EQ(race_state.last_lap, 2500);
  EXPECT_EQ(race_state.best_lap, 1800);
}

TEST_F(Demo, NamedDemosNeverReplaceOthers) {
  // Leaves a default.qvdemo behind, so the check at the end sees it gone rather than never
  // written.
  record_robots(1, 10);
  std::filesystem::create_directories(home / "Quorvel/demos");
  write_file(home / "Quorvel/demos/taken.qvdemo", "old");
  // An empty name, the parent folder, a slash, a colon, a name already in use and a space are all
  // refused. The name in use counts only because its file was written just above.
  for (const char *bad : {"", "..", "a/b", "x:y", "taken.qvdemo", "sp ace"})
    EXPECT_EQ(demo_set_pending_name(bad), 0) << bad;
  // Set before the race starts, and followed by a close, after which the demo must exist under
  // this name.
  ASSERT_EQ(demo_set_pending_name("mine.qvdemo"), 1);
  int entries[MAX_RIDER_SLOTS] = {LINEUP_ROBOT};
  memcpy(lineup, entries, sizeof lineup);
  start_race(lineup, 0, 1, 0, 2, 1);
  demo_close_recording();
  EXPECT_TRUE(file_exists(home / "Quorvel/demos/mine.qvdemo"));
  EXPECT_FALSE(file_exists(default_demo()));
  EXPECT_EQ(read_file(home / "Quorvel/demos/taken.qvdemo"), "old");
}

} // namespace
