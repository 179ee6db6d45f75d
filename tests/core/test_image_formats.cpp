/*
 * Writes small images to disk, reads them back through the PPM, PGM and predicted (Y6, Y7) readers
 * and compares the pixels with expected bytes. read_with opens the stream, picks the reader and
 * copies its buffer into a result, so the tests compare plain vectors and free nothing themselves.
 * Good files come both from the writers and spelled out by hand, so that a mistake shared by a
 * writer and its reader would still show. The remaining tests cover refused files with their
 * logging, and reading through an archive or gzip.
 */
#include <string>

#include "core/image.h"
#include "core/image_ppm.h"
#include "core/image_predicted.h"
#include "core/stream.h"
#include "image_fixture.h"
#include "tools/datagen/archive_writer.h"
#include "tools/datagen/image_writer.h"

namespace {

enum reader { rgb, pgm, y_as_rgba };

struct result {
  int ok = 0, w = 0, h = 0, channels = 0;
  pixels chain;
};

// A file that cannot be opened gives the same ok of 0 as one the reader refuses, and the chain
// then stays empty.
result read_with(reader r, const char *name) {
  result out;
  stream *s = stream_new(name, "rb");
  if (!s)
    return out;
  unsigned char *p = nullptr;
  if (r == rgb) {
    out.channels = 3;
    out.ok = image_read_rgb(s, &p, &out.w, &out.h);
  } else if (r == pgm) {
    out.channels = 1;
    out.ok = image_read_pgm(s, &p, &out.w, &out.h);
  } else {
    out.channels = 4;
    // The predicted reader takes a token its caller has already read, so the stream must stand
    // just past it; the other two readers get the stream from its start.
    char token[16];
    out.ok = stream_scanf(s, "%15s", token) == 1 && image_read_predicted(token, s, &p, &out.w, &out.h, 4);
  }
  stream_delete(s);
  if (out.ok) {
    // The gray reader gives a single level, 7 x 5 = 35 bytes in the first test, while the others
    // give a whole mip chain. The wrong size here would drop levels or run past the buffer.
    size_t n = r == pgm ? (size_t)out.w * out.h : mip_chain_bytes(out.w, out.h, out.channels);
    out.chain.assign(p, p + n);
    free(p);
  }
  return out;
}

} // namespace

TEST_F(ImageFiles, EveryFormatAndChannelCountReadsBack) {
  int w = 7, h = 5;
  // rgb3 is rgba without its alpha, so a Y7 file read as RGB can be checked against the same
  // pixels as a Y6 file.
  pixels rgba = noise_image(w, h, 4), rgb3 = with_channels(rgba, 4, 3), gray = noise_image(w, h, 1, 99);
  pixels opaque = with_channels(rgb3, 3, 4);
  struct Case {
    const char *what;
    std::string bytes;
    reader r;
    pixels expected; // the whole chain (level 0 only for gray)
  } cases[] = {
      {"raw PPM", ppm_bytes(rgb3.data(), w, h, true), rgb, chain_of(rgb3, w, h, 3)},
      {"text PPM", ppm_bytes(rgb3.data(), w, h, false), rgb, chain_of(rgb3, w, h, 3)},
      {"raw PGM", pgm_bytes(gray.data(), w, h, true), pgm, gray},
      {"text PGM", pgm_bytes(gray.data(), w, h, false), pgm, gray},
      {"Y6 as RGB", predicted_bytes(rgb3.data(), w, h, 3), rgb, chain_of(rgb3, w, h, 3)},
      {"Y7 as RGB drops alpha", predicted_bytes(rgba.data(), w, h, 4), rgb, chain_of(rgb3, w, h, 3)},
      {"Y7 as RGBA", predicted_bytes(rgba.data(), w, h, 4), y_as_rgba, chain_of(rgba, w, h, 4)},
      {"Y6 as RGBA is opaque", predicted_bytes(rgb3.data(), w, h, 3), y_as_rgba, chain_of(opaque, w, h, 4)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    put("data/image", c.bytes);
    result got = read_with(c.r, "@image");
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.w, w);
    EXPECT_EQ(got.h, h);
    EXPECT_EQ(got.chain, c.expected);
  }
}

