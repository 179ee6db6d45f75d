// The texture manager without a display: the caches and their generations,
// level dropping, ".seq" animations, the choice lists, the memory figures and
// the generated textures. No OpenGL context exists in these processes.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "core/dyn_array.h"
#include "core/strings.h"
#include "core/texture_lists.h"
#include "sim/bike_info.h"
#include "texture_fixture.h"

namespace {

struct Textures : TextureFiles {};

// ---- Cache and generations -------------------------------------------------------

TEST_F(Textures, TheCacheHandsOutOneIdPerNameAndPurgesByGeneration) {
  std::vector<unsigned char> grey = {90, 90, 90};
  for (const char *n : {"stands.png", "sky.png", "track_a.png", "both.png", "track_b.png"})
    put_png(n, 8, 8, grey);
  texture_reduction = 2;
  texture_debug_level = 1;
  struct step {
    int generation;
    const char *name;
    const char *same_as; // an earlier name whose id it must get, or null for a new one
    bool warns;
  } steps[] = {
      {0, "@stands.png", nullptr, false},
      {0, "@stands.png", "@stands.png", false},
      {0, "@Stands.png", "@stands.png", true},
      {0, "!@sky.png", nullptr, false},   // all levels whatever the detail
      {0, "@sky.png", "!@sky.png", false}, // the same record
      {1, "@track_a.png", nullptr, false},
      {1, "@both.png", nullptr, false},
      {2, "@track_b.png", nullptr, false},
      {2, "@BOTH.png", "@both.png", true},
      {2, "@stands.png", "@stands.png", false},
  };
  std::map<std::string, texture_id> ids;
  std::set<texture_id> seen;
  for (const step &s : steps) {
    SCOPED_TRACE(s.name);
    texture_generation = s.generation;
    size_t warnings = count_in_log("Warning: case mismatch on '");
    texture_id id = texture_load(s.name);
    ASSERT_NE(id, 0u);
    if (s.same_as) {
      EXPECT_EQ(id, ids[s.same_as]);
    } else {
      EXPECT_TRUE(seen.insert(id).second) << "a new name got an id in use";
    }
    ids[s.name] = id;
    EXPECT_EQ(count_in_log("Warning: case mismatch on '"), warnings + (s.warns ? 1 : 0));
  }
  EXPECT_EQ(count_in_log("Warning: case mismatch on '@Stands.png'"), 1u);
  // The "!" asks for all levels and is not part of the stored name, which is why "@sky.png" found
  // the same record.
  EXPECT_EQ(texture_name(ids["!@sky.png"]), std::string("@sky.png"));
  EXPECT_EQ(texture_count(), 5);

  texture_purge(); // generation 2: track_a alone was not asked for
  struct kept {
    const char *name;
    bool survives;
  } after[] = {{"@stands.png", true}, {"@sky.png", true}, {"@track_a.png", false},
               {"@both.png", true}, {"@track_b.png", true}};
  for (const kept &k : after) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(texture_name(ids[k.name]) != nullptr, k.survives);
  }
  EXPECT_EQ(texture_count(), 4);
  EXPECT_EQ(count_in_log("deleting tid " + std::to_string(ids["@track_a.png"]) + " (@track_a.png)"), 1u);

  // A later race on another track: everything but generation 0 goes.
  texture_generation = 3;
  texture_purge();
  EXPECT_EQ(texture_count(), 2);
  EXPECT_NE(texture_name(ids["@stands.png"]), nullptr);
  EXPECT_NE(texture_name(ids["@sky.png"]), nullptr);
  // A purged name loads again under a new id.
  texture_id again = texture_load("@track_a.png");
  EXPECT_NE(again, 0u);
  EXPECT_EQ(seen.count(again), 0u);
}

