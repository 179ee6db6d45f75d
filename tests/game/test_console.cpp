// The console: its command table, history and scroll, chat's limit, demo
// names, file names for upload and setups, camera keyframes and the track
// information file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/file_index.h"
#include "core/game_clock.h"
#include "core/maths.h"
#include "core/message_ring.h"
#include "core/settings.h"
#include "core/stream.h"
#include "game/cameras.h"
#include "game/chat.h"
#include "game/console.h"
#include "game/console_commands.h"
#include "game/net_client.h"
#include "game/demo.h"
#include "game/frame_loop.h"
#include "game/race_start.h"
#include "render/engine_sound.h"
#include "render/hud.h"
#include "sim/bike.h"
#include "sim/bike_setup.h"
#include "sim/race_state.h"
#include "test_support.h"
#include "track/loaded_track.h"
#include "track/track_list.h"
#include "track/track_load.h"

namespace {

// These lie above 0xff, so no byte passed on by type() can be taken for one of them.
enum { KEY_UP = 0x1148, KEY_DOWN = 0x1150, KEY_ENTER = 0x101c, KEY_PAGE_UP = 0x1149, KEY_PAGE_DOWN = 0x1151 };

bike_record viewed; // only its class is read by the commands that need a bike

// Runs commands against the game's global state, which SetUp() puts back to its start before each
// test. Output is checked through the message ring and input through console_line, the line being
// edited.
struct Console : ::testing::Test {
  temp_folder dir;
  std::string home;
  void SetUp() override {
    // The environment and the home folder must be in place before the file index is built, since
    // the index is made from what exists then.
    setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
    setenv("QV_HOME", QV_DATA_DIR, 1);
    home = dir / "Quorvel/";
    std::filesystem::create_directories(home);
    file_layer_reset();
    file_index_build();
    settings_reset();
    setup_reset();
    race_state_reset();
    camera_state_reset();
    console_reset();
    chat_reset();
    demo_reset();
    message_ring_clear();
    game_clock = 100;
    menu_keys[MENU_KEY_UP] = KEY_UP;
    menu_keys[MENU_KEY_DOWN] = KEY_DOWN;
    menu_keys[MENU_KEY_ENTER] = KEY_ENTER;
    menu_keys[MENU_KEY_PAGE_UP] = KEY_PAGE_UP;
    menu_keys[MENU_KEY_PAGE_DOWN] = KEY_PAGE_DOWN;
    menu_keys[MENU_KEY_LEFT] = 0x114b;
    menu_keys[MENU_KEY_RIGHT] = 0x114d;
  }
  void TearDown() override {
    // The slot may point at the shared bike record, so it is emptied before the next test.
    rider_slots.slot[0].bike = nullptr;
    track_free();
    track_list_free();
    file_layer_reset();
  }
  // Counts backwards: 0 is the newest message, 1 the one before it. Past the oldest message the
  // result is an empty string.
  static std::string newest(int back = 0) { return message_ring_line(back); }
  static void type(const std::string &text) {
    for (char c : text)
      console_handle_key((unsigned char)c);
  }
  static std::string line() { return console_line.text; }
  // Commands such as camangle and pipe are not handled without a viewed bike. This puts one in
  // slot 0 and makes that slot the viewed one; the class name chooses the pipe defaults.
  static void with_viewed_bike(const char *class_name) {
    snprintf(viewed.info.class_name, sizeof viewed.info.class_name, "%s", class_name);
    rider_slots.slot[0].bike = &viewed;
    rider_slots.slot[0].kind = RIDER_ROBOT;
    rider_slots.viewed = 0;
  }
};

TEST_F(Console, TheCommandTableMatchesExactlyOrByPrefixInOrder) {
  // Result 1 means the line was handled, even if only a usage text was printed. "/fovx" still
  // reaches fov, which matches by prefix, while "/togglefpsx" is unhandled because toggles match
  // exactly. A backslash works like the slash, and blanks after it are skipped.
  struct c {
    const char *line;
    int result;
    const char *printed; // newest line after it; null: nothing printed
    std::function<void()> check;
  } cases[] = {
      {"/fov 90", 1, "fov set", [] { EXPECT_EQ(setting_fov.value, 90); }},
      {"/fov 500", 1, "fov set", [] { EXPECT_EQ(setting_fov.value, setting_fov.max); }},
      {"/fovx", 1, "Usage: fov <degrees>", [] { EXPECT_EQ(setting_fov.value, 110); }},
      {"/fov nan", 1, "Usage: fov <degrees>", [] { EXPECT_EQ(setting_fov.value, 110); }},
      {"/togglefpsx", 0, nullptr, [] { EXPECT_EQ(setting_draw_fps, 0); }},
      {"/togglefps", 1, "FPS display ON", [] { EXPECT_EQ(setting_draw_fps, 1); }},
      {"\\toggletime", 1, "Time display ON", [] { EXPECT_EQ(setting_draw_time, 1); }},
      {"/toggleping", 1, "Ping display OFF", [] { EXPECT_EQ(setting_draw_ping, 0); }},
      {"/togglespy", 1, "Spy mode ON", [] { EXPECT_EQ(setting_spy, 1); }},
      {"/togglekeycam", 1, "Keycam mode ON", [] { EXPECT_EQ(camera_state.keyframes_on, 1); }},
      {"/bbopt 3", 1, "Billboard optimization window is now 3",
       [] { EXPECT_EQ(setting_billboard_optimize_lookahead, 3); }},
      {"/bbopt", 1, "Billboard optimization window is now 8",
       [] { EXPECT_EQ(setting_billboard_optimize_lookahead, 8); }},
      {"/forcereload", 1, "Track will be reloaded on next restart", [] { EXPECT_EQ(race_reload_requested, 1); }},
      {"/forcereload now", 0, nullptr, [] { EXPECT_EQ(race_reload_requested, 0); }},
      {"/renderstats", 1, nullptr, [] { EXPECT_EQ(hud_render_stats, 1); }},
      {"/  sendfile nothere", 1, "Can't open file", [] {}},
      {"/sendfilex", 0, nullptr, [] {}},
      {"/camangle 10 10", 0, nullptr, [] {}}, // no viewed bike
      {"/pipe", 0, nullptr, [] {}},
      {"/nosuchcommand", 0, nullptr, [] {}},
      {"/", 0, nullptr, [] {}},
  };
  for (const c &k : cases) {
    SCOPED_TRACE(k.line);
    // Every row starts from defaults, so "/bbopt" without a number reports 8 although the row
    // before it set 3.
    settings_reset();
    race_reload_requested = 0;
    hud_render_stats = 0;
    camera_state_reset();
    message_ring_clear();
    EXPECT_EQ(console_run_line(k.line), k.result);
    // The ring was just cleared, so an empty newest line means that the command printed nothing.
    EXPECT_EQ(newest(), k.printed ? k.printed : "");
    k.check();
  }
  race_reload_requested = 0;
  // A toggle goes back.
  console_run_line("/togglefps");
  // The last row left the display off, so the first call turns it on and this one turns it off.
  console_run_line("/togglefps");
  EXPECT_EQ(newest(), "FPS display OFF");
  EXPECT_EQ(setting_draw_fps, 0);
}

TEST_F(Console, NumbersMustBeFiniteAndThePipeStaysInItsRange) {
  with_viewed_bike("250f");
  struct c {
    const char *line;
    const char *printed;
    float yaw, pitch; // degrees, after it
  } cases[] = {
      {"/camangle 90 -45", "Camera aimed", 90, -45},
      {"/camangle inf 0", "Usage: camangle <yaw> <pitch>", 0, 0},
      {"/camangle nan nan", "Usage: camangle <yaw> <pitch>", 0, 0},
      {"/camangle 12", "Usage: camangle <yaw> <pitch>", 0, 0},
  };
  for (const c &k : cases) {
    SCOPED_TRACE(k.line);
    camera_state_reset();
    // Both rates start at 1, so a successful aim can be seen to stop a turning camera.
    camera_state.free_yaw_rate = camera_state.free_pitch_rate = 1;
    EXPECT_EQ(console_run_line(k.line), 1);
    EXPECT_EQ(newest(), k.printed);
    EXPECT_NEAR(camera_state.free_yaw, k.yaw * DEGREES, 1e-6);
    EXPECT_NEAR(camera_state.free_pitch, k.pitch * DEGREES, 1e-6);
    // Only the accepted row has a yaw other than zero, so only there must the rates have been
    // cleared.
    if (k.yaw) {
      EXPECT_EQ(camera_state.free_yaw_rate + camera_state.free_pitch_rate, 0);
    }
  }

  auto pipe_of = [](float length, float spread, float gain, int first, int last) {
    engine_sound_preset p = {};
    engine_sound_set_pipe(&p, length, spread, gain, first, last);
    return std::vector<float>(p.pipe_gain, p.pipe_gain + ENGINE_PIPE_TAPS);
  };
  auto delays = [](const engine_sound_preset &p) {
    return std::vector<int>(p.pipe_delay, p.pipe_delay + ENGINE_PIPE_TAPS);
  };
  // A reference to the entry that the pipe command changes for the bike in slot 0. Assigning to it
  // clears that entry in place.
  engine_sound_preset &mine = engine_sounds[0].preset;
  struct p {
    const char *cls, *line;
    float length, spread, gain;
    int first, last;
  } pipes[] = {
      {"250f", "/pipe", 5.0f, 0.91820717f, -0.85f, 0, 15},
      {"125", "/pipe", 1.75f, 0.3f, -0.75f, 0, 15},
      {"125", "/pipe 3 0.5", 3, 0.5f, -0.75f, 0, 15},
      {"450f", "/pipe 2 1 -0.5 4 9", 2, 1, -0.5f, 4, 9},
      {"125", "/pipe 1e30 -1e30 99", PIPE_LENGTH_MAX, -PIPE_LENGTH_MAX, PIPE_GAIN_MAX, 0, 15},
  };
  // Arguments left out take the defaults of the bike's class: "/pipe 3 0.5" on a 125 keeps the
  // gain of -0.75 and taps 0 to 15. The last row shows each number clamped to its limit, the
  // spread to the negative one.
  for (const p &k : pipes) {
    SCOPED_TRACE(k.line);
    with_viewed_bike(k.cls);
    mine = {};
    EXPECT_EQ(console_run_line(k.line), 1);
    EXPECT_EQ(newest(), "Pipe updated");
    // The expected taps come from the same function, fed with the resolved numbers, so this checks
    // how the command reads and limits its arguments, not the filter's arithmetic.
    engine_sound_preset want = {};
    engine_sound_set_pipe(&want, k.length, k.spread, k.gain, k.first, k.last);
    EXPECT_EQ(std::vector<float>(mine.pipe_gain, mine.pipe_gain + ENGINE_PIPE_TAPS),
              pipe_of(k.length, k.spread, k.gain, k.first, k.last));
    EXPECT_EQ(delays(mine), delays(want));
  }
  // A pipe that is not a number changes nothing.
  console_run_line("/pipe 2 1 -0.5");
  // A copy, unlike mine, which follows the entry and would compare equal to itself.
  engine_sound_preset before = mine;
  EXPECT_EQ(console_run_line("/pipe nan"), 1);
  EXPECT_EQ(newest(), "Usage: pipe <length> <spread> <gain> <first> <last>");
  EXPECT_EQ(memcmp(&before, &mine, sizeof before), 0);
}

TEST_F(Console, FrameHistogramAndKeyframeListLines) {
  for (int u = 0; u < 8; u++)
    frame_stats.histogram[u] = u + 1;
  EXPECT_EQ(console_run_line("/fpshist"), 1);
  EXPECT_EQ(newest(), "128=1 64=2 32=3 16=4 8=5 4=6 2=7 1=8 ");
  // Printing the histogram also empties it, so the next report starts from zero.
  for (unsigned n : frame_stats.histogram)
    EXPECT_EQ(n, 0u);

  camera_state.free_eye[0] = 1, camera_state.free_eye[1] = 2, camera_state.free_eye[2] = 3;
  race_state.current_tick = 64;
  EXPECT_EQ(console_run_line("/addkey"), 1);
  EXPECT_EQ(newest(), "Keyframe added");
  EXPECT_EQ(console_run_line("/listkeys"), 1);
  // Tick 64 is shown as 0.50, which makes 128 ticks a second. The third rotation number is a
  // negated product, so with both angles at zero it prints as -0.00.
  EXPECT_EQ(newest(), "pos = { 1.00, 2.00, 3.00 }, rot = { 0.00, 0.00, -0.00, 1.00 }, time = 0.50");
  EXPECT_EQ(console_run_line("/clearkeys"), 1);
  EXPECT_EQ(newest(), "Keyframes cleared");
  EXPECT_EQ(camera_state.keyframe_count, 0);
}

TEST_F(Console, KeyframesAddInTickOrderAndDeleteTheNearest) {
  // The free camera's yaw and pitch become the quaternion (x, y, z, w).
  camera_state.free_yaw = 1.0f, camera_state.free_pitch = 0.5f;
  setting_fov.value = 70;
  const int ticks[] = {200, 100, 200, 150};
  for (int i = 0; i < 4; i++) {
    // The x position records the order of adding, which tells the two keyframes at tick 200 apart
    // below.
    camera_state.free_eye[0] = (float)i;
    race_state.current_tick = ticks[i];
    EXPECT_EQ(console_run_line("/addkey"), 1);
  }
  ASSERT_EQ(camera_state.keyframe_count, 4);
  // Keyframes are sorted by tick, and equal ticks keep the order of adding: 0 stays in front of 2.
  const int order_ticks[] = {100, 150, 200, 200}, order_eyes[] = {1, 3, 0, 2};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(camera_state.keyframes[i].tick, order_ticks[i]);
    EXPECT_EQ(camera_state.keyframes[i].position[0], order_eyes[i]);
  }
  const camera_keyframe &k = camera_state.keyframes[0];
  // A turn by yaw about y combined with one by pitch about x. Quaternions use half angles, so yaw
  // 1.0 and pitch 0.5 appear as 0.5 and 0.25.
  EXPECT_NEAR(k.orientation[0], cosf(0.5f) * sinf(0.25f), 1e-6);
  EXPECT_NEAR(k.orientation[1], sinf(0.5f) * cosf(0.25f), 1e-6);
  EXPECT_NEAR(k.orientation[2], -sinf(0.5f) * sinf(0.25f), 1e-6);
  EXPECT_NEAR(k.orientation[3], cosf(0.5f) * cosf(0.25f), 1e-6);
  EXPECT_EQ(k.fov, 70);

