/*
 * Checks how settings written as [name:value] in RAVN_OPTIONS are looked up, converted and
 * replaced by defaults. The text is read from the environment once and kept, so each test sets the
 * variable first and then calls ravn_options_reset(). Warnings are seen through the log, which
 * therefore has to be open during the lookup.
 */
#include <gtest/gtest.h>

#include "platform/log.h"
#include "platform/options.h"
#include "test_support.h"

// One lookup: boolean selects which of the two option functions is called, and warns tells whether
// the log must complain about the value.
struct OptionCase {
  const char *options; // RAVN_OPTIONS, or null for unset
  const char *name;
  bool boolean;
  int default_value;
  int expected;
  bool warns;
};

TEST(Options, ParsingTable) {
  // A number ends at the first character that does not fit, so "8x" gives 8 without a warning,
  // while "fast" has no digits and gives the default with one. Names must match up to the colon:
  // "dinputsticksonly" does not answer for "dinput", and a name not found is no cause for a
  // warning.
  const OptionCase cases[] = {
      {nullptr, "sound-rate", false, 22050, 22050, false},
      {"[sound-rate:44100]", "sound-rate", false, 22050, 44100, false},
      {"[sound-rate:fast]", "sound-rate", false, 22050, 22050, true},
      {"[sound-channels:8x]", "sound-channels", false, 16, 8, false},
      {"[sound-mixahead: -40]", "sound-mixahead", false, 125, -40, false},
      {"[dsnd:no][sound-rate:11025]", "sound-rate", false, 22050, 11025, false},
      {"[dsnd:no][sound-rate:11025]", "dsnd", true, 1, 0, false},
      {"[threaded:yes]", "threaded", true, 0, 1, false},
      {"[threaded:on]", "threaded", true, 0, 1, false},
      {"[threaded:off]", "threaded", true, 1, 0, false},
      {"[threaded:true]", "threaded", true, 0, 0, true},
      {"[threaded:yesplease]", "threaded", true, 0, 0, true},
      {"[Threaded:yes]", "threaded", true, 0, 0, false}, // names are case-sensitive
      {"[dinputsticksonly:no]", "dinput", true, 1, 1, false},
      {"x[dinput:no]y", "dinput", true, 1, 0, false},
  };
  for (const OptionCase &c : cases) {
    SCOPED_TRACE(std::string(c.options ? c.options : "(unset)") + " " + c.name);
    temp_folder dir;
    ravn_log_reset();
    ravn_log_start((dir / "log").c_str());
    if (c.options)
      setenv("RAVN_OPTIONS", c.options, 1);
    else
      unsetenv("RAVN_OPTIONS");
    ravn_options_reset();
    int got = c.boolean ? ravn_option_bool(c.name, c.default_value)
                        : ravn_option_int(c.name, c.default_value);
    EXPECT_EQ(got, c.expected);
    ravn_close_log();
    // The newline is part of the search, so a longer name with the same beginning would not count.
    bool warned = read_file(dir / "log").find("unrecognized setting for " + std::string(c.name) + "\n") !=
                  std::string::npos;
    EXPECT_EQ(warned, c.warns);
  }
}

TEST(Options, TextIsFetchedOnceAndKept) {
  setenv("RAVN_OPTIONS", "[sound-rate:44100]", 1);
  ravn_options_reset();
  EXPECT_EQ(ravn_option_int("sound-rate", 22050), 44100);
  setenv("RAVN_OPTIONS", "[sound-rate:8000]", 1);
  // Still 44100, as no reset came between the change and this lookup.
  EXPECT_EQ(ravn_option_int("sound-rate", 22050), 44100);
}

TEST(Options, LongNamesAreCutToSixtyCharacters) {
  std::string name(70, 'n');
  setenv("RAVN_OPTIONS", ("[" + std::string(60, 'n') + ":5]").c_str(), 1);
  ravn_options_reset();
  // The 70-character name finds the 60-character one; the default of 1 would show that the cut was
  // not made.
  EXPECT_EQ(ravn_option_int(name.c_str(), 1), 5);
}
