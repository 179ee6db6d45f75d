// Small crafted files that claim a lot: each is refused or cut to its budget
// with a line naming it, quickly, and the files beside it still load. The
// fixtures are made here at run time.
#include <chrono>
#include <cstdio>
#include <string>

#include "core/gzip.h"
#include "core/image.h"
#include "core/image_png.h"
#include "core/image_ppm.h"
#include "core/load_budget.h"
#include "core/model.h"
#include "core/shape.h"
#include "texture_fixture.h"
#include "tools/datagen/crafted_files.h"

namespace {

// Shapes and models are cached beyond a single test, so both caches are emptied before the base
// fixture cleans up.
struct Hostile : TextureFiles {
  void TearDown() override {
    shape_cache_reset();
    model_reset();
    TextureFiles::TearDown();
  }
};

// Wall-clock seconds of f (the suite runs under the sanitizers, so the
// limits below are generous; the report measures the real figures).
template <class F> double seconds(F f) {
  // f runs exactly once and its return value is dropped, so callers pass results out through
  // captured variables.
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
const double quick = 5.0;

// ---- Text images --------------------------------------------------------------

TEST_F(Hostile, TextImagesStopAtTheEndOfTheirData) {
  // The claimed sizes are large but not absurd: 16384 x 5461 x 3 is 268419072 bytes, just under
  // 256 MiB, and 16384 x 16384 gray samples are exactly 256 MiB. The missing data is what has to
  // stop the reader.
  struct Case {
    const char *what, *bytes;
    bool gray;
  } cases[] = {
      {"PPM header only", "P3 16384 5461 1", false},
      {"PGM header only", "P2 16384 16384 1", true},
      {"PPM cut after two samples", "P3 16384 5461 1\n1 0", false},
      // Data that stops being numbers is cut short as well: refused.
      {"PPM stuck on a word", "P3 2 1 255\n1 2 3 word 5 6", false},
      // A declared size the file cannot hold is refused before any sample.
      {"PPM larger than its file", "P3 2048 2048 255\n1 2 3 4 5 6", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = put_data("bad.pnm", c.bytes);
    unsigned char *p = nullptr;
    int w = 0, h = 0, ok = 0;
    double took = seconds([&] {
      stream *s = stream_new(name.c_str(), "rb");
      ok = c.gray ? image_read_pgm(s, &p, &w, &h) : image_read_rgb(s, &p, &w, &h);
      // The readers leave the stream open on failure too, so it is closed here in either case.
      stream_delete(s);
    });
    EXPECT_EQ(ok, 0);
    EXPECT_LT(took, quick);
    // On refusal the pointer stays null, so the caller has nothing to free.
    EXPECT_EQ(p, nullptr);
    EXPECT_NE(log_text().find("Image data cut short"), std::string::npos);
  }
}

TEST_F(Hostile, AnExpectedSizeIsCheckedBeforeAnySampleIsRead) {
  for (const char *bytes : {"P3 16384 5461 1", "P6 16384 5461 255\n", "Y6 16384 5461\n"}) {
    SCOPED_TRACE(bytes);
    std::string name = put_data("side.img", bytes);
    stream *s = stream_new(name.c_str(), "rb");
    unsigned char *p = nullptr;
    int w = 0, h = 0;
    // The caller wants 129 x 129, so the header alone is enough to refuse. The declared size is
    // still handed back in w and h, where a caller can report it.
    image_expect grid = {129, 129};
    EXPECT_EQ(image_read_rgb(s, &p, &w, &h, &grid), 0);
    stream_delete(s);
    EXPECT_EQ(w, 16384);
    EXPECT_EQ(h, 5461);
  }
  EXPECT_EQ(log_text().find("cut short"), std::string::npos); // no sample was looked for
}

// ---- PNG --------------------------------------------------------------------------

TEST_F(Hostile, APngChunkClaimingTwoGigabytesFailsAtTheFileEnd) {
  // With 41 bytes in all, the claimed chunk cannot be present. Both PNG readers, the plain one and
  // the 16-bit gray one, have to give up at the end of the file instead of trusting the length.
  std::string bytes = crafted_png_chunk_claim();
  ASSERT_EQ(bytes.size(), 41u);
  std::string name = put_data("claim.png", bytes);
  unsigned char *p = nullptr;
  uint16_t *g = nullptr;
  int w, h, channels;
  char *text = nullptr;
  double took = seconds([&] {
    EXPECT_EQ(image_read_png(name.c_str(), &p, &w, &h, &channels, &text), 0);
    EXPECT_EQ(image_read_png_gray16(name.c_str(), &g, &w, &h), 0);
  });
  EXPECT_LT(took, quick);
  EXPECT_NE(log_text().find("PNG error in '@claim.png'"), std::string::npos) << log_text();
}

TEST_F(Hostile, AnImageTooLargeAsRgbaIsRefusedByTheImageCache) {
  // Three bytes per pixel would stay just under 256 MiB, but the cache holds RGBA, and 16384 x
  // 5461 x 4 is 357892096 bytes. The file itself is under 400 KiB because zeros compress well.
  std::string big = put_data("big.png", crafted_zero_png(16384, 5461, 2));
  EXPECT_LT(big.size(), 400u << 10);
  put_png("small.png", 8, 8, {1, 2, 3});
  unsigned char *p = nullptr;
  int w = 0, h = 0;
  double took = seconds([&] { EXPECT_EQ(image_load("@big.png", &p, &w, &h), 0); });
  EXPECT_LT(took, quick);
  EXPECT_NE(log_text().find("Image '@big.png' refused: 16384 x 5461 is too large as RGBA"), std::string::npos)
      << log_text();
  ASSERT_EQ(image_load("@small.png", &p, &w, &h), 1);
  // Pixel 63 is the last of the 8 x 8 image. It was written without alpha and must come back
  // opaque, which also shows that the refusal did not disturb later loads.
  EXPECT_EQ(p[4 * 63 + 3], 255);
  EXPECT_EQ(p[4 * 63 + 2], 3);
}

TEST_F(Hostile, APowerOfTwoCopyPastTheBudgetIsNotMade) {
  // The copy of 8192 x 8192 beside the original would pass the budget.
  std::string name = put_data("wide.png", crafted_zero_png(4097, 4097, 6));
  // 4097 rounds up to 8192, so the copy takes 8192 x 8192 x 4 = 256 MiB on top of about 64 MiB for
  // the original. With a height of 2049 the copy is 8192 x 4096, or 128 MiB, and fits. The texture
  // still loads in the first case, at its own size.
  EXPECT_FALSE(power_of_two_copy_fits(4097, 4097, 4));
  EXPECT_TRUE(power_of_two_copy_fits(4097, 2049, 4));
  double took = seconds([&] { EXPECT_NE(texture_load(name.c_str()), 0u); });
  EXPECT_LT(took, quick);
  EXPECT_NE(log_text().find("texture '@wide.png' kept at 4097 x 4097"), std::string::npos) << log_text();
}

// ---- Animations -------------------------------------------------------------------

TEST_F(Hostile, SeqFramesAreCheckedAsTheyAreRead) {
  pixels frame = solid(1024, 1024, {9, 9, 9, 255});
  put_data("frame.png", png_bytes(frame.data(), 1024, 1024, 4));
  put_png("other.png", 512, 1024, {9, 9, 9, 255});
  // One frame is 4 MiB, so 1024 of them would need 4 GiB while the limit of 256 MiB is reached at
  // 64. The same small file is named each time, which keeps the input tiny.
  std::string seq = put_data("many.seq", crafted_seq(1024, "@frame.png"));
  double took = seconds([&] { EXPECT_EQ(texture_load(seq.c_str()), 0u); });
  EXPECT_LT(took, quick);
  EXPECT_NE(log_text().find("Animation @many.seq refused: 1024 frames of 1024 x 1024 pass 256 MiB"), std::string::npos)
      << log_text();
  // Fewer of the same frame fit.
  EXPECT_NE(texture_load(put_data("few.seq", crafted_seq(2, "@frame.png")).c_str()), 0u);

  // A frame of another size ends the file before the next frame is read.
  std::string odd = put_data("odd.seq", "ANIM1\n3 3 1 1\n0 1 2\nPNG @frame.png\nPNG @other.png\nPNG @gone.png\n");
  EXPECT_EQ(texture_load(odd.c_str()), 0u);
  EXPECT_NE(log_text().find("Width/height mismatch reading .seq"), std::string::npos);
  // The third frame does not exist, so trying to open it would have left its name in the log.
  EXPECT_EQ(log_text().find("@gone.png"), std::string::npos);
}

// ---- Shapes and models ------------------------------------------------------------

TEST_F(Hostile, ShapeAndModelCountsPastTheirBudgetsAreRefusedUnread) {
  // The first line claims ten million spheres and 2000 follow. The count is compared with the
  // limit of 16384 before the spheres are read.
  std::string spheres = "10000000\n";
  for (int i = 0; i < 2000; i++)
    spheres += "0 0 0 1 0.5 100 10\n";
  put("data/many.shp.gz", gzip_bytes(spheres));
  // A skinned part whose counts claim a million vertices of 64 bones.
  put("data/many.rq.gz", gzip_bytes("RQ2 64 body\n0 1 1 1 1 1000000 1\n" + std::string(20000, '0') + "\n"));
  // The files were added after the index may have been built, so it is dropped; the names are then
  // found without their ".gz" ending.
  file_layer_reset();
  double took = seconds([&] {
    EXPECT_EQ(shape_load("@many.shp"), nullptr);
    EXPECT_EQ(model_read("@many.rq"), nullptr);
  });
  EXPECT_LT(took, quick);
  std::string log = log_text();
  EXPECT_NE(log.find("Shape @many.shp: 10000000 spheres refused, more than 16384"), std::string::npos) << log;
  EXPECT_NE(log.find("Warning: @many.rq refused: its parts pass 64 MiB"), std::string::npos) << log;
}

// ---- Gzip --------------------------------------------------------------------------

TEST_F(Hostile, GzipDataEndsAtItsDecodedBudget) {
  // 300 MiB of blanks pass the limit by 44 MiB, while the second file of 1000 blanks stays far
  // below it and must be read in full.
  put("data/blank.txt.gz", crafted_gzip_blanks((size_t)300 << 20));
  put("data/blank.gz", crafted_gzip_blanks(1000));
  file_layer_reset();
  long long total = 0;
  double took = seconds([&] {
    stream *s = stream_new("@blank.txt", "rb");
    ASSERT_NE(s, nullptr);
    // Static, so that the 64 KiB buffer does not sit on the stack.
    static char block[1 << 16];
    for (int n; (n = stream_read(s, block, sizeof block)) > 0;)
      total += n;
    // A scan for a number through it ends too.
    int v;
    // Blanks are skipped when scanning for a number, so a scan over this data ends at the cut and
    // reports the end of input as -1.
    EXPECT_EQ(stream_scanf(s, "%d", &v), -1);
    stream_delete(s);
  });
  EXPECT_LT(took, quick);
  EXPECT_EQ(total, GZIP_MAX_DECODED);
  EXPECT_NE(log_text().find("blank.txt' cut at 256 MiB decoded"), std::string::npos) << log_text();
  EXPECT_EQ(read_name("@blank"), std::string(1000, ' '));
}

// ---- The budget of a track's loads ------------------------------------------------

TEST_F(Hostile, LoadsPastTheTrackBudgetAreRefusedUntilTheNextGeneration) {
  std::string png = put_png("tile.png", 8, 8, {1, 2, 3});
  put("data/box.rq", "RQ1\n0 1 1 1 1 3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 0 1 0 1 0 0 1\n0 1 2\n");
  texture_generation = 1;
  // The generation is set before this because the budget belongs to it. The call leaves 100 bytes,
  // too few for the 8 x 8 tile, which needs 256 as RGBA. The texture, image and model loaders all
  // draw on the same budget.
  ASSERT_EQ(load_budget_take(LOAD_BUDGET_BYTES - 100, "@earlier.png"), 1);
  unsigned char *p;
  int w, h;
  EXPECT_EQ(texture_load(png.c_str()), 0u);
  EXPECT_EQ(image_load(png.c_str(), &p, &w, &h), 0);
  EXPECT_EQ(model_read("@box.rq"), nullptr);
  EXPECT_NE(log_text().find("'@tile.png' refused: the files loaded for this track pass 1024 MiB"), std::string::npos)
      << log_text();
  // Three loads were refused, yet one line is enough; repeating it for each file would flood the
  // log.
  EXPECT_EQ(count_in_log("refused: the files loaded"), 1u); // said once per generation
  // A new generation starts with a fresh budget, so the same files load now without any other
  // reset.
  texture_generation = 2;
  EXPECT_NE(texture_load(png.c_str()), 0u);
  EXPECT_EQ(image_load(png.c_str(), &p, &w, &h), 1);
  model *m = model_read("@box.rq");
  ASSERT_NE(m, nullptr);
  // More than one RGBA copy of the tile is counted, so the loads after the first are charged as
  // well.
  EXPECT_GT(load_budget_used(), 8u * 8 * 4);
  model_free(m);
}

// ---- Archives ---------------------------------------------------------------------

TEST_F(Hostile, AnArchiveOfMillionsOfMembersIsRefusedAndTheRestIsFound) {
  put("data/big.saf", crafted_empty_archive(4000000, "m"));
  // The header gives size and name, "-" ends it, and the contents follow: four bytes, "KEEP".
  put("data/keep.saf", "4 kept\n-\nKEEP");
  put("data/loose.txt", "here");
  double took = seconds([&] {
    file_index_build();
    EXPECT_EQ(read_name("@kept"), "KEEP");
    EXPECT_EQ(read_name("@loose.txt"), "here");
    // A refused archive adds none of its members, not even the early ones.
    EXPECT_EQ(read_name("@m5"), "<none>");
  });
  EXPECT_LT(took, quick);
  EXPECT_NE(log_text().find("Archive '" + data + "big.saf' refused"), std::string::npos) << log_text();
}

// Odd members carry a ".gz" ending and are looked up without it, which must be reported through
// the gzip flag. Each holds a single byte.
TEST_F(Hostile, ManyMembersAreFoundWithoutAWalk) {
  const int n = 200000;
  std::string header, body;
  for (int i = 0; i < n; i++) {
    std::string v = std::to_string(i % 10);
    header += "1 dir/m" + std::to_string(i) + (i % 2 ? ".gz" : "") + "\n";
    body += v;
  }
  put("data/many.saf", header + "-\n" + body);
  put("data/dir/M7", "loose first");
  file_index_build();
  double took = seconds([&] {
    // The step is odd, so even and odd members alternate over some 2000 lookups. It also skips
    // member 7, whose name a loose file takes over. A lookup that walked all 200000 names each
    // time would be far slower.
    for (int i = 0; i < n; i += 97) {
      int gzip = -1;
      const file_entry *e = file_index_find(("DIR/m" + std::to_string(i)).c_str(), &gzip);
      ASSERT_NE(e, nullptr) << i;
      EXPECT_EQ(gzip, i % 2);
      EXPECT_EQ(e->size, 1);
    }
  });
  EXPECT_LT(took, quick);
  int gzip = -1;
  const file_entry *e = file_index_find("dir/m7", &gzip);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(gzip, 0); // the loose file, found ignoring case, comes before the member "dir/m7.gz"
  EXPECT_EQ(e->priority, 1);
  // "dir/m" begins the name of each member but is none of them; a lookup has to match the whole
  // name.
  EXPECT_EQ(file_index_find("dir/m", &gzip), nullptr);
}

} // namespace
