/*
 * Checks how an engine's sound is set up, from the pipe echo and the built-in presets to
 * description files, sound tables and raw samples. Most tests write small data files, load a fresh
 * engine_sound for a fake bike and compare the resulting preset. A load picks a description by
 * texture name, then by class, then falls back to a built-in preset; a description may name a
 * table, which in turn names sample files. Tables are cached between loads and messages gather in
 * a shared ring, so tests that depend on either clear them first. Bad input is expected to leave
 * the earlier value in place.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/stream.h"
#include "render/engine_sound.h"
#include "render/sound_table.h"
#include "sound_fixture.h"

// A preset stores each delay as an offset forward around the ring, so the distance back is the
// ring length less that: with 32768 entries, a delay of 309 is stored as 32459.
static int delay_samples(const engine_sound_preset &p, int tap) { return ENGINE_RING - p.pipe_delay[tap]; }

TEST(EnginePipe, TapsSpreadFromTheLengthDownAndGainsSumToTheGain) {
  engine_sound_preset p = *engine_sound_builtin_preset(PRESET_FOUR_STROKE);
  ASSERT_TRUE(engine_sound_set_pipe(&p, 4, 0.91820717f, -0.85f, 0, 15));
  float sum = 0;
  for (int i = 0; i < ENGINE_PIPE_TAPS; i++) {
    float x = (float)i;
    // The curve runs from the full length at tap 0 to the length less the whole spread at tap 15,
    // where 15 + 225 / 225 is 16 and cancels the division. Tap 0 gives 2 * 4 * 44100 / 1140.63 =
    // 309.3, cut to 309, and tap 15 gives 238.
    float length = 4 - (x + x * x / 225) * 0.91820717f / 16;
    EXPECT_EQ(delay_samples(p, i), (int)(2 * length * 44100 / 1140.63f)) << i;
    sum += p.pipe_gain[i];
  }
  EXPECT_EQ(delay_samples(p, 0), 309);
  EXPECT_EQ(delay_samples(p, 15), (int)(2 * (4 - 0.91820717f) * 44100 / 1140.63f));
  EXPECT_NEAR(sum, -0.85f, 1e-6);

  // One tap: only it changes, with the whole gain.
  engine_sound_preset before = p;
  // A single tap takes the full length with no spread: 2 * 3 * 44100 / 1140.63 is 231.98, cut to
  // 231.
  ASSERT_TRUE(engine_sound_set_pipe(&p, 3, 1, -1, 5, 5));
  EXPECT_EQ(delay_samples(p, 5), 231);
  EXPECT_EQ(p.pipe_gain[5], -1);
  for (int i = 0; i < ENGINE_PIPE_TAPS; i++)
    if (i != 5) {
      EXPECT_EQ(p.pipe_delay[i], before.pipe_delay[i]);
      EXPECT_EQ(p.pipe_gain[i], before.pipe_gain[i]);
    }

  // The reset a description starts from: no echo at all.
  ASSERT_TRUE(engine_sound_set_pipe(&p, 1, 1, 0, 0, 15));
  for (float g : p.pipe_gain)
    EXPECT_EQ(g, 0);
}

TEST(EnginePipe, DelaysStayInsideTheRingAndBadNumbersAreRefused) {
  // The delay is kept from 1 to 32767 samples. A length of 1000 would need about 77325, so it
  // stops at the upper end; zero and negative lengths stop at 1. Tap numbers outside the range are
  // clamped as well, and one tap is still set.
  struct {
    float length;
    int first, last;
    int tap, delay; // D of the tap
  } cases[] = {
      {-3, 2, 2, 2, 1},           // a negative pipe still echoes one sample back
      {0, 0, 0, 0, 1},
      {1000, 3, 3, 3, 32767},     // far longer than the ring
      {3, -4, -9, 0, 231},        // first clamped to 0, last below it: that one tap
      {3, 20, 30, 15, 231},       // both beyond the last tap
  };
  for (const auto &c : cases) {
    engine_sound_preset p = *engine_sound_builtin_preset(PRESET_TWO_STROKE);
    ASSERT_TRUE(engine_sound_set_pipe(&p, c.length, 0, 0.5f, c.first, c.last));
    EXPECT_EQ(delay_samples(p, c.tap), c.delay) << c.length;
    EXPECT_EQ(p.pipe_gain[c.tap], 0.5f);
  }
  engine_sound_preset p = *engine_sound_builtin_preset(PRESET_TWO_STROKE);
  // A refused call must leave the preset exactly as it was, so the whole struct is compared after
  // three calls that each carry one number that isn't finite.
  engine_sound_preset before = p;
  EXPECT_FALSE(engine_sound_set_pipe(&p, NAN, 1, 1, 0, 15));
  EXPECT_FALSE(engine_sound_set_pipe(&p, 3, INFINITY, 1, 0, 15));
  EXPECT_FALSE(engine_sound_set_pipe(&p, 3, 1, NAN, 0, 15));
  EXPECT_EQ(memcmp(&p, &before, sizeof p), 0);
}

TEST(EnginePresets, BuiltInsFollowTheClass) {
  struct {
    const char *class_name;
    engine_preset_kind kind;
  } cases[] = {{"50", PRESET_50CC}, {"125", PRESET_TWO_STROKE}, {"250", PRESET_TWO_STROKE},
               {"250f", PRESET_FOUR_STROKE}, {"450f", PRESET_FOUR_STROKE}, {"500", PRESET_TWO_STROKE}};
  for (const auto &c : cases) {
    fake_bike bike(c.class_name);
    auto es = new_engine_sound();
    // No description or class default has been written for this name, so the load falls through to
    // the built-in preset of the class.
    engine_sound_load(es.get(), bike, "@nothing.png");
    EXPECT_EQ(memcmp(&es->preset, engine_sound_builtin_preset(c.kind), sizeof es->preset), 0) << c.class_name;
  }
  auto es = new_engine_sound();
  // Without a bike or a texture the load still has to give a usable record, the four-stroke one.
  engine_sound_load(es.get(), nullptr, nullptr);
  EXPECT_EQ(es->preset.firings_per_revolution, 0.5f);
  EXPECT_STREQ(es->preset.table->name, "default_four_stroke");
  EXPECT_EQ(es->stream, nullptr); // no audio device
  EXPECT_EQ(es->write_index, 11025);
  EXPECT_EQ(es->rate, 10);
  EXPECT_EQ(es->previous_rpm, 1000);
  // Voices start on a real cell with gain 0, so they are silent but never without a cell.
  for (const engine_voice &v : es->voices) {
    EXPECT_EQ(v.cell, &es->preset.table->cells[0]);
    EXPECT_EQ(v.gain, 0);
  }

  const engine_sound_preset *fifty = engine_sound_builtin_preset(PRESET_50CC);
  EXPECT_EQ(fifty->lowtorque, -3.5f);
  EXPECT_EQ(fifty->hightorque, 1.5f);
  EXPECT_STREQ(fifty->table->name, "default_two_stroke");
  const sound_table *four = engine_sound_builtin_table(0);
  ASSERT_EQ(four->rows, 1);
  ASSERT_EQ(four->columns, 2);
  EXPECT_EQ(four->cells[1].load_key, 1);
  // The quiet grain is a quarter of the loud one.
  for (int j = 0; j < 1024; j += 97)
    EXPECT_FLOAT_EQ(four->cells[0].samples[j], four->cells[1].samples[j] * 0.25f);
  EXPECT_NEAR(engine_sound_builtin_table(1)->cells[1].samples[300], 0, 1e-9); // x past 1/4: silent
}

TEST(EngineDescriptionNames, TexturesGiveTheirNamesInOrder) {
  struct {
    const char *texture;
    std::vector<std::string> names;
  } cases[] = {
      {"@bike-team-alt1.png", {"@bike-team-alt1.braap", "@bike-team.braap", "@bike.braap"}},
      {"@bike", {"@bike.braap"}},
      {"@bikes/a-b/red.png", {"@bikes/a-b/red.braap"}}, // only after the last "/"
      {"@x.y-z", {"@x.braap"}},
  };
  for (const auto &c : cases) {
    char name[256];
    snprintf(name, sizeof name, "%s", c.texture);
    std::vector<std::string> got;
    // The name is rewritten in place. The first call swaps the extension for .braap, and each
    // later call drops the part after the last dash until none is left. In "@x.y-z" the dash goes
    // with the extension, so there is just one name.
    for (int first = 1; engine_sound_next_name(name, first); first = 0)
      got.push_back(name);
    EXPECT_EQ(got, c.names) << c.texture;
  }
}

TEST_F(EngineSounds, TheFirstDescriptionFoundWinsThenTheClassDefault) {
  fake_bike bike("450f");
  auto minrpm_of = [&](const char *texture) {
    auto es = new_engine_sound();
    engine_sound_load(es.get(), bike, texture);
    return es->preset.minrpm;
  };
  // The files are added from the least to the most specific, so each new one must win over all
  // those before it. Every load uses a new record and has to look for the files again.
  EXPECT_EQ(minrpm_of("@bike-team-alt1.png"), 1000); // built-in four-stroke
  data_file("default450f.braap", "minrpm 1450\n");
  EXPECT_EQ(minrpm_of("@bike-team-alt1.png"), 1450);
  data_file("bike.braap", "minrpm 1003\n");
  EXPECT_EQ(minrpm_of("@bike-team-alt1.png"), 1003);
  data_file("bike-team.braap", "minrpm 1002\n");
  EXPECT_EQ(minrpm_of("@bike-team-alt1.png"), 1002);
  data_file("bike-team-alt1.braap", "minrpm 1001\n");
  EXPECT_EQ(minrpm_of("@bike-team-alt1.png"), 1001);
  EXPECT_EQ(minrpm_of("!@bike-team-alt1.png"), 1001); // "!" is the texture manager's

  fake_bike small("125");
  data_file("default125.braap", "minrpm 1250\n");
  auto es = new_engine_sound();
  engine_sound_load(es.get(), small, "@other.png");
  // The class file changes only what it names: minrpm comes from it, while one firing per
  // revolution still comes from the two-stroke preset.
  EXPECT_EQ(es->preset.minrpm, 1250);
  EXPECT_EQ(es->preset.firings_per_revolution, 1);

  // The caller owns the stream that comes back and must delete it. Null stands for no class file
  // or no bike.
  stream *in = engine_sound_open_default(small);
  ASSERT_NE(in, nullptr);
  stream_delete(in);
  EXPECT_EQ(engine_sound_open_default(fake_bike("250")), nullptr); // not written here
  EXPECT_EQ(engine_sound_open_default(fake_bike("600")), nullptr);
  EXPECT_EQ(engine_sound_open_default(nullptr), nullptr);
}

TEST_F(EngineSounds, DescriptionLines) {
  // Values that a case doesn't set are expected to stay at the four-stroke preset's, apart from
  // the pipe, which a description starts without. A word that isn't a number ends a list and keeps
  // what came before, so "3 x 4" gives {3}. A number that isn't finite or is too large rejects the
  // whole list, so "bias 1 nan" leaves {0}.
  struct {
    const char *text;
    float minrpm, lowtorque, hightorque;
    std::vector<float> bias, scale;
    bool pipe_silent; // every tap gain 0
  } cases[] = {
      {"minrpm 1500\n", 1500, -2.5f, 2.5f, {0}, {1}, true},
      {"bias 0 200 -200\n", 1000, -2.5f, 2.5f, {0, 200, -200}, {1}, true},
      {"bias\nscale 2 0.5 # halves\n", 1000, -2.5f, 2.5f, {0}, {2, 0.5f}, true},
      {"  scale\t3 x 4\n", 1000, -2.5f, 2.5f, {0}, {3}, true},
      {"lowtorque -7\nhightorque 9\r\n", 1000, -7, 9, {0}, {1}, true},
      {" minrpm 1500\nbiased 5\npipe\n", 1000, -2.5f, 2.5f, {0}, {1}, true}, // not at the line start
      {"minrpm nan\nlowtorque inf\nbias 1 nan\nscale -inf\n", 1000, -2.5f, 2.5f, {0}, {1}, true},
      // Numbers past what the synthesis keeps finite are refused too.
      {"pipe 5 1 3e38\npipe 5 1 -3e38 0 0\nminrpm 1e30\nhightorque -1e30\nbias 1e30\nscale 5 1e9\n", 1000,
       -2.5f, 2.5f, {0}, {1}, true},
      {"pipe 4\n", 1000, -2.5f, 2.5f, {0}, {1}, false},
      {"#pipe 4\nminrpm 900 # comment\n", 900, -2.5f, 2.5f, {0}, {1}, true},
  };
  fake_bike bike("450f");
  for (const auto &c : cases) {
    data_file("bike.braap", c.text);
    auto es = new_engine_sound();
    engine_sound_load(es.get(), bike, "@bike.png");
    const engine_sound_preset &p = es->preset;
    EXPECT_EQ(p.minrpm, c.minrpm) << c.text;
    EXPECT_EQ(p.lowtorque, c.lowtorque) << c.text;
    EXPECT_EQ(p.hightorque, c.hightorque) << c.text;
    EXPECT_EQ(std::vector<float>(p.bias, p.bias + p.bias_count), c.bias) << c.text;
    EXPECT_EQ(std::vector<float>(p.scale, p.scale + p.scale_count), c.scale) << c.text;
    // The absolute values are added so that gains of opposite sign can't cancel out and pass for
    // silence.
    float gains = 0;
    for (float g : p.pipe_gain)
      gains += fabsf(g);
    EXPECT_EQ(gains == 0, c.pipe_silent) << c.text;
    EXPECT_EQ(p.table, engine_sound_builtin_table(0)) << c.text;
  }

  // "pipe 4": length 4 with the default spread and gain over all taps.
  data_file("bike.braap", "pipe 4\n");
  auto es = new_engine_sound();
  engine_sound_load(es.get(), bike, "@bike.png");
  engine_sound_preset expected = *engine_sound_builtin_preset(PRESET_FOUR_STROKE);
  // The spread and gain written out here are the defaults that a lone length must get.
  engine_sound_set_pipe(&expected, 4, 0.91820717f, -0.85f, 0, 15);
  EXPECT_EQ(memcmp(es->preset.pipe_delay, expected.pipe_delay, sizeof expected.pipe_delay), 0);
  EXPECT_EQ(memcmp(es->preset.pipe_gain, expected.pipe_gain, sizeof expected.pipe_gain), 0);

  // A hundred values at most.
  std::string many = "bias";
  // The values run from 0 to 149, so each equals its index and the last one kept must be 99.
  for (int i = 0; i < 150; i++)
    many += " " + std::to_string(i);
  data_file("bike.braap", many + "\n");
  engine_sound_load(es.get(), bike, "@bike.png");
  EXPECT_EQ(es->preset.bias_count, 100);
  EXPECT_EQ(es->preset.bias[99], 99);

  // An overlong line is read as one line, its tail not as a line of its own.
  data_file("bike.braap", "bias 5" + std::string(1100, ' ') + "\nminrpm 1234\n" +
                              "scale 1" + std::string(1030, ' ') + "minrpm 999\n");
  // If the long scale line were split, its tail "minrpm 999" would be read as a line of its own
  // and replace 1234.
  engine_sound_load(es.get(), bike, "@bike.png");
  EXPECT_EQ(es->preset.bias[0], 5);
  EXPECT_EQ(es->preset.minrpm, 1234);
}

// ---- Sound tables ----------------------------------------------------------------

static std::string grains_of(int n, int base) {
  // The samples count up from base, so a value also tells which file and place it came from.
  std::vector<int> s;
  for (int i = 0; i < n; i++)
    s.push_back(base + i);
  return s16_bytes(s);
}

TEST_F(EngineSounds, ATableIsReadWithItsCellsAndRemapsReduced) {
  data_file("a.raw", grains_of(8, 100) + "x"); // a trailing odd byte is ignored
  data_file("b.raw", grains_of(6, -3));
  // The header gives 2 rows and 3 columns, then come the rpm keys, the load keys and the cells row
  // by row. Each cell is a remap list ended by -1, a grain count and a sample name. Line breaks
  // count only as spaces: the fifth cell's list, 5 and 6, is split over two lines.
  data_file("t.table",
            "SOUNDTABLE 2 3\n1000 5000\n0 0.5 1\n"
            "7 -1 4 @a.raw\n-1 2.9 @b.raw\n0 1 2 3 -1 1 @a.raw\n"
            "-1 1 @b.raw\n  5\n6 -1 3 @b.raw\n-1 6 @b.raw\n");
  data_file("bike.braap", "soundtable   @t.table  \n");
  fake_bike bike("250");
  auto es = new_engine_sound();
  engine_sound_load(es.get(), bike, "@bike.png");
  const sound_table *t = es->preset.table;
  ASSERT_STREQ(t->name, "@t.table");
  ASSERT_EQ(t->rows, 2);
  ASSERT_EQ(t->columns, 3);
  const sound_cell &c00 = t->cells[0];
  EXPECT_EQ(c00.sample_count, 8);
  EXPECT_EQ(c00.grains, 4);
  ASSERT_EQ(c00.remap_count, 1);
  EXPECT_EQ(c00.remap[0], 3); // 7 of 4 grains
  EXPECT_FLOAT_EQ(c00.samples[1], 101 / 32768.0f);
  EXPECT_EQ(t->cells[1].grains, 2); // 2.9: its integer part
  EXPECT_EQ(t->cells[1].remap, nullptr);
  EXPECT_EQ(t->cells[2].remap_count, 4);
  EXPECT_EQ(t->cells[2].remap[3], 0); // 3 of 1 grain
  EXPECT_EQ(t->cells[4].remap[0], 2); // 5 of 3
  EXPECT_EQ(t->cells[4].remap[1], 0);
  // Cell 5 is row 1, column 2 (1 * 3 + 2), so it takes the second rpm key and the third load key.
  EXPECT_EQ(t->cells[5].rpm_key, 5000);
  EXPECT_EQ(t->cells[5].load_key, 1);
  EXPECT_FLOAT_EQ(t->cells[3].samples[0], -3 / 32768.0f);
  // One sample file, one copy.
  EXPECT_EQ(t->cells[3].samples, t->cells[1].samples);
  EXPECT_EQ(t->cells[0].samples, t->cells[2].samples);
  EXPECT_EQ(message_ring_line(0)[0], 0); // nothing printed
}

TEST_F(EngineSounds, OneTableFileForTwoBikesIsReadOnce) {
  data_file("a.raw", grains_of(4, 1));
  data_file("t.table", "SOUNDTABLE 1 1 0 0 -1 1 @a.raw\n");
  data_file("one.braap", "soundtable @t.table\n");
  data_file("two.braap", "soundtable @t.table\nminrpm 900\n");
  fake_bike bike("250f");
  auto a = new_engine_sound(), b = new_engine_sound();
  engine_sound_load(a.get(), bike, "@one.png");
  // The file is spoiled between the two loads. The second bike can still get the table only from
  // the cache, while its own minrpm shows that its description was read.
  data_file("t.table", "not a table any more");
  engine_sound_load(b.get(), bike, "@two.png");
  EXPECT_EQ(a->preset.table, b->preset.table);
  EXPECT_STREQ(b->preset.table->name, "@t.table");
  EXPECT_EQ(b->preset.minrpm, 900);
  EXPECT_EQ(a->voices[0].cell, &a->preset.table->cells[0]);

  // Read again only after the caches are gone.
  sound_tables_free();
  // With the cache empty the spoiled file is read at last, so the load falls back to the built-in
  // table and reports the error.
  engine_sound_load(b.get(), bike, "@two.png");
  EXPECT_EQ(b->preset.table, engine_sound_builtin_table(0));
  EXPECT_STREQ(message_ring_line(0), "Error reading '@t.table'");
}

TEST_F(EngineSounds, BadTablesKeepThePreviousTableAndSayWhy) {
  data_file("a.raw", grains_of(4, 1));
  data_file("empty.raw", "x");
  // One sample more than the limit, at two bytes each.
  data_file("long.raw", std::string((SOUND_SAMPLE_MAX + 1) * 2, '\0'));
  data_file("good.table", "SOUNDTABLE 1 1 0 0 -1 1 @a.raw\n");
  // Each lines list is the full set of messages expected. A fault inside a cell first gives its
  // row and column, and the error for the table follows.
  struct {
    const char *what, *table;
    std::vector<const char *> lines; // oldest first
  } cases[] = {
      {"no header", "SOUNDTABEL 1 1 0 0 -1 1 @a.raw", {"Error reading '@bad.table'"}},
      {"no rows", "SOUNDTABLE 0 1 0 -1 1 @a.raw", {"Error reading '@bad.table'"}},
      {"huge rows", "SOUNDTABLE 100000000 1", {"Error reading '@bad.table'"}},
      {"huge columns", "SOUNDTABLE 1 65 0", {"Error reading '@bad.table'"}},
      {"keys not rising", "SOUNDTABLE 2 1 500 500 0 -1 1 @a.raw -1 1 @a.raw", {"Error reading '@bad.table'"}},
      {"key not finite", "SOUNDTABLE 1 2 0 0 nan", {"Error reading '@bad.table'"}},
      {"key missing", "SOUNDTABLE 2 1 0", {"Error reading '@bad.table'"}},
      {"no grains", "SOUNDTABLE 1 1 0 0 -1 0 @a.raw", {"(0, 0) Error reading '@a.raw'", "Error reading '@bad.table'"}},
      {"grains far too many", "SOUNDTABLE 1 1 0 0 -1 1e39 @a.raw", {"(0, 0) Error reading '@a.raw'", "Error reading '@bad.table'"}},
      {"more grains than samples", "SOUNDTABLE 1 1 0 0 -1 5 @a.raw", {"(0, 0) Error reading '@a.raw'", "Error reading '@bad.table'"}},
      {"negative remap", "SOUNDTABLE 1 2 0 0 1 -1 1 @a.raw -5 -1 1 @a.raw", {"(0, 1) Bad remap entry", "Error reading '@bad.table'"}},
      {"remap not a number", "SOUNDTABLE 1 1 0 0 x -1 1 @a.raw", {"(0, 0) Bad remap entry", "Error reading '@bad.table'"}},
      {"missing sample", "SOUNDTABLE 1 1 0 0 -1 1 @gone.raw", {"(0, 0) Error reading '@gone.raw'", "Error reading '@bad.table'"}},
      {"empty sample", "SOUNDTABLE 1 1 0 0 -1 1 @empty.raw", {"(0, 0) Error reading '@empty.raw'", "Error reading '@bad.table'"}},
      {"sample too long", "SOUNDTABLE 1 1 0 0 -1 1 @long.raw", {"(0, 0) Error reading '@long.raw'", "Error reading '@bad.table'"}},
      {"sample name unsafe", "SOUNDTABLE 1 1 0 0 -1 1 @../a.raw",
       {"Bad name '@../a.raw' in '@bad.table'", "(0, 0) Error reading '@../a.raw'", "Error reading '@bad.table'"}},
      {"sample name a path", "SOUNDTABLE 1 1 0 0 -1 1 a.raw",
       {"Bad name 'a.raw' in '@bad.table'", "(0, 0) Error reading 'a.raw'", "Error reading '@bad.table'"}},
      {"cells missing", "SOUNDTABLE 1 2 0 0 1 -1 1 @a.raw", {"(0, 1) Bad remap entry", "Error reading '@bad.table'"}},
  };
  fake_bike bike("250f");
  for (const auto &c : cases) {
    // Emptying the cache and the ring makes every case read both tables anew and see only its own
    // messages.
    sound_tables_free();
    message_ring_clear();
    data_file("bad.table", c.table);
    // The good table is loaded first, so the check can tell keeping the previous table from
    // falling back to the built-in one.
    data_file("bike.braap", "soundtable @good.table\nsoundtable @bad.table\n");
    auto es = new_engine_sound();
    engine_sound_load(es.get(), bike, "@bike.png");
    ASSERT_NE(es->preset.table, nullptr);
    EXPECT_STREQ(es->preset.table->name, "@good.table") << c.what;
    int n = (int)c.lines.size();
    for (int i = 0; i < n; i++)
      EXPECT_STREQ(message_ring_line(n - 1 - i), c.lines[i]) << c.what;
    EXPECT_STREQ(message_ring_line(n), "") << c.what;
  }

  // Names in descriptions are data names too.
  message_ring_clear();
  // Neither a plain path nor the "!" prefix, which a texture name may carry, is accepted for a
  // table.
  data_file("bike.braap", "soundtable /etc/hostname\nsoundtable !@good.table\n");
  auto es = new_engine_sound();
  engine_sound_load(es.get(), bike, "@bike.png");
  EXPECT_EQ(es->preset.table, engine_sound_builtin_table(0));
  EXPECT_STREQ(message_ring_line(1), "Bad name '/etc/hostname' in '@bike.braap'");
  EXPECT_STREQ(message_ring_line(0), "Bad name '!@good.table' in '@bike.braap'");
}

TEST_F(EngineSounds, SampleFilesAreBoundedBeforeTheyAreKept) {
  // A file over the limit is refused whole rather than cut short: three samples with room for two
  // give none.
  struct {
    std::string bytes;
    int max_samples, count; // 0: refused
    float last;
  } cases[] = {
      {s16_bytes({-32768, 16384, 32767}), 3, 3, 32767 / 32768.0f},
      {s16_bytes({1, 2, -3}) + "z", 3, 3, -3 / 32768.0f}, // the odd byte is not a sample
      {s16_bytes({1, 2, 3}), 2, 0, 0},
      {"z", 5, 0, 0},
      {"", 5, 0, 0},
      {s16_bytes({1}), 0, 0, 0},
  };
  for (const auto &c : cases) {
    data_file("s.raw", c.bytes);
    stream *in = stream_new("@s.raw", "rb");
    ASSERT_NE(in, nullptr);
    // Starting at -1 shows that a refusal really writes the count as 0.
    int count = -1;
    float *samples = sound_samples_read(in, &count, c.max_samples);
    // The samples are a separate allocation that outlives the stream and is released with free,
    // which also accepts the null of a refused file.
    stream_delete(in);
    EXPECT_EQ(count, c.count) << c.bytes.size();
    ASSERT_EQ(samples != nullptr, c.count > 0);
    if (samples) {
      EXPECT_EQ(samples[c.count - 1], c.last);
    }
    free(samples);
  }
}