  // Deletion goes by distance in ticks from the current one. At 180 the keyframes 100 and 300 are
  // 80 and 120 away, so 100 goes; at 220 it is the other way round; at 200 both are 100 away and
  // the earlier one goes.
  struct c {
    const char *name;
    std::vector<int> ticks;
    int now;
    std::vector<int> left;
  } cases[] = {
      {"nearer before", {100, 300}, 180, {300}},
      {"nearer after", {100, 300}, 220, {100}},
      {"a tie takes the earlier", {100, 300}, 200, {300}},
      {"at a keyframe's tick", {100, 300}, 100, {300}},
      {"all later: the first", {100, 300, 400}, 50, {300, 400}},
      {"none later: the last", {100, 300, 400}, 500, {100, 300}},
      {"fewer than two: all", {100}, 500, {}},
      {"none", {}, 0, {}},
  };
  for (const c &k : cases) {
    SCOPED_TRACE(k.name);
    // Setting the count to zero is enough to empty the list.
    camera_state.keyframe_count = 0;
    for (int t : k.ticks) {
      race_state.current_tick = t;
      camera_keyframe_add(t);
    }
    race_state.current_tick = k.now;
    EXPECT_EQ(console_run_line("/rmkey"), 1);
    // The same text is printed even when there was no keyframe to delete.
    EXPECT_EQ(newest(), "Keyframe deleted");
    std::vector<int> left;
    for (int i = 0; i < camera_state.keyframe_count; i++)
      left.push_back(camera_state.keyframes[i].tick);
    EXPECT_EQ(left, k.left);
  }
}