TEST_F(ImageFiles, HandMadeFiles) {
  // Both strings hold the 16 bytes of a 2 x 2 RGBA image. The leading byte 10 is also a newline,
  // so it must be taken as data and not skipped as white space after the header.
  std::string zeros(16, '\0'), ten = std::string(1, '\x0a') + std::string(15, '\0');
  struct Case {
    const char *what;
    std::string bytes;
    reader r;
    // Samples with a maximum of 15 are scaled to 255: 7 becomes 7 * 255 / 15 = 119 and 1 becomes
    // 17. In the Y6 case the second row is stored as differences from the first, so 5 6 7 plus 1 1
    // 1 gives 6 7 8.
    pixels level0;
  } cases[] = {
      {"Y7 of zeros", "Y7\n2 2\n" + zeros, y_as_rgba, pixels(16, 0)},
      {"Y7: the prediction carries the first byte", "Y7\n2 2\n" + ten, y_as_rgba,
       {10, 0, 0, 0, 10, 0, 0, 0, 10, 0, 0, 0, 10, 0, 0, 0}},
      {"Y6 with comments", "Y6 # size follows\n#\n1\n# height\n 2\n\x05\x06\x07\x01\x01\x01", rgb, {5, 6, 7, 6, 7, 8}},
      {"raw PPM with maximum 15", std::string("P6\n2 1\n15\n\x0f\x07\x00\x01\x00\x00", 16), rgb, {255, 119, 0, 17, 0, 0}},
      {"text PPM with maximum 15", "P3 2 1 15\n15 7 0\n# a comment between samples\n1 0 0\n", rgb,
       {255, 119, 0, 17, 0, 0}},
      {"PPM comments", "P6\n# made by hand\n1 # width\n#\n1\n255\n\x01\x02\x03", rgb, {1, 2, 3}},
      {"text PGM with maximum 15", "P2 3 1 15 15 7 0", pgm, {255, 119, 0}},
      {"raw PGM", "P5 2 1 255 \x80\x81", pgm, {128, 129}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    put("data/image", c.bytes);
    result got = read_with(c.r, "@image");
    ASSERT_TRUE(got.ok);
    // Colour reads return smaller levels after level 0, so only the leading bytes are compared.
    EXPECT_EQ(pixels(got.chain.begin(), got.chain.begin() + c.level0.size()), c.level0);
  }
}

TEST_F(ImageFiles, BadFilesFailCleanly) {
  struct Case {
    const char *what;
    std::string bytes;
    reader r;
    bool logged; // a size refused before allocation
  } cases[] = {
      {"unknown token", "P4 1 1 255\n\x01", rgb, false},
      {"gray token for an RGB image", "P5 1 1 255\n\x01", rgb, false},
      {"RGB token for a gray image", "P6 1 1 255\n\x01\x01\x01", pgm, false},
      {"negative width", "P6 -1 1 255\n", rgb, false},
      {"maximum 0", "P6 1 1 0\n\x01\x01\x01", rgb, false},
      {"no number", "P6 x 1 255\n", rgb, false},
      {"end of file in the header", "P3 1", rgb, false},
      {"two-byte samples", "P6 1 1 65535\n\x01\x01\x01\x01\x01\x01", rgb, false},
      {"raw PPM cut short", "P6 2 2 255\n\x01\x02\x03\x04\x05", rgb, true},
      {"raw PGM cut short", "P5 2 2 255\n\x01\x02\x03", pgm, true},
      {"PPM too large", "P6 16000 16000 255\n", rgb, true},
      {"PPM far too large", "P6 2147483647 2147483647 255\n", rgb, true},
      {"PGM too large", "P5 16385 2 255\n", pgm, true},
      {"Y6 of width 0", "Y6 0 1\n", rgb, false},
      {"Y7 without a size", "Y7", y_as_rgba, false},
      {"Y7 cut short", "Y7 3 3\n0123456789", y_as_rgba, true},
      {"Y7 too large", "Y7 100000 100000\n", y_as_rgba, true},
      {"Y6 with an unknown channel count", "Y5 1 1\n\x01\x01\x01", y_as_rgba, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    put("data/bad", c.bytes);
    size_t log_before = log_text().size();
    EXPECT_FALSE(read_with(c.r, "@bad").ok);
    // The log must grow for sizes that are too large and for pixel data shorter than the size
    // promises, such as 5 bytes where 2 x 2 RGB needs 12. Errors in the header itself must add
    // nothing.
    EXPECT_EQ(log_text().size() > log_before, c.logged);
  }
}

TEST_F(ImageFiles, ReadThroughArchivesAndGzip) {
  pixels rgb3 = noise_image(6, 4, 3);
  std::string y6 = predicted_bytes(rgb3.data(), 6, 4, 3);
  put("data/pack.saf", archive_bytes({{"shade/a.y6", y6}, {"shade/b.ppm.gz", gzip_bytes(ppm_bytes(rgb3.data(), 6, 4))}}));
  put("data/c.ppm.gz", gzip_bytes(ppm_bytes(rgb3.data(), 6, 4, false)));
  // Names are given without ".gz", although two of the files are stored only under the compressed
  // name.
  for (const char *name : {"@shade/a.y6", "@shade/b.ppm", "@c.ppm"}) {
    SCOPED_TRACE(name);
    result got = read_with(rgb, name);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.chain, chain_of(rgb3, 6, 4, 3));
  }
}