TEST_F(Textures, LoadingNeedsNoContextAndKeepsTheInfoText) {
  put_png("plain.png", 16, 16, {1, 2, 3});
  put_png("tagged.png", 16, 16, {1, 2, 3, 4}, "[numberbackground:1,0,0]");
  put_png("odd.png", 12, 16, {1, 2, 3});
  pixels p = solid(4, 4, {10, 20, 30});
  std::string y6 = put_data("y6.y6", predicted_bytes(p.data(), 4, 4, 3));
  std::string ppm = put_data("p.ppm", ppm_bytes(p.data(), 4, 4));
  texture_id a = texture_load("@plain.png"), b = texture_load("@tagged.png");
  texture_id c = texture_load(y6.c_str()), d = texture_load(ppm.c_str());
  texture_id e = texture_load("@odd.png");
  for (texture_id id : {a, b, c, d, e})
    EXPECT_NE(id, 0u);
  EXPECT_EQ(std::set<texture_id>({a, b, c, d, e}).size(), 5u);
  EXPECT_EQ(texture_info_text(a), nullptr);
  ASSERT_NE(texture_info_text(b), nullptr);
  EXPECT_STREQ(texture_info_text(b), "[numberbackground:1,0,0]");
  // Nothing reached OpenGL, so nothing was counted.
  EXPECT_EQ(texture_memory_used, 0);
  EXPECT_EQ(count_in_log("Warning: Non power of 2 texture '@odd.png'"), 1u);
  EXPECT_EQ(count_in_log("Non power of 2"), 1u);

  // Failures: nothing recorded; the open failure is logged only at debug level.
  put_data("broken.png", "not an image");
  EXPECT_EQ(texture_load("@missing.png"), 0u);
  EXPECT_EQ(texture_load("@broken.png"), 0u);
  EXPECT_EQ(texture_load(""), 0u);
  EXPECT_EQ(count_in_log("Can't open texture"), 0u);
  texture_debug_level = 1;
  EXPECT_EQ(texture_load("@missing.png"), 0u);
  EXPECT_EQ(count_in_log("Can't open texture \"@missing.png\""), 1u);
  EXPECT_EQ(texture_count(), 5);
}

TEST_F(Textures, TheImageCacheGivesRgbaChainsWithTheDetailApplied) {
  pixels p = noise_image(256, 256, 3);
  std::string name = put_data("tile.ppm", ppm_bytes(p.data(), 256, 256));
  put_png("small.png", 8, 8, {5, 6, 7, 8});
  texture_reduction = 1;
  texture_generation = 1;
  unsigned char *a, *b, *c;
  int w, h;
  ASSERT_TRUE(image_load(name.c_str(), &a, &w, &h));
  EXPECT_EQ(w, 128); // one level dropped
  EXPECT_EQ(h, 128);
  // Level 1 of the RGB chain, widened to RGBA with opaque alpha.
  pixels want = with_channels(chain_of(p, 256, 256, 3), 3, 4);
  pixels got(a, a + mip_chain_bytes(128, 128, 4));
  // Level 0 of the RGBA chain takes 256 * 256 * 4 = 262144 bytes. What follows it is the whole
  // chain of the 128 x 128 image, so the expected data starts there.
  EXPECT_EQ(got, pixels(want.begin() + 256 * 256 * 4, want.end()));
  ASSERT_TRUE(image_load("@TILE.ppm", &b, &w, &h));
  EXPECT_EQ(a, b);
  EXPECT_EQ(count_in_log("Warning: case mismatch on '@TILE.ppm'"), 1u);
  EXPECT_EQ(image_name(a), name);
  EXPECT_EQ(image_name(nullptr), nullptr);
  ASSERT_TRUE(image_load("!@small.png", &c, &w, &h));
  EXPECT_EQ(w, 8);
  EXPECT_EQ(c[3], 8);
  EXPECT_FALSE(image_load("@none.png", &c, &w, &h));

  texture_generation = 2;
  // This request moves small.png to generation 2, while the tile stays at 1 and goes. After the
  // purge the pointer a is passed as a key and no longer read through.
  ASSERT_TRUE(image_load("@small.png", &c, &w, &h)); // used again
  texture_purge();
  EXPECT_EQ(image_count(), 1);
  EXPECT_EQ(image_name(a), nullptr);
  EXPECT_STREQ(image_name(c), "@small.png");
}

// ---- Level dropping --------------------------------------------------------------------

