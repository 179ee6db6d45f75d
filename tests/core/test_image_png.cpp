/*
 * Checks reading and writing of PNG files: channel counts, transparency, info text, mip chains,
 * 16-bit heights and damaged input. Most tests build a file in memory, put it in the data folder
 * and read it through read_png or read_gray16, which copy the results into vectors. The helpers at
 * the top assemble chunks with correct checksums, so a test can change one part of a file and
 * leave the rest valid. Two later tests have the external convert program make the files, to reach
 * palettes and bit depths that the other tests do not produce.
 */
#include <cstdint>
#include <string>

#include "core/image.h"
#include "core/image_png.h"
#include "core/message_ring.h"
#include "image_fixture.h"
#include "tools/datagen/archive_writer.h"
#include "tools/datagen/image_writer.h"

namespace {

// Computes the CRC-32 that PNG uses, one bit at a time: the register starts as all ones and is
// inverted at the end.
uint32_t crc32_of(const std::string &bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    // The subtraction turns the low bit into a mask of all ones or all zeros, so the polynomial is
    // applied only when the bit shifted out is 1.
    for (int k = 0; k < 8; k++)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// PNG stores its integers with the highest byte first: 20000, or 0x4E20, becomes the bytes 00 00
// 4E 20.
std::string be32(uint32_t v) {
  return {(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
}

// The length counts the data alone, while the checksum covers type and data but not the length.
std::string chunk(const std::string &type, const std::string &data) {
  return be32((uint32_t)data.size()) + type + data + be32(crc32_of(type + data));
}

// The same file with a chunk just before IEND.
std::string with_chunk_at_end(const std::string &png, const std::string &extra) {
  // IEND has no data, so it takes 12 bytes: length, type and checksum of 4 each. The file must end
  // with it for this cut to be right.
  return png.substr(0, png.size() - 12) + extra + png.substr(png.size() - 12);
}

// The offset of a chunk's length field, or npos.
size_t chunk_at(const std::string &png, const char *type) {
  // This searches for the first place the four letters occur and does not walk the chunks. The
  // length field lies 4 bytes before the type.
  size_t at = png.find(type);
  return at == std::string::npos ? at : at - 4;
}

struct png_result {
  int ok = 0, w = 0, h = 0, channels = 0;
  pixels chain;
  // Stays in place when the reader returns no text, which keeps that case apart from an empty
  // string.
  std::string text = "<none>";
};

png_result read_png(const char *name) {
  png_result out;
  unsigned char *p = nullptr;
  char *text = nullptr;
  out.ok = image_read_png(name, &p, &out.w, &out.h, &out.channels, &text);
  if (out.ok) {
    out.chain = take_chain(p, out.w, out.h, out.channels);
    if (text)
      out.text = text;
  }
  free(text);
  return out;
}

std::vector<uint16_t> read_gray16(const char *name, int *w, int *h) {
  uint16_t *samples = nullptr;
  // Failure is reported as an empty vector, and the caller's width and height should then not be
  // relied on.
  if (!image_read_png_gray16(name, &samples, w, h))
    return {};
  std::vector<uint16_t> out(samples, samples + (size_t)*w * *h);
  free(samples);
  return out;
}

// Gray or gray-alpha pixels as the reader gives them: RGB or RGBA.
pixels gray_as_colour(const pixels &p, int channels) {
  pixels out;
  for (size_t i = 0; i < p.size(); i += channels) {
    out.insert(out.end(), {p[i], p[i], p[i]});
    if (channels == 2)
      out.push_back(p[i + 1]);
  }
  return out;
}

} // namespace

TEST_F(ImageFiles, PngRoundTripsOfEveryChannelCount) {
  int w = 9, h = 6;
  for (int channels = 1; channels <= 4; channels++) {
    SCOPED_TRACE(channels);
    pixels source = noise_image(w, h, channels);
    pixels level0 = channels <= 2 ? gray_as_colour(source, channels) : source;
    // Gray is widened to RGB and gray with alpha to RGBA, so 1, 2, 3 and 4 channels come back as
    // 3, 4, 3 and 4.
    int out_channels = channels % 2 ? 3 : 4;
    put("data/p.png", png_bytes(source.data(), w, h, channels));
    png_result got = read_png("@p.png");
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.w, w);
    EXPECT_EQ(got.h, h);
    EXPECT_EQ(got.channels, out_channels);
    EXPECT_EQ(got.chain, chain_of(level0, w, h, out_channels));
    EXPECT_EQ(got.text, "<none>");
  }
}

TEST_F(ImageFiles, PngTransparencyChunkBecomesAlpha) {
  pixels gray = {0, 85, 170, 85, 255, 0};
  std::string png = png_bytes(gray.data(), 3, 2, 1);
  // The signature (8 bytes) and the IHDR chunk (25) end at byte 33, and tRNS has to stand before
  // the image data. For gray images it holds one 16-bit sample, here 0x0055 = 85; the explicit
  // length keeps its leading zero byte.
  png = png.substr(0, 33) + chunk("tRNS", std::string("\0\x55", 2)) + png.substr(33); // gray 85 is transparent
  put("data/t.png", png);
  png_result got = read_png("@t.png");
  ASSERT_TRUE(got.ok);
  ASSERT_EQ(got.channels, 4);
  EXPECT_EQ(pixels(got.chain.begin(), got.chain.begin() + 24),
            (pixels{0, 0, 0, 255, 85, 85, 85, 0, 170, 170, 170, 255, 85, 85, 85, 0, 255, 255, 255, 255, 0, 0, 0, 255}));
}

TEST_F(ImageFiles, InfoTextFromChunksAndTheSideFile) {
  int w = 4, h = 4;
  pixels source = noise_image(w, h, 4, 3);
  struct Case {
    // Three sources of info text, null where absent: text passed to png_bytes, a tEXt chunk placed
    // just before IEND, and a ".info" file beside the image. The expected text joins them in this
    // order.
    const char *before, *after, *side;
    std::string text;
    // The flags the text should switch on; they alter how the expected mip chain is built, so the
    // chain shows whether a tag was acted on.
    int flags;
  } cases[] = {
      {"A[mip_max_alpha]", "B", "C", "A[mip_max_alpha]BC", MIP_MAX_ALPHA},
      {nullptr, "after ", "[compress]", "after [compress]", 0},
      {nullptr, nullptr, "[mip_max_alpha]\n", "[mip_max_alpha]\n", MIP_MAX_ALPHA},
      {"[mip_max", nullptr, "_alpha]", "[mip_max_alpha]", MIP_MAX_ALPHA}, // the tag is found in the joined text
      {"", nullptr, nullptr, "<none>", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    file_layer_reset();
    std::string png = png_bytes(source.data(), w, h, 4, c.before);
    // The zero byte separates the keyword from the text in a tEXt chunk, so the length of 8 is
    // given to keep it in the string.
    if (c.after)
      png = with_chunk_at_end(png, chunk("tEXt", std::string("Comment\0", 8) + c.after));
    put("data/t.png", png);
    // A side file left by the previous case would otherwise add its text to this one. The result
    // is ignored because there may be nothing to remove.
    std::remove((dir / "data/t.png.info").c_str());
    if (c.side)
      put("data/t.png.info", c.side);
    png_result got = read_png("@t.png");
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.chain, chain_of(source, w, h, 4, c.flags));
  }
}

TEST_F(ImageFiles, PngCustomMipLevels) {
  // The image carries its own levels: level 0 is the upper 64 x 64 part, and the 32 rows below
  // hold the smaller ones. The size read back is therefore 64 x 64 and not 64 x 96.
  int w = 64, h = 96;
  pixels image = noise_image(w, h, 4);
  put("data/c.png", png_bytes(image.data(), w, h, 4, "[mip_custom]"));
  png_result got = read_png("@c.png");
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.w, 64);
  EXPECT_EQ(got.h, 64);
  unsigned char *expected = mip_chain_from_custom(image.data(), w, h, 4);
  EXPECT_EQ(got.chain, take_chain(expected, 64, 64, 4));
  const unsigned char *level1 = got.chain.data() + mip_level_offset(64, 64, 4, 1);
  // Compares only the first row of level 1, 32 pixels of 4 bytes. The next row could not follow in
  // the same call, because rows in the source are 64 pixels wide and rows in the level are 32.
  EXPECT_EQ(0, memcmp(level1, &image[64 * w * 4], 32 * 4)); // from (0, 64)

  // Images that cannot hold their levels keep a built chain of their own size.
  struct Case {
    int w, h;
    const char *warning;
  } bad[] = {
      {64, 64, "Warning: Invalid height for custom MIP map in '@c.png'"},
      {1, 96, "Warning: Custom MIP levels outside the image in '@c.png'"},
  };
  for (const Case &c : bad) {
    SCOPED_TRACE(c.warning);
    pixels source = noise_image(c.w, c.h, 3);
    put("data/c.png", png_bytes(source.data(), c.w, c.h, 3, "[mip_custom]"));
    got = read_png("@c.png");
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.w, c.w);
    EXPECT_EQ(got.h, c.h);
    EXPECT_EQ(got.chain, chain_of(source, c.w, c.h, 3));
    EXPECT_STREQ(message_ring_line(0), c.warning);
  }
}

