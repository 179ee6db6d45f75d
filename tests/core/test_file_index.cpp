#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/file_index.h"
#include "core/stream.h"
#include "file_fixture.h"
#include "tools/datagen/archive_writer.h"

static std::string program_folder() {
  char exe[PATH_MAX];
  // readlink adds no terminating zero, so one byte is held back for it and n marks where it goes.
  // A failure returns -1, which leaves an empty path; rfind then gives npos, npos + 1 wraps to 0,
  // and the result is empty too.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[n > 0 ? n : 0] = 0;
  std::string path = exe;
  // Keeps the last slash, as the expected folders end in one: "/a/b/test" gives "/a/b/".
  return path.substr(0, path.rfind('/') + 1);
}

TEST(SearchPath, FoldersFromTheEnvironment) {
  struct Case {
    const char *xdg, *home, *qv_home;
    std::string folder0, folder1;
  } cases[] = {
      {"/x", "/h", "/q", "/x/Quorvel/", "/q/"},
      {nullptr, "/h", "/q", "/h/.local/share/Quorvel/", "/q/"},
      {"relative", "/h/", "/q", "/h/.local/share/Quorvel/", "/q/"},
      {"/x//y/", "/h", "/q//a\\b", "/x/y/Quorvel/", "/q/a/b/"},
      // QV_HOME takes the program folder's place; without it, the program's folder.
      {"/x", "/h", nullptr, "/x/Quorvel/", program_folder()},
      {"/x", "/h", "", "/x/Quorvel/", program_folder()},
      // Without a home folder the other one serves as folder 0.
      {nullptr, nullptr, "/q", "/q/", ""},
  };
  for (const Case &c : cases) {
    // A null value removes the variable, while "" leaves it set but empty; the table has a row for
    // each with QV_HOME, and both must give the program's folder.
    auto set = [](const char *name, const char *value) {
      value ? setenv(name, value, 1) : unsetenv(name);
    };
    set("XDG_DATA_HOME", c.xdg);
    set("HOME", c.home);
    set("QV_HOME", c.qv_home);
    // Must come after the variables are set, so that the folders are worked out from this row and
    // not kept from the one before.
    file_layer_reset();
    SCOPED_TRACE(c.folder0 + " " + c.folder1);
    EXPECT_STREQ(search_path_folder(0), c.folder0.c_str());
    EXPECT_STREQ(home_folder(), c.folder0.c_str());
    if (c.folder1.empty()) {
      EXPECT_EQ(search_path_folder(1), nullptr);
    } else {
      EXPECT_STREQ(search_path_folder(1), c.folder1.c_str());
    }
    EXPECT_EQ(search_path_folder(2), nullptr);
    EXPECT_EQ(search_path_folder(-1), nullptr);
  }
  // Drops the last row's folders so that they do not reach the next test.
  file_layer_reset();
}

TEST(PathJoin, SlashesNormalised) {
  // The backslash turns into a slash, and the three slashes meeting at the join shrink to one. The
  // caller frees the result.
  char *p = path_join("a\\b//", "/c");
  EXPECT_STREQ(p, "a/b/c");
  free(p);
  EXPECT_EQ(path_join(nullptr, "x"), nullptr);
  EXPECT_EQ(path_join("x", nullptr), nullptr);
}

struct Lookup : Files {};

TEST_F(Lookup, WhichCopyOfANameIsRead) {
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> files; // relative to dir
    // An empty name stands for the absolute path of "plain", which is known only once the row has
    // its own folder.
    std::string name, expected;
  } cases[] = {
      {"home before data", {{"home/Quorvel/x", "H"}, {"data/x", "D"}}, "@x", "H"},
      {"first archive by name wins",
       {{"data/a.saf", archive_bytes({{"font.png", "A"}})},
        {"home/Quorvel/zzzz.saf", archive_bytes({{"font.png", "Z"}})}},
       "@font.png", "A"},
      {"a loose file before archives",
       {{"home/Quorvel/zzzz.saf", archive_bytes({{"font.png", "Z"}})}, {"data/font.png", "L"}},
       "@font.png", "L"},
      {"a loose .gz copy", {{"data/tracks/x/terrain.hf.gz", gzip_bytes("HEIGHTS")}},
       "@tracks/x/terrain.hf", "HEIGHTS"},
      {"an upper-case member",
       {{"data/a.saf", archive_bytes({{"TRACKS/X/TERRAIN.HF", "MEMBER"}})}},
       "@tracks/x/terrain.hf", "MEMBER"},
      {"a gzip member", {{"data/a.saf", archive_bytes({{"t/x.txt.gz", gzip_bytes("inside")}, {"y", "Y"}})}},
       "@T/X.TXT", "inside"},
      {"a loose file of another case", {{"data/Readme.TXT", "R"}}, "@readme.txt", "R"},
      {"a plain path", {{"plain", "P"}}, "", "P"},
      {"nothing", {{"data/x", "D"}}, "@y", "<none>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    temp_folder fresh;
    // Each row runs in a fresh folder, so no file of an earlier row can answer its lookup. SetUp
    // runs again to prepare the fixture over the new path, and the swap at the end of the row
    // gives both objects back the path they began with.
    dir.path.swap(fresh.path);
    SetUp();
    for (auto &[path, bytes] : c.files)
      put(path, bytes);
    std::string name = c.name.empty() ? dir / "plain" : c.name;
    EXPECT_EQ(read_name(name), c.expected);
    dir.path.swap(fresh.path);
  }
}