TEST_F(Console, HistoryTakesOnlyHandledLinesAndBrowses) {
  chat_reset();
  type("/nothing");
  console_handle_key(KEY_ENTER);
  EXPECT_EQ(line(), "/nothing"); // not handled: stays, not in the history
  console_handle_key(KEY_UP);
  EXPECT_EQ(line(), "/nothing");
  // Key 8 is the backspace, pressed once for each of the eight characters of "/nothing", which is
  // still on the line.
  for (int i = 0; i < 8; i++)
    console_handle_key(8);
  type("/togglefps");
  console_handle_key(KEY_ENTER);
  EXPECT_EQ(line(), "");
  EXPECT_EQ(console_line.caret, 0);
  // One line: Up shows it, Up again stays, Down goes back to the edited line.
  type("half");
  // The unfinished "half" is put aside when browsing starts, so that Down can bring it back.
  console_handle_key(KEY_UP);
  EXPECT_EQ(line(), "/togglefps");
  // The caret goes to the end of the recalled line, which has ten characters.
  EXPECT_EQ(console_line.caret, 10);
  console_handle_key(KEY_UP);
  EXPECT_EQ(line(), "/togglefps");
  console_handle_key(KEY_DOWN);
  EXPECT_EQ(line(), "half");
  console_handle_key(KEY_DOWN);
  EXPECT_EQ(line(), "half");

  // 150 lines keep the newest 99 behind the edited one.
  console_reset();
  for (int i = 0; i < 150; i++) {
    widget_text_set(&console_line, ("/bbopt " + std::to_string(i)).c_str());
    console_handle_key(KEY_ENTER);
  }
  for (int i = 0; i < 120; i++)
    console_handle_key(KEY_UP);
  EXPECT_EQ(line(), "/bbopt 51");
  console_handle_key(KEY_DOWN);
  EXPECT_EQ(line(), "/bbopt 52");
}

