// Loading, saving and reloading the terrain files of a track folder.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <sys/stat.h>

#include "platform/log.h"
#include "terrain_fixture.h"

namespace {

// Checks that a track folder's terrain survives the trip from disk to the terrain record and back,
// and that damaged, missing or oversized files are refused with the right message. Tests write a
// complete "@oval" folder with put_track, often spoil one file, then call terrain_load and look at
// the record, the printed lines and the saved files. Input goes under data and saves land under
// home, whose copies win on the next load, so the order of put, load, save and clean-up matters.
// The tests share the single record from terrain_instance, and where a load is refused they expect
// its heights to be null.
struct TerrainFiles : TrackFiles {
  track_terrain made;
  std::vector<uint16_t> samples;

  // A complete folder "@oval" from the small generated track.
  void put_track(bool raw = true) {
    made = put_small_track("oval", raw, &samples);
  }
  std::string saved(const std::string &name) { return read_file(home + "oval/" + name); }
};

// The expected numbers follow from 6 levels at spacing 2: the tile map is 2^6 = 64 tiles wide,
// each tile spans two cells, so there are 2 * 64 + 1 = 129 samples a side, a tile size of 4 and a
// world of 128 * 2 = 256.
TEST_F(TerrainFiles, RawHeightsLoadIntoTheRecord) {
  put_track();
  terrain *t = terrain_instance();
  ASSERT_EQ(terrain_load(t, "@oval", 1), 1);
  EXPECT_EQ(t->levels, 6);
  EXPECT_EQ(t->samples, 129);
  EXPECT_EQ(t->spacing, 2);
  EXPECT_EQ(t->tile_size, 4);
  EXPECT_EQ(t->world_size, 256);
  EXPECT_EQ(t->height_version, 1);
  EXPECT_EQ(t->render_method, 1);
  EXPECT_EQ(t->camera_cell[0], -1000000);
  EXPECT_EQ(t->tile_count, 3);
  EXPECT_TRUE(printed("Terrain texture rendering with TexSubImage"));
  int n = t->samples;
  float range = t->max_height - t->min_height;
  // A stride of 37 shares no factor with the row length of 129, so the checked samples wander over
  // all columns instead of staying in a few.
  for (int k = 0; k < n * n; k += 37) {
    // Compared exactly, so the loader has to use this same order of float operations; the looser
    // check after it allows for the rounding of the generator's heights to 16 bits.
    EXPECT_EQ(t->heights[k], range * (float)samples[k] * (1.0f / 65535) + t->min_height);
    EXPECT_NEAR(t->heights[k], made.heights[k], 1.0f / 64);
  }
  EXPECT_EQ(0, memcmp(t->shading, made.shading.data(), 3 * n * n));
  EXPECT_EQ(0, memcmp(t->tilemap, made.tilemap.data(), made.tilemap.size()));
  // The generator's samples span the header's range.
  EXPECT_EQ(*std::min_element(samples.begin(), samples.end()), 0);
  EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), 65535);
}

