// Textures on a real context (Mesa under Xvfb in the test command): chains
// are uploaded, drawn on quads and read back.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "core/texture_upload.h"
#include "gl_fixture.h"
#include "texture_fixture.h"

namespace {

const int width = 160, height = 120;

// The shared fixture for these tests. A test calls open_window, uploads through the texture calls,
// then checks the result with draw and pixel or by asking GL for a texture's stored state. Opening
// is left to the test, so one can also load textures before there is a context.
struct GlTextures : TextureFiles {
  gl_test_window gl;
  // As start-up does: the context, its capabilities, then the manager's uploads.
  void open_window(bool begin_textures = true) {
    ASSERT_TRUE(gl.open(width, height));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one window pixel with the origin at the bottom left, so a quad's side in units
    // is its size on screen, and that size decides which mipmap level gets sampled.
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    if (begin_textures)
      texture_gl_begin();
  }
  void TearDown() override {
    // The textures are reset while the window is still open, and the base fixture is torn down
    // last, the reverse of the set-up order.
    texture_reset();
    gl.close();
    TextureFiles::TearDown();
  }
  // A quad of the texture from (x0, y0) to (x1, y1) with s and t from 0 to s1, t1.
  void draw(texture_id id, int x0, int y0, int x1, int y1, float s1 = 1, float t1 = 1) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, id);
    // With the default modulate environment, white leaves the texel colours unchanged, so the
    // tests can compare pixels exactly.
    glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex2i(x0, y0);
    glTexCoord2f(s1, 0), glVertex2i(x1, y0);
    glTexCoord2f(s1, t1), glVertex2i(x1, y1);
    glTexCoord2f(0, t1), glVertex2i(x0, y1);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
  }
  // Reads the frame back on every call, so it reflects the latest draw. Only red, green and blue
  // are returned, which lets a result be compared directly with a three-element colour.
  std::vector<int> pixel(int x, int y) {
    gl.read_back();
    const unsigned char *p = gl.at(x, y);
    return {p[0], p[1], p[2]};
  }
  // Leaves texture 0 bound afterwards, so a query does not disturb what follows. The zero start
  // value is what comes back if GL rejects the query.
  GLint parameter(texture_id id, GLenum name) {
    GLint v = 0;
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexParameteriv(GL_TEXTURE_2D, name, &v);
    glBindTexture(GL_TEXTURE_2D, 0);
    return v;
  }
  // Like parameter, but for one mipmap level, such as its width or whether it is stored
  // compressed.
  GLint level_value(texture_id id, int level, GLenum name) {
    GLint v = 0;
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, name, &v);
    glBindTexture(GL_TEXTURE_2D, 0);
    return v;
  }
};