TEST_F(Console, ChatWaitsTwoSecondsBetweenLines) {
  game_clock = 10;
  type("hello");
  console_handle_key(KEY_ENTER);
  // The line counts as sent even without a connection: it is cleared and starts the two-second
  // wait.
  EXPECT_EQ(newest(), "Not connected to server");
  EXPECT_EQ(line(), "");
  game_clock = 11;
  type("again");
  console_handle_key(KEY_ENTER);
  EXPECT_EQ(newest(), "No one likes a spammer");
  // A refused line stays in the editor, so the player can send it again later.
  EXPECT_EQ(line(), "again");
  game_clock = 12; // exactly 2 s is still too soon
  // The wait must be strictly longer than 2 s, and 12 - 10 is not.
  EXPECT_EQ(console_run_line("again"), 0);
  game_clock = 12.5;
  // Sends the "again" still on the line. 12.5 - 10 = 2.5 s is enough, which also shows that the
  // refused tries at 11 and 12 did not restart the wait.
  console_handle_key(KEY_ENTER);
  EXPECT_EQ(newest(), "Not connected to server");
  EXPECT_EQ(line(), "");
}

TEST_F(Console, ScrollingBackShowsOlderLinesUnderAMarker) {
  for (int i = 1; i <= 200; i++)
    console_printf("m%d", i);
  // Line i shows the message 50 - i messages ago: line 49 the newest.
  EXPECT_STREQ(console_screen_line(49), "m200");
  EXPECT_STREQ(console_screen_line(0), "m151");
  // Each press scrolls by one line, not by a page.
  for (int i = 0; i < 50; i++)
    console_handle_key(KEY_PAGE_UP);
  EXPECT_STREQ(console_screen_line(0), "m101");  // 100 back
  EXPECT_STREQ(console_screen_line(48), "m149"); // 52 back
  // While scrolled back, the bottom line gives way to the marker, so m150, which would stand
  // there, is not shown.
  EXPECT_STREQ(console_screen_line(49), "^    ^    ^    ^    ^");
  // Far more presses than the limit allows, so that the scroll has to stop there; the same number
  // back down must stop at 0.
  for (int i = 0; i < 1000; i++)
    console_handle_key(KEY_PAGE_UP);
  EXPECT_EQ(console_scroll(), CONSOLE_SCROLL_MAX);
  for (int i = 0; i < 1000; i++)
    console_handle_key(KEY_PAGE_DOWN);
  EXPECT_EQ(console_scroll(), 0);
  EXPECT_STREQ(console_screen_line(49), "m200");
}

