// Tile types from "tileinfo" and "texturelist": tables, defaults, warnings.
#include <cfloat>
#include <cmath>

#include "core/texture.h"
#include "terrain_fixture.h"
#include "tools/datagen/image_writer.h"
#include "track/tile_info.h"

namespace {

// Test fixture that turns a snippet of tile text into filled tables on a flat terrain. A test
// calls load() with the text, then reads the tables of t or asks printed() for the warnings. Tests
// that load more than once set tile_count back to 0 in between, so that the next tile lands in
// slot 0 again.
struct TileInfo : TrackFiles {
  terrain *t = nullptr;
  void SetUp() override {
    TrackFiles::SetUp();
    t = analytic_terrain(6, 2, [](float, float) { return 0.0f; });
    // 2 is the value the whole-track test expects for RENDER_HARDWARE_COPY.
    t->render_method = 2;
  }
  void TearDown() override {
    // The names and heights are freed before the memset, which would otherwise wipe the pointers
    // to them. free() accepts null, so slots without a texture need no check.
    for (char *&name : t->tile_texture_names)
      free(name), name = nullptr;
    free(t->heights);
    memset(t, 0, sizeof *t);
    TrackFiles::TearDown();
  }
  // Writes the text as a data file and reads it back through the file layer, with the
  // "texturelist" parser if asked and the "tileinfo" parser otherwise.
  void load(const std::string &text, bool texturelist = false) {
    put("tiles", "file", text);
    stream *s = stream_new("@tiles/file", "rb");
    // A fatal assertion leaves load() only; the calling test carries on.
    ASSERT_NE(s, nullptr);
    // The result must be 1 for bad lines too: they give warnings but do not fail the load.
    EXPECT_EQ(texturelist ? texturelist_load(t, s) : tileinfo_load(t, s), 1);
    stream_delete(s);
  }
  // tile_friction takes the squared speed, so tests that think in plain speeds go through here.
  float friction_at(int tile, float speed) { return tile_friction(t, tile, speed * speed); }
};

TEST_F(TileInfo, FrictionPointsInterpolateInSquaredSpeed) {
  // An addtile closes the tile described by the lines above it. Tile 0 therefore has no point,
  // tile 1 has one, tile 2 has two in falling order of speed, and tile 3 has values below the
  // allowed range.
  load("addtile\n"
       "friction 0.8 10\naddtile\n"
       "friction 0.5 20\nfriction 1.0 10\naddtile\n"
       "friction -1 0\naddtile\n");
  ASSERT_EQ(t->tile_count, 4);
  // No point given: 1 at every speed; one point: its value at every speed.
  for (float v : {0.0f, 5.0f, 100.0f}) {
    EXPECT_EQ(friction_at(0, v), 1);
    EXPECT_FLOAT_EQ(friction_at(1, v), 0.8f);
  }
  // Given out of order, sorted at addtile.
  EXPECT_EQ(t->friction_speed[2][0], 10);
  EXPECT_EQ(t->friction_speed[2][1], 20);
  // The slot after the last point holds speed 0.
  EXPECT_EQ(t->friction_speed[2][2], 0);
  EXPECT_FLOAT_EQ(friction_at(2, 10), 1.0f);
  // 250 is a squared speed halfway between 10 * 10 = 100 and 20 * 20 = 400, so the result is
  // halfway between 1.0 and 0.5. Interpolating in plain speed (about 15.8) would give about 0.71.
  EXPECT_FLOAT_EQ(tile_friction(t, 2, 250), 0.75f);
  // Outside the given points the nearest one holds: 0.5 above speed 20 and 1.0 below speed 10.
  EXPECT_FLOAT_EQ(friction_at(2, 30), 0.5f);
  EXPECT_FLOAT_EQ(friction_at(2, 2), 1.0f);
  // A negative coefficient is stored as 0, and speed 0 as a tiny positive number, which keeps it
  // distinct from the 0 of an unused slot.
  EXPECT_EQ(t->friction_coef[3][0], 0);
  EXPECT_EQ(t->friction_speed[3][0], 9.536743e-07f);
}

TEST_F(TileInfo, RollingResistanceInterpolatesInSpeed) {
  load("addtile\n"
       "roll_resist 2 10 10\nroll_resist 4 20 20\naddtile\n");
  float out[2];
  // Without any point the pair is 5 and 15 at whatever speed is asked.
  tile_rolling_resistance(t, 0, 50, out);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[1], 15);
  // Speed 15 is halfway between 10 and 20, giving 2 + 1 = 3 and 10 + 5 = 15. Unlike friction this
  // takes the plain speed; in squares the share would be 125 / 300 and the first value about 2.83.
  tile_rolling_resistance(t, 1, 15, out);
  EXPECT_FLOAT_EQ(out[0], 3);
  EXPECT_FLOAT_EQ(out[1], 15);
  // Speeds 5 and 40 lie outside the points and take the values of the first and the last one.
  tile_rolling_resistance(t, 1, 5, out);
  EXPECT_EQ(out[0], 2);
  tile_rolling_resistance(t, 1, 40, out);
  EXPECT_EQ(out[1], 20);
}

