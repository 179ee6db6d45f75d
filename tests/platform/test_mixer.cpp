#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "platform/mixer.h"

namespace {

// A mixer with the voices a case makes; everything is freed at the end.
struct mix_fixture {
  ravn_mixer m{};
  std::vector<ravn_voice *> voices;
  int channels;

  mix_fixture(int stereo, int frames = 344, int voice_limit = 16, int rate = 22050) : channels(stereo ? 2 : 1) {
    ravn_mixer_reset();
    EXPECT_TRUE(ravn_mixer_init(&m, rate, frames, stereo, voice_limit));
  }
  ~mix_fixture() {
    for (ravn_voice *v : voices)
      ravn_mixer_sound_free(v);
    ravn_mixer_free(&m);
  }
  ravn_voice *sound(const std::vector<uint8_t> &samples, int rate = 0) {
    ravn_voice *v = ravn_mixer_sound_new(&m, (int)samples.size(), samples.data(), rate);
    if (v)
      voices.push_back(v);
    return v;
  }
  ravn_voice *playing(const std::vector<uint8_t> &samples, int volume = 0x7fff, int pan = 0, bool loop = false) {
    ravn_voice *v = sound(samples);
    ravn_mixer_sound_set_volume(v, volume);
    ravn_mixer_sound_set_pan(v, pan);
    ravn_mixer_sound_set_loop(v, loop);
    ravn_mixer_sound_play(v);
    return v;
  }
  // One block; channel 0 left (or mono), 1 right.
  std::vector<uint8_t> mix(int channel = 0) {
    ravn_mix_block(&m);
    std::vector<uint8_t> out;
    for (int f = 0; f < m.frames; f++)
      out.push_back(m.output[f * channels + channel]);
    return out;
  }
};

std::vector<uint8_t> constant(int n, uint8_t value) { return std::vector<uint8_t>(n, value); }

// 50 samples above the mid-point, then 50 below.
std::vector<uint8_t> square_wave() {
  std::vector<uint8_t> s(100, 200);
  for (int i = 50; i < 100; i++)
    s[i] = 56;
  return s;
}

} // namespace

TEST(Mixer, BlockBeforeAnySoundIsSilence) {
  ravn_mixer m;
  ASSERT_TRUE(ravn_mixer_init(&m, 22050, 344, 1, 16));
  ravn_mix_block(&m);
  for (int i = 0; i < 2 * 344; i++)
    ASSERT_EQ(m.output[i], 128) << i;
  ravn_mixer_free(&m);
  EXPECT_FALSE(ravn_mixer_init(&m, 0, 344, 1, 16));
  EXPECT_FALSE(ravn_mixer_init(&m, 22050, 0, 1, 16));
}

// Output bytes for constant sounds: the level tables, volume, pan and the
// final clamp.
TEST(Mixer, VolumePanAndClampTable) {
  struct Case {
    int stereo, volume, pan;
    uint8_t sample;
    int voices;
    int left, right; // right ignored for mono
  } cases[] = {
      {0, 0x7fff, 0, 255, 1, 250, 0},        // level 31: +122
      {0, 0x7fff, 0, 0, 1, 5, 0},            // level 31: -123
      {0, 0x7fff, 0, 128, 1, 128, 0},
      {0, 0x7fff, 0, 255, 3, 255, 0},        // 366 clamps to 127
      {0, 0x7fff, 0, 0, 3, 0, 0},            // -369 clamps to -128
      {0, 0x7fff, 0x7fff, 255, 1, 250, 0},   // a mono mixer ignores pan
      {0, 0x4000, 0, 255, 1, 187, 0},        // level 15
      {0, 40000, 0, 255, 1, 250, 0},         // volume clamps to 0x7fff
      {0, -5, 0, 255, 1, 128, 0},            // volume clamps to 0
      {1, 0x7fff, 0, 255, 1, 187, 187},      // centred: level 15 each side
      {1, 0x7fff, 0, 0, 1, 69, 69},
      {1, 0x7fff, -0x8000, 255, 1, 250, 128},
      {1, 0x7fff, -0x9000, 255, 1, 250, 128}, // below full left clamps
      {1, 0x7fff, 0x7fff, 255, 1, 128, 250},
      {1, 0x7fff, 0x10000, 255, 1, 128, 250},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "stereo " << c.stereo << " volume " << c.volume << " pan " << c.pan
                                    << " sample " << (int)c.sample << " x" << c.voices);
    mix_fixture fx(c.stereo);
    for (int i = 0; i < c.voices; i++)
      fx.playing(constant(1000, c.sample), c.volume, c.pan);
    ravn_mix_block(&fx.m);
    EXPECT_EQ(fx.m.output[0], c.left);
    EXPECT_EQ(fx.m.output[fx.channels * 300], c.left);
    if (c.stereo) {
      EXPECT_EQ(fx.m.output[1], c.right);
    }
  }
}