TEST_F(Textures, LevelDroppingGivesTheSizesOfEachTextureDetail) {
  struct detail_case {
    int w, h, skip, want_w, want_h;
  } cases[] = {
      {300, 200, 2, 256, 128}, // resized to 512 x 256, one level dropped: 128 is not above 128
      {512, 512, 0, 512, 512},
      {512, 512, 1, 256, 256},
      {512, 512, 2, 128, 128},
      {512, 512, 4, 128, 128},
      {1024, 256, 4, 512, 128},
      {256, 256, 10, 128, 128},
      {128, 128, 3, 128, 128},
      {4, 1, 2, 4, 1},
      {200, 100, 0, 256, 128}, // only the power-of-two copy
      {3, 5, 1, 4, 8},
  };
  for (const detail_case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " skip " << c.skip);
    pixels level0 = noise_image(c.w, c.h, 4);
    pixels chain = chain_of(level0, c.w, c.h, 4);
    unsigned char *p = mip_chain_new(c.w, c.h, 4);
    memcpy(p, chain.data(), chain.size());
    int w = c.w, h = c.h;
    // The chain is given up to image_apply_detail, which returns the same block when the size
    // stays and another when it changes. From here on p is compared but not read, and out is the
    // one to free.
    unsigned char *out = image_apply_detail(p, &w, &h, 4, c.skip);
    EXPECT_EQ(w, c.want_w);
    EXPECT_EQ(h, c.want_h);
    bool unchanged = c.w == c.want_w && c.h == c.want_h;
    EXPECT_EQ(out == p, unchanged);
    // A power-of-two source keeps its own levels.
    if ((c.w & (c.w - 1)) == 0 && (c.h & (c.h - 1)) == 0) {
      // The dropped levels lie at the front of the chain, so the kept ones start at the difference
      // of the two chain sizes. For 512 x 512 with skip 1 that is level 0, 512 * 512 * 4 = 1048576
      // bytes.
      size_t from = mip_chain_bytes(c.w, c.h, 4) - mip_chain_bytes(w, h, 4);
      EXPECT_EQ(0, memcmp(out, chain.data() + from, mip_chain_bytes(w, h, 4)));
    }
    free(out);
  }
}

TEST_F(Textures, ThePowerOfTwoCopyTakesTheNearestSourcePixel) {
  // 3 x 2 becomes 4 x 2: columns 0, 0, 1, 2 of the source.
  pixels level0 = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6};
  unsigned char *p = mip_chain_new(3, 2, 3);
  memcpy(p, level0.data(), level0.size());
  image_build_mips(p, 3, 2, 3, 0);
  int w = 3, h = 2;
  unsigned char *out = image_apply_detail(p, &w, &h, 3, 0);
  ASSERT_EQ(w, 4);
  ASSERT_EQ(h, 2);
  // Column x of the copy takes source column x * 3 / 4 rounded down: 0, 0.75, 1.5 and 2.25 give 0,
  // 0, 1 and 2.
  pixels want0 = {1, 1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 4, 4, 4, 5, 5, 5, 6, 6, 6};
  // The smaller levels must be made from the widened level 0, not taken from those built for the 3
  // x 2 source.
  EXPECT_EQ(pixels(out, out + mip_chain_bytes(4, 2, 3)), chain_of(want0, 4, 2, 3));
  free(out);
}

// ---- Animations -------------------------------------------------------------------------

struct Animations : TextureFiles {
  std::vector<std::string> two_frames() {
    pixels a = solid(4, 4, {255, 0, 0, 255}), b = solid(4, 4, {0, 255, 0, 255});
    return {seq_y7_frame(a.data(), 4, 4), seq_y7_frame(b.data(), 4, 4)};
  }
};

TEST_F(Animations, FramesFollowTheRaceTickAndTheLoopFlag) {
  // Four steps of 16 ticks show frames 0, 1, 1, 0, a round of 64 ticks. At tick 80 the step is 80
  // / 16 = 5, which the looping file wraps to step 1 and frame 1, while the other stays on its
  // last step and frame 0. At 1000 step 62 wraps to 2, which is frame 1. A negative tick gives the
  // first step.
  std::string looped = put_data("flag.seq", seq_bytes(16, true, {0, 1, 1, 0}, two_frames()));
  std::string once = put_data("once.seq", seq_bytes(16, false, {0, 1, 1, 0}, two_frames()));
  texture_id a = texture_load(looped.c_str()), b = texture_load(once.c_str());
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(texture_anim_count(), 2);
  struct at {
    int tick, looped, once;
  } ticks[] = {{0, 0, 0},   {15, 0, 0},  {16, 1, 1},  {47, 1, 1},  {48, 0, 0},
               {63, 0, 0},  {64, 0, 0},  {80, 1, 0},  {112, 0, 0}, {-5, 0, 0}, {1000, 1, 0}};
  for (const at &t : ticks) {
    SCOPED_TRACE(t.tick);
    texture_animate(t.tick);
    EXPECT_EQ(texture_anim_current(a), t.looped);
    EXPECT_EQ(texture_anim_current(b), t.once);
  }
  // Stopped, it stays; started again at 1000, its first step is at 1000.
  texture_animate(16);
  // Tick 16 left frame 1 showing. Running on, tick 48 would give frame 0, so the 1 below shows
  // that the animation stands still.
  texture_anim_stop(a);
  texture_animate(48);
  EXPECT_EQ(texture_anim_current(a), 1);
  texture_anim_start(a, 1000);
  texture_animate(1000);
  EXPECT_EQ(texture_anim_current(a), 0);
  texture_animate(1016);
  EXPECT_EQ(texture_anim_current(a), 1);
  texture_animate(900); // before the start tick: the first step
  EXPECT_EQ(texture_anim_current(a), 0);

  // An animation goes with its texture.
  texture_generation = 1;
  // This texture belongs to generation 1 and is dropped by the purge at 2. The two flags outlive
  // it with their animations, so both counts stay at 2.
  put_png("other.png", 4, 4, {1, 2, 3});
  texture_load("@other.png");
  texture_generation = 2;
  texture_purge();
  EXPECT_EQ(texture_count(), 2);
  EXPECT_EQ(texture_anim_count(), 2);
  texture_reset();
}