TEST_F(Lookup, DataNamesStayInsideTheSearchFolders) {
  put("outside", "SECRET");
  put("data/sub/inside", "OK");
  // A member whose stored name climbs out must not answer "@../outside" either; reading "M" below
  // would show that it did.
  put("data/a.saf", archive_bytes({{"../outside", "M"}}));
  // The name itself decides, not the place it leads to: "@../data/sub/inside" ends at an existing
  // file in a search folder and still fails.
  for (const char *name : {"@../outside", "@sub/../../outside", "@..", "@/etc/passwd",
                           "@sub\\..\\..\\outside", "@c:outside", "@sub/..", "@../data/sub/inside"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read_name(name), "<none>");
    EXPECT_EQ(stream_new(name, "wb"), nullptr);
  }
  EXPECT_EQ(read_name("@sub/inside"), "OK");
  EXPECT_EQ(read_name("@./sub/./inside"), "OK");
  EXPECT_EQ(read_name("@sub/..inside"), "<none>"); // a name, not a step up: just missing
  // Opening with "wb" would have emptied the file, so its old contents show that no refused write
  // got as far as opening it.
  EXPECT_EQ(read_file(dir / "outside"), "SECRET");
  EXPECT_FALSE(file_exists(dir / "home/x"));
  // A rename is refused when either end leaves the folders: first the target, then the source.
  EXPECT_EQ(file_rename("@sub/inside", "@../moved"), 0);
  EXPECT_EQ(file_rename("@../outside", "@moved"), 0);
  EXPECT_TRUE(file_exists(dir / "outside"));
}

TEST_F(Lookup, ANameTooLongForThePathFailsInsteadOfBeingCut) {
  // Folders of 100 characters until the path is as long as a path can be
  // (PATH_MAX - 1); a name one longer must fail, not open the file at the
  // cut. Both search folders are the home folder, so that no shorter one
  // takes the name.
  const size_t longest = PATH_MAX - 1;
  setenv("QV_HOME", home.c_str(), 1);
  file_layer_reset();
  std::string rest;
  // Each pass adds 101 characters and stops while at least one is left for the file name. With a
  // home of 30 characters and a limit of 4095, 40 passes reach 4070 and the name gets 25.
  while (home.size() + rest.size() + 101 < longest)
    rest += std::string(100, 'd') + "/";
  rest += std::string(longest - home.size() - rest.size(), 'f');
  ASSERT_EQ((home + rest).size(), longest);
  put("home/Quorvel/" + rest, "FITS");
  EXPECT_EQ(read_name("@" + rest), "FITS");
  EXPECT_EQ(read_name("@" + rest + "X"), "<none>");
  EXPECT_EQ(stream_new(("@" + rest + "X").c_str(), "wb"), nullptr);
  // The refused write must not have truncated the file whose path is the first PATH_MAX - 1
  // characters of the longer one.
  EXPECT_EQ(read_file(home + rest), "FITS");
}

TEST_F(Lookup, WritingADataNameWritesIntoTheHomeFolder) {
  put("data/a.saf", archive_bytes({{"setups/new", "ARCHIVED"}}));
  EXPECT_EQ(read_name("@setups/new"), "ARCHIVED");
  stream *s = stream_new("@setups/new", "wb");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(stream_putc(s, 'a'), 1);
  EXPECT_EQ(stream_puts(s, "bc"), 1);
  EXPECT_EQ(stream_write(s, "de", 2), 2);
  stream_printf(s, " %d %.2f", 7, 1.5);
  stream_delete(s);
  // The new loose file now hides the archive member of the same name, which is why read_name
  // changes its answer too.
  EXPECT_EQ(read_file(home + "setups/new"), "abcde 7 1.50");
  EXPECT_EQ(read_name("@setups/new"), "abcde 7 1.50");
  EXPECT_FALSE(file_exists(data + "setups"));

  EXPECT_EQ(file_rename("@setups/new", "@setups/renamed"), 1);
  EXPECT_EQ(read_file(home + "setups/renamed"), "abcde 7 1.50");
  // The loose file has moved away. The archive still holds a member called setups/new, but that is
  // no source for a rename.
  EXPECT_EQ(file_rename("@setups/new", "@setups/again"), 0);
  EXPECT_EQ(file_rename("@setups/renamed", "@nofolder/x"), 0); // no folders are made
}

