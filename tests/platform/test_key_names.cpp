/*
 * Checks the translation between key names and key codes in both directions. Names reported by the
 * keyboard layout are combined with built-in ones, and a plain hexadecimal number serves where
 * there is no name. Most cases set the layout's names by hand through the test back end; the last
 * one takes them from SDL.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "input_fixture.h"
#include "platform/bindings.h"
#include "platform/key_names.h"

using KeyNames = test_window;

TEST_F(KeyNames, TextsToCodes) {
  ravn_test_set_key_name(0x1C, "Return");
  ravn_test_set_key_name(0x20, "enter"); // only a loose match for "Enter"
  // Key codes are 0x1000 plus the scan code, so "0x1c" gives 0x101C and "0x1FF" is the highest
  // number accepted. "Enter" finds 0x101C, while "ENTER" has no exact match and takes the layout's
  // loose one, 0x1020.
  struct {
    const char *text;
    int code; // 0: no key
  } cases[] = {
      {"keypad enter", 0x111C}, {"KEYPAD_ENTER", 0x111C}, {"Keypad Enter", 0x111C},
      {"Return", 0x101C},       {"Enter", 0x101C},        {"ENTER", 0x1020},
      {"0x1c", 0x101C},         {"0x1FF", 0x11FF},        {"0x200", 0},
      {"Space", 0x1039},        {" ", 0x1039},            {"Right Ctrl", 0x111D},
      {"Mouse Left", 0x2000},   {"mouse_right", 0x2002},  {"Close", 0xDEAD},
      {"F12", 0x1058},          {"Keypad .", 0x1053},     {"No Such Key", 0},
      {"", 0},
  };
  for (auto &c : cases) {
    int code = 0;
    int found = ravn_parse_key_name(&code, c.text);
    EXPECT_EQ(found, c.code != 0) << c.text;
    if (c.code) {
      EXPECT_EQ(code, c.code) << c.text;
    }
  }
}

TEST_F(KeyNames, CodesToNamesAndBack) {
  ravn_test_set_key_name(0x1C, "Return");
  struct {
    int code;
    const char *name;
  } cases[] = {
      {0x101C, "Return"},      // the layout's name first
      {0x111D, "Right Ctrl"},  // else the built-in table
      {0x1039, "Space"},       // the first of two names
      {0x2001, "Mouse Middle"}, {0xDEAD, "Close"},
      {0x1054, "0x54"},        // neither
  };
  for (auto &c : cases) {
    const char *name = ravn_binding_name(window, c.code);
    ASSERT_NE(name, nullptr) << c.name;
    EXPECT_STREQ(name, c.name);
    // Compares pointers, not text: the same text must yield the same interned string.
    EXPECT_EQ(name, ravn_string_intern(c.name)); // interned
    int back = 0;
    // Each name must parse back to its code, even the number "0x54", which returns as 0x1054.
    ASSERT_EQ(ravn_parse_binding(window, &back, name), 1) << name;
    EXPECT_EQ(back, c.code) << name;
  }
  EXPECT_EQ(ravn_binding_name(window, 0x3000), nullptr);
}

TEST(KeyNamesLoose, BlanksUnderscoresAndCaseOnly) {
  EXPECT_EQ(ravn_compare_names_loose("Page_Up", "page\tup"), 0);
  // Blanks are matched one for one, not trimmed, so a trailing one makes the names differ.
  EXPECT_NE(ravn_compare_names_loose("Page Up", "Page Up "), 0);
  EXPECT_NE(ravn_compare_names_loose("Page", "Page Up"), 0);
}

// The SDL back end's names, without a display.
TEST(KeyNamesSdl, LayoutNamesFromSdl) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  // Drops names already collected, so that they are fetched again from SDL.
  ravn_key_names_reset();
  int code = 0;
  EXPECT_EQ(ravn_parse_key_name(&code, "Left Ctrl"), 1);
  EXPECT_EQ(code, 0x101D);
  EXPECT_EQ(ravn_parse_key_name(&code, "Keypad Enter"), 1);
  EXPECT_EQ(code, 0x111C);
  EXPECT_EQ(ravn_parse_key_name(&code, "Right Ctrl"), 1);
  EXPECT_EQ(code, 0x111D);
  EXPECT_STREQ(ravn_key_display_name(0x1001), "Escape");
  EXPECT_STREQ(ravn_key_display_name(0x101E), "A");
  // The 0x100 bit marks the extended keys, as with "Right Ctrl" at 0x111D against "Left Ctrl" at
  // 0x101D.
  EXPECT_STREQ(ravn_key_display_name(0x1148), "Up");
}