TEST_F(TileInfo, RoostSlotsTakeTheirTokensOverTheDefaults) {
  // Five roost lines for the four slots of one tile: the fifth gives the "too many" warning
  // checked below. The second has no tokens and so shows the plain defaults.
  load("roost splash=1 count=20\n"
       "roost\n"
       "roost r=300 fade_a=-256 fade_r=640 \"size=0.5\" slow_angle=1x\n"
       "roost count=\n"
       "roost\n"
       "addtile\naddtile\n");
  ASSERT_EQ(t->tile_count, 2);
  const roost_type *r = t->roost_types[0];
  // splash=1 selects kind 2, where a bare roost line gives kind 1. Keys that are not named, such
  // as size, keep their defaults.
  EXPECT_EQ(r[0].kind, 2);
  EXPECT_EQ(r[0].count, 20);
  EXPECT_EQ(r[0].size, 0.25f);
  EXPECT_EQ(r[1].kind, 1);
  EXPECT_EQ(r[1].count, 10);
  // The default angles are in radians: a quarter turn (pi / 2) here and pi / 16 for fast_angle.
  EXPECT_EQ(r[1].slow_angle, 1.5707964f);
  EXPECT_EQ(r[1].fast_angle, 0.19634955f);
  EXPECT_EQ(r[1].fast_speed, 64);
  EXPECT_EQ(r[1].randomize, 15);
  EXPECT_EQ(r[1].a, 255);
  EXPECT_EQ(r[1].fade_a, -2);
  // Colours keep their low eight bits: 300 - 256 = 44.
  EXPECT_EQ(r[2].r, 44);
  EXPECT_EQ(r[2].fade_a, -2);
  // Fade values are divided by 128 when stored: 640 / 128 = 5, and -256 / 128 = -2 for fade_a
  // above.
  EXPECT_EQ(r[2].fade_r, 5);
  // The token was written in quotes, which are not part of the key or the value.
  EXPECT_EQ(r[2].size, 0.5f);
  // Reading "1x" takes the leading number and ignores the rest.
  EXPECT_EQ(r[2].slow_angle, 1);
  // An empty value is stored as 0 and warned about; the default of 10 does not survive it.
  EXPECT_EQ(r[3].count, 0);
  EXPECT_TRUE(printed("tileinfo warning: bad count"));
  EXPECT_TRUE(printed("tileinfo warning: too many roost types"));
  // The next tile starts from the defaults again: every slot off.
  for (int k = 0; k < 4; k++)
    EXPECT_EQ(t->roost_types[1][k].kind, 0);
}

