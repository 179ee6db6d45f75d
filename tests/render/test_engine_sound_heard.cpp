// Engine sounds as they are heard: through the offline mixer at 88320 Hz,
// and the generated data of every bike.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <vector>

#include "core/render_camera.h"
#include "platform/audio.h"
#include "platform/mixer.h"
#include "render/engine_synth.h"
#include "sim/bike_controls.h"
#include "sim/physics_world.h"
#include "sound_fixture.h"

constexpr int MIX_RATE = 88320, MIX_FRAMES = 690; // 1/128 s a block

struct mixed_sound {
  std::vector<float> left, right; // -1..1
};

// Joins the synth, the placement and the mixer: play reads the stream's position, lets the synth
// fill up to its lead, places the engine, then pulls one mixed block.
struct Heard : EngineSounds {
  ravn_audio_device *device = nullptr;
  // Records are held by pointer, so those handed out by load stay put when the vector grows.
  std::vector<std::unique_ptr<engine_sound>> loaded; // streams freed before the device closes
  void SetUp() override {
    EngineSounds::SetUp();
    device = ravn_audio_open_readback(nullptr, MIX_RATE, MIX_FRAMES);
    ASSERT_NE(device, nullptr);
    engine_sound_set_device(device);
  }
  void TearDown() override {
    // Streams go first, while the device is still set and open. The records outlive this call and
    // are freed with the fixture.
    for (auto &es : loaded)
      engine_sound_free_stream(es.get());
    engine_sound_shutdown();
    engine_sound_set_device(nullptr);
    ravn_audio_close(device);
    EngineSounds::TearDown();
  }
  engine_sound *load(const rider_view *view) {
    loaded.push_back(new_engine_sound());
    engine_sound_load(loaded.back().get(), view, nullptr);
    return loaded.back().get();
  }
  // Blocks of the mixer for the seconds, the engine and its placement set
  // before each block as the frame loop would.
  void play(engine_sound *es, double seconds, float rpm, float torque,
            const std::function<void(double t, engine_placement_input *)> &place, mixed_sound *out) {
    int blocks = (int)lround(seconds * 128);
    for (int b = 0; b < blocks; b++) {
      // The synth works out from the playback position how far it may write, so the position is
      // read afresh for each block; a count of 0 leaves nothing to copy.
      engine_synth_input in = {rpm, torque, ravn_sound_position(es->stream)};
      engine_synth_block block = engine_synth_run(es, &in);
      if (block.count)
        ravn_sound_write(es->stream, block.count, block.bytes, block.offset);
      engine_placement_input where = {};
      where.right[0] = 1;
      where.volume = 1;
      place(b / 128.0, &where);
      engine_placement p = engine_sound_placement(&where);
      ravn_sound_set_rate(es->stream, p.rate);
      ravn_sound_set_volume(es->stream, p.volume);
      ravn_sound_set_pan(es->stream, p.pan);
      // Mixed last, so the rate, volume and pan just set hold for this block. The bytes are
      // unsigned stereo pairs with 128 as the middle: 0 becomes -1 and 255 becomes 0.992.
      const uint8_t *mixed = ravn_audio_mix_readback(device);
      for (int i = 0; i < MIX_FRAMES; i++) {
        out->left.push_back((mixed[2 * i] - 128) / 128.0f);
        out->right.push_back((mixed[2 * i + 1] - 128) / 128.0f);
      }
    }
  }
};

