#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/audio.h"
#include "platform/audio_driver.h"
#include "platform/log.h"
#include "platform/options.h"
#include "test_support.h"

namespace {

// A log of its own and the given options for one case.
struct audio_fixture {
  temp_folder dir;
  explicit audio_fixture(const char *options = "") {
    // Sound needs no display; without one SDL's start-up does not reach for
    // a D-Bus session through X, whose library keeps an allocation for good.
    unsetenv("DISPLAY");
    ravn_log_reset();
    ravn_log_start((dir / "log").c_str());
    setenv("RAVN_OPTIONS", options, 1);
    ravn_options_reset();
  }
  ~audio_fixture() { ravn_close_log(); }
  std::string log() { return read_file(dir / "log"); }
  bool logged(const std::string &line) { return log().find(line) != std::string::npos; }
};

} // namespace

TEST(Recorder, DeliversOneTickOfStereoBytesPerBlock) {
  audio_fixture fx;
  ravn_audio_device *d = ravn_audio_open_readback(nullptr, 88320, 690);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(fx.logged("Opening readback audio...\n"));
  EXPECT_TRUE(fx.logged("Audio opened!\n"));
  EXPECT_EQ(ravn_audio_update(d), 1);

  // Silence is 128 over exactly 2 x 690 bytes (the sanitizer guards the end).
  const uint8_t *block = ravn_audio_mix_readback(d);
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 1380; i++)
    ASSERT_EQ(block[i], 128) << i;

  // A sound of 1000 frames fills the first tick and 310 frames of the next.
  std::vector<uint8_t> samples(1000, 255);
  ravn_sound *s = ravn_sound_new(d, 1000, samples.data(), 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ravn_sound_play(s), 1);
  block = ravn_audio_mix_readback(d);
  for (int i = 0; i < 1380; i++)
    ASSERT_EQ(block[i], 187) << i;
  EXPECT_EQ(ravn_sound_position(s), 690);
  block = ravn_audio_mix_readback(d);
  for (int i = 0; i < 1380; i++)
    ASSERT_EQ(block[i], i < 620 ? 187 : 128) << i;
  ravn_sound_free(s);
  ravn_audio_close(d);
  EXPECT_EQ(ravn_audio_mix_readback(d), nullptr);
}

TEST(Recorder, RefusesBadFormatsAndASecondDriver) {
  audio_fixture fx("[sound-channels:-3]");
  EXPECT_EQ(ravn_audio_open_readback(nullptr, 0, 690), nullptr);
  EXPECT_EQ(ravn_audio_open_readback(nullptr, 88320, 0), nullptr);
  ravn_audio_device *d = ravn_audio_open_readback(nullptr, 88320, 690);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(fx.logged("sound-channels -3 out of range"));
  EXPECT_EQ(ravn_audio_open_readback(nullptr, 88320, 690), nullptr);
  EXPECT_EQ(ravn_audio_open(nullptr), nullptr);
  ravn_audio_close(d);
  // Closed, a new driver may open.
  d = ravn_audio_open_readback(nullptr, 44100, 345);
  EXPECT_NE(d, nullptr);
  ravn_audio_close(d);
}