TEST_F(TileInfo, BadLinesWarnAndAreSkipped) {
  // Each line breaks one rule: a missing value, text for a number, a value that is not finite, or
  // an unknown key. 1e30 is finite as a float but is still refused for a colour.
  struct c {
    const char *line, *warning;
  } cases[] = {
      {"friction 1", "tileinfo warning: bad friction parameters"},
      {"friction nan 10", "tileinfo warning: bad friction parameters"},
      {"roll_resist 1 2", "tileinfo warning: bad roll_resist parameters"},
      {"erode_depth x", "tileinfo warning: bad erode_depth"},
      {"erode_radius inf", "tileinfo warning: bad erode_radius"},
      {"erode_on_speed", "tileinfo warning: bad erode_on_speed"},
      {"roost wobble=3", "tileinfo warning: unknown roost parameter 'wobble=3'"},
      {"roost dig=nan", "tileinfo warning: bad dig"},
      {"roost g=1e30", "tileinfo warning: bad g"},
      {"frobnicate 3", "tileinfo warning: Unknown identifier 'frobnicate'"},
  };
  for (const c &k : cases) {
    // The ring is cleared so that a warning found below must come from this line and not from an
    // earlier case.
    message_ring_clear();
    t->tile_count = 0;
    load(std::string(k.line) + "\naddtile\n");
    EXPECT_TRUE(printed(k.warning)) << k.line;
    EXPECT_EQ(t->tile_count, 1);
    // A refused friction line leaves no point behind, so the coefficient is the default 1.
    EXPECT_EQ(t->friction_coef[0][0], 1) << k.line;
    // Entry 4 is the erosion radius; "erode_radius inf" must not reach it.
    EXPECT_TRUE(std::isfinite(t->erosion[0][4])) << k.line;
  }
  // A tile holds eight friction points. The speeds are 1 to 9, so slot 7 keeps speed 8 and the
  // ninth line is dropped.
  std::string nine;
  for (int k = 1; k <= 9; k++)
    nine += "friction 0.5 " + std::to_string(k) + "\n";
  message_ring_clear();
  t->tile_count = 0;
  load(nine + "addtile\n");
  EXPECT_TRUE(printed("tileinfo warning: too many friction points"));
  EXPECT_EQ(t->friction_speed[0][7], 8);
}

// Roost values become particle positions and colours: a value that is no
// finite number is refused with the key's warning and 0 is stored.
TEST_F(TileInfo, RoostValuesThatAreNoFiniteNumberStoreZero) {
  // field reads back the member that the token names. Colours and fades are cast to float so that
  // one function type serves them all.
  struct c {
    const char *token, *warning;
    float (*field)(const roost_type &);
  } cases[] = {
      {"count=inf", "tileinfo warning: bad count", [](const roost_type &r) { return r.count; }},
      {"dig=nan", "tileinfo warning: bad dig", [](const roost_type &r) { return r.dig; }},
      {"size=-inf", "tileinfo warning: bad size", [](const roost_type &r) { return r.size; }},
      {"slow_speed=1e39", "tileinfo warning: bad slow_speed",
       [](const roost_type &r) { return r.slow_speed; }},
      {"fast_speed=3.4028236e38", "tileinfo warning: bad fast_speed",
       [](const roost_type &r) { return r.fast_speed; }},
      {"r=nan", "tileinfo warning: bad r", [](const roost_type &r) { return (float)r.r; }},
      {"a=inf", "tileinfo warning: bad a", [](const roost_type &r) { return (float)r.a; }},
      {"fade_g=-inf", "tileinfo warning: bad fade_g", [](const roost_type &r) { return (float)r.fade_g; }},
  };
  for (const c &k : cases) {
    SCOPED_TRACE(k.token);
    message_ring_clear();
    t->tile_count = 0;
    load(std::string("roost ") + k.token + "\naddtile\n");
    ASSERT_EQ(t->tile_count, 1);
    // The warning must be the first line in the ring, with the key's own name in it.
    EXPECT_STREQ(message_ring_line(0), k.warning);
    EXPECT_EQ(k.field(t->roost_types[0][0]), 0);
  }
  // Written as text, the largest float reads back a little above it: kept.
  message_ring_clear();
  t->tile_count = 0;
  load("roost slow_speed=3.4028235e38\naddtile\n");
  // 3.4028235e38 rounds to FLT_MAX, the nearest float. The 3.4028236e38 in the table lies past the
  // halfway point to the next step and becomes infinity.
  EXPECT_EQ(t->roost_types[0][0].slow_speed, FLT_MAX);
  EXPECT_FALSE(printed("tileinfo warning: bad slow_speed"));
}