// In-place radix-2 transform, forward and unscaled. The length must be a power of two, as both the
// reordering and the doubling of len count on it.
static void fft(std::vector<std::complex<double>> &a) {
  size_t n = a.size();
  // Bit-reversed order: j counts up with its carry running from the top bit down. For n = 8, i = 1
  // gives j = 4 and i = 3 gives j = 6. The i < j test swaps a pair once, as a second swap would
  // undo the first.
  for (size_t i = 1, j = 0; i < n; i++) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1)
      j ^= bit;
    j ^= bit;
    if (i < j)
      std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    std::complex<double> w(cos(-2 * M_PI / len), sin(-2 * M_PI / len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> wk = 1;
      for (size_t k = 0; k < len / 2; k++, wk *= w) {
        std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// The fundamental of samples at MIX_RATE: the frequency whose first eight
// harmonics hold the most of the spectrum.
static double fundamental(const float *x, int count) {
  // One value for 8 samples gives 11040 Hz, enough for the eighth harmonic of 400 Hz at 3200 Hz.
  // Half a second fills 5520 entries; the rest stay zero, which spaces the bins 0.084 Hz apart.
  // count / decimate must not pass size.
  const int decimate = 8, size = 1 << 17;
  const double rate = MIX_RATE / (double)decimate;
  std::vector<std::complex<double>> a(size);
  int n = count / decimate;
  for (int i = 0; i < n; i++) {
    double s = 0;
    for (int k = 0; k < decimate; k++)
      s += x[i * decimate + k];
    a[i] = s / decimate * (0.5 - 0.5 * cos(2 * M_PI * i / n)); // Hann window
  }
  fft(a);
  double bin = rate / size, best = 0, best_f = 0;
  // A candidate at twice the true pitch misses the odd harmonics, and one at half of it spends
  // half its terms between them, so a weak first harmonic does not mislead the search. Silence
  // gives 0.
  for (double f = 8; f < 400; f += bin) {
    double sum = 0;
    for (int k = 1; k <= 8; k++)
      sum += std::abs(a[(size_t)lround(k * f / bin)]);
    if (sum > best) {
      best = sum;
      best_f = f;
    }
  }
  return best_f;
}

static double rms(const std::vector<float> &x, size_t from, size_t to) {
  double s = 0;
  for (size_t i = from; i < to; i++)
    s += x[i] * x[i];
  return sqrt(s / (double)(to - from));
}

static void at_the_eye(double, engine_placement_input *) {}

TEST_F(Heard, PitchRisesWithTheRpmAndMatchesTheFiringRate) {
  for (auto [class_name, firings] : {std::pair{"250", 1.0}, std::pair{"450f", 0.5}}) {
    engine_sound *es = load(fake_bike(class_name));
    ASSERT_NE(es->stream, nullptr);
    // A pipe gain of 0 mutes the echoes, so the harmonics come from the firings alone.
    engine_sound_set_pipe(&es->preset, 1, 1, 0, 0, 15);
    double previous = 0;
    for (int rpm = 2000; rpm <= 12000; rpm += 2000) {
      mixed_sound s;
      play(es, 1, (float)rpm, 0, at_the_eye, &s);
      // The last half second is measured, which leaves the first for the change of rpm to settle.
      // At 6000 rpm the 450f should give 50 Hz and the 250 should give 100 Hz.
      int half = MIX_RATE / 2;
      double f = fundamental(s.left.data() + s.left.size() - half, half);
      double expected = rpm * firings / 60;
      EXPECT_NEAR(f, expected, expected * 0.02) << class_name << " at " << rpm;
      EXPECT_GT(f, previous) << class_name << " at " << rpm;
      previous = f;
    }
  }
}

TEST_F(Heard, ABikeOnTheRightIsLouderOnTheRight) {
  engine_sound *es = load(fake_bike("450f"));
  mixed_sound s;
  play(es, 0.5, 6000, 5, [](double, engine_placement_input *w) { w->position[0] = 20; }, &s);
  size_t n = s.left.size();
  EXPECT_GT(rms(s.right, n / 2, n), 2 * rms(s.left, n / 2, n));
  EXPECT_GT(rms(s.right, n / 2, n), 0.01);
}

TEST_F(Heard, APassingBikesPitchFallsByTheDopplerRatio) {
  const float v = 150, c = 1140.63f;
  engine_sound *es = load(fake_bike("450f"));
  engine_sound_set_pipe(&es->preset, 1, 1, 0, 0, 15);
  mixed_sound s;
  // Straight through the eye: from 150 ft before it to 150 ft past.
  play(es, 2, 6000, 0, [v](double t, engine_placement_input *w) {
    w->position[2] = (float)(-150 + v * t);
    // The pitch follows from the velocity handed in, not from the change of position between
    // blocks, so both must describe the same motion.
    w->velocity[2] = v;
  }, &s);
  int half = MIX_RATE / 2;
  // Covers 0.25 to 0.75 s, with the bike 112.5 to 37.5 ft short of the eye; the other window runs
  // from 75 to 150 ft past it, so neither touches the crossing at 1 s. With v / c = 0.1315 the
  // pitches are about 57.6 and 44.2 Hz, a ratio of 1.303.
  double approaching = fundamental(s.left.data() + MIX_RATE / 4, half);
  double leaving = fundamental(s.left.data() + s.left.size() - half, half);
  EXPECT_NEAR(approaching / leaving, (1 + v / c) / (1 - v / c), 0.03);
  EXPECT_NEAR(approaching, 50 / (1 - v / c), 1.5);
}

TEST_F(Heard, TheUpdateReadsTheBikeAndTheCamera) {
  setenv("QV_HOME", QV_DATA_DIR, 1);
  file_layer_reset();
  physics_init();
  ASSERT_EQ(physics_world_create(), 1);
  bike_record *bike = bike_create("crf450(2011)", 0, "1", nullptr, nullptr, nullptr, nullptr);
  EXPECT_STREQ(bike_get_bike_texture_name(bike), "@crf450.png");
  rider_view view;
  rider_view_fill(bike, &view);
  engine_sound *es = &engine_sounds[0];
  engine_sound_load(es, &view, nullptr);
  EXPECT_STREQ(es->preset.table->name, "@sounds/450f.table");
  ASSERT_NE(es->stream, nullptr);

  const dReal *p = dBodyGetPosition(bike_get_frame_body(bike));
  render_camera.eye[0] = (float)p[0] - 49; // the bike 49 ft to the camera's right
  render_camera.eye[1] = (float)p[1];
  render_camera.eye[2] = (float)p[2];
  engine_sound_update(&view, es, 1);
  const ravn_voice *voice = (const ravn_voice *)es->stream; // the recorder's sounds are mixer voices
  EXPECT_EQ(voice->rate, 44100);
  EXPECT_NEAR(voice->volume, 16383, 1);
  EXPECT_EQ(voice->pan, 32767);
  // Writing starts at 11025, and the first update stops at the cap of 8820 samples a call.
  EXPECT_EQ(es->write_index, 11025 + 8820);

  engine_sound_free_slot(0);
  EXPECT_EQ(es->stream, nullptr);
  bike_free(bike);
  physics_world_destroy();
  physics_close();
}

// ---- The generated data ------------------------------------------------------------

struct GeneratedSounds : EngineSounds {
  void SetUp() override {
    EngineSounds::SetUp();
    setenv("QV_HOME", QV_DATA_DIR, 1);
    file_layer_reset();
  }
};

TEST_F(GeneratedSounds, EveryBikeFindsItsSoundAndItIsHeardWithoutClipping) {
  for (int i = 0; i < bike_info_count(); i++) {
    const bike_info *row = bike_info_row(i);
    fake_bike bike(row->class_name);
    *bike.info = *row;
    auto es = new_engine_sound();
    engine_sound_load(es.get(), bike, row->files.bike_texture);
    EXPECT_STREQ(message_ring_line(0), "") << row->name;
    ASSERT_EQ(strncmp(es->preset.table->name, "@sounds/", 8), 0) << row->name;
    EXPECT_EQ(es->preset.table->rows, 4) << row->name;
    EXPECT_EQ(es->preset.table->columns, 2) << row->name;
    EXPECT_LT(es->preset.lowtorque, 0) << row->name;
    EXPECT_GT(es->preset.hightorque, 0) << row->name;

    // 1 s at 6000 rpm, full throttle, through the pipe.
    std::vector<uint8_t> bytes;
    // 735 samples are one frame at 60 frames a second. The first calls also fill the gap up to the
    // synth's lead, so 60 frames give more than 44100 bytes.
    int position = 0;
    for (int frame = 0; frame < 60; frame++) {
      position = (position + 735) % ENGINE_RING;
      engine_synth_input in = {6000, es->preset.hightorque, position};
      engine_synth_block b = engine_synth_run(es.get(), &in);
      bytes.insert(bytes.end(), b.bytes, b.bytes + b.count);
    }
    ASSERT_GT(bytes.size(), 44100u);
    double sum = 0;
    int clipped = 0;
    for (uint8_t b : bytes) {
      sum += (b - 127.0) * (b - 127.0);
      // 127 is silence and full scale runs from 0 to 254, so 255 lies beyond it; 0 is counted too,
      // though a sample of exactly -1 also gives it.
      clipped += b == 0 || b == 255;
    }
    EXPECT_GT(sqrt(sum / (double)bytes.size()) / 127, 0.03) << row->name;
    EXPECT_LT(clipped, (int)bytes.size() / 100) << row->name;
  }
}

TEST_F(GeneratedSounds, OneBikeHasADescriptionOfItsOwn) {
  const bike_info *row = bike_info_find("cr250(2007)");
  ASSERT_NE(row, nullptr);
  fake_bike bike(row->class_name);
  auto es = new_engine_sound();
  engine_sound_load(es.get(), bike, row->files.bike_texture);
  EXPECT_STREQ(es->preset.table->name, "@sounds/cr250.table");
  EXPECT_EQ(es->preset.bias_count, 5);
  EXPECT_EQ(es->preset.scale_count, 4);
  EXPECT_EQ(es->preset.table->cells[0].remap_count, 2);
  // Its grains are the class's: read once for both tables.
  auto other = new_engine_sound();
  engine_sound_load(other.get(), fake_bike("250"), "@kx250.png");
  EXPECT_STREQ(other->preset.table->name, "@sounds/250.table");
  // Compares the pointers, not the sample values. Cell 7 is the last of the 4 by 2 table.
  EXPECT_EQ(other->preset.table->cells[7].samples, es->preset.table->cells[7].samples);
}