TEST_F(Console, DemoNamesGetTheirExtensionOnceAndStayInTheirFolder) {
  EXPECT_EQ(console_run_line("/namedemo race"), 0);
  EXPECT_EQ(newest(), "Not currently recording a demo");
  temp_folder t;
  // The command only checks for an open recording, so a stream in a temporary folder stands for a
  // real one.
  demo_state.recording = stream_new((t / "recording").c_str(), "wb");
  ASSERT_NE(demo_state.recording, nullptr);
  struct c {
    const char *line;
    int result;
    const char *pending;
  } cases[] = {
      {"/namedemo   race1", 1, "race1.qvdemo"},
      {"/namedemo race2.qvdemo and more", 1, "race2.qvdemo"},
      {"/namedemo .qvdemo", 1, ".qvdemo"},
      {"/namedemo ../config", 0, ""},
      {"/namedemo a/b", 0, ""},
  };
  // Leading blanks are skipped and the name ends at the next blank, so " and more" is dropped. The
  // extension is added only when the name lacks it, and a slash refuses the name.
  for (const c &k : cases) {
    SCOPED_TRACE(k.line);
    // Cleared so that a refused row can be seen to store nothing.
    demo_state.pending_name[0] = 0;
    message_ring_clear();
    EXPECT_EQ(console_run_line(k.line), k.result);
    EXPECT_STREQ(demo_state.pending_name, k.pending);
    if (k.result) {
      EXPECT_EQ(newest(), "Demo name updated");
    }
  }
  // 1017 letters and the seven characters of ".qvdemo" make 1024, which is refused.
  std::string long_name = "/namedemo " + std::string(1017, 'a');
  EXPECT_EQ(console_run_line(long_name.c_str()), 0);
  EXPECT_EQ(newest(), "Name too long");
  // In practice the command is refused even though a recording stream is still open.
  race_state.practice = 1;
  EXPECT_EQ(console_run_line("/namedemo race"), 0);
  EXPECT_EQ(newest(), "Not currently recording a demo");
  // The test opened this stream itself, so it closes it and clears the pointer, which would
  // otherwise be left dangling.
  stream_delete(demo_state.recording);
  demo_state.recording = nullptr;
}