TEST_F(Lookup, ListingHoldsLooseFilesArchivesAndMembersOnce) {
  put("home/Quorvel/b", "");
  put("data/b", "");
  put("data/tracks/dunes/desc", "Dunes\n");
  put("data/z.saf", archive_bytes({{"a", "1"}, {"tracks/dunes/desc", "x"}}));
  put("data/broken.saf", "3 c\n"); // no "-" line: no members, but listed
  std::vector<std::string> names;
  for (const char *const *n = file_list_all(); *n; n++)
    names.push_back(*n);
  // The list is sorted and ends with a null pointer. b lies in both folders and the desc file is
  // both loose and a member, yet each appears once.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "broken.saf", "tracks/dunes/desc", "z.saf"}));
}

TEST_F(Lookup, FolderScanSurvivesLinkLoopsAndNeverOpensFolders) {
  put("data/real/f", "F");
  // loop points back at the folder that holds it, so a scan that followed it blindly would not
  // end. link leads to a sibling folder and is followed, so f is listed under both names.
  ASSERT_EQ(symlink((dir / "data").c_str(), (dir / "data/loop").c_str()), 0);
  ASSERT_EQ(symlink((dir / "data/real").c_str(), (dir / "data/link").c_str()), 0);
  // A folder with an archive's suffix must be neither listed nor read as an archive.
  ASSERT_EQ(mkdir((dir / "data/folder.saf").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "data/folder").c_str(), 0755), 0);
  std::vector<std::string> names;
  for (const char *const *n = file_list_all(); *n; n++)
    names.push_back(*n);
  EXPECT_EQ(names, (std::vector<std::string>{"link/f", "real/f"}));
  EXPECT_EQ(read_name("@link/f"), "F");
  EXPECT_EQ(read_name("@folder"), "<none>");
  EXPECT_EQ(read_name("@folder.saf"), "<none>");
  EXPECT_EQ(read_name(dir / "data/folder"), "<none>");
}

struct Archive : Files {};

// A header has one "size name" line per member and ends with a "-" line; the members' bytes follow
// back to back. One bad line rejects the whole archive: in the negative-size row the valid member
// a before it is lost as well. The archive file itself stays in the listing.
TEST_F(Archive, HeaderRules) {
  struct Case {
    const char *what;
    std::string bytes;
    std::vector<std::pair<std::string, std::string>> members; // name, contents; none when rejected
  } cases[] = {
      {"three-line header", "3 a\n5 b\n-\nAAABBBBB", {{"a", "AAA"}, {"b", "BBBBB"}}},
      {"slash runs collapsed", "2 d//e///f\n-\nDE", {{"d/e/f", "DE"}}},
      {"sign and blanks as strtol reads them", "+2 p\n 1 q\n-\nPPQ", {{"p", "PP"}, {"q", "Q"}}},
      {"data after the members is ignored", "1 a\n-\nAjunk", {{"a", "A"}}},
      {"no terminator", "3 a\n", {}},
      {"terminator without its newline", "3 a\n-", {}},
      {"negative size", "3 a\n-3 b\n-\nAAA", {}},
      {"size past the end", "3 a\n9 b\n-\nAAABBBB", {}},
      {"largest int, past the end", "2147483647 a\n-\nA", {}},
      {"size beyond an int", "3000000000 a\n-\n", {}},
      {"size overflowing", "99999999999999999999999 a\n-\n", {}},
      {"not a number", "3 a\nabc\n-\nAAA", {}},
      {"zero byte in a line", std::string("3 a\0b\n-\nAAA", 11), {}},
      {"line too long", "3 " + std::string(1100, 'n') + "\n-\nAAA", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // t.saf is rewritten for every row, so the index built from the previous one has to go first.
    file_layer_reset();
    put("data/t.saf", c.bytes);
    put("data/u.saf", archive_bytes({{"other", "O"}}));
    for (auto &[name, contents] : c.members)
      EXPECT_EQ(read_name("@" + name), contents) << name;
    if (c.members.empty()) {
      EXPECT_EQ(read_name("@a"), "<none>");
    }
    EXPECT_EQ(read_name("@other"), "O"); // other archives keep theirs
    bool listed = false;
    for (const char *const *n = file_list_all(); *n; n++)
      listed |= std::string(*n) == "t.saf";
    EXPECT_TRUE(listed);
  }
}

TEST_F(Archive, MemberOffsetsFollowTheHeader) {
  put("data/t.saf", "3 a\n5 b\n-\nAAABBBBB");
  // Starts at -1 so that the 0 expected below can only have been written by the lookup.
  int gzip = -1;
  const file_entry *a = file_index_find("A", &gzip);
  ASSERT_NE(a, nullptr);
  // The header takes 4 + 4 + 2 = 10 bytes, so a starts at 10 and b, after the three bytes of a, at
  // 13. Asking for "A" also shows that case is ignored.
  EXPECT_EQ(a->offset, 10);
  EXPECT_EQ(a->size, 3);
  EXPECT_EQ(gzip, 0);
  const file_entry *b = file_index_find("b", &gzip);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->offset, 13);
  EXPECT_EQ(b->size, 5);
  EXPECT_EQ(b->priority, 2); // after the two search folders
}
