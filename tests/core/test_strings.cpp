/*
 * Checks that interning gives one lasting pointer per text, and that a suffix is replaced on an
 * exact match alone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/strings.h"

TEST(StringIntern, OneCopyPerTextCaseSensitive) {
  std::string a = "Rider", b = "Rider", c = "rider";
  const char *first = string_intern(a.c_str());
  EXPECT_NE(first, a.c_str());
  EXPECT_EQ(string_intern(b.c_str()), first);
  const char *lower = string_intern(c.c_str());
  EXPECT_NE(lower, first);
  EXPECT_STREQ(lower, "rider");
  // A pointer handed out before the growth must still be the one returned for its text afterwards.
  for (int i = 0; i < 100; i++) // grow the table past its first storage
    string_intern(("name" + std::to_string(i)).c_str());
  EXPECT_EQ(string_intern("Rider"), first);
  EXPECT_EQ(string_intern("name42"), string_intern("name42"));
}

TEST(ReplaceSuffix, Table) {
  struct {
    const char *text, *suffix, *replacement, *expected;
  } cases[] = {
      {"bikes/crf450.png", ".png", "_norm.png", "bikes/crf450_norm.png"},
      {"a_norm.png", "_norm.png", "_spec.png", "a_spec.png"},
      {".png", ".png", "", ""},
      {"png", ".png", "_norm.png", nullptr},
      {"bike.jpg", ".png", "_norm.png", nullptr},
      {"bike.PNG", ".png", "_norm.png", nullptr},
  };
  for (auto &c : cases) {
    char *got = replace_suffix(c.text, c.suffix, c.replacement);
    if (c.expected)
      EXPECT_STREQ(got, c.expected) << c.text;
    else
      EXPECT_EQ(got, nullptr) << c.text;
    // The result is a string of its own that the caller frees; the null for a text without the
    // suffix may go to free as well.
    free(got);
  }
}