TEST_F(ImageFiles, SixteenBitGrayHeights) {
  int w = 5, h = 3;
  // Values such as 1, 256 and 0x1234 change when their two bytes are swapped, so a mistake in byte
  // order cannot go unnoticed.
  std::vector<uint16_t> heights = {0, 1, 255, 256, 257, 0x1234, 0xFEDC, 65535, 32768, 2, 3, 4, 5, 6, 7};
  ASSERT_TRUE(image_write_png_gray16("@tracks/t/terrain.png", heights.data(), w, h));
  EXPECT_TRUE(file_exists(home + "tracks/t/terrain.png")); // "@" names are written into the home folder
  int rw, rh;
  EXPECT_EQ(read_gray16("@tracks/t/terrain.png", &rw, &rh), heights);
  EXPECT_EQ(rw, w);
  EXPECT_EQ(rh, h);

  // 8-bit files are widened; colour is turned gray, alpha dropped.
  pixels gray = {0, 1, 128, 255};
  // Multiplying by 257 repeats the byte in both halves, which maps 255 exactly to 65535 and 128 to
  // 0x8080.
  std::vector<uint16_t> wide = {0, 257, 128 * 257, 65535};
  for (int channels = 1; channels <= 4; channels++) {
    SCOPED_TRACE(channels);
    pixels p;
    // Colour channels all get the same value, so turning them gray must give that value back.
    // Alpha gets 77, which is not among the gray values and would show up if it leaked into the
    // samples.
    for (unsigned char v : gray)
      for (int c = 0; c < channels; c++)
        p.push_back(c == 3 || (channels == 2 && c == 1) ? 77 : v);
    put("data/g.png", png_bytes(p.data(), 2, 2, channels));
    EXPECT_EQ(read_gray16("@g.png", &rw, &rh), wide);
  }
}