TEST_F(TileInfo, ErosionDefaultsAndBounds) {
  load("addtile\n"
       "erode_depth 2\nerode_lower 80\nerode_upper 80\nerode_off_speed 12\nerode_on_speed 5\n"
       "erode_radius 100000\naddtile\n"
       "erode_radius -3\naddtile\n");
  // In table order: depth is entry 0, the lower and upper bounds are 1 and 2, the radius is 4, and
  // the two speeds are 6 and 7.
  const float defaults[8] = {1, 50, 150, 2, 4, 0.25f, 10, 15};
  for (int k = 0; k < 8; k++)
    EXPECT_EQ(t->erosion[0][k], defaults[k]) << k;
  // An empty range would divide by zero, a huge radius would stall each deformation.
  EXPECT_EQ(t->erosion[1][0], 2);
  // Both bounds were given as 80, yet the stored upper one has to end up strictly greater.
  EXPECT_GT(t->erosion[1][2], t->erosion[1][1]);
  EXPECT_GT(t->erosion[1][7], t->erosion[1][6]);
  // The radius limit grows with the terrain's spacing: the 100000 given is cut to at most 64 grid
  // steps.
  EXPECT_LE(t->erosion[1][4], 64 * t->spacing);
  EXPECT_TRUE(printed("tileinfo warning: erode_upper must exceed erode_lower"));
  // A negative radius becomes 0.
  EXPECT_EQ(t->erosion[2][4], 0);
}

TEST_F(TileInfo, CountAndTrailingBlock) {
  std::string many;
  for (int k = 0; k < 300; k++)
    many += "addtile\n";
  load(many);
  // The 44 tiles past the table's end are dropped, and the load still reports success.
  EXPECT_EQ(t->tile_count, 256);
  t->tile_count = 0;
  // The second block has no addtile after it, so its texture and friction belong to no tile.
  load("texture @a.png\naddtile\ntexture @b.png\nfriction 0.2 3\n");
  EXPECT_EQ(t->tile_count, 1);
  EXPECT_STREQ(t->tile_texture_names[0], "@a.png");
}

TEST_F(TileInfo, TexturelistLines) {
  // A line is friction, two rolling coefficients and a name, or a name alone. The text also has an
  // empty line, leading blanks and a last line without a newline.
  load("0.7 4 12 dirt.png\n\n   grass.png\n0.5 1 2 dirt-grass-0110.png", true);
  ASSERT_EQ(t->tile_count, 3);
  // The one friction value fills the coefficient slots up to the last, although just the first
  // speed is set.
  EXPECT_FLOAT_EQ(t->friction_coef[0][7], 0.7f);
  EXPECT_EQ(t->friction_speed[0][0], 1);
  EXPECT_EQ(t->friction_speed[0][1], 0);
  EXPECT_EQ(t->roll_coef[0][3][0], 4);
  EXPECT_EQ(t->roll_coef[0][3][1], 12);
  // A name alone takes friction 1 and rolling coefficients 5 and 15.
  EXPECT_EQ(t->friction_coef[1][0], 1);
  EXPECT_EQ(t->roll_coef[1][0][0], 5);
  EXPECT_EQ(t->roll_coef[1][0][1], 15);
  EXPECT_STREQ(t->tile_texture_names[0], "@dirt.png");
  EXPECT_STREQ(t->tile_texture_names[1], "@grass.png");
  EXPECT_STREQ(t->tile_texture_names[2], "@dirt-grass-0110.png");
  // Tiles from this format get one roost slot switched on, while a "tileinfo" tile without roost
  // lines has none.
  EXPECT_EQ(t->roost_types[0][0].kind, 1);
  EXPECT_EQ(t->roost_types[0][1].kind, 0);
  EXPECT_EQ(t->erosion[0][2], 150);
  // The code packs the two blended tiles and the digit pattern: dirt is tile 0, grass is tile 1,
  // and 0110 read as binary is 6, which makes 262.
  EXPECT_EQ(t->transition_codes[2], (0 << 16) | (1 << 8) | 6);
}

