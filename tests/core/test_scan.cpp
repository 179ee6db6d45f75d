/*
 * Runs stream_scanf on short texts and checks its return value, the stored values and the bytes
 * still in the stream. Scan::over puts the text into a file and opens it, the test scans, and rest
 * drains the remainder, so rest comes last in a row. A positive result counts stored values; 0
 * means the first conversion could not be made, and -1 that the input ended before it or that a
 * literal did not match.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/stream.h"
#include "test_support.h"

// A stream over the given text.
struct Scan : ::testing::Test {
  temp_folder dir;
  stream *s = nullptr;
  // Can be called repeatedly in a test: the stream before it is deleted first, then the file is
  // rewritten and opened. The returned stream stays owned by the fixture.
  stream *over(const std::string &text) {
    stream_delete(s);
    write_file(dir / "in", text);
    s = stream_new((dir / "in").c_str(), "rb");
    return s;
  }
  std::string rest() {
    std::string out;
    // The character stays an int until the end test, because the end of the stream is a negative
    // value and not a byte.
    for (int c; (c = stream_getc(s)) >= 0;)
      out += (char)c;
    return out;
  }
  // Runs before the fixture's members are destroyed, so the stream goes while dir still exists.
  void TearDown() override { stream_delete(s); }
};

TEST_F(Scan, Integers) {
  struct Case {
    const char *format, *input;
    int result;
    int values[3];
    const char *left; // what the stream still holds
  } cases[] = {
      {"%d", "42 x", 1, {42}, " x"},
      {"%d", "  -17", 1, {-17}, ""},
      {"%d", "+5", 1, {5}, ""},
      {"%d", "abc", 0, {}, "abc"},
      {"%d", "", -1, {}, ""},
      {"%d", "   \n ", -1, {}, ""},
      {"%d", "-", 0, {}, ""},
      {"%d", "4294967297", 1, {1}, ""}, // 32-bit arithmetic, no overflow check
      {"%i", "0x1A", 1, {26}, ""},
      {"%i", "0X1a", 1, {26}, ""},
      {"%i", "017", 1, {15}, ""},
      {"%i", "09", 1, {0}, "9"},
      {"%i", "0", 1, {0}, ""},
      {"%i", "-0x10", 1, {-16}, ""},
      {"%i", "0xg", 0, {}, "g"},
      {"%i", "12", 1, {12}, ""},
      {"%x", "1A", 1, {26}, ""},
      {"%x", "0x1A", 1, {0}, "x1A"}, // no "0x" prefix
      {"%X", "-ff", 1, {-255}, ""},
      {"%o", "178", 1, {15}, "8"},
      {"%o", "8", 0, {}, "8"},
      {"%2d%d", "12345", 2, {12, 345}, ""},
      {"%1d", "-5", 0, {}, "5"}, // the width counts the sign
      {"%3i", "0x1F", 1, {1}, "F"},
      {"%d %d %d", "1 2", 2, {1, 2}, ""},
      {"%d,%d", "1;2", -1, {1}, ";2"}, // a literal that fails ends at once
      {"%d,%d", "1,", 1, {1}, ""},
      {"%d,", "1", -1, {1}, ""},
      {"%*d %d", "7 8", 1, {8}, ""},
      {"[%d]", "[3]", 1, {3}, ""},
      {"[%d]", " [3]", -1, {}, " [3]"},
      {"%d%%", "5%", 1, {5}, ""},
      {"%u", "5", 0, {}, "5"}, // not a conversion of the dialect
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.format) + " on \"" + c.input + "\"");
    over(c.input);
    // No row expects -99, so a value that is counted but never stored fails the comparison.
    int v[3] = {-99, -99, -99};
    int result = stream_scanf(s, c.format, &v[0], &v[1], &v[2]);
    EXPECT_EQ(result, c.result);
    // For a result of 0 or -1 no value is compared. The row "1;2" therefore checks only the -1 and
    // the remaining ";2".
    for (int i = 0; i < (c.result > 0 ? c.result : 0); i++)
      EXPECT_EQ(v[i], c.values[i]) << i;
    EXPECT_EQ(rest(), c.left);
  }
}

TEST_F(Scan, Floats) {
  struct Case {
    const char *format, *input;
    int result;
    float values[4];
    const char *left;
  } cases[] = {
      {" [ %f %f %f ] %f ", "[1 2 3] 4", 4, {1, 2, 3, 4}, ""},
      {" [ %f %f %f ] %f ", "[ 1 2 3 ]4\n", 4, {1, 2, 3, 4}, ""},
      {" [ %f %f %f ] %f ", "1 2 3 4", -1, {}, "1 2 3 4"},
      {"%f", "1.5", 1, {1.5f}, ""},
      {"%f", "-.25x", 1, {-0.25f}, "x"},
      {"%f", "2.5E-1", 1, {0.25f}, ""},
      {"%f", "1e5", 1, {100000}, ""},
      {"%f", "1.5e", 1, {1.5f}, ""}, // an "e" without digits adds nothing
      {"%f", "3e+", 1, {3}, ""},
      {"%f", ".", 1, {0}, ""},
      {"%f", "1.2.3", 1, {1.2f}, ".3"},
      {"%3f", "1.234", 1, {1.2f}, "34"},
      {"%f", "e5", 0, {}, "e5"},
      {"%f", "-", 0, {}, ""},
      {"%f", "", -1, {}, ""},
      {"%f %f", "7 x", 1, {7}, "x"},
      {"%f", "1e400", 1, {INFINITY}, ""},
      {"%f", "123456789012345678901234567890e-29", 1, {1.2345679f}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.format) + " on \"" + c.input + "\"");
    over(c.input);
    float v[4] = {-99, -99, -99, -99};
    // Four pointers are passed whatever the format asks for; a format with fewer conversions
    // leaves the others unused.
    EXPECT_EQ(stream_scanf(s, c.format, &v[0], &v[1], &v[2], &v[3]), c.result);
    for (int i = 0; i < (c.result > 0 ? c.result : 0); i++)
      EXPECT_FLOAT_EQ(v[i], c.values[i]) << i;
    EXPECT_EQ(rest(), c.left);
  }
}

TEST_F(Scan, SizesOfStoredValues) {
  over("0.1 0.1 65537 -2 9");
  double d = 0;
  long double ld = 0;
  short h[2] = {0, 0x5555};
  // Each byte starts as 0x55, so a store of four bytes would leave half of the old pattern behind.
  long wide = 0x5555555555555555L;
  EXPECT_EQ(stream_scanf(s, "%lf %Lf %hd %hi %ld", &d, &ld, &h[0], &h[1], &wide), 5);
  EXPECT_EQ(d, 0.1);
  // 0.1 rounded to a double is off by about 5.6e-18, so a value that went through a double fails
  // this bound where long double is wider.
  EXPECT_NEAR((double)(ld - 0.1L), 0.0, 1e-18);
  // 65537 is 0x10001, and its low 16 bits are 1.
  EXPECT_EQ(h[0], 1);
  EXPECT_EQ(h[1], -2);
  EXPECT_EQ(wide, 9); // every byte of the long written
  over("-3 ffffffff");
  long long negative = 0x5555555555555555LL;
  unsigned long hex = 0;
  EXPECT_EQ(stream_scanf(s, "%lld %lx", &negative, &hex), 2);
  EXPECT_EQ(negative, -3);
  // The upper half must be zero: a 32-bit value widened with its sign would give all ones.
  EXPECT_EQ(hex, 0xffffffffUL);
  over("1e400 2e-400");
  // tiny starts at 1 so that the expected 0 can only come from a store.
  double big = 0, tiny = 1;
  EXPECT_EQ(stream_scanf(s, "%lf %lf", &big, &tiny), 2);
  EXPECT_EQ(big, INFINITY);
  EXPECT_EQ(tiny, 0.0);
}

TEST_F(Scan, StringsCharactersAndSets) {
  struct Case {
    const char *format, *input;
    int result;
    const char *values[2];
    const char *left;
  } cases[] = {
      {"%s %s", "  one\ttwo three", 2, {"one", "two"}, " three"},
      {" %3s", "abcdef", 1, {"abc"}, "def"},
      {"%s", " \n", -1, {}, ""},
      {"%c", " x", 1, {" "}, "x"},
      {"%3c", "abcd", 1, {"abc"}, "d"},
      {"%c", "", -1, {}, ""},
      {"%[^\n]", "\nabc", 0, {}, "\nabc"}, // an empty line stores nothing
      {"%[^\n]", "a line\nnext", 1, {"a line"}, "\nnext"},
      {"%[a-c]", "abcd", 1, {"abc"}, "d"},
      {"%[]a]", "]a]b", 1, {"]a]"}, "b"},
      {"%[^]x]", "ab]c", 1, {"ab"}, "]c"},
      {"%[-a]", "a-b", 1, {"a-"}, "b"},
      {"%[a-]", "-ab", 1, {"-a"}, "b"},
      {"%2[a-z]%s", "abcd", 2, {"ab", "cd"}, ""},
      {"%[a]", "", -1, {}, ""},
      {"%*[^\n]%s", "skip me\nword", 1, {"word"}, ""},
      {" %1[#]%*[^\n]", "  # a comment\n5", 1, {"#"}, "\n5"},
      {" %1[#]%*[^\n]", "5", 0, {}, "5"},
      {" %1[#]%*[^\n]", "#\n5", 1, {"#"}, "\n5"},
      {"%[abc", "abc", 0, {}, "abc"}, // a set never closed
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.format) + " on \"" + c.input + "\"");
    over(c.input);
    char a[32], b[32];
    // The filling shows where writing stopped: the byte after the text is either a terminator or
    // still '?'.
    memset(a, '?', sizeof a);
    memset(b, '?', sizeof b);
    a[31] = b[31] = 0;
    EXPECT_EQ(stream_scanf(s, c.format, a, b), c.result);
    char *out[2] = {a, b};
    bool terminated = strcmp(c.format, "%c") && strcmp(c.format, "%3c"); // %c adds none
    for (int i = 0; i < (c.result > 0 ? c.result : 0); i++) {
      size_t n = strlen(c.values[i]);
      EXPECT_EQ(std::string(out[i], n), c.values[i]) << i;
      EXPECT_EQ(out[i][n], terminated ? 0 : '?') << i;
    }
    // A failed scan must not touch the first buffer. An empty line read with "%[^\n]" does not
    // even store an empty string.
    if (c.result <= 0) {
      EXPECT_EQ(a[0], '?');
    }
    EXPECT_EQ(rest(), c.left);
  }
}

TEST_F(Scan, CountOfConsumedBytesAndRepeatedCalls) {
  // The two leading spaces and "12" make 4 bytes, and the space matched by the format makes 5.
  over("  12 abc\n# one\n#two\n 7");
  int v = 0, n = -1;
  short hn = -1;
  EXPECT_EQ(stream_scanf(s, "%d%n %hn", &v, &n, &hn), 1); // %n is not counted
  EXPECT_EQ(v, 12);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(hn, 5);
  char word[8];
  // The width 7 leaves room for the terminator in the 8 bytes of word.
  EXPECT_EQ(stream_scanf(s, "%7s", word), 1);
  EXPECT_STREQ(word, "abc");
  char hash[2];
  int comments = 0;
  // The leading space skips the newline left by the pass before. The third pass skips "\n ", meets
  // 7 instead of '#' and returns 0, leaving the 7 for the next scan.
  while (stream_scanf(s, " %1[#]%*[^\n]", hash) == 1) // how the image readers skip comments
    comments++;
  EXPECT_EQ(comments, 2);
  EXPECT_EQ(stream_scanf(s, "%d", &v), 1);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(stream_scanf(s, "%d", &v), -1);
}