TEST_F(Animations, PngFramesAreReadByDataNameOnly) {
  put_png("f0.png", 4, 4, {255, 0, 0});
  put_png("f1.png", 4, 4, {0, 0, 255});
  // Blanks and tabs around a frame name are ignored. The first step is frame 1, and it is current
  // right after loading, before any call of texture_animate.
  std::string good = put_data("good.seq", seq_bytes(1, true, {1, 0}, {seq_png_frame("  @f0.png \t"), seq_png_frame("@f1.png")}));
  texture_id id = texture_load(good.c_str());
  ASSERT_NE(id, 0u);
  EXPECT_EQ(texture_anim_current(id), 1);

  // The same file by a plain path exists, but a data file may not name it.
  std::string outside = dir / "data/f0.png";
  // One bad part makes the whole load fail. A frame name has to start with "@", stay inside the
  // data folders and be closed by a newline, which "PNG @f0.png" lacks. Step 2 is out of range
  // because two frames are numbered 0 and 1. In the depth case a PNG of three channels is followed
  // by a frame of four. The last two headers lack numbers or announce far more frames than follow.
  struct bad_case {
    const char *what;
    std::string bytes, message;
  } cases[] = {
      {"plain path", seq_bytes(1, true, {0}, {seq_png_frame(outside)}), "Can't read " + outside + " (not a data name)"},
      {"relative plain path", seq_bytes(1, true, {0}, {seq_png_frame("f0.png")}), "Can't read f0.png (not a data name)"},
      {"leaving the data folders", seq_bytes(1, true, {0}, {seq_png_frame("@../data/f0.png")}), "Can't read @../data/f0.png"},
      {"missing file", seq_bytes(1, true, {0}, {seq_png_frame("@nothere.png")}), "Can't read @nothere.png"},
      {"end of file in the name", seq_bytes(1, true, {0}, {"PNG @f0.png"}), "EOF while reading .seq"},
      {"unknown frame", seq_bytes(1, true, {0, 1}, {seq_png_frame("@f0.png"), "GIF x\n"}), "Error reading .seq frame 1"},
      {"size mismatch", seq_bytes(1, true, {0}, {seq_png_frame("@f0.png"), seq_png_frame("@big.png")}), "Width/height mismatch reading .seq"},
      {"depth mismatch", seq_bytes(1, true, {0}, {seq_png_frame("@f0.png"), two_frames()[0]}), "Depth mismatch reading .seq"},
      {"empty sequence", "ANIM1\n0 1 1 1\n" + two_frames()[0], ""},
      {"index out of range", seq_bytes(1, true, {2}, two_frames()), ""},
      {"zero frame time", seq_bytes(0, true, {0}, two_frames()), ""},
      {"short header", "ANIM1\n1 1\n", ""},
      {"huge frame count", "ANIM1\n1 100000000 1 1\n0\n", ""},
  };
  put_png("big.png", 8, 8, {0, 0, 255});
  for (const bad_case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = put_data("bad.seq", c.bytes);
    // The first round also clears good.seq here, so the zero counts below speak for this file
    // alone.
    texture_reset();
    EXPECT_EQ(texture_load(name.c_str()), 0u);
    EXPECT_EQ(texture_anim_count(), 0);
    EXPECT_EQ(texture_count(), 0);
    if (!c.message.empty()) {
      EXPECT_NE(log_text().find(c.message + "\n"), std::string::npos) << log_text();
    }
  }
}

// ---- Choice lists -------------------------------------------------------------------------