// Centred voices at levels 15/15, 9/10 and 3/3 (left/right): the budget goes
// to the loudest halves; the rest stay silent.
TEST(Mixer, VoiceLimitKeepsTheLoudest) {
  const int volumes[3] = {0x7fff, 0x5000, 0x2000};
  // What each channel sounds like with only some voices playing.
  auto reference = [&](int stereo, std::vector<int> heard, int channel) {
    mix_fixture fx(stereo);
    for (int i : heard)
      fx.playing(constant(1000, 255), volumes[i]);
    return fx.mix(channel)[0];
  };
  struct Case {
    int stereo, limit;
    std::vector<int> left, right;
  } cases[] = {
      {1, 2, {0}, {0}},
      {1, 3, {0}, {0, 1}},
      {1, 4, {0, 1}, {0, 1}},
      {1, 16, {0, 1, 2}, {0, 1, 2}},
      {0, 1, {0}, {}},
      {0, 2, {0, 1}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "stereo " << c.stereo << " limit " << c.limit);
    uint8_t want_left = reference(c.stereo, c.left, 0);
    uint8_t want_right = c.stereo ? reference(c.stereo, c.right, 1) : 0;
    mix_fixture fx(c.stereo, 344, c.limit);
    // Started quietest first, so list order alone would not pick the loudest.
    ravn_voice *quietest = nullptr;
    for (int i = 2; i >= 0; i--) {
      ravn_voice *v = fx.playing(constant(1000, 255), volumes[i]);
      if (i == 2)
        quietest = v;
    }
    ravn_mix_block(&fx.m);
    EXPECT_EQ(fx.m.output[0], want_left);
    if (c.stereo) {
      EXPECT_EQ(fx.m.output[1], want_right);
    }
    // A silenced voice still keeps its place in time.
    EXPECT_EQ(ravn_mixer_sound_position(quietest), 344);
  }
}

// A looping square wave of period 100 at full volume; after one block of 344
// frames it stands at sample 44, six samples before its mid-point crossing.
TEST(Mixer, ChangesWaitForTheMidpointCrossing) {
  uint8_t half_volume_high, half_volume_low;
  {
    mix_fixture ref(0);
    ref.playing(square_wave(), 0x4000, 0, true);
    std::vector<uint8_t> out = ref.mix();
    half_volume_high = out[0];
    half_volume_low = out[50];
  }
  enum Action { volume, stop, restart };
  for (Action action : {volume, stop, restart}) {
    SCOPED_TRACE(action);
    mix_fixture fx(0);
    ravn_voice *v = fx.playing(square_wave(), 0x7fff, 0, true);
    std::vector<uint8_t> first = fx.mix();
    uint8_t high = first[0], low = first[50];
    ASSERT_EQ(ravn_mixer_sound_position(v), 44);
    if (action == volume)
      ravn_mixer_sound_set_volume(v, 0x4000);
    if (action == stop)
      ravn_mixer_sound_stop(v);
    if (action == restart) {
      ravn_mixer_sound_play(v);
      EXPECT_EQ(ravn_mixer_sound_position(v), 0); // pending restart
    }
    std::vector<uint8_t> second = fx.mix();
    for (int f = 0; f < 6; f++)
      EXPECT_EQ(second[f], high) << f; // the old level to the crossing
    if (action == volume) {
      EXPECT_EQ(second[6], half_volume_low);
      EXPECT_EQ(second[56], half_volume_high);
      EXPECT_NE(half_volume_low, low);
    }
    if (action == stop) {
      EXPECT_EQ(second[6], 128);
      EXPECT_EQ(second[343], 128);
      EXPECT_EQ(ravn_mixer_sound_position(v), 0); // retired
      EXPECT_EQ(fx.mix()[0], 128);
    }
    if (action == restart) {
      // From the crossing on, the sound begins again with its high half.
      EXPECT_EQ(second[6], high);
      EXPECT_EQ(second[55], high);
      EXPECT_EQ(second[56], low);
      EXPECT_EQ(ravn_mixer_sound_position(v), (344 - 6) % 100);
    }
  }
}

TEST(Mixer, NonLoopingSoundEndsInsideTheBlock) {
  // Panned right of centre: the right half is mixed first and ends first; the
  // left half must still play to the end.
  mix_fixture fx(1);
  ravn_voice *v = fx.playing(square_wave(), 0x7fff, 0x4000);
  ravn_mix_block(&fx.m);
  std::vector<uint8_t> first(fx.m.output, fx.m.output + 2 * 344);
  for (int f = 0; f < 344; f++) {
    bool sounding = f < 100;
    EXPECT_EQ(first[2 * f] != 128, sounding) << "left " << f;
    EXPECT_EQ(first[2 * f + 1] != 128, sounding) << "right " << f;
  }
  EXPECT_EQ(ravn_mixer_sound_position(v), 0);
  EXPECT_EQ(fx.mix()[0], 128);

  // Played again after it ended, it sounds exactly as the first time.
  ravn_mixer_sound_play(v);
  ravn_mix_block(&fx.m);
  EXPECT_EQ(std::vector<uint8_t>(fx.m.output, fx.m.output + 2 * 344), first);

  // A looping one goes on from its start.
  ravn_mixer_sound_set_loop(v, 1);
  ravn_mixer_sound_play(v);
  std::vector<uint8_t> looped = fx.mix(1);
  EXPECT_EQ(looped[100], looped[0]);
  EXPECT_EQ(looped[343], looped[43]);
  EXPECT_EQ(ravn_mixer_sound_position(v), 44);
}

