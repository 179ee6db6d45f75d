/*
 * Drives the engine synth a few samples at a time and checks the counters, voices, ring samples
 * and bytes it leaves, then checks the placement arithmetic by itself. Most synth tests take a
 * record from quiet_engine, swap in a table of known samples and call write_n, which picks the
 * playback position that makes the synth write n samples. The record keeps its state between
 * calls, so presets, tables and phases must be set before the write that is to use them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/engine_synth.h"
#include "sound_fixture.h"

// A record on a built-in preset with no pipe echo and no stream.
static std::unique_ptr<engine_sound> quiet_engine(engine_preset_kind kind) {
  // The built-in preset is copied in, so a test may change its own without touching the shared
  // one. The pipe is set after the copy, which would overwrite it.
  auto es = new_engine_sound();
  engine_sound_load(es.get(), nullptr, nullptr);
  es->preset = *engine_sound_builtin_preset(kind);
  engine_sound_set_pipe(&es->preset, 1, 1, 0, 0, 15);
  return es;
}

// A hand-made table: rows keyed by rpm, columns by load, every cell on the
// same samples unless a cell is given its own.
struct table_fixture {
  std::vector<float> samples;
  std::vector<sound_cell> cells;
  sound_table table{};
  table_fixture(std::vector<float> row_keys, std::vector<float> column_keys, std::vector<float> s, int grains)
      : samples(std::move(s)) {
    for (float r : row_keys)
      for (float c : column_keys)
        cells.push_back(sound_cell{samples.data(), (int)samples.size(), grains, nullptr, 0, r, c});
    // Built once the cells are all in, as a later push_back could move them; a copied fixture
    // would still point into the first one. Cells lie row by row: cell 5 of a 3 by 2 table is row
    // 2, column 1.
    table = sound_table{nullptr, "fixture", cells.data(), (int)row_keys.size(), (int)column_keys.size()};
  }
};

// Plays n samples at a time: the playback position n behind the lead.
static engine_synth_block write_n(engine_sound *es, float rpm, float torque, int n) {
  // Solves position + SYNTH_LEAD = write_index + n round the ring; adding ENGINE_RING keeps the
  // sum from going negative. With write_index 11025, n 441 and a lead of 4410, the position is
  // 7056.
  engine_synth_input in = {rpm, torque, (es->write_index + n - SYNTH_LEAD + ENGINE_RING) % ENGINE_RING};
  return engine_synth_run(es, &in);
}

// A four-stroke fires every second turn, a two-stroke every turn. 300 rpm would give 2.5 firings a
// second and is raised to 5; the huge scale is held at 2000; 1200 rpm under a minrpm of 3000 fires
// as 3000 does, 50 a second.
TEST(EngineSynth, FiringsFollowTheRpmWithinTheRateLimits) {
  struct {
    const char *what;
    engine_preset_kind kind;
    float minrpm, rpm, scale, per_second;
  } cases[] = {
      {"four-stroke idle", PRESET_FOUR_STROKE, 1000, 1000, 1, 1000 * 0.5f / 60},
      {"the floor", PRESET_FOUR_STROKE, 100, 300, 1, 5},
      {"two-stroke", PRESET_TWO_STROKE, 1000, 6000, 1, 100},
      {"scaled far out", PRESET_TWO_STROKE, 1000, 6000, 1e30f, 2000},
      {"below minrpm", PRESET_TWO_STROKE, 3000, 1200, 1, 50},
  };
  for (const auto &c : cases) {
    auto es = quiet_engine(c.kind);
    es->preset.minrpm = c.minrpm;
    es->preset.scale[0] = c.scale;
    es->previous_rpm = c.rpm;
    for (int i = 0; i < 100; i++) // 1 s to settle
      write_n(es.get(), c.rpm, 0, 441);
    uint32_t before = es->cycle_counter;
    for (int i = 0; i < 1000; i++) // 10 s
      write_n(es.get(), c.rpm, 0, 441);
    EXPECT_NEAR((es->cycle_counter - before) / 10.0, c.per_second, 0.15) << c.what;
    EXPECT_TRUE(std::isfinite(es->rate)) << c.what;
  }
}

TEST(EngineSynth, WritesATenthOfASecondAheadAtMostAFifthAtOnce) {
  // One record goes through all the calls, so a row depends on those before it. Writing starts at
  // 11025 and aims 4410 past the position: from position 0 that is 26153 samples round the ring of
  // 32768, taken as 8820, 8820 and 8513.
  auto es = quiet_engine(PRESET_FOUR_STROKE);
  struct {
    int position, written, offset;
  } calls[] = {
      {0, 8820, 11025}, {0, 8820, 19845}, {0, 8513, 28665}, {0, 0, 4410},
      {441, 441, 4410}, {1323, 882, 4851},
      {1323 + 22050, 8820, 5733}, {1323 + 22050, 8820, 14553}, {1323 + 22050, 4410, 23373}, // a 0.5 s stall
      {1323 + 22050 + 441, 441, 27783},
  };
  for (const auto &c : calls) {
    engine_synth_input in = {3000, 0, c.position};
    engine_synth_block b = engine_synth_run(es.get(), &in);
    EXPECT_EQ(b.count, c.written) << c.position;
    if (b.count) {
      EXPECT_EQ(b.offset, c.offset) << c.position;
    }
  }
}

TEST(EngineSynth, ARemapListChoosesTheGrains) {
  // Four one-sample grains whose values name them.
  table_fixture t({0}, {0}, {0.1f, 0.2f, 0.3f, 0.4f}, 4);
  int remap[] = {3, 1};
  t.cells[0].remap = remap;
  t.cells[0].remap_count = 2;
  auto es = quiet_engine(PRESET_TWO_STROKE);
  es->preset.table = &t.table;
  std::vector<float> played;
  uint32_t counter = 0;
  while (played.size() < 5) {
    write_n(es.get(), 6000, 0, 1);
    if (es->cycle_counter != counter) {
      counter = es->cycle_counter;
      // After the sample that fires, the new voices still stand at the start of their grain, so
      // one more is written before the ring is read.
      write_n(es.get(), 6000, 0, 1);
      played.push_back(es->ring[(es->write_index - 1) & (ENGINE_RING - 1)]);
    }
  }
  // The first firing counts as 1 and so takes remap[1], grain 1, which is 0.2; the next wraps to
  // remap[0], grain 3, which is 0.4.
  std::vector<float> expected = {0.2f, 0.4f, 0.2f, 0.4f, 0.2f};
  for (size_t i = 0; i < expected.size(); i++)
    EXPECT_FLOAT_EQ(played[i], expected[i]) << i;
}

TEST(EngineSynth, CellsAndWeightsOfAFiring) {
  table_fixture t({1000, 3000, 5000}, {0, 1}, std::vector<float>(64, 0.5f), 2);
  struct {
    float rpm, torque;
    int cells[4]; // row * 2 + column of voices 0..3
    // Row share times load share. 2000 rpm lies halfway between rows 0 and 1, and 2.5 of 10 is a
    // quarter load, so the gains are 0.5 * 0.75 = 0.375 and 0.5 * 0.25 = 0.125.
    float gains[4];
  } cases[] = {
      {2000, 2.5f, {0, 2, 1, 3}, {0.375f, 0.375f, 0.125f, 0.125f}},
      {500, 5, {0, 0, 1, 1}, {0, 0.5f, 0, 0.5f}},   // below the first row
      {6000, -5, {4, 4, 5, 5}, {0, 1, 0, 0}},       // above the last row, load 0
      {3000, 10, {3, 5, 3, 5}, {0, 0, 1, 0}},       // on a row key, full load
      {4500, 12, {3, 5, 3, 5}, {0, 0, 0.25f, 0.75f}},
  };
  for (const auto &c : cases) {
    auto es = quiet_engine(PRESET_FOUR_STROKE);
    es->preset.table = &t.table;
    es->preset.minrpm = 0;
    es->preset.lowtorque = 0;
    es->preset.hightorque = 10;
    es->previous_rpm = c.rpm;
    es->cycle_phase = (1 << 24) - 1; // fires at the first sample
    write_n(es.get(), c.rpm, c.torque, 1);
    ASSERT_EQ(es->cycle_counter, 1u) << c.rpm;
    for (int v = 0; v < 4; v++) {
      EXPECT_EQ(es->voices[v].cell - t.cells.data(), c.cells[v]) << c.rpm << " voice " << v;
      EXPECT_FLOAT_EQ(es->voices[v].gain, c.gains[v]) << c.rpm << " voice " << v;
    }
    // Grain 1 of 2 (g = 1), each 32 samples long, stretched over a period.
    float rate = fmaxf(5, c.rpm * 0.5f / 60);
    EXPECT_FLOAT_EQ(es->rate, rate);
    // Positions and steps count 1/1024 of a sample. At 2000 rpm the rate is 16.67, and 16.67 /
    // 44100 * 32768 = 12.38 is cut to a step of 12.
    EXPECT_EQ(es->voices[0].position, 32 * 1024);
    EXPECT_EQ(es->voices[0].step, (int64_t)(rate / 44100 * 32 * 1024));
  }
  // Equal torque bounds: above them full load, else none.
  auto es = quiet_engine(PRESET_FOUR_STROKE);
  es->preset.table = &t.table;
  es->preset.lowtorque = es->preset.hightorque = 1;
  for (float torque : {1.5f, 1.0f}) {
    // Wound up again for each torque, since the load gains are set when a firing starts its
    // voices.
    es->cycle_phase = (1 << 24) - 1;
    write_n(es.get(), 1000, torque, 1);
    EXPECT_FLOAT_EQ(es->voices[2].gain + es->voices[3].gain, torque > 1 ? 1 : 0) << torque;
  }
}

TEST(EngineSynth, AVoicePastItsGrainHoldsTheLastSample) {
  table_fixture t({0}, {0}, {0.25f, 0.5f, 0.75f}, 1);
  auto es = quiet_engine(PRESET_FOUR_STROKE);
  es->preset.table = &t.table;
  // Starts on the last sample and moves four samples a step, so the next step is already past the
  // grain. Four voices at 0.25 add up to the held value itself.
  for (engine_voice &v : es->voices)
    v = engine_voice{&t.cells[0], 0.25f, 2 * 1024, 4096};
  engine_synth_block b = write_n(es.get(), 1000, 0, 200);
  ASSERT_EQ(b.count, 200);
  EXPECT_FLOAT_EQ(es->ring[(b.offset + 150) & (ENGINE_RING - 1)], 0.75f);
}

TEST(EngineSynth, ThePipeEchoesEachTapAtItsDelayWithItsShareOfTheGain) {
  table_fixture t({0}, {0}, {0}, 1);
  auto es = quiet_engine(PRESET_FOUR_STROKE);
  es->preset.table = &t.table;
  engine_sound_set_pipe(&es->preset, 4, 1, -0.8f, 0, 3);
  int delays[4] = {309, 287, 262, 231};
  for (int k = 0; k < 4; k++)
    ASSERT_EQ(ENGINE_RING - es->preset.pipe_delay[k], delays[k]);
  int start = es->write_index;
  es->ring[start - 1] = 1; // the impulse, already written
  // The impulse sits one sample before start, so a delay of 231 is heard at i = 230. An echo of an
  // echo comes at i = 461 at the earliest, past the 460 samples written here and below.
  write_n(es.get(), 1000, 0, 450);
  for (int i = 0; i < 450; i++) {
    float expected = 0;
    for (int d : delays)
      expected += i + 1 == d ? -0.2f : 0;
    EXPECT_NEAR(es->ring[start + i], expected, 1e-6) << i;
  }
  // Past the first echoes and before the second: silence, byte 127.
  auto b = write_n(es.get(), 1000, 0, 10);
  EXPECT_EQ(b.bytes[0], 127);
}

TEST(EngineSynth, BytesAreTheRingAtFullScaleOne) {
  table_fixture t({0}, {0}, {0}, 1);
  auto es = quiet_engine(PRESET_FOUR_STROKE);
  es->preset.table = &t.table;
  // A sample that is not a number (no description can make one) is silence,
  // not a cast out of range.
  float values[] = {-20, -1, -0.5f, 0, 0.5f, 1, 1.5f, 20, NAN};
  // 127 + 127 * value, rounded and held to 0..255: 0.5 gives 190.5 and so 191, -0.5 gives 63.5 and
  // so 64.
  int bytes[] = {0, 0, 64, 127, 191, 254, 255, 255, 127};
  // One tap one sample back: each sample repeats the one before it.
  engine_sound_set_pipe(&es->preset, 1, 0, 1, 0, 0);
  es->preset.pipe_delay[0] = ENGINE_RING - 1;
  for (size_t i = 0; i < sizeof values / sizeof *values; i++) {
    es->ring[(es->write_index - 1) & (ENGINE_RING - 1)] = values[i];
    auto b = write_n(es.get(), 1000, 0, 1);
    ASSERT_EQ(b.count, 1);
    EXPECT_EQ(b.bytes[0], bytes[i]) << values[i];
  }
}

// An approaching bike divides the rate by 1 - v / c, 44100 / 0.9123 = 48338, while an approaching
// eye multiplies it by 1 + v / c, giving 47966. The rate is held at 8 * 44100 = 352800. Volume is
// 32767 / ((distance - 1) / 48 + 1), so 97 ft gives a third.
TEST(EnginePlacement, DistanceDirectionAndMotion) {
  const float c = 1140.63f;
  struct {
    const char *what;
    float position[3], velocity[3], eye[3], eye_velocity[3];
    int rate, volume, pan;
  } cases[] = {
      {"at the eye", {5, 1, 5}, {30, 0, 0}, {5, 1, 5}, {0, 0, 0}, 44100, 32767, 0},
      {"1 ft", {0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 0, 0}, 44100, 32767, 0},
      {"49 ft", {0, 0, 0}, {0, 0, 0}, {0, 0, 49}, {0, 0, 0}, 44100, 16383, 0},
      {"approaching at 100 ft/s", {0, 0, 0}, {0, 0, 100}, {0, 0, 1}, {0, 0, 0}, 48338, 32767, 0},
      {"receding at 100 ft/s", {0, 0, 0}, {0, 0, -100}, {0, 0, 1}, {0, 0, 0}, 40545, 32767, 0},
      {"eye chasing at 100 ft/s", {0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 0, -100}, 47966, 32767, 0},
      {"supersonic", {0, 0, 0}, {0, 0, 2 * c}, {0, 0, 1}, {0, 0, 0}, 352800, 32767, 0},
      {"near the speed of sound", {0, 0, 0}, {0, 0, 0.95f * c}, {0, 0, 1}, {0, 0, 0}, 352800, 32767, 0},
      {"to the right", {97, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 44100, 10922, 32767},
      {"to the left, ahead", {-10, 0, -10}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 44100, 25723, -23169},
  };
  for (const auto &k : cases) {
    engine_placement_input in = {};
    for (int i = 0; i < 3; i++) {
      in.position[i] = k.position[i];
      in.velocity[i] = k.velocity[i];
      in.eye[i] = k.eye[i];
      in.eye_velocity[i] = k.eye_velocity[i];
    }
    in.right[0] = 1;
    in.volume = 1;
    engine_placement out = engine_sound_placement(&in);
    EXPECT_NEAR(out.rate, k.rate, 1) << k.what;
    EXPECT_NEAR(out.volume, k.volume, 1) << k.what;
    EXPECT_NEAR(out.pan, k.pan, 1) << k.what;
  }
  engine_placement_input in = {};
  in.eye[2] = 10;
  in.volume = 0.25f;
  EXPECT_NEAR(engine_sound_placement(&in).volume, 32767 * 0.25f / (9 / 48.0f + 1), 1);
  // 4 / 1.1875 is still above 1 at this distance, so the result is held at full volume.
  in.volume = 4;
  EXPECT_EQ(engine_sound_placement(&in).volume, 32767);
}