std::vector<std::string> strings_of(const dyn_array &list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.count; i++) {
    // The array stores pointers, so an item is the address of a pointer and is dereferenced once
    // more. The default choice has a null path, which needs a printable marker.
    const char *s = *dyn_array_item<const char *>(&list, i);
    out.push_back(s ? s : "<none>");
  }
  return out;
}

// The prefix is compared with the file name, not the folders: tracks/x/wheels-blue.png counts,
// while the folder "wheels-" does not make a.png a choice. "_norm" and "_spec" files, other
// endings and names with something before the prefix are left out. Taking off prefix and ".png"
// gives the choice name, "red" for wheels-red.png. Entry 0 is the default and is there even
// without a match.
TEST_F(Textures, ChoiceListsFindGraphicsByPrefixInFileListOrder) {
  for (const char *n : {"wheels-red.png", "wheels-red_norm.png", "wheels-red_spec.png", "tracks/x/wheels-blue.png",
                        "wheels.png", "wheels-old.ppm", "xwheels-no.png", "wheels-/a.png"})
    put("data/" + std::string(n), "x");
  file_layer_reset();
  dyn_array paths = {}, names = {};
  for (int round = 0; round < 2; round++) { // each call starts afresh
    list_part_textures(&paths, &names, "wheels-");
    EXPECT_EQ(strings_of(names), (std::vector<std::string>{"default", "blue", "red"}));
    EXPECT_EQ(strings_of(paths), (std::vector<std::string>{"<none>", "@tracks/x/wheels-blue.png", "@wheels-red.png"}));
  }
  // For C strings EXPECT_EQ compares pointers, so the name must be the interned copy and not just
  // equal text.
  EXPECT_EQ(*dyn_array_item<const char *>(&names, 1), string_intern("blue"));
  list_part_textures(&paths, &names, "nothing-");
  EXPECT_EQ(strings_of(names), std::vector<std::string>{"default"});
  dyn_array_free(&paths);
  dyn_array_free(&names);
}

// ---- Memory figures ------------------------------------------------------------------------

TEST_F(Textures, MemoryFiguresPrintWholeBeyondThirtyTwoBits) {
  // The value is above 2147483647, the largest signed 32-bit number, so an int could not carry it.
  // Divided by 1048576 it is 2861.02, printed as 2861. The "]" and the newline in the searches
  // make the whole figure match, not a part of a longer one.
  texture_memory_used = 3000000000LL;
  texture_memory_log("after hf creation");
  texture_memory_report();
  EXPECT_EQ(count_in_log("] 3000000000 bytes texture memory used after hf creation\n"), 1u);
  EXPECT_EQ(count_in_log("] 2861 MB texture memory used\n"), 1u);
}

// ---- The generated data -----------------------------------------------------------------------

TEST_F(Textures, EveryGeneratedTextureLoadsAndTheChoiceListsFindTheAlternatives) {
  // The number is pinned because the list cases below are built from the same function and would
  // shrink with it unnoticed.
  ASSERT_EQ(bike_texture_stems().size(), 21u);
  ASSERT_TRUE(write_texture_archive(data));
  file_layer_reset();
  for (int i = 0; i < bike_info_count(); i++) {
    const bike_part_files &f = bike_info_row(i)->files;
    for (const char *n : {f.bike_texture, f.wheel_texture, f.head_texture, f.rider_texture}) {
      SCOPED_TRACE(n);
      EXPECT_NE(texture_load(n), 0u);
    }
  }
  EXPECT_EQ(count_in_log("Non power of 2"), 0u);
  dyn_array paths = {}, names = {};
  struct list_case {
    std::string prefix;
    std::vector<std::string> names;
  };
  std::vector<list_case> cases = {{"rider_body-", {"default", "alt1", "alt2", "alt3"}},
                                  {"rider_head-", {"default", "alt1", "alt2", "alt3"}},
                                  {"wheels-", {"default", "alt1", "alt2"}}};
  for (const std::string &stem : bike_texture_stems())
    cases.push_back({stem + "-", {"default", "alt1", "alt2"}});
  for (const list_case &c : cases) {
    SCOPED_TRACE(c.prefix);
    list_part_textures(&paths, &names, c.prefix.c_str());
    EXPECT_EQ(strings_of(names), c.names);
    // Entry 0 is the default choice with its null path, so loading starts at 1.
    for (int i = 1; i < paths.count; i++)
      EXPECT_NE(texture_load(*dyn_array_item<const char *>(&paths, i)), 0u);
  }
  dyn_array_free(&paths);
  dyn_array_free(&names);
}

} // namespace