TEST_F(TileInfo, TileAndRoostTexturesComeFromTheTextureManager) {
  const unsigned char brown[4 * 3] = {120, 80, 40, 120, 80, 40, 120, 80, 40, 120, 80, 40};
  put("x", "dirt.png", png_bytes(brown, 2, 2, 3));
  put("x", "spray.png", png_bytes(brown, 2, 2, 3));
  load("texture @x/dirt.png\nroost texture=@x/spray.png\naddtile\n");
  EXPECT_NE(t->tile_textures[0], 0u);
  EXPECT_EQ(t->tile_textures[0], texture_load("@x/dirt.png")); // the cached id
  EXPECT_EQ(t->roost_types[0][0].texture, texture_load("@x/spray.png"));
}

// Texture names in a track's tile file are data names only: a plain or
// escaping path is refused and never opened.
TEST_F(TileInfo, TextureNamesThatAreNotDataNamesAreRefused) {
  put("x", "dirt.png", "not even an image");
  // Three forms are tried: an absolute path, an "@" name that climbs out with "..", and a relative
  // path without "@".
  load("texture /etc/hostname\nroost texture=@../x/dirt.png\naddtile\ntexture ../x/dirt.png\naddtile\n");
  // Texture 0 means none; the tiles themselves are still added.
  EXPECT_EQ(t->tile_textures[0], 0u);
  EXPECT_EQ(t->tile_textures[1], 0u);
  EXPECT_EQ(t->roost_types[0][0].texture, 0u);
  EXPECT_TRUE(printed("Bad name '/etc/hostname' in 'tile information'"));
  EXPECT_TRUE(printed("Bad name '@../x/dirt.png' in 'tileinfo'"));
  EXPECT_TRUE(printed("Bad name '../x/dirt.png' in 'tile information'"));
}

TEST(TileTransitions, CodesFromTileNames) {
  const char *names[] = {"dirt.png", "grass.png", "dirt-grass-0110.png", "dirt-alt2.png",
                         "dirt-mud-0110.png", "plain", "dirt-grass-01x1.png"};
  // A first part that matches and a second that does not ("mud") gives tile -1 in the middle
  // field: -1 * 256 = -256. Names without a blend part give -1. A pattern with a character other
  // than 0 or 1 keeps the tile pair but has pattern 0.
  struct c {
    int tile, code;
  } cases[] = {
      {2, (0 << 16) | (1 << 8) | 6}, {3, 0}, {4, -256}, {5, -1}, {0, -1},
      {6, (0 << 16) | (1 << 8)},
  };
  for (const c &k : cases)
    EXPECT_EQ(tile_transition_code(names[k.tile], names, 7), k.code) << names[k.tile];
}

// Tiles in a folder blend as well: the folder is not part of the short name.
TEST_F(TileInfo, TilesInFoldersGetBlendCodes) {
  load("texture @t/dirt.png\naddtile\ntexture @t/grass.png\naddtile\n"
       "texture @t/dirt-grass-1001.png\naddtile\ntexture\naddtile\n");
  // A plain tile is stored as a blend of itself with itself: 0 for tile 0, and 65536 + 256 for
  // tile 1. The -1 that tile_transition_code returns for such names does not appear in the table.
  EXPECT_EQ(t->transition_codes[0], 0);
  EXPECT_EQ(t->transition_codes[1], (1 << 16) | (1 << 8));
  EXPECT_EQ(t->transition_codes[2], (0 << 16) | (1 << 8) | 9);
  // A tile with an empty texture name is also paired with itself.
  EXPECT_EQ(t->transition_codes[3], (3 << 16) | (3 << 8));
}

} // namespace
