// The generated tracks: they load, and they are courses a rider can race.
#include <cmath>

#include "terrain_fixture.h"
#include "track/tile_info.h"

namespace {

TEST(GeneratedTracks, TheOutdoorCourseIsAClosedLapOfAboutAMinute) {
  track_design d = track_design_outdoor();
  EXPECT_LE(d.levels, 9);
  float lap = track_lap_length(d);
  // 30 to 50 mph is 44 to 73 ft/s.
  EXPECT_GT(lap, 44 * 50);
  EXPECT_LT(lap, 73 * 75);
  std::vector<centre_sample> line = track_centre_line(d, 4);
  EXPECT_LT(std::hypot(line.back().x - line[0].x, line.back().z - line[0].z), 8);
  int tabletops = 0, doubles = 0, whoops = 0;
  for (const track_feature &f : d.features) {
    tabletops += f.kind == FEATURE_TABLETOP;
    doubles += f.kind == FEATURE_DOUBLE;
    whoops += f.kind == FEATURE_WHOOPS;
    EXPECT_GT(f.at, 100) << "not on the start straight";
  }
  EXPECT_GE(tabletops, 2);
  EXPECT_GE(doubles, 2);
  EXPECT_GE(whoops, 1);
  float world = (float)(2 << d.levels) * d.spacing;
  for (const centre_sample &c : line) {
    EXPECT_GT(std::min(c.x, c.z), 100);
    EXPECT_LT(std::max(c.x, c.z), world - 100);
  }
}

// The data tree next to the program holds both tracks, loadable.
struct DataTree : TrackFiles {};

TEST_F(DataTree, BothTracksLoadWithTheirTileTypes) {
  setenv("QV_HOME", QV_DATA_DIR, 1);
  file_layer_reset();
  struct c {
    track_design d;
  } cases[] = {{track_design_outdoor()}, {track_design_small()}};
  for (const c &k : cases) {
    std::string folder = "@" + k.d.folder;
    terrain *t = terrain_instance();
    ASSERT_EQ(terrain_load(t, folder.c_str(), 1), 1) << folder;
    EXPECT_EQ(t->levels, k.d.levels);
    // The plain tiles lead; blend tiles of grass into hardpack follow, one
    // per corner mask on the outdoor course.
    for (int i = 0; i < TRACK_TILE_COUNT; i++)
      EXPECT_EQ(t->transition_codes[i], i << 16 | i << 8) << i;
    int blends = k.d.folder == "rabbithill" ? 14 : 0, masks = 0;
    ASSERT_EQ(t->tile_count, TRACK_TILE_COUNT + blends);
    for (int i = TRACK_TILE_COUNT; i < t->tile_count; i++) {
      EXPECT_EQ(t->transition_codes[i] >> 8, TILE_GRASS << 8 | TILE_HARDPACK) << i;
      masks |= 1 << (t->transition_codes[i] & 15);
    }
    EXPECT_EQ(masks, blends ? 0x7ffe : 0);
    int used[3] = {0, 0, 0};
    int S = 1 << t->levels;
    for (int i = 0; i < S * S; i++)
      used[t->tilemap[i]]++;
    EXPECT_GT(used[TILE_GRASS], 0);
    EXPECT_GT(used[TILE_HARDPACK], 0);
    EXPECT_GT(used[TILE_LOOSE_DIRT], 0);
    // Loose dirt grips less than the hard-packed surface.
    EXPECT_LT(tile_friction(t, TILE_LOOSE_DIRT, 400), tile_friction(t, TILE_HARDPACK, 400));
    // The course runs on hard ground at its start line.
    centre_sample start = track_centre_line(k.d, 4)[0];
    EXPECT_EQ(terrain_tile_at(t, start.x, start.z), TILE_HARDPACK);
    stream *s = stream_new((folder + "/desc").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    char line[200];
    ASSERT_NE(stream_gets(s, line, sizeof line), nullptr);
    stream_delete(s);
    EXPECT_EQ(std::string(line), k.d.long_name + "\n");
    terrain_free(t);
  }
}

TEST(GeneratedTracks, AZeroSunVectorLightsWithAmbientOnly) {
  track_design d = track_design_small();
  track_terrain t = track_build_terrain(d);
  float zero[3] = {0, 0, 0}, nan3[3] = {NAN, 0, 1};
  for (const float *sun : {zero, nan3}) {
    track_shade(&t, sun, 1, 0.5f);
    for (uint8_t b : t.shading)
      ASSERT_EQ(b, 63);
  }
  float up[3] = {0, 5, 0};
  track_shade(&t, up, 1, 0.5f);
  int n = t.samples;
  // Flat ground far from the course under a vertical sun.
  EXPECT_GE(t.shading[3 * (2 * n + 2)], 180);
}

TEST(GeneratedTracks, TheGeneratorWritesTheSameBytesEachRun) {
  track_design d = track_design_small();
  track_terrain a = track_build_terrain(d), b = track_build_terrain(d);
  EXPECT_EQ(a.heights, b.heights);
  EXPECT_EQ(a.tilemap, b.tilemap);
  EXPECT_EQ(a.shading, b.shading);
}

} // namespace