// A 64 x 64 chain whose every level is one colour of its own.
const std::vector<int> level_colours[7] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},  {255, 255, 0},
                                           {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
// Writes the levels one after another, largest first, with no padding. The sides 64, 32, 16, 8, 4,
// 2 and 1 give 5461 pixels, so the chain is 16383 bytes at three bytes each.
pixels coloured_levels() {
  pixels chain;
  for (int level = 0, side = 64; level < 7; level++, side /= 2)
    for (int i = 0; i < side * side; i++)
      for (int c = 0; c < 3; c++)
        chain.push_back((unsigned char)level_colours[level][c]);
  return chain;
}

TEST_F(GlTextures, AnUploadedChainIsSampledAtEachLevel) {
  open_window();
  pixels chain = coloured_levels();
  // The upload gets only a pointer and the dimensions, so the buffer has to hold the whole chain
  // before it is passed on.
  ASSERT_EQ(chain.size(), mip_chain_bytes(64, 64, 3));
  texture_id id = texture_upload(chain.data(), 64, 64, 3, 0);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(texture_memory_used, (long long)chain.size());
  struct size_case {
    int side, level;
  } sizes[] = {{64, 0}, {16, 2}, {8, 3}, {4, 4}};
  // The level follows from texels per pixel: 64 texels on 16 pixels is 4 to 1, and log2 of 4 is
  // level 2. On 8 pixels it is 8 to 1, level 3.
  for (const size_case &c : sizes) {
    SCOPED_TRACE(c.side);
    draw(id, 10, 10, 10 + c.side, 10 + c.side);
    EXPECT_EQ(pixel(10 + c.side / 2, 10 + c.side / 2), level_colours[c.level]);
  }
  // Level 0 only: a small quad still shows level 0.
  texture_id top = texture_upload_level0(chain.data(), 64, 64, 3);
  // Only the top level is added, 64 * 64 * 3 = 12288 bytes, although the pointer leads to a full
  // chain.
  EXPECT_EQ(texture_memory_used, (long long)chain.size() + 64 * 64 * 3);
  EXPECT_EQ(parameter(top, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  // At 8 pixels a mipmapped texture would show level 3. GL_LINEAR as the minifying filter never
  // looks at other levels, so red is expected.
  draw(top, 10, 10, 18, 18);
  EXPECT_EQ(pixel(14, 14), level_colours[0]);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlTextures, TheNameSetsRepeatOrClampOnEachSide) {
  open_window();
  // Left half red, right half green.
  pixels p;
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++)
      p.insert(p.end(), {(unsigned char)(x < 4 ? 255 : 0), (unsigned char)(x < 4 ? 0 : 255), 0});
  // The expected modes show how the name is read: the suffix counts when a dot follows it, even if
  // that is not the last dot, while "-repeatx" is no suffix and clamps both sides.
  struct wrap_case {
    const char *name;
    GLint s, t;
  } cases[] = {{"halves.png", GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
               {"halves-hrepeat.png", GL_REPEAT, GL_CLAMP_TO_EDGE},
               {"halves-vrepeat.png", GL_CLAMP_TO_EDGE, GL_REPEAT},
               {"halves-repeat.png", GL_REPEAT, GL_REPEAT},
               {"halves-repeat.more.png", GL_REPEAT, GL_REPEAT},
               {"halves-repeatx.png", GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE}};
  for (const wrap_case &c : cases) {
    SCOPED_TRACE(c.name);
    texture_id id = texture_load(put_data(c.name, png_bytes(p.data(), 8, 8, 3)).c_str());
    ASSERT_NE(id, 0u);
    // The load only queues the upload once a context exists. Without this sync the wrap modes and
    // filters would not be set yet.
    texture_gl_sync();
    EXPECT_EQ(parameter(id, GL_TEXTURE_WRAP_S), c.s);
    EXPECT_EQ(parameter(id, GL_TEXTURE_WRAP_T), c.t);
    EXPECT_EQ(parameter(id, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ(parameter(id, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    // s runs to 2: at s = 1.27 a repeating side is red again, a clamped one keeps its edge.
    draw(id, 0, 0, 64, 64, 2, 1);
    // Repeating turns 1.27 into 0.27, about texel 2 of 8 and so in the red half. Clamping samples
    // the last column, which is green.
    std::vector<int> want = c.s == GL_REPEAT ? std::vector<int>{255, 0, 0} : std::vector<int>{0, 255, 0};
    EXPECT_EQ(pixel(40, 32), want);
  }
}

TEST_F(GlTextures, TextureDetailDropsLevelsUnlessTheNameAsksForAll) {
  open_window();
  std::vector<unsigned char> grey = {100, 100, 100};
  put_png("sky.png", 512, 512, grey);
  put_png("big.png", 512, 512, grey);
  put_png("small.png", 128, 128, grey);
  put_png("odd.png", 300, 200, grey);
  // Two levels are dropped where the reduction applies, so 512 becomes 128. The 128 image and the
  // odd-sized one, which becomes 256 x 128, are expected to lose nothing further.
  texture_reduction = 2;
  struct detail_case {
    const char *name;
    int w, h;
  } cases[] = {{"!@sky.png", 512, 512}, {"@sky.png", 512, 512}, {"@big.png", 128, 128},
               {"@small.png", 128, 128}, {"@odd.png", 256, 128},
               {"!@odd.png", 256, 128}}; // the record of "@odd.png"
  // The order of the cases matters. "!@sky.png" creates the record at full size and "@sky.png"
  // then finds it, so the second also reports 512 despite the reduction.
  for (const detail_case &c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before each load to tell a new upload from a name that found an existing record, which
    // adds nothing to the counter.
    long long before = texture_memory_used;
    texture_id id = texture_load(c.name);
    ASSERT_NE(id, 0u);
    texture_gl_sync();
    EXPECT_EQ(level_value(id, 0, GL_TEXTURE_WIDTH), c.w);
    EXPECT_EQ(level_value(id, 0, GL_TEXTURE_HEIGHT), c.h);
    if (texture_memory_used != before) { // a new upload counts its whole chain
      EXPECT_EQ(texture_memory_used - before, (long long)mip_chain_bytes(c.w, c.h, 3));
    }
  }
  EXPECT_EQ(texture_load("!@sky.png"), texture_load("@sky.png"));
  EXPECT_EQ(texture_count(), 4); // "!@odd.png" found "@odd.png"
}

TEST_F(GlTextures, MemoryCountsEveryLevelAndWhatTheDriverReportsForCompressedOnes) {
  open_window();
  // A 4 x 1 image has levels of 4, 2 and 1 pixels, because the height stays at 1. At three bytes
  // each that is 21 bytes, and the level-0 upload below adds 12 more.
  pixels line = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  pixels chain = chain_of(line, 4, 1, 3);
  texture_upload(chain.data(), 4, 1, 3, 0);
  EXPECT_EQ(texture_memory_used, (4 + 2 + 1) * 3);
  texture_id top = texture_upload(chain.data(), 4, 1, 3, TEXTURE_LEVEL0);
  EXPECT_EQ(texture_memory_used, (4 + 2 + 1) * 3 + 4 * 3);
  EXPECT_EQ(level_value(top, 0, GL_TEXTURE_WIDTH), 4);

  pixels big = chain_of(noise_image(64, 64, 4), 64, 64, 4);
  // The real version is kept because the test overwrites the global capability to steer the
  // upload, and has to put it back before the second half.
  int real_major = gl_caps.version_major;
  ASSERT_GE(real_major, 2);
  // OpenGL 1.x: the flag is ignored.
  gl_caps.version_major = 1;
  // Cleared so that the counter holds this one upload and can be compared with its size alone.
  texture_memory_used = 0;
  texture_id plain = texture_upload(big.data(), 64, 64, 4, TEXTURE_COMPRESS);
  EXPECT_EQ(level_value(plain, 0, GL_TEXTURE_COMPRESSED), GL_FALSE);
  EXPECT_EQ(texture_memory_used, (long long)big.size());
  // Later versions ask for compression and count what the driver reports.
  gl_caps.version_major = real_major;
  texture_memory_used = 0;
  texture_id packed = texture_upload(big.data(), 64, 64, 4, TEXTURE_COMPRESS);
  long long reported = 0;
  // Each level is asked whether it really is compressed, and an uncompressed one counts four bytes
  // a pixel. The expected sum therefore holds whichever the driver chose.
  for (int level = 0, side = 64; level < 7; level++, side /= 2)
    reported += level_value(packed, level, GL_TEXTURE_COMPRESSED)
                    ? level_value(packed, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE)
                    : side * side * 4;
  EXPECT_EQ(texture_memory_used, reported);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlTextures, ANewGenerationCountsAnOldTextureAgainAndPurgeDeletesIt) {
  open_window();
  put_png("a.png", 16, 16, {1, 2, 3});
  put_png("start.png", 16, 16, {1, 2, 3});
  // Loaded in generation 0, which the checks below treat as permanent: it is not counted again
  // later and the purge leaves it alone.
  texture_id start = texture_load("@start.png"); // generation 0
  texture_gl_sync();
  texture_generation = 1;
  texture_memory_used = 0;
  texture_id a = texture_load("@a.png");
  texture_gl_sync();
  long long bytes = texture_memory_used;
  // The levels of a 16 x 16 image have 256 + 64 + 16 + 4 + 1 = 341 pixels, so 1023 bytes.
  EXPECT_EQ(bytes, (long long)mip_chain_bytes(16, 16, 3));
  texture_generation = 2; // race start
  texture_memory_used = 0;
  // The same id comes back without a new upload, yet its bytes are added to the cleared counter,
  // since the texture was last used in generation 1.
  EXPECT_EQ(texture_load("@a.png"), a);
  EXPECT_EQ(texture_memory_used, bytes);
  EXPECT_EQ(texture_load("@a.png"), a); // once per generation
  EXPECT_EQ(texture_load("@start.png"), start);
  EXPECT_EQ(texture_memory_used, bytes);
  // The texture "a" was last loaded in generation 2, so moving on without loading it again makes
  // it stale for the purge.
  texture_generation = 3;
  texture_purge();
  EXPECT_TRUE(glIsTexture(a)); // deleted where the context is
  texture_gl_sync();
  EXPECT_FALSE(glIsTexture(a));
  EXPECT_TRUE(glIsTexture(start));
}

TEST_F(GlTextures, TexturesLoadedBeforeTheContextAreUploadedUnderTheirIds) {
  // No window yet: loading works and hands out ids.
  put_png("red.png", 8, 8, {255, 0, 0});
  put_png("blue.png", 8, 8, {0, 0, 255});
  pixels red = solid(8, 8, {255, 0, 0, 255}), green = solid(8, 8, {0, 255, 0, 255});
  // The sequence has two frames, red then green, shown in the order 0, 1. Time 16 falls on the
  // second, and time 32 wraps round to the first.
  std::string seq = put_data("anim-repeat.seq", seq_bytes(16, true, {0, 1}, {seq_y7_frame(red.data(), 8, 8),
                                                                             seq_y7_frame(green.data(), 8, 8)}));
  texture_id r = texture_load("@red.png"), anim = texture_load(seq.c_str());
  ASSERT_NE(r, 0u);
  ASSERT_NE(anim, 0u);
  texture_animate(16); // to frame 1 while nothing is uploaded
  EXPECT_EQ(texture_memory_used, 0);

  open_window(false);
  texture_gl_begin();
  EXPECT_TRUE(glIsTexture(r));
  EXPECT_TRUE(glIsTexture(anim));
  // An 8 x 8 chain has 85 pixels: 255 bytes for the three-channel image and 340 for the
  // four-channel sequence. Only one frame of the sequence is counted.
  EXPECT_EQ(texture_memory_used, (long long)(mip_chain_bytes(8, 8, 3) + mip_chain_bytes(8, 8, 4)));
  EXPECT_EQ(parameter(anim, GL_TEXTURE_WRAP_S), GL_REPEAT);
  draw(r, 0, 0, 8, 8);
  EXPECT_EQ(pixel(4, 4), (std::vector<int>{255, 0, 0}));
  // Green shows that the frame chosen by texture_animate before the context existed is the one
  // uploaded.
  draw(anim, 0, 0, 8, 8);
  EXPECT_EQ(pixel(4, 4), (std::vector<int>{0, 255, 0}));
  // With the context the frame changes in place, every level.
  texture_animate(32);
  texture_gl_sync();
  draw(anim, 0, 0, 8, 8);
  EXPECT_EQ(pixel(4, 4), (std::vector<int>{255, 0, 0}));
  // Eight texels on two pixels sample level 2, so red here shows that the smaller levels were
  // replaced along with the top one.
  draw(anim, 0, 0, 2, 2);
  EXPECT_EQ(pixel(1, 1), (std::vector<int>{255, 0, 0}));

  // Loads after the context wait for the next sync, under names of their own.
  long long before = texture_memory_used;
  texture_id b = texture_load("@blue.png");
  // A set drops duplicates, so a size of 3 means that the ids handed out before and after the
  // context do not collide.
  EXPECT_EQ(std::set<texture_id>({r, anim, b}).size(), 3u);
  EXPECT_EQ(texture_memory_used, before);
  texture_gl_sync();
  EXPECT_GT(texture_memory_used, before);
  draw(b, 0, 0, 8, 8);
  EXPECT_EQ(pixel(4, 4), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

} // namespace