// Saves, reloads and saves again, once with raw heights and once with a height image. The second
// save must match the first byte for byte, so that repeated saving cannot make a track drift.
TEST_F(TerrainFiles, SaveAndReloadGiveTheSameRecordAndTheSameFiles) {
 for (bool raw : {true, false}) {
  SCOPED_TRACE(raw ? "raw" : "png");
  put_track(raw);
  terrain *t = terrain_instance();
  ASSERT_EQ(terrain_load(t, "@oval", 1), 1);
  int n = t->samples;
  std::vector<float> first(t->heights, t->heights + n * n);
  std::string shading(t->shading, t->shading + 3 * n * n);
  std::string tiles(t->tilemap, t->tilemap + 64 * 64);
  ASSERT_EQ(terrain_save(t), 1);
  std::string files[] = {"terrain.hf", "shading.ppm", "shadingx2.ppm", "tilemap"};
  std::string once[4];
  for (int k = 0; k < 4; k++)
    once[k] = saved(files[k]);
  // Saved files take the data folder's place for this folder.
  EXPECT_TRUE(once[1] == read_file(data + "oval/shading.ppm"));
  EXPECT_TRUE(once[3] == read_file(data + "oval/tilemap"));
  terrain_free(t);
  ASSERT_EQ(terrain_load(t, "@oval", 1), 1);
  // One step is the height difference between neighbouring 16-bit values. Reloaded heights may be
  // off by a hundredth of it, far less than the half step that would round to another value on the
  // next save.
  float step = (t->max_height - t->min_height) / 65535;
  for (int k = 0; k < n * n; k++)
    ASSERT_NEAR(t->heights[k], first[k], step * 0.01f) << k;
  EXPECT_EQ(shading, std::string(t->shading, t->shading + 3 * n * n));
  EXPECT_EQ(tiles, std::string(t->tilemap, t->tilemap + 64 * 64));
  ASSERT_EQ(terrain_save(t), 1);
  for (int k = 0; k < 4; k++)
    EXPECT_TRUE(once[k] == saved(files[k])) << files[k];
  EXPECT_FALSE(file_exists(home + "oval/terrain.hf.new"));
  // A height image is saved only for a track whose heights came from one.
  EXPECT_EQ(file_exists(home + "oval/terrain.png"), !raw);
  terrain_free(t);
  // Without this the png pass would load the files saved by the raw pass, since those take
  // precedence over the fresh ones from put_track.
  std::filesystem::remove_all(home + "oval");
 }
}

// A height image of the wrong size is stretched to fit and a missing one gives flat ground, but a
// shading image of the wrong size or format fails the whole load.
TEST_F(TerrainFiles, HeightImagesOfOtherSizesAndBadShading) {
  put_track(false);
  // n is 129, so the image below is 128 by 128 and grid column and row 128 have to copy 127.
  int n = made.samples;
  // One column and row short: the last ones repeat.
  std::vector<uint16_t> small((n - 1) * (n - 1));
  for (int j = 0; j < n - 1; j++)
    for (int i = 0; i < n - 1; i++)
      small[j * (n - 1) + i] = samples[j * n + i];
  put("oval", "terrain.png", height_png_bytes(small, n - 1, dir / "scratch.png"));
  terrain *t = terrain_instance();
  ASSERT_EQ(terrain_load(t, "@oval", 1), 1);
  EXPECT_EQ(t->heights[(n - 1) * n + (n - 1)], t->heights[(n - 2) * n + (n - 2)]);
  EXPECT_EQ(t->heights[5 * n + (n - 1)], t->heights[5 * n + (n - 2)]);
  terrain_free(t);
  // No height image at all: flat at the minimum.
  remove((data + "oval/terrain.png").c_str());
  ASSERT_EQ(terrain_load(t, "@oval", 1), 1);
  EXPECT_EQ(t->heights[77], t->min_height);
  terrain_free(t);
  // The right width but one row short, 129 by 128, so a check of the width alone would let it
  // through.
  std::vector<uint8_t> rgb(3 * n * (n - 1), 100);
  put("oval", "shadingx2.ppm", "P6\n" + std::to_string(n) + " " + std::to_string(n - 1) + "\n255\n" +
                                   std::string(rgb.begin(), rgb.end()));
  EXPECT_EQ(terrain_load(t, "@oval", 1), 0);
  EXPECT_TRUE(printed("Bad shading dimensions (129x128)"));
  put("oval", "shadingx2.ppm", "P9 junk");
  EXPECT_EQ(terrain_load(t, "@oval", 1), 0);
  EXPECT_TRUE(printed("Error reading shading"));
}

