// Whole tracks: the timing gates, flaggers and lighting files, the track
// digest, the track list, and loading and freeing.
#include <cmath>
#include <cstring>
#include <sys/stat.h>

#include "core/model.h"
#include "core/ripemd160.h"
#include "core/settings.h"
#include "core/shape.h"
#include "core/texture.h"
#include "terrain_fixture.h"
#include "tools/datagen/image_writer.h"
#include "tools/datagen/shape_writer.h"
#include "tools/datagen/track_design.h"
#include "tools/datagen/track_pictures.h"
#include "tools/datagen/track_timing_writer.h"
#include "track/flaggers.h"
#include "track/lighting.h"
#include "track/loaded_track.h"
#include "track/statues.h"
#include "track/timing_gates.h"
#include "track/track_list.h"
#include "track/track_load.h"

namespace {

// A 2 by 2 black picture: the smallest thing the flagger and lighting tests need for a texture
// name to load.
std::string tiny_ppm() {
  unsigned char rgb[2 * 2 * 3] = {};
  return ppm_bytes(rgb, 2, 2);
}

// Track files in "@trk", on a flat terrain record of its own.
struct TrackLoad : TrackFiles {
  // The object lists are created by hand because many tests call the gate, flagger and lighting
  // readers directly, without track_load.
  void SetUp() override {
    TrackFiles::SetUp();
    terrain *t = analytic_terrain(6, 8, [](float, float) { return 0.0f; });
    t->folder = xstrdup("@trk");
    track_objects_create();
    line_flaggers_create();
  }
  // The track goes first, then the shape, model and texture caches its objects refer to, and last
  // the base fixture's files.
  void TearDown() override {
    track_free();
    track_list_free();
    track_set_folder(nullptr);
    shape_cache_reset();
    model_reset();
    texture_reset();
    TrackFiles::TearDown();
  }
  // Replaces the gates file and loads it at once. A test may call this repeatedly: the loaded
  // record then describes the newest text alone.
  void gates(const std::string &text) {
    put("trk", "timing_gates", text);
    timing_gates_load("@trk/timing_gates");
  }
  // Both laps share one array: the entries of the first lap come first, and those of the normal
  // lap follow directly.
  std::vector<int> sequence() {
    const loaded_track_record &t = loaded_track;
    return std::vector<int>(t.lap_sequence, t.lap_sequence + t.first_lap_count + t.normal_lap_count);
  }
  // The loaded record names its statues by index; this turns an index into the statue.
  const statue *st(int i) { return dyn_array_item<statue>(&track_objects.statues, i); }
};

// Each gate is a number above zero, a position and a direction that must not be vertical.
const char four_gates[] = "checkpoints:\n"
                          "10 [0 0 0] [1 0 0]\n10 [100 0 0] [1 0 0]\n10 [200 0 0] [0 0 1]\n10 [300 0 0] [0 0 -1]\n";

TEST_F(TrackLoad, StartingGridHeadingsAndGateStatues) {
  // The headings are in radians and are brought into the range from -pi to pi: 4.0 becomes about
  // -2.2832 and -7 about -0.7168, while pi itself stays.
  gates("startinggate:\n[10 0 20] 0\n[0 0 0] 4.0\n[0 0 0] 3.14159265358979\n[5 1 5] -7\n" +
        std::string(four_gates) + "firstlap: 0 1 2 3\nnormallap: 0 1 2 3\n");
  const loaded_track_record &t = loaded_track;
  ASSERT_EQ(t.start_slot_count, 4);
  EXPECT_FLOAT_EQ(t.start_angles[0], 0);
  EXPECT_NEAR(t.start_angles[1], 4.0 - 2 * M_PI, 1e-5); // -2.2832
  EXPECT_FLOAT_EQ(t.start_angles[2], (float)M_PI);
  EXPECT_NEAR(t.start_angles[3], -7 + 2 * M_PI, 1e-5);
  // The gate stands 3 ft ahead of its slot, along the heading.
  const statue *g = st(t.start_statues[0]);
  EXPECT_FLOAT_EQ(g->x, 10);
  // 20 - 3 = 17: heading 0 looks towards negative z.
  EXPECT_FLOAT_EQ(g->z, 17);
  EXPECT_FLOAT_EQ(g->heading, 0);
  for (int i = 1; i < 4; i++) {
    const statue *s = st(t.start_statues[i]);
    // For the other headings just the distance on the ground is checked, so height plays no part.
    EXPECT_NEAR(std::hypot(s->x - t.start_slots[i][0], s->z - t.start_slots[i][2]), 3, 1e-4);
  }
  EXPECT_EQ(t.checkpoint_count, 4);
}

TEST_F(TrackLoad, GatesAreKeptOnlyWithBothLapLists) {
  // A file needs both lists, and a first lap with at least one timed gate; otherwise all its gates
  // and laps are dropped together. Entries from 100000 up stand for untimed gates, so "100000"
  // alone does not count as timed.
  struct c {
    const char *laps;
    int gates, first, normal;
  } cases[] = {
      {"firstlap: 0 1 2 3\n", 0, 0, 0},                       // no "normallap:"
      {"normallap: 0 1 2 3\n", 0, 0, 0},                      // no first lap
      {"firstlap: 100000\nnormallap: 0 1\n", 0, 0, 0},        // no timed gate on the first lap
      {"firstlap: 100000 3\nnormallap: 1 2 3\n", 4, 2, 3},
      {"normallap: 1 2\n", 0, 0, 0},
  };
  // The cases share one record, so a case that expects 0 after one that loaded gates also shows
  // that old gates do not linger.
  for (const c &k : cases) {
    SCOPED_TRACE(k.laps);
    gates("startinggate:\n[10 0 20] 0\n" + std::string(four_gates) + k.laps);
    EXPECT_EQ(loaded_track.checkpoint_count, k.gates);
    EXPECT_EQ(loaded_track.first_lap_count, k.first);
    EXPECT_EQ(loaded_track.normal_lap_count, k.normal);
    EXPECT_EQ(loaded_track.start_slot_count, 1); // the grid stays
  }
  // The last case dropped its gates, so the timed count is back at 0 although the case before it
  // had one.
  EXPECT_EQ(loaded_track.first_lap_timed, 0);
  gates(std::string(four_gates) + "firstlap: 100000 3\nnormallap: 1 2 3\n");
  // Of "100000 3" just the 3 is timed, while all three entries of the normal lap are.
  EXPECT_EQ(loaded_track.first_lap_timed, 1);
  EXPECT_EQ(loaded_track.normal_lap_timed, 3);
  EXPECT_EQ(loaded_track.line_sections, 4);
  ASSERT_NE(loaded_track.lap_plans[2], nullptr);
}

TEST_F(TrackLoad, LapEntriesAreClampedToTheGates) {
  gates(std::string(four_gates) + "firstlap: 3 100002 -5 999\nnormallap: 1\n");
  // With four gates the valid numbers are 0 to 3: -5 becomes 0 and 999 becomes 3. 100002 is gate 2
  // marked as untimed, so it is in range and keeps its mark. The final 1 is the normal lap.
  EXPECT_EQ(sequence(), (std::vector<int>{3, 100002, 0, 3, 1}));
  // 3, 0 and 3 are timed; 100002 is not.
  EXPECT_EQ(loaded_track.first_lap_timed, 3);
  EXPECT_TRUE(printed("Lap entries in 'timing_gates' name gates beyond the 4 there are: clamped"));
}

TEST_F(TrackLoad, ABadGateOrSlotDropsTheRestOfItsList) {
  // Rejected are a size of zero or less, a direction with no horizontal part, and a position or
  // size too large for a float.
  struct c {
    const char *bad_gate;
  } cases[] = {{"0 [150 0 0] [1 0 0]"}, {"-2 [150 0 0] [1 0 0]"}, {"10 [150 0 0] [0 1 0]"},
               {"10 [1e99 0 0] [1 0 0]"}, {"1e40 [150 0 0] [1 0 0]"}};
  for (const c &k : cases) {
    SCOPED_TRACE(k.bad_gate);
    message_ring_clear();
    // The second slot and the second gate are both bad, with a good one after each. The good ones
    // must go too, because keeping them would shift their numbers.
    gates(std::string("startinggate:\n[1 0 1] 0\n[1e39 0 0] 0\n[2 0 2] 0\ncheckpoints:\n10 [0 0 0] [1 0 0]\n") +
          k.bad_gate + "\n10 [300 0 0] [1 0 0]\nfirstlap: 0 1\nnormallap: 0 1\n");
    // Just slot 0 is left. The messages count from 0 as well, so "slot 1" is the second line.
    EXPECT_EQ(loaded_track.start_slot_count, 1);
    EXPECT_TRUE(printed("Bad starting slot 1 in 'timing_gates': the rest are skipped"));
    // The lists after the bad gate are still read.
    EXPECT_EQ(loaded_track.checkpoint_count, 1);
    // One gate is left, so the entry 1 in each of the two lap lists is clamped to 0.
    EXPECT_EQ(sequence(), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_TRUE(printed("Bad timing gate 1 in 'timing_gates': the rest are skipped"));
  }
}

TEST_F(TrackLoad, SavedGatesLoadTheSameAndAFailedSaveKeepsTheOldFile) {
  gates("startinggate:\n[10 0 20] 0.5\n[12.5 1 20] -3\n" + std::string(four_gates) +
        "firstlap: 100000 3 2\nnormallap: 1 2 3\n");
  const loaded_track_record &t = loaded_track;
  // These are copies because t refers to the global record, which the reload further down
  // overwrites.
  std::vector<checkpoint> gates_before(t.checkpoints, t.checkpoints + t.checkpoint_count);
  std::vector<int> sequence_before = sequence();
  // The end pointer is the start of slot 2, so the range covers the coordinates of slots 0 and 1.
  std::vector<float> slots_before(&t.start_slots[0][0], &t.start_slots[2][0]);
  std::vector<float> angles_before(t.start_angles, t.start_angles + 2);
  ASSERT_EQ(timing_gates_save(), 1);
  std::string saved = read_file(home + "trk/timing_gates");
  timing_gates_load("@trk/timing_gates");
  ASSERT_EQ(t.checkpoint_count, 4);
  // The comparison is byte for byte: the saved text has to carry enough digits for each float to
  // read back unchanged.
  EXPECT_EQ(0, memcmp(t.checkpoints, gates_before.data(), sizeof(checkpoint) * 4));
  EXPECT_EQ(sequence(), sequence_before);
  ASSERT_EQ(t.start_slot_count, 2);
  EXPECT_EQ(std::vector<float>(&t.start_slots[0][0], &t.start_slots[2][0]), slots_before);
  EXPECT_EQ(std::vector<float>(t.start_angles, t.start_angles + 2), angles_before);

  // Writes to /dev/full fail with "no space left", which is how the second half provokes an error.
  // Where the device is missing, the checks above have already run.
  if (!file_exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full";
  // The save writes to "timing_gates.new" first, so a link of that name sends the data to the full
  // device.
  ASSERT_EQ(symlink("/dev/full", (home + "trk/timing_gates.new").c_str()), 0);
  EXPECT_EQ(timing_gates_save(), 0);
  EXPECT_TRUE(printed("Error writing 'timing_gates'"));
  // The failed write must be noticed before the new file takes the place of the old one.
  EXPECT_EQ(read_file(home + "trk/timing_gates"), saved);
}

TEST_F(TrackLoad, Flaggers) {
  // Five gates are loaded first because the gate numbers that line flaggers watch are checked
  // against them.
  gates("checkpoints:\n" + std::string(4, ' ') +
        "10 [0 0 0] [1 0 0]\n10 [1 0 0] [1 0 0]\n10 [2 0 0] [1 0 0]\n10 [3 0 0] [1 0 0]\n10 [4 0 0] [1 0 0]\n"
        "firstlap: 0 1 2 3 4\nnormallap: 0 1 2 3 4\n");
  for (const char *n : {"a", "b", "c", "d", "e", "f", "g", "h", "i"})
    put("trk", std::string(n) + ".ppm", tiny_ppm());
  // The order of lines gives their meaning: the start flagger first, the finish flagger second,
  // and line flaggers from there on. The line ends are mixed, with and without a carriage return.
  put("trk", "flaggers",
      "[1 2 3] [4 5 6] 6 0.5 2 @trk/a.ppm @trk/b.ppm @trk/c.ppm @trk/d.ppm @trk/e.ppm\r\n"
      "[7 0 8] 5 0.4 @trk/f.ppm @trk/g.ppm @trk/h.ppm @trk/i.ppm\r\n"
      "[9 0 9] 6 0.5 7 -1 -3 2 @trk/a.ppm @trk/b.ppm\n"
      "[9 0 9] 6 0.5 1 1 1 1 @trk/a.ppm @../b.ppm\n"      // an unsafe name: skipped
      "[9 0 1e39] 6 0.5 1 1 1 1 @trk/a.ppm @trk/b.ppm\n"  // not finite: skipped
      "[8 0 8] 6 0.5 0 0 0 0 @trk/c.ppm @trk/d.ppm\n"
      "[8 0 8] 6 0.5 0 0 0\n");                          // incomplete: the end
  flaggers_reset();
  flaggers_read("@trk/flaggers");
  const loaded_track_record &t = loaded_track;
  ASSERT_GE(t.start_flagger.billboard, 0);
  EXPECT_FLOAT_EQ(t.start_flagger.to[2], 6);
  EXPECT_FLOAT_EQ(t.start_flagger.duration, 2);
  // This is the last name on a line ending in a carriage return, which must not become part of the
  // name.
  EXPECT_STREQ(texture_name(t.start_flagger.textures[4]), "@trk/e.ppm");
  const billboard *b = dyn_array_item<billboard>(&track_objects.billboards, t.start_flagger.billboard);
  EXPECT_FLOAT_EQ(b->y_offset, 2);
  EXPECT_FLOAT_EQ(b->size, 6);
  // The finish pictures in file order: normal, halfway, last lap, chequered.
  EXPECT_STREQ(texture_name(t.finish_flagger.textures[FINISH_NORMAL]), "@trk/f.ppm");
  EXPECT_STREQ(texture_name(t.finish_flagger.textures[FINISH_CHEQUERED]), "@trk/i.ppm");
  // Of the five line flaggers two are bad and skipped and the last is incomplete, which leaves
  // two.
  ASSERT_EQ(t.line_flaggers.count, 2);
  const line_flagger *l = dyn_array_item<line_flagger>(&t.line_flaggers, 0);
  // The file says 7 -1 -3 2. With five gates 7 is cut to the last one, 4, and negative numbers all
  // become -1.
  EXPECT_EQ(std::vector<int>(l->watched, l->watched + 4), (std::vector<int>{4, -1, -1, 2}));
  EXPECT_STREQ(texture_name(l->alert), "@trk/b.ppm");
  EXPECT_TRUE(printed("Bad name '@../b.ppm' in 'flaggers'"));
  EXPECT_TRUE(printed("Bad line flagger in 'flaggers': skipped"));
  // The "c.ppm" line comes after both bad ones, so a skipped line does not end the reading.
  EXPECT_STREQ(texture_name(dyn_array_item<line_flagger>(&t.line_flaggers, 1)->normal), "@trk/c.ppm");
}

TEST_F(TrackLoad, TooManyLineFlaggersAreCapped) {
  put("trk", "a.ppm", tiny_ppm());
  // The start and finish lines have to be there, or the first two line flaggers would be read in
  // their place.
  std::string text = "[0 0 0] [0 0 0] 1 1 1 @trk/a.ppm @trk/a.ppm @trk/a.ppm @trk/a.ppm @trk/a.ppm\n"
                     "[0 0 0] 1 1 @trk/a.ppm @trk/a.ppm @trk/a.ppm @trk/a.ppm\n";
  for (int k = 0; k < LINE_FLAGGERS_MAX + 5; k++)
    text += "[0 0 0] 1 1 0 0 0 0 @trk/a.ppm @trk/a.ppm\n";
  put("trk", "flaggers", text);
  flaggers_read("@trk/flaggers");
  EXPECT_EQ(loaded_track.line_flaggers.count, LINE_FLAGGERS_MAX);
  // The expected text spells out 256, so it has to follow LINE_FLAGGERS_MAX if that changes.
  EXPECT_TRUE(printed("More than 256 line flaggers in 'flaggers': the rest are skipped"));
}

// Adds the default sky and environment pictures at the top of the data tree, where the lighting
// code looks when a track names none, and one picture of the track's own.
struct Lighting : TrackLoad {
  void SetUp() override {
    TrackLoad::SetUp();
    for (const char *f : {"n", "e", "s", "w", "u", "env"})
      put("", std::string("sky-") + f + ".ppm", tiny_ppm());
    put("trk", "own.ppm", tiny_ppm());
  }
  // Writes the text as the track's lighting file and reads it. A test that skips this call has no
  // such file.
  void light(const std::string &text) {
    put("trk", "lighting", text);
    lighting_load("@trk/lighting");
  }
  // Compares the stored sun with the given vector scaled to length 1, so tests can pass the
  // numbers as written in the file: (0, 3, 4) has length 5 and is expected as (0, 0.6, 0.8).
  void expect_sun(float x, float y, float z) {
    float l = std::sqrt(x * x + y * y + z * z);
    EXPECT_NEAR(track_lighting.sun[0], x / l, 1e-6);
    EXPECT_NEAR(track_lighting.sun[1], y / l, 1e-6);
    EXPECT_NEAR(track_lighting.sun[2], z / l, 1e-6);
  }
};

TEST_F(Lighting, AnUnknownLineEndsTheReadingButTheDefaultsStillApply) {
  // The bad word stands in the middle: the sun before it counts, and the ambient line after it is
  // not read, which leaves the default 0.5.
  light("sun_vector [0 3 4]\nsunny [1 1 1]\nambient [0.1 0.1 0.1]\n");
  expect_sun(0, 3, 4);
  EXPECT_FLOAT_EQ(track_lighting.ambient[0], 0.5f);
  EXPECT_TRUE(printed("Error reading lighting: Unknown identifier 'sunny'"));
  // The sky faces are stored in the order n, e, s, w, u.
  EXPECT_STREQ(texture_name(loaded_track.sky_textures[0]), "@sky-n.ppm");
  EXPECT_STREQ(texture_name(loaded_track.sky_textures[4]), "@sky-u.ppm");
  EXPECT_STREQ(texture_name(loaded_track.env_texture), "@sky-env.ppm");
}

TEST_F(Lighting, WithoutAFileTheDefaultsAreNormalisedAndTheDefaultSkyLoaded) {
  lighting_load("@trk/lighting");
  // The built-in sun (1, 1, 1) must be scaled to length 1 even when no file is read: about 0.577
  // for each axis.
  expect_sun(1, 1, 1);
  EXPECT_FLOAT_EQ(track_lighting.global_ambient[2], 0.2f);
  EXPECT_STREQ(texture_name(loaded_track.sky_textures[1]), "@sky-e.ppm");
  EXPECT_EQ(loaded_track.fog_density, 0);
  EXPECT_EQ(loaded_track.flares.count, 0);
}

TEST_F(Lighting, KeywordsValuesAndBadLines) {
  // More than 1100 characters stand before the second "ambient". A reader that took the line in
  // pieces could mistake the tail for a new line and store 9.
  std::string long_line = "ambient [0.3 0.3 0.3] " + std::string(1100, 'x') + "ambient [9 9 9]\n";
  // Good and bad lines are mixed. Unlike an unknown keyword, a known keyword with bad values costs
  // just its own line, so the later lines still count.
  light("  \tsun_color\t [0.9 0.8 0.7]\r\n"
        "\n"
        "sky_w @trk/own.ppm\r\n"
        "sky_n @../escape.ppm\n"
        "global_ambient [0.1 1e39 0.1]\n"
        "fog [0.5 0.6 0.7] 0.01\n"
        "fog [0.5 0.6 0.7] -1\n"
        "fog [0.1 0.1 0.1]\n" +
        long_line +
        "flare_element [1 2] [0.5 0.5 0.5] 3 @trk/own.ppm\n"
        "flare_element [1 2] [0.5 0.5 0.5]\n"
        "flare_point [10 20 30]\n"
        "flare_vector [0 1 0]\n"
        "sun_vector [0 0 0]\n");
  EXPECT_FLOAT_EQ(track_lighting.sun_colour[2], 0.7f);
  EXPECT_STREQ(texture_name(loaded_track.sky_textures[3]), "@trk/own.ppm"); // no CR in the name
  // The refused name leaves the slot unset, and the default picture fills it afterwards.
  EXPECT_STREQ(texture_name(loaded_track.sky_textures[0]), "@sky-n.ppm");
  EXPECT_TRUE(printed("Bad name '@../escape.ppm' in 'lighting'"));
  // 1e39 does not fit a float, so the whole line is dropped: the first value stays at the default
  // 0.2 and does not become 0.1.
  EXPECT_FLOAT_EQ(track_lighting.global_ambient[0], 0.2f);
  EXPECT_TRUE(printed("Bad 'global_ambient' line in 'lighting': skipped"));
  // The second fog line has a negative density and the third has none; both leave the first one in
  // force.
  EXPECT_FLOAT_EQ(loaded_track.fog_density, 0.01f);
  EXPECT_FLOAT_EQ(loaded_track.fog_colour[1], 0.6f);
  EXPECT_FLOAT_EQ(loaded_track.fog_colour[3], 1);
  // The rest of an over-long line is not a line of its own.
  EXPECT_FLOAT_EQ(track_lighting.ambient[0], 0.3f);
  // flare_element lines are collected until a flare_point or flare_vector makes a flare of them.
  // The point takes the one complete element, and the vector after it starts with none.
  ASSERT_EQ(loaded_track.flares.count, 2);
  const flare *p = dyn_array_item<flare>(&loaded_track.flares, 0), *v = dyn_array_item<flare>(&loaded_track.flares, 1);
  EXPECT_EQ(p->is_direction, 0);
  EXPECT_EQ(p->element_count, 1);
  EXPECT_FLOAT_EQ(p->offsets[0][1], 2);
  EXPECT_FLOAT_EQ(p->sizes[0], 3);
  EXPECT_FLOAT_EQ(p->position[2], 30);
  EXPECT_EQ(v->is_direction, 1);
  EXPECT_EQ(v->element_count, 0);
  // Element slots that were not given still hold size 1 and a full colour.
  EXPECT_FLOAT_EQ(v->sizes[5], 1);
  EXPECT_FLOAT_EQ(v->colours[7][0], 1);
  expect_sun(1, 1, 1); // a zero sun keeps the built-in direction
}

TEST_F(Lighting, AFlareTakesEightElements) {
  std::string text;
  // Ten elements are given, with their number as the x offset, so that the offsets tell which ones
  // were kept.
  for (int k = 0; k < 10; k++)
    text += "flare_element [" + std::to_string(k) + " 0] [1 1 1] 1 @trk/own.ppm\n";
  light(text + "flare_vector [1 0 0]\n");
  ASSERT_EQ(loaded_track.flares.count, 1);
  const flare *f = dyn_array_item<flare>(&loaded_track.flares, 0);
  EXPECT_EQ(f->element_count, FLARE_ELEMENTS);
  // The first eight stay, so the last slot holds number 7.
  EXPECT_FLOAT_EQ(f->offsets[7][0], 7);
}

// A small whole track of hand-made files, loaded through track_load.
struct WholeTrack : TrackLoad {
  // Builds the folder "oval" from the small design, with hand-made gates, statues and name. The
  // flat terrain and the empty object lists of the base fixture are released first, because here
  // track_load has to bring its own.
  void SetUp() override {
    TrackLoad::SetUp();
    terrain_free(terrain_instance());
    track_objects_free();
    line_flaggers_free();
    track_terrain made = track_build_terrain(track_design_small());
    std::vector<uint16_t> samples;
    // This call also fills samples, which the height picture in the next line is made from, so the
    // two cannot change places.
    put("oval", "terrain.hf", terrain_hf_bytes(made, false, &samples));
    put("oval", "terrain.png", height_png_bytes(samples, made.samples, dir / "scratch.png"));
    put("oval", "tilemap", std::string(made.tilemap.begin(), made.tilemap.end()));
    put("oval", "tileinfo", tileinfo_text(track_design_small())); // and no "texturelist"
    put("oval", "shading.ppm", shading_full_ppm_bytes(made.shading.data(), made.samples));
    put("oval", "timing_gates", "startinggate:\n[40 0 40] 0\ncheckpoints:\n10 [60 0 60] [1 0 0]\n"
                                "firstlap: 0\nnormallap: 0\n");
    // Two statues share one shape, which lets the digest test see whether the shape is counted
    // once.
    put("oval", "statues", "[10 0 10] 0 null null @ball.shp\n[20 0 20] 0 null null @ball.shp\n");
    put("", "ball.shp", shape_bytes({{{0, 0, 0}, 2, 1, 1000, 100}}));
    put("", "startgate.shp", shape_bytes({{{0, 0, 0}, 1, 1, 1000, 100}}));
    // The track's name is the first line without its carriage return.
    put("oval", "desc", "The Oval\r\nsecond line\n");
  }
  // The file index is a snapshot: files put or removed after it was built show up once it is
  // rebuilt. Tests call this between changing files and loading.
  void reindex() {
    file_layer_reset();
    file_index_build();
  }
  // Computes the expected digest independently of the loader: the files' bytes are joined in the
  // given order and hashed as one text, so the order of the paths matters.
  std::string digest_of(const std::vector<std::string> &paths) {
    std::string all;
    for (const std::string &p : paths)
      all += read_file(data + p);
    uint8_t d[20];
    ripemd160(all.data(), all.size(), d);
    // The length is given because a digest may contain zero bytes.
    return std::string((char *)d, 20);
  }
  // Frees whatever is loaded, loads "oval" afresh and returns its 20 digest bytes. Some tests call
  // it just for the load.
  std::string loaded_digest() {
    track_free();
    track_set_folder("oval");
    EXPECT_EQ(track_load(), 1);
    return std::string((char *)loaded_track.track_digest, 20);
  }
};

// The Terrain Rendering Method setting is what each load asks the terrain
// for; without the renderer's framebuffer set-up, Hardware/Direct composes
// in software.
TEST_F(WholeTrack, EachLoadComposesByTheTerrainRenderingMethod) {
  reindex();
  struct {
    int choice, method;
  } cases[] = {{RENDER_HARDWARE_COPY, 2}, {RENDER_SOFTWARE, 1}, {RENDER_HARDWARE_DIRECT, 1}};
  for (auto c : cases) {
    // The choice has to be set before the load, which passes it on to the terrain.
    setting_render_texture.current = c.choice;
    loaded_digest();
    EXPECT_EQ(terrain_instance()->render_method, c.method) << c.choice;
  }
  // Settings are global, so they are put back for the tests that follow.
  settings_reset();
}

TEST_F(WholeTrack, DigestOfTheTrackFilesAndEachShapeOnce) {
  // The shapes follow the track's own files in the order of their first use: the starting gate's,
  // then the ball, once for its two statues. The shading and the description are left out.
  std::string expected = digest_of({"oval/terrain.hf", "oval/terrain.png", "oval/tilemap", "oval/tileinfo",
                                    "oval/timing_gates", "oval/statues", "startgate.shp", "ball.shp"});
  EXPECT_EQ(loaded_digest(), expected);
  EXPECT_EQ(track_objects.statues.count, 3); // the starting gate, then the file's two
  EXPECT_EQ(track_objects.first_file_statue, 1);
  // The particle billboards take the first places in the list, so those from a file start right
  // behind them.
  EXPECT_EQ(track_objects.first_file_billboard, TRACK_PARTICLE_BILLBOARDS);
  EXPECT_EQ(loaded_track.particle_billboards[1999], 1999);

  // Billboards, flaggers and lighting are not part of it; a ".gz" copy reads the same.
  put("oval", "billboards", "[1 0 1] 2 1 #ff0000#\n");
  put("oval", "lighting", "sun_vector [0 1 0]\n");
  // The plain file is read before it is removed; from then on just the packed copy exists, so the
  // load has to unpack it.
  std::string gz = gzip_bytes(read_file(data + "oval/statues"));
  ASSERT_FALSE(gz.empty());
  remove((data + "oval/statues").c_str());
  put("oval", "statues.gz", gz);
  reindex();
  EXPECT_EQ(loaded_digest(), expected);
  // The extra billboard shows that the new file was really read although the digest stayed the
  // same.
  EXPECT_EQ(track_objects.billboards.count, TRACK_PARTICLE_BILLBOARDS + 1);
}

TEST_F(WholeTrack, TheListNamesTracksByTheirDescAndTheLoadTakesTheName) {
  // The packed terrain file alone is enough to make a folder a track.
  put("alpha", "terrain.hf.gz", gzip_bytes("6 2 0 1\n"));
  put("zeta", "terrain.hf", "6 2 0 1\n");
  put("zeta", "terrain.hf.gz", gzip_bytes("6 2 0 1\n"));
  put("zeta", "desc", "apple");
  put("c:d", "terrain.hf", "6 2 0 1\n"); // not usable in "@" names
  reindex();
  // alpha, zeta and oval are listed; the folder with a colon in its name is not.
  ASSERT_EQ(track_list_build(0), 3);
  EXPECT_STREQ(track_list.long_names[0], "alpha"); // no desc: the folder name
  EXPECT_STREQ(track_list.folders[1], "zeta");     // once, though it has a ".gz" copy too
  EXPECT_STREQ(track_list.long_names[1], "apple");
  // The order is by long name without regard to case: by character codes the capital T would put
  // "The Oval" first.
  EXPECT_STREQ(track_list.long_names[2], "The Oval");
  loaded_digest();
  EXPECT_STREQ(loaded_track.track_name, "The Oval");
}

// Many downloaded tracks: the list stops at its limit instead of freezing the
// start in its quadratic listing and sort.
TEST_F(WholeTrack, TheListStopsAtItsLimit) {
  // Empty terrain files are enough, since listing a track does not need a readable terrain. Five
  // more than the limit are made, besides "oval".
  for (int i = 0; i < TRACK_LIST_MAX + 5; i++)
    put("t" + std::to_string(i), "terrain.hf", "");
  reindex();
  EXPECT_EQ(track_list_build(0), TRACK_LIST_MAX);
}

TEST_F(WholeTrack, AFailedLoadLeavesNoTrackAndAFreeZeroesTheCounts) {
  loaded_digest();
  // The load has to have filled the record first, or the zeros after track_free would prove
  // nothing.
  EXPECT_EQ(loaded_track.checkpoint_count, 1);
  track_free();
  EXPECT_EQ(loaded_track.checkpoint_count, 0);
  EXPECT_EQ(loaded_track.first_lap_count + loaded_track.normal_lap_count, 0);
  EXPECT_EQ(loaded_track.start_slot_count, 0);
  EXPECT_EQ(track_objects.statues.count, 0);

  // A folder that does not exist, one that climbs out with "..", an absolute one and an empty
  // name.
  struct c {
    const char *folder;
  } cases[] = {{"nothere"}, {"../oval"}, {"/oval"}, {""}};
  for (const c &k : cases) {
    SCOPED_TRACE(k.folder);
    track_set_folder(k.folder);
    EXPECT_EQ(track_load(), 0);
    // track_set_folder was called just before, yet a failed load must clear the folder and the
    // name again and leave no terrain heights behind.
    EXPECT_EQ(loaded_track.track_folder, nullptr);
    EXPECT_EQ(loaded_track.track_name, nullptr);
    EXPECT_EQ(track_objects.billboards.count, 0);
    EXPECT_EQ(terrain_instance()->heights, nullptr);
  }
  EXPECT_TRUE(printed("Can't find track '../oval'"));
}

// The generated tracks of the data tree next to the program.
struct GeneratedTrack : TrackLoad {
  // Points the file layer at the built data tree. The steps depend on each other: the reset comes
  // after the change of folder, the index after the reset, and the track list after the index.
  void SetUp() override {
    TrackLoad::SetUp();
    setenv("QV_HOME", QV_DATA_DIR, 1);
    file_layer_reset();
    file_index_build();
    track_list_build(0);
  }
};

TEST_F(GeneratedTrack, BothLoadFreeAndLoadAgainWithTheSameDigest) {
  EXPECT_GE(track_list_find("rabbithill"), 0);
  for (const track_design &d : {track_design_outdoor(), track_design_small()}) {
    SCOPED_TRACE(d.folder);
    int listed = track_list_find(d.folder.c_str());
    ASSERT_GE(listed, 0);
    EXPECT_EQ(track_list.long_names[listed], d.long_name);
    std::string digest;
    // The first round has nothing to compare with and just records the digest; the second loads
    // the same track after a full free and must get the same bytes.
    for (int round = 0; round < 2; round++) {
      track_free();
      track_set_folder(d.folder.c_str());
      ASSERT_EQ(track_load(), 1);
      EXPECT_EQ(loaded_track.track_name, d.long_name);
      if (round) {
        EXPECT_EQ(digest, std::string((char *)loaded_track.track_digest, 20));
      }
      digest.assign((char *)loaded_track.track_digest, 20);
    }
    const loaded_track_record &t = loaded_track;
    EXPECT_EQ(t.start_slot_count, d.start_slots);
    EXPECT_GT(t.checkpoint_count, 2);
    // With a holeshot the two laps have different numbers of entries; without one the numbers are
    // equal.
    EXPECT_EQ(t.first_lap_count != t.normal_lap_count, d.holeshot);
    EXPECT_GE(t.start_flagger.billboard, 0);
    EXPECT_GE(t.finish_flagger.billboard, 0);
    EXPECT_NE(t.minimap_texture, 0u);
    EXPECT_EQ(t.flares.count, 1);
    for (int k = 0; k < 5; k++)
      EXPECT_NE(t.sky_textures[k], 0u);
    // The shading was made with this very light.
    float l = std::sqrt(d.sun[0] * d.sun[0] + d.sun[1] * d.sun[1] + d.sun[2] * d.sun[2]);
    // The design's sun can have any length, while the loaded one is scaled to length 1, hence the
    // division.
    EXPECT_NEAR(track_lighting.sun[1], d.sun[1] / l, 1e-6);
    EXPECT_FLOAT_EQ(track_lighting.ambient[0], d.ambient);
    // Every starting slot needs a complete gate: model, texture and collision shape all found in
    // the data tree.
    for (int i = 0; i < t.start_slot_count; i++) {
      const statue *g = st(t.start_statues[i]);
      EXPECT_NE(g->model, nullptr);
      EXPECT_NE(g->texture, 0u);
      EXPECT_NE(g->shape, nullptr);
    }
  }
}

} // namespace

namespace {

// The generator writes the very bytes the build put next to the program.
TEST_F(GeneratedTrack, TheGeneratorWritesTheSameTrackFilesEachRun) {
  temp_folder again;
  // The track is written before the pictures, both into a fresh folder, so the files compared
  // below come from this run.
  ASSERT_EQ(write_track(again.path, track_design_small()), 1);
  ASSERT_EQ(write_track_pictures(again.path), 1);
  for (const char *f : {"testoval/timing_gates", "testoval/flaggers", "testoval/lighting", "testoval/map.png",
                        "testoval/terrain.hf", "testoval/desc", "sky-n.ppm", "sky-env.ppm", "flare-ring.png",
                        "flagger-start-3.png", "startgate.ppm"}) {
    SCOPED_TRACE(f);
    std::string made = read_file(again / f);
    // Two empty texts would compare equal, so the new file must have content.
    EXPECT_FALSE(made.empty());
    // Compared with == inside EXPECT_TRUE, so that a difference does not print whole binary files.
    EXPECT_TRUE(made == read_file(std::string(QV_DATA_DIR) + f));
  }
}

TEST_F(GeneratedTrack, TimedGatesAreApartAndNoGateReachesAnotherStretch) {
  for (const track_design &d : {track_design_outdoor(), track_design_small()}) {
    SCOPED_TRACE(d.folder);
    std::vector<gate_place> gates = track_gate_places(d);
    ASSERT_GE(gates.size(), 3u);
    EXPECT_EQ(gates.back().at, 0); // the finish on the start line
    // The large negative start lets the first timed gate pass the distance check.
    float lap = track_lap_length(d), last = -1e9f;
    // The finish at 0 is left out here. Its distance from the last gate is covered by the upper
    // bound, which keeps the end of the lap free.
    for (const gate_place &g : gates)
      if (g.timed && g.at > 0) {
        EXPECT_GE(g.at - last, GATE_MIN_APART);
        EXPECT_LE(g.at, lap - GATE_MIN_APART);
        last = g.at;
      }
    std::vector<centre_sample> line = track_centre_line(d, 2);
    for (const gate_place &g : gates) {
      // Looks for the centre line sample nearest to the gate, measured along the lap.
      const centre_sample *at = &line[0];
      for (const centre_sample &c : line)
        if (std::fabs(c.s - g.at) < std::fabs(at->s - g.at))
          at = &c;
      for (const centre_sample &c : line) {
        float ds = std::fabs(c.s - at->s);
        // The lap is closed, so the shorter way round counts: on a lap of 1000, samples at 990 and
        // 10 are 20 apart and not 980.
        ds = std::min(ds, lap - ds);
        // Samples within three radii along the track belong to the gate's own stretch and may lie
        // inside it. Anything further along must stay clear of the gate by half the track's width,
        // or riders there could trigger it.
        if (ds > 3 * g.radius) {
          EXPECT_GT(std::hypot(c.x - at->x, c.z - at->z), g.radius + c.width / 2) << "gate at " << g.at;
        }
      }
    }
  }
}

// The RGBA pixels of a data image.
struct picture {
  unsigned char *p = nullptr;
  int w = 0, h = 0;
  // A constructor cannot use the fatal assertions, so a failed load is recorded and p may stay
  // null.
  explicit picture(const char *name) { EXPECT_EQ(image_load(name, &p, &w, &h), 1) << name; }
  // Four bytes per pixel, row by row from the top: in a picture 256 wide, pixel (1, 2) starts at
  // byte 4 * (2 * 256 + 1) = 2052.
  const unsigned char *at(int x, int y) const { return p + 4 * (y * w + x); }
};

// The largest difference in a single colour channel, from 0 to 255; the alpha is ignored.
int difference(const unsigned char *a, const unsigned char *b) {
  int d = 0;
  for (int c = 0; c < 3; c++)
    d = std::max(d, std::abs(a[c] - b[c]));
  return d;
}

TEST_F(GeneratedTrack, TheSkyFacesMeetAtTheirEdgesAndShowTheSun) {
  const char *names[5] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm", "@sky-u.ppm"};
  std::vector<picture> faces;
  for (const char *n : names)
    faces.emplace_back(n);
  int n = faces[0].w;
  ASSERT_EQ(faces[4].h, n);
  for (int y = 0; y < n; y++) {
    // The side faces run north, east, south, west: the right column of each meets the left column
    // of the next, and % 4 joins west to north again.
    for (int f = 0; f < 4; f++)
      EXPECT_LE(difference(faces[f].at(n - 1, y), faces[(f + 1) % 4].at(0, y)), 8) << names[f] << " row " << y;
    // The top face's first row lies along +z.
    EXPECT_LE(difference(faces[0].at(y, 0), faces[4].at(y, n - 1)), 8);
    // The top face meets each side along a different edge. East's first row runs up its right
    // column, so x = 0 there matches the bottom row n - 1.
    EXPECT_LE(difference(faces[1].at(y, 0), faces[4].at(n - 1, n - 1 - y)), 8);
    // South meets the top face's first row in reverse, and west its left column from top to
    // bottom.
    EXPECT_LE(difference(faces[2].at(y, 0), faces[4].at(n - 1 - y, 0)), 8);
    EXPECT_LE(difference(faces[3].at(y, 0), faces[4].at(0, y)), 8);
  }
  // Blue above, pale at the horizon.
  const unsigned char *top = faces[4].at(n / 2, n / 2), *horizon = faces[0].at(n / 2, n / 2 - 1);
  EXPECT_GT(top[2], top[0] + 60);
  EXPECT_GT(horizon[0] + horizon[1], top[0] + top[1] + 100);
  // The brightest pixel lies where the track's sun points.
  float sun[3];
  // The sun's direction comes from the generator itself, to be compared with the place found in
  // the finished pictures.
  track_sky_sun(sun);
  int best = -1;
  float best_dir[3] = {};
  for (int f = 0; f < 5; f++)
    for (int y = 0; y < n; y++)
      for (int x = 0; x < n; x++) {
        const unsigned char *p = faces[f].at(x, y);
        // Brightness is the smallest of the three channels: blue sky is strong in one channel
        // alone, while the white sun is high in all of them. Starting from -1, the first pixel is
        // always taken.
        if (std::min({p[0], p[1], p[2]}) > best) {
          best = std::min({p[0], p[1], p[2]});
          sky_face_direction(f, x, y, n, best_dir);
        }
      }
  EXPECT_GT(best, 223);
  float l = std::sqrt(best_dir[0] * best_dir[0] + best_dir[1] * best_dir[1] + best_dir[2] * best_dir[2]);
  // The product is the cosine of the angle between the two directions, provided sun has length 1.
  // 0.998 allows about 3.6 degrees.
  EXPECT_GT((best_dir[0] * sun[0] + best_dir[1] * sun[1] + best_dir[2] * sun[2]) / l, 0.998f);
  // Flare elements fade out softly to clear edges.
  picture glow("@flare-glow.png");
  // The corner is fully clear, the middle nearly solid, and halfway to the edge something is left,
  // so the glow does not stop abruptly.
  EXPECT_EQ(glow.at(0, 0)[3], 0);
  EXPECT_GT(glow.at(glow.w / 2, glow.h / 2)[3], 200);
  EXPECT_GT(glow.at(glow.w * 3 / 4, glow.h / 2)[3], 0);
}

TEST_F(GeneratedTrack, TheMinimapDrawsTheCourseWithRowZeroAtZZero) {
  track_design d = track_design_outdoor();
  picture map("@rabbithill/map.png");
  ASSERT_EQ(map.w, 256);
  ASSERT_EQ(map.h, 256);
  // The size of one map pixel on the ground: the terrain is 2 << levels steps wide. With 8 levels
  // and a spacing of 1 that is 512 / 256 = 2.
  float cell = (float)(2 << d.levels) * d.spacing / 256;
  // Points along the centre line must fall on opaque pixels. x and z are divided the same way
  // without flipping, so a map drawn upside down would miss them.
  for (const centre_sample &c : track_centre_line(d, 50))
    EXPECT_EQ(map.at((int)(c.x / cell), (int)(c.z / cell))[3], 255) << c.s;
  // Ground off the course is transparent, which rules out a map that is simply filled in.
  EXPECT_EQ(map.at(0, 0)[3], 0);
  EXPECT_EQ(map.at(128, 128)[3], 0); // the infield
}

} // namespace
