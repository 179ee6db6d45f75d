// The configuration file: defaults, the round trip, the edge cases of its
// lines, damaged files and failed saves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "core/file_index.h"
#include "core/settings.h"
#include "core/stream.h"
#include "file_fixture.h"
#include "game/config.h"
#include "platform/log.h"
#include "sim/bike_setup.h"

namespace {

// Gives each test its own configuration path and log with all settings at their defaults. Tests
// either put a file in place with read() and look at the records, or save with written() and look
// at the resulting line.
struct Config : Files {
  std::string config;
  void SetUp() override {
    // The base class goes first, since dir and home, used below, belong to it.
    Files::SetUp();
    ravn_log_start((dir / "log.txt").c_str());
    settings_reset();
    setup_reset();
    config = home + "config";
  }
  std::string log_text() { return read_file(dir / "log.txt"); }
  // Resets no settings, so a test that reads several files in a row must call settings_reset()
  // itself or it sees values left by the file before. The file layer is reset in between because
  // the file is put there without going through it.
  void read(const std::string &text) {
    write_file(config, text);
    file_layer_reset();
    config_read();
  }
  // The written file's line of a key, "" when none.
  std::string written(const std::string &key) {
    // Saves first, so this overwrites whatever file the test had put there.
    EXPECT_EQ(config_write(), 1);
    std::string text = read_file(config), prefix = key + "=";
    // The newline in front keeps a key from matching the tail of a longer key. A key on the very
    // first line has no newline before it and is compared separately.
    size_t at = text.rfind("\n" + prefix);
    if (text.compare(0, prefix.size(), prefix) == 0)
      at = 0;
    else if (at == std::string::npos)
      return "";
    else
      at++;
    // In "\nfov=90\n" the match at 0 moves on to 1 and the next newline is at 7, which gives the
    // six characters "fov=90". Without a closing newline the count becomes huge and substr stops
    // at the end of the text.
    return text.substr(at, text.find('\n', at) - at);
  }
};

const char *choice(const choice_option &c) { return widget_choice_name(&c); }

TEST_F(Config, WithoutAFileTheCompatibilityPresetHolds) {
  graphics_preset_apply(0);
  // The result is 0 here, after a good read and for an unreadable file alike, so the tests judge a
  // read by the settings and the log.
  EXPECT_EQ(config_read(), 0);
  EXPECT_EQ(setting_ground_detail.value, 70);
  EXPECT_STREQ(choice(setting_ground_texture_dim), "64x64");
  EXPECT_STREQ(choice(setting_ground_mipmaps), "Yes");
  EXPECT_STREQ(choice(setting_texture_compress), "No");
  EXPECT_EQ(setting_ground_texture_detail.value, 9);
  EXPECT_STREQ(choice(setting_lens_flare), "Yes");
  EXPECT_STREQ(choice(setting_render_texture), "Software");
  EXPECT_EQ(setting_model_detail.value, 50);
  EXPECT_STREQ(choice(setting_use_shader), "Yes");
  EXPECT_STREQ(choice(setting_reflections), "Yes");
  EXPECT_EQ(setting_model_texture_detail.value, 9);
  EXPECT_EQ(setting_roost_density.value, 1000);
  // The other presets by column.
  graphics_preset_apply(1);
  EXPECT_EQ(setting_roost_density.value, 0);
  EXPECT_STREQ(choice(setting_render_texture), "Hardware/Direct");
  graphics_preset_apply(3);
  EXPECT_STREQ(choice(setting_ground_texture_dim), "256x256");
  EXPECT_EQ(setting_ground_detail.value, 90);

  // Table defaults that no preset touches.
  EXPECT_EQ(setting_xres, 640);
  EXPECT_EQ(setting_draw_ping, 1);
  EXPECT_EQ(setting_billboard_optimize_lookahead, 8);
  EXPECT_STREQ(setting_track_name, "rabbithill");
  EXPECT_EQ(setting_laps.value, 5);
  EXPECT_EQ(setting_fov.value, 110);
  EXPECT_STREQ(setting_server_name.text, "localhost");
  EXPECT_STREQ(choice(setting_video_mode), "Default Fullscreen");
  for (int i = 0; i < GATE_SLOTS; i++) {
    // Index 19 is the human, with two robots before it and three after it; the other slots start
    // empty.
    bool robot = i == 17 || i == 18 || (i >= 20 && i <= 22);
    EXPECT_STREQ(choice(setting_gates[i]), i == 19 ? "Human" : robot ? "Robot" : "Empty") << i;
  }
  // Labels count from one while indices and the slotNN keys count from zero.
  EXPECT_STREQ(setting_gates[39].label, "Gate 40");
  EXPECT_STREQ(key_bindings[BIND_THROTTLE].key_name, "x");
  EXPECT_STREQ(key_bindings[BIND_DAB].key_name, "right ctrl");
  EXPECT_STREQ(key_bindings[BIND_REWIND].key_name, "\\");
  EXPECT_STREQ(key_bindings[BIND_CHAT].label, "Chat");
  // A missing file is a normal start and leaves no line in the log.
  EXPECT_EQ(log_text().find("Config"), std::string::npos);
}

TEST_F(Config, WriteReadWriteGivesTheSameBytesAndRecords) {
  setting_xres = 1024;
  setting_draw_fps = -3;
  setting_track_name = "hillclimb";
  // 0.40625 is 13/32, which six decimals hold exactly, so the exact comparison after the round
  // trip is fair. The same goes for 12.375 and the axis limits in sixteenths.
  setting_first_person_height.value = 0.40625;
  setting_laps.value = 12;
  setting_gates[0].current = GATE_ROBOT_4_STROKE;
  setting_gates[19].current = GATE_EMPTY;
  widget_text_set(&setting_server_name, "race.example.org");
  widget_text_set(&setting_server_history[0], "first.example.org");
  widget_text_set(&setting_server_history[15], "last.example.org");
  setting_use_shader.current = 0;
  // Set before the other setup keys, because choosing a bike resets values that belong to it. The
  // name without a year is completed to "kx250f(2008)".
  setup_set_value("bike", "kx250f");
  setup_set_value("name", "Dusty");
  setup_set_value("number", "7");
  setup_set_value("rider_mass_distribution", "0.41");
  setup_set_value("restricted_lock", "12.375");
  setup_set_value("stop_wheelies", "Front Only");
  parse_control_binding(&key_bindings[BIND_THROTTLE], "(0.0625,0.9375)joystick-a-y");
  // Both limits are negative and the first is the greater one; they must come back in this order,
  // not sorted.
  parse_control_binding(&key_bindings[BIND_LEFT], "(-0.0625,-0.9375)joystick-a-x");
  ASSERT_EQ(config_write(), 1);
  std::string first = read_file(config);

  // Back to defaults, so that the values checked below can only have come from the file.
  settings_reset();
  setup_reset();
  file_layer_reset();
  EXPECT_EQ(config_read(), 0);
  ASSERT_EQ(config_write(), 1);
  EXPECT_EQ(read_file(config), first);

  EXPECT_EQ(setting_xres, 1024);
  EXPECT_EQ(setting_draw_fps, -3);
  EXPECT_STREQ(setting_track_name, "hillclimb");
  EXPECT_EQ(setting_first_person_height.value, 0.40625);
  EXPECT_EQ(setting_gates[0].current, GATE_ROBOT_4_STROKE);
  EXPECT_EQ(setting_gates[19].current, GATE_EMPTY);
  EXPECT_STREQ(setting_server_history[15].text, "last.example.org");
  // 0.41 has no exact binary form, but the written "0.410000" parses to the same double as this
  // literal.
  EXPECT_EQ(setup_find("rider_mass_distribution")->slider->value, 0.41);
  EXPECT_EQ(setup_find("restricted_lock")->slider->value, 12.375);
  EXPECT_STREQ(widget_choice_name(setup_find("bike")->choice), "kx250f(2008)");
  EXPECT_STREQ(setup_find("name")->text->text, "Dusty");
  const key_binding &t = key_bindings[BIND_THROTTLE], &l = key_bindings[BIND_LEFT];
  // Binding an axis takes the place of the default key; a binding holds one or the other.
  EXPECT_EQ(t.key_name, nullptr);
  EXPECT_STREQ(t.axis_name, "joystick-a-y");
  EXPECT_EQ(t.axis_min, 0.0625f);
  EXPECT_EQ(t.axis_max, 0.9375f);
  EXPECT_STREQ(l.axis_name, "joystick-a-x");
  EXPECT_EQ(l.axis_min, -0.0625f);
  EXPECT_EQ(l.axis_max, -0.9375f);
  EXPECT_STREQ(key_bindings[BIND_FRONT_BRAKE].key_name, "c");

  // The file itself: the setup keys between the race and video settings, the
  // bindings last, sliders with six decimals, "\n" only.
  EXPECT_EQ(first.find('\r'), std::string::npos);
  size_t setup = first.find("\nbike="), video = first.find("\nvideo_mode="),
         abort_line = first.find("\ntime_trial_abort=");
  EXPECT_LT(abort_line, setup);
  EXPECT_LT(setup, video);
  // Starts after the newline in front of "bike=" and includes the one in front of "video_mode=",
  // which ends the last setup line. Counting newlines therefore counts the setup lines.
  std::string setup_part = first.substr(setup + 1, video - setup);
  EXPECT_EQ(std::count(setup_part.begin(), setup_part.end(), '\n'), 52);
  EXPECT_NE(first.find("\nrider_mass_distribution=0.410000\n"), std::string::npos);
  EXPECT_NE(first.find("\nslot00=Robot (4 stroke)\n"), std::string::npos);
  EXPECT_NE(first.find("\nserver_name_hist07=\n"), std::string::npos);
  EXPECT_NE(first.find("\nthrottle_key=(0.062500,0.937500)joystick-a-y\n"), std::string::npos);
  EXPECT_NE(first.find("\nfront_brake_key=(k)c\n"), std::string::npos);
  EXPECT_TRUE(first.ends_with("\nscreenshot_key=(k)s\n"));
  // A binding with neither a key nor an axis is not written.
  parse_control_binding(&key_bindings[BIND_PAUSE], "");
  // written() saves again, so the cleared binding is looked for in a fresh file.
  EXPECT_EQ(written("pause_key"), "");
}

TEST_F(Config, LinesOfTheEdgeTable) {
  // Each row starts from defaults, reads a small file and checks the line that a save then
  // produces. A number out of range is clamped for sliders (laps 75 gives 50) but leaves integers
  // at their default (xres 0 gives 640). With use_fbo and render_texture the later line decides,
  // hence the pair in both orders. 4294968320 is 2^32 + 1024 and would pass as 1024 if it wrapped
  // to 32 bits.
  struct Case {
    const char *file;
    const char *key;      // the written line of this key ...
    const char *expected; // ... reads so
  } cases[] = {
      {"laps=75\n", "laps", "laps=50.000000"},
      {"laps=many\n", "laps", "laps=5.000000"},
      {"render_texture=Software\nuse_fbo=No\n", "render_texture", "render_texture=Hardware/Copy"},
      {"render_texture=Software\nuse_fbo=Yes\n", "render_texture", "render_texture=Hardware/Direct"},
      {"use_fbo=No\nrender_texture=Software\n", "render_texture", "render_texture=Software"},
      {"throttle_key=(0.0625,0.9375)joystick-a-y\n", "throttle_key", "throttle_key=(0.062500,0.937500)joystick-a-y"},
      {"throttle_key=x\n", "throttle_key", "throttle_key=(k)x"},
      {"throttle_key=(k)x\n", "throttle_key", "throttle_key=(k)x"},
      {"throttle_key=  (k)q\r\n", "throttle_key", "throttle_key=(k)q"},
      {"track=hillclimb\n", "track", "track=hillclimb"},
      {"left_key=(k)warp drive\n", "left_key", "left_key=(k)warp drive"}, // unknown names stay
      // Axis limits the input code would divide by nothing or by NaN.
      {"throttle_key=(0.5,0.5)joystick-a-y\n", "throttle_key", "throttle_key=(k)x"},
      {"throttle_key=(nan,1)joystick-a-y\n", "throttle_key", "throttle_key=(k)x"},
      {"throttle_key=(0,inf)joystick-a-y\n", "throttle_key", "throttle_key=(k)x"},
      // Window sizes within 1..16384, and integers without overflow.
      {"xres=1024\n", "xres", "xres=1024"},
      {"xres=0\n", "xres", "xres=640"},
      {"xres=16385\n", "xres", "xres=640"},
      {"yres=-480\n", "yres", "yres=480"},
      {"xres=4294968320\n", "xres", "xres=640"},
      {"draw_fps=-2147483648\n", "draw_fps", "draw_fps=-2147483648"},
      {"draw_fps=2147483648\n", "draw_fps", "draw_fps=0"},
      {"draw_fps= 3 frames\n", "draw_fps", "draw_fps=3"},
      {"billboard_optimize_lookahead=-1\n", "billboard_optimize_lookahead", "billboard_optimize_lookahead=8"},
      {"billboard_optimize_lookahead=0\n", "billboard_optimize_lookahead", "billboard_optimize_lookahead=0"},
      // Gate slots by two digits only.
      {"slot19=Robot\n", "slot19", "slot19=Robot"},
      {"slot5=Human\nslot40=Human\nslot050=Human\n", "slot05", "slot05=Empty"},
      {"slot00=robot\n", "slot00", "slot00=Empty"},
      // Texts: the server cut to 127, a history entry dropped from 127 on.
      {"server_name=a.b\n", "server_name", "server_name=a.b"},
      {"fov=nan\n", "fov", "fov=110.000000"},
      {"fov=1e9\n", "fov", "fov=170.000000"},
      {"ground_texture_distance=9\nno_such_key=1\n", "fov", "fov=110.000000"},
  };
  for (const Case &c : cases) {
    settings_reset();
    setup_reset();
    read(c.file);
    EXPECT_EQ(written(c.key), c.expected) << c.file;
  }
  // The two entries sit on either side of the history limit, while the 200-character name shows
  // that the server is cut, not dropped.
  std::string long_name(200, 'h'), entry126(126, 'e'), entry127(127, 'f');
  settings_reset();
  read("server_name=" + long_name + "\nserver_name_hist03=" + entry126 + "\nserver_name_hist04=" + entry127 + "\n");
  EXPECT_EQ(std::string(setting_server_name.text), long_name.substr(0, 127));
  EXPECT_EQ(std::string(setting_server_history[3].text), entry126);
  EXPECT_STREQ(setting_server_history[4].text, "");
}

TEST_F(Config, RangesAndUnknownKeysAreLoggedOrSilent) {
  read("xres=0\nno_such_key=1\nground_texture_distance=3\n");
  std::string log = log_text();
  EXPECT_NE(log.find("xres=0 is out of range, keeping 640"), std::string::npos) << log;
  // Keys that are unknown, or known and ignored, do not count as skipped lines; only the range
  // error is reported.
  EXPECT_EQ(log.find("skipped"), std::string::npos) << log;
  EXPECT_EQ(log.find("no_such_key"), std::string::npos) << log;
}

// A setup key written before "bike" is kept: choosing the bike would reset it.
TEST_F(Config, TheBikeIsChosenBeforeTheOtherSetupKeys) {
  setenv("QV_HOME", QV_DATA_DIR, 1);
  // Two keys stand before the bike and one after it, and all must survive. The reader therefore
  // cannot simply apply the lines in file order.
  read("bike_texture=alt2\nroll_damping=33\nbike=crf450(2011)\nname=Late\n");
  EXPECT_STREQ(widget_choice_name(setup_find("bike")->choice), "crf450(2011)");
  EXPECT_STREQ(widget_choice_name(setup_find("bike_texture")->choice), "alt2");
  EXPECT_EQ(setup_find("roll_damping")->slider->value, 33);
  EXPECT_STREQ(setup_find("name")->text->text, "Late");
}

TEST_F(Config, DamagedFilesChangeOnlyWhatTheirGoodLinesSet) {
  // 73 is odd, so the first 256 steps give every byte value once, newlines and NUL included. "="
  // is replaced by 1, so that no piece of the junk can look like a key with a value.
  std::string junk;
  for (int i = 0; i < 300; i++)
    junk += (char)((i * 73 + 11) % 256 == '=' ? 1 : (i * 73 + 11) % 256);
  struct Case {
    const char *what;
    // A std::string, because the file may hold NUL bytes. The row with them passes its length, 36,
    // since a plain literal would end at the first NUL, and its literal is split so that "\0" and
    // "0" do not merge into one octal escape.
    std::string file;
    // The number of lines the log must report: positive is exact, 0 means no report, negative
    // means some number that is not pinned down.
    int skipped;
  } cases[] = {
      {"binary junk", "laps=7\n" + junk + "\nminutes=3\n", -1},
      {"cut mid-line", "laps=7\nminutes=3\nfo", 1},
      {"NUL bytes", std::string("laps=7\nmin\0utes=9\nfov=9\0" "0\nminutes=3\n", 36), 2},
      // The rest of a long line is dropped, never read as a line of its own.
      {"a 5000-character line", "laps=7\n" + std::string(1023, 'z') + "laps=9" + std::string(3971, 'y') + "\nminutes=3\n", 1},
      {"a long value", "laps=7\nserver_name=" + std::string(1011, 'q') + "minutes=9\nminutes=3\n", 0},
      {"no line end", "laps=7\r\nminutes=3", 0},
  };
  // The long line is 1023 + 6 + 3971 = 5000 characters, with "laps=9" starting just where a reader
  // working in pieces of 1023 would begin its next piece. In the long value, "server_name=" and
  // 1011 letters also fill 1023, so the key is still used and no line is skipped.
  for (const Case &c : cases) {
    settings_reset();
    // The log grows over the whole loop, so each case looks only at the text added since this
    // point.
    std::string before = log_text();
    read(c.file);
    EXPECT_EQ(setting_laps.value, 7) << c.what;
    EXPECT_EQ(setting_minutes.value, 3) << c.what;
    // Neither the cut "fo" nor the fov line with a NUL inside may touch this setting.
    EXPECT_EQ(setting_fov.value, 110) << c.what;
    EXPECT_STREQ(setting_server_name.text, c.what == std::string("a long value") ? std::string(127, 'q').c_str() : "localhost");
    std::string added = log_text().substr(before.size());
    if (c.skipped > 0)
      EXPECT_NE(added.find(": " + std::to_string(c.skipped) + " lines skipped"), std::string::npos) << c.what << added;
    else if (c.skipped < 0)
      EXPECT_NE(added.find(" lines skipped"), std::string::npos) << c.what << added;
    else
      EXPECT_EQ(added.find("skipped"), std::string::npos) << c.what << added;
    if (c.what == std::string("a 5000-character line")) {
      EXPECT_NE(added.find("line 2 is longer than 1023 characters"), std::string::npos) << added;
    }
  }
}

TEST_F(Config, AFileThatCannotBeReadChangesNothing) {
  ASSERT_EQ(mkdir(config.c_str(), 0755), 0); // opens, but reads fail
  file_layer_reset();
  EXPECT_EQ(config_read(), 0);
  EXPECT_EQ(setting_laps.value, 5);
  EXPECT_NE(log_text().find("can't read it"), std::string::npos);
}

TEST_F(Config, AFailedSaveSaysSoAndKeepsTheOldFile) {
  setting_laps.value = 7;
  ASSERT_EQ(config_write(), 1);
  std::string old = read_file(config);
  // A save goes to "config.new" first. Through this link each write fails for lack of space,
  // before the real file is touched.
  ASSERT_EQ(symlink("/dev/full", (config + ".new").c_str()), 0); // the temporary on a full device
  setting_laps.value = 9;
  // The message has to reach both stderr and the log; the log is checked further down.
  testing::internal::CaptureStderr();
  EXPECT_EQ(config_write(), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error writing the configuration"), std::string::npos) << err;
  EXPECT_NE(err.find("'" + config + "'"), std::string::npos) << err;
  EXPECT_NE(log_text().find("Error writing the configuration"), std::string::npos);
  EXPECT_EQ(read_file(config), old);
  // The failed save also removes its temporary, here the link.
  EXPECT_FALSE(file_exists(config + ".new"));
  // Memory still holds 9, so without the reset the 7 below would not prove that it came from the
  // old file.
  settings_reset();
  file_layer_reset();
  config_read();
  EXPECT_EQ(setting_laps.value, 7);
}

} // namespace