TEST_F(ImageFiles, ScreenshotsAreWrittenBottomUp) {
  int w = 3, h = 2;
  pixels frame = noise_image(w, h, 3);
  ASSERT_TRUE(image_write_png_rgb_flipped("@screenshot000.png", frame.data(), w, h));
  png_result got = read_png("@screenshot000.png");
  ASSERT_TRUE(got.ok);
  // Each row is 3 x 3 = 9 bytes: the first row of the file must be the last row of the frame, and
  // the other way round.
  EXPECT_EQ(pixels(got.chain.begin(), got.chain.begin() + 9), pixels(frame.begin() + 9, frame.end()));
  EXPECT_EQ(pixels(got.chain.begin() + 9, got.chain.begin() + 18), pixels(frame.begin(), frame.begin() + 9));
}

TEST_F(ImageFiles, PngWriteFailuresReturnZero) {
  pixels frame = noise_image(64, 64, 3);
  std::vector<uint16_t> heights(64 * 64, 1000);
  // A plain file stands where the path below needs a folder, so opening "plain/shot.png" must
  // fail.
  put("plain", "a file, not a folder");
  // On Linux this device can be opened but refuses every write, so the error comes up while
  // writing and not at the open.
  EXPECT_FALSE(image_write_png_rgb_flipped("/dev/full", frame.data(), 64, 64)); // no space left
  EXPECT_FALSE(image_write_png_gray16("/dev/full", heights.data(), 64, 64));
  EXPECT_FALSE(image_write_png_rgb_flipped((dir / "plain/shot.png").c_str(), frame.data(), 64, 64));
  EXPECT_FALSE(image_write_png_gray16((dir / "h.png").c_str(), heights.data(), 0, 64));
  // A width of 0 must be refused without leaving a file behind.
  EXPECT_FALSE(file_exists(dir / "h.png"));
}