// Stored lengths, seen as the number of frames a non-looping sound plays.
TEST(Mixer, ResamplingLengths) {
  struct Case {
    int length, rate, mixer_rate;
    long expected; // 0: refused
  } cases[] = {
      {1000, 11025, 22050, 2000},
      {1000, 0, 22050, 1000},
      {1000, 44100, 22050, 500},
      {32768, 22050, 88320, 131250}, // 32768 x 88320 needs 64 bits
      {0, 0, 22050, 0},
      {-5, 0, 22050, 0},
      {1, 44100, 22050, 0}, // nothing would be left
      {1000, -1, 22050, 0},
      {1 << 30, 1, 22050, 0}, // would not fit 31 bits
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " bytes at " << c.rate << " on " << c.mixer_rate);
    mix_fixture fx(0, 1024, 16, c.mixer_rate);
    std::vector<uint8_t> samples(c.length > 0 && c.length < 100000 ? c.length : 1, 255);
    ravn_voice *v = ravn_mixer_sound_new(&fx.m, c.length, samples.data(), c.rate);
    if (!c.expected) {
      EXPECT_EQ(v, nullptr);
      continue;
    }
    ASSERT_NE(v, nullptr);
    fx.voices.push_back(v);
    ravn_mixer_sound_play(v);
    long heard = 0;
    for (int block = 0; block < 1000 && (v->flags & RAVN_VOICE_LINKED); block++)
      for (uint8_t b : fx.mix())
        heard += b != 128;
    EXPECT_EQ(heard, c.expected);
  }
}

TEST(Mixer, ResampledSamplesAreTheNearestLower) {
  struct Case {
    int rate;
    std::vector<uint8_t> in, out;
  } cases[] = {
      {11025, {255, 0}, {250, 250, 5, 5}},
      {44100, {255, 255, 0, 0}, {250, 5, 250, 5}},
  };
  for (const Case &c : cases) {
    mix_fixture fx(0);
    std::vector<uint8_t> in;
    for (int i = 0; i < 50; i++)
      in.insert(in.end(), c.in.begin(), c.in.end());
    ravn_voice *v = fx.sound(in, c.rate);
    ravn_mixer_sound_play(v);
    std::vector<uint8_t> out = fx.mix();
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), c.out) << c.rate;
  }
}

TEST(Mixer, PlaybackRatesStayInsideTheSamples) {
  struct Case {
    int length, rate, low, high; // position after one block of 344
  } cases[] = {
      {1000, 22050, 344, 344},
      {1000, 44100, 688, 688},
      {1000, 33075, 515, 516},
      {1000, -100, 0, 0},       // clamps to a standstill
      {10, INT_MAX, 0, 9},      // clamps to one whole block per frame
      {1, 1000000, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " at " << c.rate);
    mix_fixture fx(1);
    ravn_voice *v = fx.playing(constant(c.length, 200), 0x7fff, 0, true);
    ravn_mixer_sound_set_rate(v, c.rate);
    fx.mix();
    int pos = ravn_mixer_sound_position(v);
    EXPECT_GE(pos, c.low);
    EXPECT_LE(pos, c.high);
    fx.mix();
    EXPECT_LT(ravn_mixer_sound_position(v), c.length);
  }
}

TEST(Mixer, WritesWrapAndCopiesShareSamples) {
  struct Case {
    int offset;
    std::vector<uint8_t> source;
    std::vector<std::pair<int, uint8_t>> expect; // frame, output
  } cases[] = {
      // 30 bytes at the end, the next 70 at the start.
      {170, constant(100, 255), {{0, 250}, {69, 250}, {70, 128}, {169, 128}, {170, 250}, {199, 250}, {200, 128}}},
      // Longer than the sound: only the last 200 bytes count, at 10 + 100.
      {10, [] { auto s = constant(150, 0); s.resize(300, 255); return s; }(),
       {{0, 250}, {109, 250}, {110, 5}, {159, 5}, {160, 250}, {199, 250}}},
      {-30, constant(10, 255), {{169, 128}, {170, 250}, {179, 250}, {180, 128}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.offset);
    mix_fixture fx(0, 256);
    ravn_voice *original = fx.sound(constant(200, 128));
    ravn_voice *copy = ravn_mixer_sound_copy(original);
    ravn_mixer_sound_write(original, (int)c.source.size(), c.source.data(), c.offset);
    // The copy outlives the original and plays the written samples.
    fx.voices.erase(fx.voices.begin());
    ravn_mixer_sound_free(original);
    fx.voices.push_back(copy);
    ravn_mixer_sound_play(copy);
    std::vector<uint8_t> out = fx.mix();
    for (auto [frame, value] : c.expect)
      EXPECT_EQ(out[frame], value) << frame;
  }
}
