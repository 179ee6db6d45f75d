/*
 * Checks the command-line parser at two levels: the cursor that matches one option at a time, and
 * the whole parse that fills an options record and a message. The cursor test builds its argument
 * array by hand and watches how many arguments are left. The other tests go through one helper,
 * which seeds a few fields so that an ignored option can be told from one that was set. The lists
 * carry no program name; their first string is already an option or a file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/command_line.h"

namespace {

struct parsed {
  int status;
  command_line_options o;
  std::string message;
};

parsed parse(std::vector<std::string> args) {
  // Each call replaces these strings, so the pointers in an earlier result must be checked before
  // the next call.
  static std::vector<std::string> keep; // the record points into the arguments
  keep = std::move(args);
  std::vector<char *> argv;
  for (std::string &a : keep)
    argv.push_back(a.data());
  parsed p{};
  // Non-zero starting values show whether a refused or missing number left the field alone.
  p.o.rotate_lineup = 7;
  p.o.xres = 640;
  p.o.yres = 480;
  char message[COMMAND_LINE_MESSAGE_SIZE];
  p.status = parse_command_line((int)argv.size(), argv.data(), &p.o, message);
  p.message = message;
  return p;
}

TEST(MatchOption, ValueFormsAndTheEndOfOptions) {
  std::vector<std::string> storage = {"--track=a", "--track", "b", "--track"};
  std::vector<char *> argv;
  for (std::string &a : storage)
    argv.push_back(a.data());
  command_line_cursor c = {4, argv.data(), 0};
  // Starts non-null, so the null seen after the last match must have been stored by the call.
  const char *value = "x";
  EXPECT_EQ(match_command_line_option(&c, "--fugly", nullptr), 0);
  EXPECT_EQ(match_command_line_option(&c, "--trac", &value), 0); // a prefix is not the option
  // A miss consumes nothing. The matches below then take one, two and one arguments: 4 - 1 - 2 - 1
  // = 0.
  EXPECT_EQ(c.count, 4);
  ASSERT_EQ(match_command_line_option(&c, "--track", &value), 1);
  EXPECT_STREQ(value, "a");
  ASSERT_EQ(match_command_line_option(&c, "--track", &value), 1);
  EXPECT_STREQ(value, "b");
  ASSERT_EQ(match_command_line_option(&c, "--track", &value), 1);
  EXPECT_EQ(value, nullptr); // the name was last
  EXPECT_EQ(c.count, 0);
  EXPECT_EQ(match_command_line_option(&c, "--track", &value), 0);

  std::string dash = "--", flag = "--fugly";
  char *rest[] = {dash.data(), flag.data()};
  command_line_cursor d = {2, rest, 0};
  EXPECT_EQ(match_command_line_option(&d, "--fugly", nullptr), 0); // a flag does not take "--"
  EXPECT_EQ(match_command_line_option(&d, "--track", &value), 0);
  EXPECT_EQ(d.options_ended, 1);
  // The "--" itself has been consumed; the argument left over is no longer matched as an option.
  EXPECT_EQ(d.count, 1);
  EXPECT_EQ(match_command_line_option(&d, "--fugly", nullptr), 0);
}

TEST(CommandLine, NumbersAreClampedAndBadValuesRefused) {
  struct row {
    std::vector<std::string> args;
    int status;
    const char *message;
  };
  // A number beyond its range is still accepted, but a word, nan, inf, a missing value or an
  // integer too large to hold is refused. "12x" passes on its leading digits, and a flag given
  // "=1" counts as an unknown option.
  const row rows[] = {
      {{"--erode", "250"}, 0, ""},
      {{"--erode", "word"}, 1, "Bad arg for --erode\n"},
      {{"--erode", "nan"}, 1, "Bad arg for --erode\n"},
      {{"--erode=inf"}, 1, "Bad arg for --erode\n"},
      {{"--erode"}, 1, "Bad arg for --erode\n"},
      {{"--texture-detail", "99999999999"}, 1, "Bad arg for --texture-detail\n"},
      {{"--roostfrequency", "12x"}, 0, ""},
      {{"--detail", "0"}, 1, "Bad arg for --detail\n"},
      {{"--detail", "-2"}, 1, "Bad arg for --detail\n"},
      {{"--lod-scale", "x"}, 1, "Bad arg for --lod-scale\n"},
      {{"--lock-fps"}, 1, "Bad arg for --lock-fps\n"},
      {{"--chase-center", "1,2"}, 1, "Bad arg for --chase-center\n"},
      {{"--chase-center", "1,inf,2"}, 1, "Bad arg for --chase-center\n"},
      {{"--track"}, 1, "Bad arg for --track\n"},
      {{"--record-audio"}, 1, "Bad arg for --record-audio\n"},
      {{"--connect"}, 1, "Bad arg for --connect\n"},
      {{"--password"}, 1, "Bad arg for --password\n"},
      {{"--fugly=1"}, 1, "bad option '--fugly=1'\n"},
      {{"-x.qvdemo"}, 1, "bad option '-x.qvdemo'\n"},
      {{"a.qvdemo", "b.qvdemo"}, 1, "Too many files!\n"},
      {{"--bikes", "3", "--bikes"}, 0, "--bikes doesn't do anything anymore\n--bikes doesn't do anything anymore\n"},
  };
  for (const row &r : rows) {
    parsed p = parse(r.args);
    EXPECT_EQ(p.status, r.status) << r.args[0];
    EXPECT_EQ(p.message, r.message) << r.args[0];
  }
}

TEST(CommandLine, OptionsSetTheirValues) {
  parsed p = parse({"--erode", "-3", "--fake-lag", "1500", "--fake-loss=250", "--texture-detail", "9",
                    "--roostfrequency", "12x", "--lod-scale", "0", "--lock-fps", "0.001", "--depth", "800",
                    "--width", "0", "--height", "20000", "--rotate-lineup", "x", "--draw-fps", "x",
                    "--track=hills", "--connect", "quorvel:example.org:19800", "--chase-center", "1,2.5,-3",
                    "--super-debug", "--learn", "--nolearn", "--warp", "--record-audio", "out.raw"});
  ASSERT_EQ(p.status, 0) << p.message;
  EXPECT_EQ(p.o.erosion_amount, 0);
  EXPECT_FLOAT_EQ(p.o.fake_lag, 1);
  EXPECT_EQ(p.o.fake_loss, 100);
  EXPECT_EQ(p.o.texture_reduction, 4);
  EXPECT_EQ(p.o.ground_texture_reduction, 4);
  EXPECT_EQ(p.o.roost_rate, 12);
  EXPECT_FLOAT_EQ(p.o.model_lod_scale, 1e-6f);
  EXPECT_EQ(p.o.lock_fps, 1); // a tiny rate would sleep for ever
  // Only the low eight bits are kept: 800 - 3 * 256 = 32.
  EXPECT_EQ(p.o.depth, 800 & 0xff);
  EXPECT_EQ(p.o.xres, 640); // sizes out of range are ignored
  EXPECT_EQ(p.o.yres, 480);
  EXPECT_EQ(p.o.rotate_lineup, 7); // no number: unchanged
  EXPECT_EQ(p.o.draw_fps, 0);
  EXPECT_STREQ(p.o.track, "hills");
  // The scheme in front of the host is cut off; the port stays.
  EXPECT_STREQ(p.o.connect, "example.org:19800");
  EXPECT_FLOAT_EQ(p.o.chase_center[1], 2.5f);
  EXPECT_EQ(p.o.debug_level, 2);
  // The later of two opposite flags wins.
  EXPECT_EQ(p.o.learn, 0);
  EXPECT_EQ(p.o.warp, 1);
  EXPECT_STREQ(p.o.record_audio, "out.raw");
  // Each loose word above was taken as the value of its option, so none ended up as the demo file.
  EXPECT_EQ(p.o.demo_file, nullptr);

  parsed q = parse({"--lock-fps", "5000", "--width", "320", "--height=16384", "--erode", "250"});
  EXPECT_EQ(q.o.lock_fps, 1000);
  EXPECT_EQ(q.o.xres, 320);
  EXPECT_EQ(q.o.yres, 16384);
  EXPECT_EQ(q.o.erosion_amount, 100);
  // A negative rate becomes 0, while the tiny positive one above was raised to 1.
  EXPECT_EQ(parse({"--lock-fps", "-4"}).o.lock_fps, 0);
}

TEST(CommandLine, DoubleDashEndsTheOptions) {
  parsed p = parse({"--nosound", "--", "-x.qvdemo"});
  ASSERT_EQ(p.status, 0) << p.message;
  EXPECT_STREQ(p.o.demo_file, "-x.qvdemo");
  EXPECT_EQ(p.o.nosound, 1);
  parsed q = parse({"--", "--nosound"});
  EXPECT_STREQ(q.o.demo_file, "--nosound");
  EXPECT_EQ(q.o.nosound, 0);
  parsed r = parse({"a.qvdemo", "--"}); // a trailing "--" names no file
  EXPECT_EQ(r.status, 0);
  EXPECT_STREQ(r.o.demo_file, "a.qvdemo");
}

} // namespace