TEST_F(ImageFiles, ImagesAsRgba) {
  int w = 4, h = 3;
  pixels rgba = noise_image(w, h, 4), rgb3 = with_channels(rgba, 4, 3), opaque = with_channels(rgb3, 3, 4);
  struct Case {
    const char *what;
    std::string bytes;
    pixels chain; // empty: the read fails
  } cases[] = {
      {"RGB PNG", png_bytes(rgb3.data(), w, h, 3), chain_of(opaque, w, h, 4)},
      {"RGBA PNG", png_bytes(rgba.data(), w, h, 4), chain_of(rgba, w, h, 4)},
      {"Y6", predicted_bytes(rgb3.data(), w, h, 3), chain_of(opaque, w, h, 4)},
      {"Y7", predicted_bytes(rgba.data(), w, h, 4), chain_of(rgba, w, h, 4)},
      {"PPM", ppm_bytes(rgb3.data(), w, h), {}},
      {"text", "just words", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Every kind of content goes under the same ".png" name, so the reader has to tell PNG, Y6 and
    // Y7 apart by their bytes.
    put("data/font.png", c.bytes);
    unsigned char *p = nullptr;
    int rw = 0, rh = 0;
    int ok = image_read_rgba("@font.png", &p, &rw, &rh);
    // Comparing with a bool asks for a return value of exactly 1 on success, not just any nonzero
    // number.
    ASSERT_EQ(ok, !c.chain.empty());
    if (ok) {
      EXPECT_EQ(take_chain(p, rw, rh, 4), c.chain);
    }
  }
  unsigned char *p;
  int rw, rh;
  EXPECT_FALSE(image_read_rgba("@missing.png", &p, &rw, &rh));
}

TEST_F(ImageFiles, PngFromArchivesAndGzip) {
  pixels source = noise_image(8, 8, 4);
  std::string png = png_bytes(source.data(), 8, 8, 4);
  // The info file lies in the archive next to its image, so the side text has to be looked up
  // there as well.
  put("data/pack.saf", archive_bytes({{"tex/a.png", png}, {"tex/a.png.info", "[mip_max_alpha]"}}));
  put("data/b.png.gz", gzip_bytes(png));
  png_result got = read_png("@tex/a.png");
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.text, "[mip_max_alpha]");
  EXPECT_EQ(got.chain, chain_of(source, 8, 8, 4, MIP_MAX_ALPHA));
  got = read_png("@b.png");
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.chain, chain_of(source, 8, 8, 4));
}

TEST_F(ImageFiles, DamagedPngFailsCleanly) {
  pixels source = noise_image(32, 32, 3);
  std::string png = png_bytes(source.data(), 32, 32, 3);
  size_t idat = chunk_at(png, "IDAT");
  ASSERT_NE(idat, std::string::npos);
  // Takes away the 12 bytes of IEND and the 12 bytes of length, type and checksum around the data.
  // This holds only while the writer emits a single IDAT chunk directly before IEND.
  uint32_t n = (uint32_t)png.size() - 12 - (uint32_t)idat - 12; // the one IDAT runs up to IEND
  std::string bad_crc = png, bad_data = png;
  // The data starts 8 bytes into the chunk and is n bytes long, so this flips one bit in the first
  // byte of the checksum.
  bad_crc[idat + 8 + n] ^= 0x40;
  // Damaged compressed data under a correct checksum.
  std::string data = png.substr(idat + 8, n);
  // Starting at 2 leaves the two-byte zlib header intact, so the damage lies in the compressed
  // stream behind it.
  for (size_t i = 2; i < data.size(); i += 3)
    data[i] = (char)~data[i];
  bad_data = png.substr(0, idat) + chunk("IDAT", data) + png.substr(idat + 12 + n);
  // Replaces only IHDR, with a valid checksum, and keeps the 32 x 32 image data, so the refusal
  // has to come from the sizes in the header.
  auto header = [&](uint32_t w, uint32_t h, int colour) {
    // The braces make a string of five characters: bit depth 8, colour type, compression, filter
    // and interlace. With two 4-byte sizes that gives the 13 bytes of IHDR.
    std::string ihdr = be32(w) + be32(h) + std::string{8, (char)colour, 0, 0, 0};
    return png.substr(0, 8) + chunk("IHDR", ihdr) + png.substr(33);
  };
  struct Case {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"cut in half", png.substr(0, png.size() / 2)},
      {"cut in the header", png.substr(0, 20)},
      {"IEND missing", png.substr(0, png.size() - 12)},
      {"corrupt IDAT checksum", bad_crc},
      {"corrupt compressed data", bad_data},
      {"width beyond the side limit", header(20000, 32, 2)},
      {"size beyond the byte limit", header(16384, 16384, 6)},
      {"width 0", header(0, 32, 2)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    put("data/bad.png", c.bytes);
    // Remembering the length keeps error messages of earlier cases from satisfying the search
    // below.
    size_t log_before = log_text().size();
    EXPECT_FALSE(read_png("@bad.png").ok);
    int w, h;
    EXPECT_TRUE(read_gray16("@bad.png", &w, &h).empty());
    EXPECT_NE(log_text().find("PNG error in '@bad.png'", log_before), std::string::npos);
  }
  // The seventh signature byte is 0x1b where PNG has 0x1a; everything after the signature is
  // unchanged.
  put("data/sig.png", "\x89PNG\r\n\x1b\n" + png.substr(8)); // not a PNG: no libpng at all
  EXPECT_FALSE(read_png("@sig.png").ok);
  EXPECT_FALSE(read_png("@none.png").ok);
}