TEST_F(Console, SendfileTakesPlainNamesUnderOutgoing) {
  std::filesystem::create_directories(home + "outgoing");
  write_file(home + "outgoing/six", std::string(600, 'x'));
  write_file(home + "outgoing/empty", "");
  // Lies one folder above "outgoing", where "../secret" would lead if the name were accepted.
  write_file(home + "secret", "no");
  // The files above were written directly, so the file layer and its index are renewed to find
  // them.
  file_layer_reset();
  file_index_build();
  const char *chars = "Filename may only contain alphanumeric characters, '_' or '.'";
  struct c {
    const char *text;
    std::vector<std::string> printed; // oldest first
  } cases[] = {
      {"six", {"Not connected to server", "Sending file"}},
      {"   empty", {"Not connected to server", "Sending file"}},
      {"../secret", {chars}},
      {"a/b", {chars}},
      {"six ", {chars}},
      {"", {"Can't open file"}},
      {"..", {"Can't open file"}},
      {"nothere", {"Can't open file"}},
  };
  // Leading blanks are skipped but a trailing one is refused as a bad character. ".." consists of
  // allowed characters and fails only when it is opened.
  for (const c &k : cases) {
    SCOPED_TRACE(k.text);
    net_reset(); // no upload left open by the case before
    message_ring_clear();
    console_sendfile(k.text);
    std::vector<std::string> got;
    // Walks from the oldest expected line to the newest: for two lines it takes newest(1), then
    // newest(0).
    for (int i = (int)k.printed.size() - 1; i >= 0; i--)
      got.push_back(newest(i));
    EXPECT_EQ(got, k.printed);
    // One step further back must be empty, so nothing was printed beyond the expected lines.
    EXPECT_EQ(newest((int)k.printed.size()), "");
  }
  message_ring_clear();
  // 1014 characters is the first length refused; 1013 gets as far as the attempt to open the file.
  console_sendfile(std::string(1014, 'a').c_str());
  EXPECT_EQ(newest(), "Filename too long");
  console_sendfile(std::string(1013, 'a').c_str());
  EXPECT_EQ(newest(), "Can't open file");
}