// Side files that claim a huge image with nothing behind it: refused from
// their header, at once, and the track loads again when they are mended.
TEST_F(TerrainFiles, SideFilesAreCheckedAgainstTheGridFromTheirHeader) {
  ravn_log_start((dir / "log.txt").c_str());
  struct Case {
    const char *file, *bytes, *line;
    bool logged; // through the log only, not the status lines
  } cases[] = {
      {"shadingx2.ppm", "P3 16384 5461 1", "Bad shading dimensions (16384x5461)", false},
      {"shadingx2.ppm", "P6 16384 5461 255\n", "Bad shading dimensions (16384x5461)", false},
      {"shadingx2.ppm", "P3 129 129 1", "Error reading shading", false},
      {"shadows.pgm", "P2 16384 5461 1", "Bad shadow dimensions (16384x5461)", true},
      {"shadows.pgm", "P5 129 129 255\n", "Error reading shadows", false},
  };
  // The claimed 16384 by 5461 pixels would take about 268 million bytes at three bytes each. Cases
  // of 129 by 129 have the right size, so they pass the dimension check and fail only when the
  // pixels turn out to be absent.
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.bytes);
    // A shadow file put by an earlier case would otherwise still be there and could fail the load
    // for the wrong reason.
    remove((data + "oval/shadows.pgm").c_str());
    put_track();
    put("oval", c.file, c.bytes);
    terrain *t = terrain_instance();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(terrain_load(t, "@oval", 1), 0);
    // A generous limit, there to catch a loader that works through the claimed pixels before it
    // refuses the file.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
    if (c.logged)
      EXPECT_NE(read_file(dir / "log.txt").find(c.line), std::string::npos);
    else
      EXPECT_TRUE(printed(c.line));
    EXPECT_EQ(t->heights, nullptr);
  }
  remove((data + "oval/shadows.pgm").c_str());
  put_track();
  EXPECT_EQ(terrain_load(terrain_instance(), "@oval", 1), 1);
}

// With equal bounds the height range is zero, so scaling a height by the range would divide zero
// by zero. The samples must come out as zero, and loading gives 0 * sample + 12.5 = 12.5 again.
TEST_F(TerrainFiles, AFlatTerrainSavesEqualBoundsAndZeroSamples) {
  put_track();
  terrain *t = terrain_instance();
  ASSERT_EQ(terrain_load(t, "@oval", 1), 1);
  int n = t->samples;
  for (int k = 0; k < n * n; k++)
    t->heights[k] = 12.5f;
  ASSERT_EQ(terrain_save(t), 1);
  std::string hf = saved("terrain.hf");
  // The first colon ends the text header. Searching from the front matters, because a sample byte
  // in the binary part may also equal a colon.
  EXPECT_EQ(hf.substr(0, hf.find(':')), "6 2.000000 12.500000 12.500000\n");
  // Two bytes a sample: 2 * 129 * 129 = 33282 zero bytes and nothing after them.
  EXPECT_EQ(hf.substr(hf.find(':') + 1), std::string(2 * n * n, '\0'));
  terrain_free(t);
  ASSERT_EQ(terrain_load(t, "@oval", 1), 1);
  for (int k = 0; k < n * n; k++)
    ASSERT_EQ(t->heights[k], 12.5f);
}

// A save that fails part-way leaves every old file as it was.
TEST_F(TerrainFiles, AFailedSaveReportsFailureAndLosesNothing) {
  put_track();
  terrain *t = terrain_instance();
  ASSERT_EQ(terrain_load(t, "@oval", 1), 1);
  // This first save creates the folder under home and the old files that the failing save must
  // leave alone.
  ASSERT_EQ(terrain_save(t), 1);
  std::string before = saved("terrain.hf"), tiles = saved("tilemap");
  for (int k = 0; k < 100; k++)
    t->heights[k] += 1;
  t->tilemap[0] = 2;
  // The tile map's temporary name is taken by a folder: that write fails.
  mkdir((home + "oval/tilemap.new").c_str(), 0755);
  EXPECT_EQ(terrain_save(t), 0);
  EXPECT_TRUE(printed("Can't open 'tilemap'"));
  // The heights were changed too, yet the old file stays: no file may be replaced until all the
  // new ones are written, or new heights could end up beside old tiles.
  EXPECT_TRUE(saved("terrain.hf") == before);
  EXPECT_TRUE(saved("tilemap") == tiles);
  EXPECT_FALSE(file_exists(home + "oval/terrain.hf.new"));
  EXPECT_FALSE(file_exists(home + "oval/shading.ppm.new"));
}