namespace {

// Pixels of few colours, so that a palette holds them exactly.
pixels few_colours(int w, int h, int channels, const std::vector<pixels> &colours) {
  pixels out;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      // Moving one pixel right takes the next colour, and each row starts further along: with 6
      // colours, row 3 starts at (0 + 6 + 1) % 6 = 1. A width of 8 brings all colours into the
      // first row.
      const pixels &c = colours[(x + 2 * y + y / 3) % colours.size()];
      out.insert(out.end(), c.begin(), c.begin() + channels);
    }
  return out;
}

// Colour channels of transparent pixels are the other tool's business.
pixels visible_colours(pixels p, int channels) {
  // Fully transparent pixels are set to black, and both sides of a comparison must go through
  // this. Images of 3 channels come back unchanged.
  if (channels == 4)
    for (size_t i = 0; i < p.size(); i += 4)
      if (p[i + 3] == 0)
        p[i] = p[i + 1] = p[i + 2] = 0;
  return p;
}

} // namespace

TEST_F(ImageFiles, PngFilesOfAnOutsideToolReadCorrectly) {
  int w = 8, h = 6;
  pixels colour = few_colours(w, h, 3, {{255, 0, 0}, {0, 128, 255}, {10, 200, 30}, {255, 255, 255}, {0, 0, 0}, {90, 60, 30}});
  // These are the four levels a 2-bit sample can express, multiples of 85, so the 2-bit case loses
  // nothing.
  pixels gray = few_colours(w, h, 1, {{0}, {85}, {170}, {255}});
  pixels rgba = few_colours(w, h, 4, {{255, 0, 0, 255}, {0, 128, 255, 64}, {10, 200, 30, 0}, {255, 255, 255, 200}, {90, 60, 30, 255}});
  // Alpha is only 0 or 255 here, unlike in rgba, so that the palette file can hold it exactly.
  pixels binary = few_colours(w, h, 4, {{255, 0, 0, 255}, {0, 128, 255, 0}, {10, 200, 30, 255}, {255, 255, 255, 255}});
  pixels gray_alpha = few_colours(w, h, 2, {{0, 255}, {85, 0}, {170, 100}, {255, 255}});
  write_file(dir / "colour.ppm", ppm_bytes(colour.data(), w, h));
  write_file(dir / "gray.pgm", pgm_bytes(gray.data(), w, h));
  write_file(dir / "rgba.png", png_bytes(rgba.data(), w, h, 4));
  write_file(dir / "binary.png", png_bytes(binary.data(), w, h, 4));
  write_file(dir / "gray_alpha.png", png_bytes(gray_alpha.data(), w, h, 2));
  struct Case {
    const char *what, *source, *options;
    int colour_type, depth;
    bool transparency; // a tRNS chunk
    pixels level0;
  } cases[] = {
      {"palette of 4 bits", "colour.ppm", "-define png:color-type=3", 3, 4, false, colour},
      {"palette with transparency", "binary.png", "PNG8:", 3, 8, true, binary},
      {"gray", "gray.pgm", "-define png:color-type=0 -define png:bit-depth=8", 0, 8, false, gray_as_colour(gray, 1)},
      {"gray of 2 bits", "gray.pgm", "-define png:color-type=0 -define png:bit-depth=2", 0, 2, false, gray_as_colour(gray, 1)},
      {"gray of 16 bits", "gray.pgm", "-define png:color-type=0 -define png:bit-depth=16", 0, 16, false, gray_as_colour(gray, 1)},
      {"RGB of 16 bits", "colour.ppm", "-depth 16 -define png:format=png48", 2, 16, false, colour},
      {"RGBA", "rgba.png", "-define png:format=png32", 6, 8, false, rgba},
      {"RGBA of 16 bits", "rgba.png", "-depth 16 -define png:format=png64", 6, 16, false, rgba},
      {"gray with alpha", "gray_alpha.png", "-define png:color-type=4 -define png:bit-depth=8", 4, 8, false, gray_as_colour(gray_alpha, 2)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string options = c.options, target = data + "x.png";
    // A format prefix such as "PNG8:" goes in front of the output name.
    std::string command = "convert " + dir / c.source + " -strip " +
                          (options.back() == ':' ? options + target : options + " " + target);
    ASSERT_EQ(system(command.c_str()), 0) << command;
    std::string made = read_file(data + "x.png");
    // Makes sure the signature and IHDR are there before single bytes are looked at. Width and
    // height fill bytes 16 to 23, so the bit depth is byte 24 and the colour type byte 25.
    ASSERT_GT(made.size(), 33u);
    ASSERT_EQ(made[25], c.colour_type); // the fixture is of the kind it claims
    ASSERT_EQ(made[24], c.depth);
    ASSERT_EQ(made.find("tRNS") != std::string::npos, c.transparency);
    file_layer_reset();
    png_result got = read_png("@x.png");
    ASSERT_TRUE(got.ok);
    // The expected pixels also tell the channel count: 144 bytes for 48 pixels mean 3, and 192
    // mean 4.
    int channels = (int)c.level0.size() / (w * h);
    ASSERT_EQ(got.channels, channels);
    pixels level0(got.chain.begin(), got.chain.begin() + c.level0.size());
    EXPECT_EQ(visible_colours(level0, channels), visible_colours(c.level0, channels));
    // Every case of colour type 0 is made from gray.pgm, so one set of heights fits bit depths 2,
    // 8 and 16 alike.
    if (c.colour_type == 0) {
      int gw, gh;
      std::vector<uint16_t> expected;
      for (unsigned char v : gray)
        expected.push_back((uint16_t)(v * 257));
      EXPECT_EQ(read_gray16("@x.png", &gw, &gh), expected);
    }
  }
}

// A palette image with a transparency chunk read as heights: libpng's palette
// expansion adds alpha, which must not end up between the gray samples.
TEST_F(ImageFiles, PaletteHeightImagesWithTransparencyGiveGrayOnly) {
  int w = 8, h = 6;
  // Five gray values, one of them transparent, fit a 4-bit palette as well as an 8-bit one.
  pixels gray_alpha = few_colours(w, h, 2, {{0, 255}, {85, 0}, {170, 255}, {255, 255}, {40, 255}});
  write_file(dir / "heights.png", png_bytes(gray_alpha.data(), w, h, 2));
  struct Case {
    const char *what, *options;
    int depth;
  } cases[] = {
      {"palette of 8 bits", "PNG8:", 8},
      {"palette of 4 bits", "-colors 5 -define png:bit-depth=4 PNG8:", 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string options = c.options, target = data + "h.png";
    std::string command = "convert " + dir / "heights.png" + " -strip " +
                          (options.back() == ':' ? options + target : options + " " + target);
    ASSERT_EQ(system(command.c_str()), 0) << command;
    std::string made = read_file(target);
    ASSERT_GT(made.size(), 33u);
    ASSERT_EQ(made[25], 3); // the fixture is a palette image with a tRNS chunk
    ASSERT_EQ(made[24], c.depth);
    ASSERT_NE(made.find("tRNS"), std::string::npos);
    file_layer_reset();
    int gw = 0, gh = 0;
    std::vector<uint16_t> got = read_gray16("@h.png", &gw, &gh);
    ASSERT_EQ(gw, w);
    ASSERT_EQ(gh, h);
    // Each sample is its pixel's palette gray, whatever the other tool made
    // of the transparent pixels' colour.
    png_result colour = read_png("@h.png");
    ASSERT_TRUE(colour.ok);
    ASSERT_EQ(colour.channels, 4);
    for (int k = 0; k < w * h; k++) {
      // The palette entries are gray, so red stands for the whole colour. Had alpha stayed between
      // the samples, the second height would be the alpha of the first pixel.
      EXPECT_EQ(got[k], colour.chain[4 * k] * 257) << "pixel " << k;
      // Only opaque pixels have a gray value fixed by the source, such as 40 giving 40 * 257 =
      // 10280.
      if (gray_alpha[2 * k + 1] == 255) {
        EXPECT_EQ(got[k], gray_alpha[2 * k] * 257) << "pixel " << k;
      }
    }
  }
}
