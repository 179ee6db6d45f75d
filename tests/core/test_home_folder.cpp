/*
 * Checks how the game data archive is recognised and how the home folder is made, used for the log
 * and opened. An archive passes when the RIPEMD-160 digest of its first mebibyte equals the
 * expected hex text. The tests work in a temporary folder, and reset the file layer after changing
 * the environment so that the folders are worked out again.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>

#include "core/file_index.h"
#include "core/home_folder.h"
#include "core/ripemd160.h"
#include "file_fixture.h"
#include "game_data_digest.h"
#include "platform/log.h"
#include "tools/datagen/data_tree.h"

static const std::string generated_archive = QV_DATA_DIR "zzzz.saf";

// Each snprintf writes two digits and a terminator that the next one overwrites; 20 bytes make 40
// digits, and the last terminator fills text[40].
static std::string hex_of(const uint8_t digest[20]) {
  char text[41];
  for (int i = 0; i < 20; i++)
    snprintf(text + 2 * i, 3, "%02x", digest[i]);
  return text;
}

static std::string first_mib_digest(const std::string &bytes) {
  uint8_t d[20];
  ripemd160(bytes.data(), std::min<size_t>(bytes.size(), 1 << 20), d);
  return hex_of(d);
}

// The digest is computed here and by game_data_digest, and both must equal the built-in constant.
// A change to the generator's output therefore needs a new constant as well.
TEST(GameData, BuiltInDigestIsThatOfTheGeneratedArchive) {
  std::string bytes = read_file(generated_archive);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(first_mib_digest(bytes), QV_GAME_DATA_DIGEST);
  uint8_t d[20];
  ASSERT_EQ(game_data_digest(generated_archive.c_str(), d), 1);
  EXPECT_EQ(hex_of(d), QV_GAME_DATA_DIGEST);
}

// The digest is fixed when the program is built, so the generator has to be deterministic: a
// different byte in the first mebibyte would make its own archive fail.
TEST(GameData, GeneratorWritesTheSameTreeEveryTime) {
  temp_folder a, b;
  ASSERT_EQ(write_data_tree(a.path), 1);
  ASSERT_EQ(write_data_tree(b.path), 1);
  EXPECT_EQ(read_file(a / "zzzz.saf"), read_file(b / "zzzz.saf"));
  EXPECT_EQ(read_file(a / "zzzz.saf"), read_file(generated_archive));
}

// The log is global, so it is reset on both sides of each test, and before the base fixture's
// teardown. RAVN_LOGFILE is unset so that the log goes to the home folder.
struct HomeFolder : Files {
  void SetUp() override {
    Files::SetUp();
    unsetenv("RAVN_LOGFILE");
    ravn_log_reset();
  }
  void TearDown() override {
    ravn_log_reset();
    Files::TearDown();
  }
};

TEST_F(HomeFolder, GeneratedDataPassesWithoutQvHome) {
  unsetenv("QV_HOME");
  file_layer_reset();
  write_file(dir / "copy", read_file(generated_archive));
  std::filesystem::remove_all(dir / "home");
  EXPECT_EQ(home_folder_setup(QV_GAME_DATA_DIGEST), 0); // nothing in the home or program folder
  // The first call made the home folder and started the log, so both states are reset and the
  // folder is removed before the second round.
  file_layer_reset();
  ravn_log_reset();
  std::filesystem::remove_all(dir / "home");
  // The home folder and its parents are made at once, so the archive can go there.
  make_folders_for(home.c_str());
  write_file(home + "zzzz.saf", read_file(generated_archive));
  EXPECT_EQ(home_folder_setup(QV_GAME_DATA_DIGEST), 1);
  ravn_log("checked\n");
  std::string log = read_file(home + "lastlog.txt");
  EXPECT_NE(log.find("Logfile \"" + home + "lastlog.txt\" opened\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] checked\n"), std::string::npos) << log;
}

TEST_F(HomeFolder, MakesTheHomeFolderAndStartsTheLogThere) {
  std::filesystem::remove_all(dir / "home");
  EXPECT_EQ(home_folder_setup(QV_GAME_DATA_DIGEST), 0);
  EXPECT_TRUE(std::filesystem::is_directory(home));
  ravn_log("entry\n");
  EXPECT_NE(read_file(home + "lastlog.txt").find("] entry\n"), std::string::npos);
}

// The padding pushes the archive past 1 MiB so that there are bytes on both sides of the limit.
// Offset 1048575 is the last one hashed and 1048576 the first one ignored, so changing the former
// fails and changing the latter still passes.
TEST_F(HomeFolder, OnlyTheFirstMebibyteCounts) {
  std::vector<archive_member> members = base_archive_members();
  std::string padding(1536 * 1024, 0);
  for (size_t i = 0; i < padding.size(); i++)
    padding[i] = (char)(i * 2654435761u >> 24);
  members.push_back({"padding.bin", padding});
  const std::string archive = archive_bytes(members);
  ASSERT_GT(archive.size(), (size_t)(1 << 20) + 1000);
  const std::string expected = first_mib_digest(archive);
  struct Case {
    long changed; // byte changed, or -1
    int result;
  } cases[] = {{-1, 1}, {0, 0}, {1000, 0}, {1048575, 0}, {1048576, 1}, {1048576 + 5000, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.changed);
    std::string bytes = archive;
    if (c.changed >= 0)
      bytes[c.changed] = (char)(bytes[c.changed] ^ 1);
    write_file(data + "zzzz.saf", bytes);
    EXPECT_EQ(home_folder_setup(expected.c_str()), c.result);
  }
}

TEST_F(HomeFolder, AShortArchiveIsHashedWholeAndAnyFolderMayPass) {
  const std::string archive = archive_bytes(base_archive_members());
  ASSERT_LT(archive.size(), (size_t)(1 << 20));
  std::string whole = first_mib_digest(archive);
  std::string cut = first_mib_digest(archive.substr(0, archive.size() - 1));
  std::string upper = whole;
  for (char &ch : upper)
    ch = (char)toupper(ch);
  // A bad archive in the home folder must not end the search; the good one in the data folder
  // still passes.
  write_file(home + "zzzz.saf", "damaged");
  write_file(data + "zzzz.saf", archive);
  EXPECT_EQ(home_folder_setup(whole.c_str()), 1);
  EXPECT_EQ(home_folder_setup(upper.c_str()), 1);
  EXPECT_EQ(home_folder_setup(cut.c_str()), 0);
  EXPECT_EQ(home_folder_setup(""), 0);
  std::filesystem::remove(data + "zzzz.saf");
  std::filesystem::create_directory(data + "zzzz.saf"); // a folder is no archive
  // The expected digest is that of zero bytes. Code that took the unreadable folder for an empty
  // file would pass here.
  EXPECT_EQ(home_folder_setup(first_mib_digest("").c_str()), 0);
}

TEST_F(HomeFolder, OpensTheFolderWithoutAShell) {
  // A home folder whose name a shell would act on.
  std::string odd = dir / "it's \"a\" $(touch pwned) `x`;";
  setenv("XDG_DATA_HOME", odd.c_str(), 1);
  file_layer_reset();
  write_file(dir / "xdg-open", "#!/bin/sh\nprintf '%s|' \"$@\" >\"" + dir / "args" + "\"\necho chatter\n");
  chmod((dir / "xdg-open").c_str(), 0755);
  std::string path = dir.path + ":" + getenv("PATH");
  setenv("PATH", path.c_str(), 1);
  home_folder_open();
  int status = 0;
  // The file is written by the child process, so the test waits for it before reading. If no child
  // was started, wait returns -1 and the test stops here.
  ASSERT_GT(wait(&status), 0);
  EXPECT_EQ(read_file(dir / "args"), odd + "/Quorvel|");
  EXPECT_TRUE(std::filesystem::is_directory(odd + "/Quorvel"));
  EXPECT_FALSE(file_exists("pwned"));
  EXPECT_FALSE(file_exists(dir / "pwned"));
}