// The height image goes through the same save as the other files.
TEST_F(TerrainFiles, AWriteThatDoesNotReachTheDiskIsAFailure) {
  // Opening this device works but writing to it reports a full disk, so it tests errors that may
  // only show when buffered data is flushed.
  if (!file_exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full";
  for (const char *name : {"shading.ppm", "terrain.png"}) {
    SCOPED_TRACE(name);
    // The image variant is needed because terrain.png is not saved for a track with raw heights.
    put_track(false);
    message_ring_clear();
    terrain *t = terrain_instance();
    ASSERT_EQ(terrain_load(t, "@oval", 1), 1);
    ASSERT_EQ(terrain_save(t), 1);
    std::string before = saved(name);
    std::string temporary = home + "oval/" + name + ".new";
    ASSERT_EQ(symlink("/dev/full", temporary.c_str()), 0);
    EXPECT_EQ(terrain_save(t), 0);
    EXPECT_TRUE(printed(std::string("Error writing '") + name + "'"));
    EXPECT_TRUE(saved(name) == before);
    remove(temporary.c_str());
    terrain_free(t);
  }
}

// One spoiled terrain.hf and the reason it must be refused, shown when a check fails.
struct bad_header {
  const char *header;
  const char *why;
};

TEST_F(TerrainFiles, BadHeadersAreRefused) {
  // The two overflow cases have finite fields: 128 cells of 1e38 exceed the largest float, about
  // 3.4e38, and so does the range from -3e38 to 3e38.
  const bad_header cases[] = {
      {"5 2 0 10\n:", "levels below 6"},   {"12 2 0 10\n:", "levels above 11"},
      {"6 0 0 10\n:", "zero spacing"},     {"6 -2 0 10\n:", "negative spacing"},
      {"6 nan 0 10\n:", "NaN spacing"},    {"6 inf 0 10\n:", "infinite spacing"},
      {"6 1e38 0 10\n:", "a world too large for a float"},
      {"6 2 nan 10\n:", "NaN minimum"},    {"6 2 0\n", "three fields"},
      {"6 2 -3e38 3e38\n:", "a height range too large for a float"},
      {"", "empty file"},
  };
  for (const bad_header &c : cases) {
    put_track();
    put("oval", "terrain.hf", c.header);
    // Every case expects the same two messages, so one left from the case before would hide a
    // missing one.
    message_ring_clear();
    terrain *t = terrain_instance();
    EXPECT_EQ(terrain_load(t, "@oval", 1), 0) << c.why;
    EXPECT_TRUE(printed("Bad height field parameters")) << c.why;
    EXPECT_TRUE(printed("Error reading heights")) << c.why;
    EXPECT_EQ(t->heights, nullptr);
  }
}

// A second load replaces the first terrain (the leak check at exit sees the rest).
TEST_F(TerrainFiles, LoadingAgainFreesTheTerrainBefore) {
  put_track();
  terrain *t = terrain_instance();
  ASSERT_EQ(terrain_load(t, "@oval", 1), 1);
  ASSERT_EQ(terrain_load(t, "@oval", 1), 1);
  EXPECT_NE(t->heights, nullptr);
}

// Each file is a single byte short, the smallest shortage a length check has to notice.
TEST_F(TerrainFiles, ShortFilesAreRefused) {
  put_track();
  std::string hf = read_file(data + "oval/terrain.hf");
  put("oval", "terrain.hf", hf.substr(0, hf.size() - 1));
  terrain *t = terrain_instance();
  EXPECT_EQ(terrain_load(t, "@oval", 1), 0);
  EXPECT_TRUE(printed("Error reading heights"));
  EXPECT_EQ(t->heights, nullptr);

  // Puts the full heights back, so that the load gets as far as the tile map.
  put_track();
  put("oval", "tilemap", std::string(64 * 64 - 1, '\1'));
  EXPECT_EQ(terrain_load(t, "@oval", 1), 0);
  EXPECT_TRUE(printed("Error reading tilemap"));
  EXPECT_EQ(t->heights, nullptr);
}

TEST_F(TerrainFiles, MissingRequiredFilesAreNamed) {
  terrain *t = terrain_instance();
  EXPECT_EQ(terrain_load(t, "@oval", 1), 0);
  EXPECT_TRUE(printed("Can't open '@oval/terrain.hf'"));
  const char *required[] = {"tilemap", "tileinfo"};
  for (const char *name : required) {
    put_track();
    remove((data + "oval/" + name).c_str());
    message_ring_clear();
    EXPECT_EQ(terrain_load(t, "@oval", 1), 0) << name;
    // Without tileinfo the loader goes on to try texturelist, so that is the name in the message.
    std::string expected = std::string("Can't open '@oval/") + (strcmp(name, "tileinfo") ? name : "texturelist") + "'";
    EXPECT_TRUE(printed(expected)) << expected;
  }
}

// The track has three tile types, so 2 is the highest valid index: 7 and 255 become 2, and 1
// stays.
TEST_F(TerrainFiles, TileIndicesBeyondTheTypesAreLimited) {
  put_track();
  std::string tiles(64 * 64, '\0');
  tiles[5] = 7;
  // Must be read as unsigned; taken as a signed -1 it would not be limited to 2.
  tiles[6] = (char)255;
  tiles[7] = 1;
  put("oval", "tilemap", tiles);
  terrain *t = terrain_instance();
  ASSERT_EQ(terrain_load(t, "@oval", 1), 1);
  EXPECT_EQ(t->tilemap[5], 2);
  EXPECT_EQ(t->tilemap[6], 2);
  EXPECT_EQ(t->tilemap[7], 1);
}

// Texture and friction lines alone make no tile type, which would leave the tile map with nothing
// to refer to.
TEST_F(TerrainFiles, AFileWithNoTileTypesIsRefused) {
  put_track();
  put("oval", "tileinfo", "texture @a.png\nfriction 1 10\n");
  terrain *t = terrain_instance();
  EXPECT_EQ(terrain_load(t, "@oval", 1), 0);
  EXPECT_TRUE(printed("No tile types"));
  EXPECT_EQ(t->heights, nullptr);
}

TEST_F(TerrainFiles, RequestedMethodsAndGroundTextureSize) {
  put_track();
  terrain *t = terrain_instance();
  terrain_settings.ground_texture_size = 1024;
  struct c {
    int requested, method, dim;
    const char *line;
  } cases[] = {
      {1, 1, 256, "Terrain texture rendering with TexSubImage"},
      {2, 2, 256, "Terrain texture rendering with CopyTexSubImage"},
      // No framebuffer objects here: back to the software method.
      {3, 1, 256, "Terrain texture rendering with TexSubImage"},
  };
  for (const c &k : cases) {
    // The first and third cases expect the same line, so the ring is emptied to prove that each
    // load prints its own.
    message_ring_clear();
    ASSERT_EQ(terrain_load(t, "@oval", k.requested), 1);
    EXPECT_EQ(t->render_method, k.method);
    EXPECT_EQ(t->texture_dim, k.dim);
    EXPECT_TRUE(printed(k.line));
    // Freeing puts the method and texture size back to 0 and 128, so the next case cannot pass on
    // values left by this one.
    terrain_free(t);
    EXPECT_EQ(t->texture_dim, 128);
    EXPECT_EQ(t->render_method, 0);
  }
}

} // namespace
