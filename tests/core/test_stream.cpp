/*
 * Opens streams on plain files, gzip files, archive members and memory and checks what the read,
 * line, byte and seek calls return. A name with "@" in front is looked up in the data folder and
 * its archives, another is a plain path, and both fall back to a ".gz" copy that is decoded on the
 * way. The calls on one stream share its position and pushed-back byte, so their order matters.
 * Where a test writes, it deletes the stream before it reads the file back.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/stream.h"
#include "file_fixture.h"
#include "tools/datagen/archive_writer.h"

struct Streams : Files {};

TEST_F(Streams, GzipMadeByTheSystemToolReadsBackExactly) {
  std::string text = sample_text(100000);
  for (const char *options : {"-n", "-N -9", "-1"}) { // without and with the file name
    SCOPED_TRACE(options);
    file_layer_reset();
    put("data/t.txt.gz", gzip_bytes(text, options));
    stream *s = stream_new("@t.txt", "rb");
    ASSERT_NE(s, nullptr);
    char block[3000];
    ASSERT_EQ(stream_read(s, block, sizeof block), 3000); // spans several output windows
    EXPECT_EQ(std::string(block, 3000), text.substr(0, 3000));
    char line[64];
    ASSERT_NE(stream_gets(s, line, sizeof line), nullptr);
    size_t end = text.find('\n', 3000);
    // The line ends after its newline or after 63 bytes, one less than the buffer. With a newline
    // at 3010 the piece is 11 bytes long. If no newline follows, npos + 1 wraps to 0, taking off
    // 3000 wraps to a huge value, and the minimum is 63 again.
    std::string expected = text.substr(3000, std::min<size_t>(end + 1 - 3000, 63));
    EXPECT_EQ(std::string(line), expected);
    std::string rest = read_rest(s);
    EXPECT_EQ(rest, text.substr(3000 + expected.size()));
    EXPECT_EQ(stream_getc(s), -1);
    EXPECT_EQ(s->position, (long long)text.size());
    EXPECT_EQ(stream_seek(s, 0), 0); // gzip streams do not seek
    stream_delete(s);
  }
}

TEST_F(Streams, GzipHeaderFields) {
  std::string plain = gzip_bytes("hello gzip\n", "-n");
  // Without a stored name the gzip header is ten bytes long, and a checksum and a length of four
  // bytes each end the file, hence 18. Cutting at 10 lets optional fields be put between header
  // and data.
  ASSERT_GT(plain.size(), 18u);
  std::string body = plain.substr(10);
  auto with = [&](int flags, const std::string &fields) {
    std::string h = plain.substr(0, 10);
    h[3] = (char)flags;
    return h + fields + body;
  };
  // Strings with a zero byte inside get an explicit length, as a plain literal would stop at the
  // zero. The extra field begins with its length, low byte first: 3, 0, then "abc". "name never
  // ends" keeps 10 + 3 bytes, so the data runs out before the zero that closes a name.
  struct Case {
    const char *what;
    std::string bytes;
    bool opens;
  } cases[] = {
      {"name and header check", with(8 | 2, std::string("x.txt\0", 6) + "\x12\x34"), true},
      {"extra field and comment", with(4 | 16, std::string("\x03\0abc", 5) + std::string("hi\0", 3)), true},
      {"text flag ignored", with(1, ""), true},
      {"flags 0x20", with(0x20, ""), false},
      {"not deflate", [&] { std::string b = plain; b[2] = 7; return b; }(), false},
      {"not gzip", "plain text that is not compressed", false},
      {"name never ends", with(8, "abc").substr(0, 13), false},
      {"header cut short", plain.substr(0, 7), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    file_layer_reset();
    put("data/h.gz", c.bytes);
    EXPECT_EQ(read_name("@h"), c.opens ? "hello gzip\n" : "<none>");
  }
}

TEST_F(Streams, DamagedGzipEndsTheDataCleanly) {
  std::string text = sample_text(50000);
  std::string gz = gzip_bytes(text);
  std::string truncated = gz.substr(0, gz.size() / 2);
  std::string damaged = gz;
  // XOR with a nonzero value changes each of the 64 bytes. A decoder may hand out wrong bytes
  // before it notices, so for this file the length alone is checked, while the truncated one must
  // give a true prefix of the text.
  for (size_t i = gz.size() / 3; i < gz.size() / 3 + 64; i++)
    damaged[i] = (char)(damaged[i] ^ 0x5a);
  put("data/cut.gz", truncated);
  put("data/bad.gz", damaged);
  std::string got = read_name("@cut");
  EXPECT_LT(got.size(), text.size());
  EXPECT_GT(got.size(), 0u);
  EXPECT_EQ(got, text.substr(0, got.size()));
  EXPECT_LT(read_name("@bad").size(), text.size());
}

TEST_F(Streams, GzipMemberDoesNotReadPastItsEnd) {
  // The member holds the first half of the compressed data; the next member
  // holds the rest, which a decoder reading on would happily take.
  std::string text = sample_text(50000);
  std::string gz = gzip_bytes(text);
  put("data/a.saf", archive_bytes({{"half.gz", gz.substr(0, gz.size() / 2)}, {"rest", gz.substr(gz.size() / 2)}}));
  std::string got = read_name("@half");
  EXPECT_LT(got.size(), text.size());
  EXPECT_EQ(got, text.substr(0, got.size()));
}

TEST_F(Streams, ArchiveMemberIsBoundedAndSeeks) {
  put("data/a.saf", archive_bytes({{"ten", "0123456789"}, {"next", "NEXTDATA"}}));
  stream *s = stream_new("@ten", "rb");
  ASSERT_NE(s, nullptr);
  char buf[64];
  EXPECT_EQ(stream_read(s, buf, sizeof buf), 10);
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  EXPECT_EQ(stream_read(s, buf, sizeof buf), 0);
  EXPECT_EQ(stream_getc(s), -1);
  EXPECT_EQ(stream_gets(s, buf, sizeof buf), nullptr);
  // Offsets count from the start of the member, and seeking works after the end was reached. Of
  // its ten bytes the last, 9, can be reached; 10 is refused like -1.
  ASSERT_EQ(stream_seek(s, 4), 1);
  EXPECT_EQ(stream_read(s, buf, sizeof buf), 6);
  EXPECT_EQ(std::string(buf, 6), "456789");
  EXPECT_EQ(stream_seek(s, 10), 0);
  EXPECT_EQ(stream_seek(s, -1), 0);
  ASSERT_EQ(stream_seek(s, 9), 1);
  EXPECT_EQ(stream_getc(s), '9');
  EXPECT_EQ(stream_getc(s), -1);
  stream_delete(s);
}

TEST_F(Streams, LinesBytesAndThePushedBackByte) {
  put("data/lines", "first\nsecond line\nlast");
  stream *s = stream_new("@lines", "rb");
  ASSERT_NE(s, nullptr);
  char buf[8] = "xxxxxxx";
  // Room for one byte holds just the closing zero, and a size of 0 is accepted too. Neither call
  // takes any input, as "first" still follows.
  EXPECT_EQ(stream_gets(s, buf, 1), buf);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(stream_gets(s, buf, 0), buf);
  ASSERT_NE(stream_gets(s, buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "first\n");
  ASSERT_NE(stream_gets(s, buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "second "); // n - 1 bytes
  EXPECT_EQ(stream_getc(s), 'l');
  s->pushed_back = 'L'; // as the scanner leaves it
  EXPECT_EQ(stream_read(s, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "Lin");
  s->pushed_back = 'Q';
  ASSERT_NE(stream_gets(s, buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "Qe\n");
  ASSERT_NE(stream_gets(s, buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "last");
  EXPECT_EQ(stream_gets(s, buf, sizeof buf), nullptr);
  // The calls handed out 6 + 7 + 1 + 3 + 3 + 4 = 24 bytes. The two put into pushed_back by hand do
  // not count, which leaves the 22 of the file.
  EXPECT_EQ(s->position, 22);
  stream_delete(s);
}

// Bytes in memory read as a plain file of their size, an empty buffer too.
TEST(MemoryStreams, BytesReadAsAFileOfTheirSize) {
  const char text[] = "12 ab\nrest";
  stream s;
  ASSERT_EQ(stream_open_bytes(&s, text, 9), 1); // all but "t"
  int n = 0;
  char word[8];
  EXPECT_EQ(stream_scanf(&s, "%d %7s", &n, word), 2);
  EXPECT_EQ(n, 12);
  EXPECT_STREQ(word, "ab");
  char buf[8];
  // The scan took five of the nine bytes and did not lose the newline that ended the word.
  EXPECT_EQ(stream_read(&s, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "\nres");
  EXPECT_EQ(stream_getc(&s), -1);
  stream_close(&s);
  ASSERT_EQ(stream_open_bytes(&s, nullptr, 0), 1);
  EXPECT_EQ(stream_getc(&s), -1);
  EXPECT_EQ(stream_bytes_left_most(&s), 0);
  stream_close(&s);
}

TEST_F(Streams, PlainPathsAndTheGzipFallback) {
  put("loose.gz", gzip_bytes("from gz"));
  put("both", "plain");
  put("both.gz", gzip_bytes("from gz"));
  EXPECT_EQ(read_name(dir / "loose"), "from gz");
  EXPECT_EQ(read_name(dir / "both"), "plain");
  EXPECT_EQ(read_name(dir / "loose.gz").substr(0, 2), "\x1f\x8b"); // named as it is: not decoded
  EXPECT_EQ(read_name(dir / "missing"), "<none>");
  stream *w = stream_new((dir / "new/folders/file").c_str(), "wb");
  ASSERT_NE(w, nullptr);
  stream_puts(w, "made");
  stream_delete(w);
  EXPECT_EQ(read_file(dir / "new/folders/file"), "made");
}

// A deep path gets the same rules as a short one: new folders for a write,
// the ".gz" copy for a read; one too long for any path is refused.
TEST_F(Streams, LongPathsKeepTheRulesOfShortOnes) {
  std::string deep = dir.path + "long";
  // A folder name of 200 characters stays below the usual limit of 255 for one name, so it is the
  // length of the whole path that is tested.
  while (deep.size() < 1500)
    deep += "/" + std::string(200, 'd');
  stream *w = stream_new((deep + "/file").c_str(), "wb");
  ASSERT_NE(w, nullptr);
  stream_puts(w, "deep");
  stream_delete(w);
  EXPECT_EQ(read_file(deep + "/file"), "deep");
  write_file(deep + "/packed.gz", gzip_bytes("from gz"));
  EXPECT_EQ(read_name(deep + "/packed"), "from gz");

  std::string too_long = deep;
  while (too_long.size() < PATH_MAX)
    too_long += "/" + std::string(200, 'x');
  EXPECT_EQ(stream_new((too_long + "/file").c_str(), "wb"), nullptr);
  EXPECT_EQ(read_name(too_long + "/file"), "<none>");
  EXPECT_EQ(read_name("@" + std::string(PATH_MAX, 'n')), "<none>");
}

// When the home folder cannot take a file, a write fails: it never lands in
// the game's own data folder instead.
TEST_F(Files, WritingNeverFallsBackToTheDataFolder) {
  std::filesystem::remove_all(home);
  write_file(dir / "home/Quorvel", "a file where the home folder should be");
  file_layer_reset();
  EXPECT_EQ(stream_new("@notes.txt", "wb"), nullptr);
  EXPECT_FALSE(file_exists(data + "notes.txt"));
}