TEST_F(Console, SetupFilesRoundTripAndStayInTheirFolder) {
  setup_find("name")->text->text[0] = 0;
  setup_set_value("name", "Round Trip");
  setup_set_value("stability", "37");
  // Blanks on both sides of the name are dropped, so the file is called "mine".
  EXPECT_EQ(console_run_line("/writesetup  mine "), 1);
  EXPECT_EQ(newest(), "Setup written");
  std::string written = read_file(home + "setups/mine");
  EXPECT_NE(written.find("name=Round Trip\n"), std::string::npos);
  EXPECT_NE(written.find("stability=37.000000\n"), std::string::npos);
  // No temporary may be left behind after a successful save.
  EXPECT_FALSE(file_exists(home + "setups/mine.new"));

  setup_reset();
  // Found without renewing the index, because the console wrote it; the hand-written file below
  // does need that.
  EXPECT_EQ(console_run_line("/readsetup mine"), 1);
  EXPECT_EQ(newest(), "Setup updated");
  EXPECT_STREQ(setup_find("name")->text->text, "Round Trip");
  EXPECT_EQ(setup_find("stability")->slider->value, 37);

  // A hand-written setup: carriage returns, a line without "=", unknown keys.
  write_file(home + "setups/sample.txt", "number=42\r\nno equals here\r\nsomething=else\nleveling=55\n");
  file_layer_reset();
  file_index_build();
  EXPECT_EQ(console_run_line("/readsetup sample.txt"), 1);
  // The carriage return must not become part of the number's text.
  EXPECT_STREQ(setup_find("number")->text->text, "42");
  EXPECT_EQ(setup_find("leveling")->slider->value, 55);

  // A setup that can't be read still counts as handled, while a failed write further down returns
  // 0.
  EXPECT_EQ(console_run_line("/readsetup nothere"), 1);
  EXPECT_EQ(newest(), "Error reading setup");

  // Names that leave the folder are refused and nothing is read or written.
  write_file(home + "config", "name=From Config\n");
  for (const char *line : {"/readsetup ../config", "/writesetup ../config", "/writesetup ..", "/readsetup",
                           "/writesetup a/b"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(console_run_line(line), 0);
    EXPECT_EQ(newest(), "Setup names may only contain alphanumeric characters, '_' or '.'");
  }
  EXPECT_STREQ(setup_find("name")->text->text, "Round Trip");
  EXPECT_EQ(read_file(home + "config"), "name=From Config\n");

  // A setups folder that cannot hold files.
  std::filesystem::remove_all(home + "setups");
  // A plain file takes the folder's name, so the setup has nowhere to go and the write must fail.
  write_file(home + "setups", "a file in the way");
  EXPECT_EQ(console_run_line("/writesetup other"), 0);
  EXPECT_EQ(newest(), "Can't write setup");
}

TEST_F(Console, TrackInfoOfAGeneratedTrack) {
  EXPECT_EQ(console_run_line("/savetrackinfo"), 1); // no track: nothing
  EXPECT_EQ(newest(), "");
  // The list is built first, then the folder is chosen, then the track is loaded from it.
  ASSERT_GT(track_list_build(0), 0);
  track_set_folder("testoval");
  ASSERT_EQ(track_load(), 1);
  EXPECT_EQ(console_run_line("/savetrackinfo"), 1);
  EXPECT_EQ(newest(), "Track info saved to @testoval.trackinfo");
  // 20 digest bytes at two hex digits each, and the terminating zero.
  char hash[41];
  // Each step writes two digits and a zero that the next step overwrites; byte 5 lands at offsets
  // 10 and 11.
  for (int i = 0; i < 20; i++)
    snprintf(hash + 2 * i, 3, "%02x", loaded_track.track_digest[i]);
  std::string want = "dir=testoval\nlongname=Test Oval\nfirstlap=" + std::to_string(loaded_track.first_lap_count) +
                     "\nnormallap=" + std::to_string(loaded_track.normal_lap_count) +
                     "\ngatecount=" + std::to_string(loaded_track.checkpoint_count) + "\nhash=" + hash + "\n";
  EXPECT_EQ(read_file(home + "testoval.trackinfo"), want);
  // Makes sure that the track really has checkpoints, so the gatecount compared above is not just
  // a zero on both sides.
  EXPECT_GT(loaded_track.checkpoint_count, 0);
  EXPECT_EQ(std::string(hash).size(), 40u);
}

} // namespace