// With SDL's dummy back end (set for every test): driver choice, and what the
// device driver makes of its options.
TEST(AudioDevice, DriverChoiceAndOptionsTable) {
  struct Case {
    const char *options;
    bool opens;
    std::vector<std::string> lines;
  } cases[] = {
      {"", true, {"Opening waveOut audio...\n", "Waveout rate: 22050\n", "Waveout channels: 16\n",
                  "Waveout mixahead: 125\n", "Audio opened!\n", "Closing audio\n", "Audio thread end\n"}},
      {"[dsnd:no]", true, {"Opening waveOut audio...\n"}},
      {"[dsnd:no][waveout:no]", false, {}},
      {"[waveout:no]", false, {}},
      {"[sound-mixahead:5]", true, {"Waveout mixahead: 15\n"}},      // 0 fragments, raised to 1
      {"[sound-mixahead:1000]", true, {"Waveout mixahead: 500\n"}},  // 64, capped at 32
      {"[sound-mixahead:2147483647]", true, {"Waveout mixahead: 500\n"}},
      {"[sound-rate:44100][sound-channels:32]", true, {"Waveout rate: 44100\n", "Waveout channels: 32\n"}},
      {"[sound-rate:100]", true, {"sound-rate 100 out of range", "Waveout rate: 22050\n"}},
      {"[sound-rate:-22050]", true, {"sound-rate -22050 out of range", "Waveout rate: 22050\n"}},
      {"[sound-channels:0]", true, {"sound-channels 0 out of range", "Waveout channels: 16\n"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    audio_fixture fx(c.options);
    ravn_audio_device *d = ravn_audio_open(nullptr);
    EXPECT_EQ(d != nullptr, c.opens);
    if (d) {
      EXPECT_EQ(ravn_audio_open(nullptr), nullptr); // one driver at a time
      ravn_audio_close(d);
    }
    for (const std::string &line : c.lines)
      EXPECT_TRUE(fx.logged(line)) << line << "in:\n" << fx.log();
    if (!c.opens) {
      EXPECT_FALSE(fx.logged("Opening waveOut audio...\n"));
    }
  }
}

// A driver of the test's own: counts what the game asks of it.
namespace {
int fake_opens, fake_writes;
int fake_sound_record;
ravn_audio_device *fake_open(ravn_window *) {
  fake_opens++;
  static int device;
  return (ravn_audio_device *)&device;
}
void fake_close(ravn_audio_device *) {}
ravn_sound *fake_sound_new(ravn_audio_device *, int, const uint8_t *, int) { return (ravn_sound *)&fake_sound_record; }
ravn_sound *fake_sound_copy(ravn_sound *s) { return s; }
void fake_sound_nothing(ravn_sound *) {}
int fake_sound_yes(ravn_sound *) { return 1; }
void fake_sound_set(ravn_sound *, int) {}
void fake_sound_write(ravn_sound *, int, const uint8_t *, int) { fake_writes++; }

const ravn_audio_driver fake_driver = {
    .name = "fake",
    .open = fake_open,
    .open_readback = nullptr,
    .close = fake_close,
    .update = nullptr,
    .mix_readback = nullptr,
    .sound_new = fake_sound_new,
    .sound_copy = fake_sound_copy,
    .sound_free = fake_sound_nothing,
    .sound_play = fake_sound_yes,
    .sound_stop = fake_sound_yes,
    .sound_set_rate = fake_sound_set,
    .sound_set_volume = fake_sound_set,
    .sound_set_pan = fake_sound_set,
    .sound_set_loop = fake_sound_set,
    .sound_position = fake_sound_yes,
    .sound_write = fake_sound_write,
};
} // namespace

// A table is checked when a device is opened through it: one that lacks a
// slot the game calls never opens, so no null slot is reached later.
TEST(AudioDevice, DriverTableMissingASlotIsRefused) {
  struct Case {
    const char *slot;
    void (*clear)(ravn_audio_driver &);
  } cases[] = {
      {"open", [](ravn_audio_driver &d) { d.open = nullptr; }},
      {"close", [](ravn_audio_driver &d) { d.close = nullptr; }},
      {"sound_new", [](ravn_audio_driver &d) { d.sound_new = nullptr; }},
      {"sound_copy", [](ravn_audio_driver &d) { d.sound_copy = nullptr; }},
      {"sound_free", [](ravn_audio_driver &d) { d.sound_free = nullptr; }},
      {"sound_play", [](ravn_audio_driver &d) { d.sound_play = nullptr; }},
      {"sound_stop", [](ravn_audio_driver &d) { d.sound_stop = nullptr; }},
      {"sound_set_rate", [](ravn_audio_driver &d) { d.sound_set_rate = nullptr; }},
      {"sound_set_volume", [](ravn_audio_driver &d) { d.sound_set_volume = nullptr; }},
      {"sound_set_pan", [](ravn_audio_driver &d) { d.sound_set_pan = nullptr; }},
      {"sound_set_loop", [](ravn_audio_driver &d) { d.sound_set_loop = nullptr; }},
      {"sound_position", [](ravn_audio_driver &d) { d.sound_position = nullptr; }},
      {"sound_write", [](ravn_audio_driver &d) { d.sound_write = nullptr; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.slot);
    audio_fixture fx;
    ravn_audio_driver broken = fake_driver;
    c.clear(broken);
    fake_opens = 0;
    EXPECT_EQ(ravn_audio_open_driver(&broken, nullptr), nullptr);
    EXPECT_EQ(fake_opens, 0);
    EXPECT_EQ(ravn_audio_current_driver(), nullptr);
    EXPECT_TRUE(fx.logged(std::string("Audio driver fake has no ") + c.slot +
                          " operation, not used\n"))
        << fx.log();
  }

  // The whole table opens, and the game's calls reach it.
  audio_fixture fx;
  fake_opens = fake_writes = 0;
  ravn_audio_device *d = ravn_audio_open_driver(&fake_driver, nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(fake_opens, 1);
  EXPECT_EQ(ravn_audio_current_driver(), &fake_driver);
  EXPECT_EQ(ravn_audio_mix_readback(d), nullptr); // a device driver mixes no blocks
  uint8_t samples[4] = {128, 128, 128, 128};
  ravn_sound *s = ravn_sound_new(d, 4, samples, 0);
  ravn_sound_write(s, 4, samples, 0);
  EXPECT_EQ(fake_writes, 1);
  ravn_audio_close(d);
  EXPECT_EQ(ravn_audio_current_driver(), nullptr);
  EXPECT_FALSE(fx.logged("not used"));
}

// SDL's disk back end writes the device stream to a file: a played sound
// must reach it, and closing must not wait on the audio thread.
TEST(AudioDevice, PlayedSoundReachesTheStreamAndCloseIsPrompt) {
  audio_fixture fx;
  std::string stream = fx.dir / "stream.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", stream.c_str(), 1);
  ravn_audio_device *d = ravn_audio_open(nullptr);
  ASSERT_NE(d, nullptr) << fx.log();

  std::vector<uint8_t> samples(4000, 255);
  ravn_sound *s = ravn_sound_new(d, (int)samples.size(), samples.data(), 0);
  ASSERT_NE(s, nullptr);
  ravn_sound_set_loop(s, 1);
  ASSERT_EQ(ravn_sound_play(s), 1);

  // Centred at full volume, 255 comes out as 187 on both channels.
  bool heard = false;
  for (int i = 0; i < 200 && !heard; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::string bytes = read_file(stream);
    heard = bytes.find("\xbb\xbb\xbb\xbb") != std::string::npos;
  }
  EXPECT_TRUE(heard);
  EXPECT_GT(ravn_sound_position(s), 0);
  ravn_sound_free(s); // while the thread mixes

  auto before = std::chrono::steady_clock::now();
  ravn_audio_close(d);
  auto took = std::chrono::steady_clock::now() - before;
  // The thread checks its stop flag between 15 ms waits; a second would mean
  // it was not heard at all.
  EXPECT_LT(took, std::chrono::milliseconds(1000));
  EXPECT_TRUE(fx.logged("Audio thread end\n"));
  EXPECT_FALSE(fx.logged("Timeout on fragment"));
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}
