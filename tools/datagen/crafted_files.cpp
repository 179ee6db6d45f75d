/*
 * Builds test input in memory: PNG images, archives, animation texts, gzip data and whole sets of
 * track files with extreme counts, sizes or positions. The PNG and gzip builders run zlib in
 * parts, so large contents never have to exist uncompressed as a whole unless the caller passes
 * them in. The track cases start from the texts of an existing track, take a grid slot, a section
 * count and an image name from them, and return file names with contents. Nothing here writes to
 * disk.
 */
#include "tools/datagen/crafted_files.h"

#include <cstdarg>
#include <cstdio>
#include <zlib.h>

namespace {

// PNG stores its integers with the high byte first, whatever the machine's own order: 4 becomes 0,
// 0, 0, 4.
std::string be32(uint32_t v) { return {(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v}; }

// One chunk with its CRC; the length written is the claim given.
std::string chunk(const std::string &type, const std::string &data, uint32_t length) {
  // The CRC covers the type and the data but not the length, so it stays valid even when the
  // length claimed is wrong.
  std::string body = type + data;
  return be32(length) + body + be32((uint32_t)crc32(0, (const Bytef *)body.data(), (uInt)body.size()));
}
std::string chunk(const std::string &type, const std::string &data) {
  return chunk(type, data, (uint32_t)data.size());
}

const std::string signature = "\x89PNG\r\n\x1a\n";

// The braces make a string of five bytes: bit depth 8, the colour type and three zeros. With width
// and height the chunk holds 13 bytes.
std::string ihdr(int w, int h, int colour_type) {
  return chunk("IHDR", be32(w) + be32(h) + std::string{8, (char)colour_type, 0, 0, 0});
}

} // namespace

std::string crafted_zero_png(int w, int h, int colour_type) {
  // Each row starts with a filter byte: 4 pixels take 1 + 4 * 3 = 13 bytes, or 17 with alpha. Any
  // colour type but 6 is counted as three bytes a pixel.
  size_t row = 1 + (size_t)w * (colour_type == 6 ? 4 : 3);
  const int batch = 64;
  std::string in(row * batch, '\0'), idat, out(1 << 16, '\0');
  z_stream z = {};
  deflateInit(&z, 9);
  // The same block of zeros is fed again for each batch. With h = 100 the batches are 64 and 36
  // rows, and only the last one is deflated with Z_FINISH, which closes the stream.
  for (int y = 0; y < h; y += batch) {
    int rows = h - y < batch ? h - y : batch;
    z.next_in = (Bytef *)in.data();
    z.avail_in = (uInt)(row * rows);
    int flush = y + rows >= h ? Z_FINISH : Z_NO_FLUSH;
    // A full output buffer means deflate may hold more, so it is called again until it leaves
    // room.
    do {
      z.next_out = (Bytef *)out.data();
      z.avail_out = (uInt)out.size();
      deflate(&z, flush);
      idat.append(out.data(), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return signature + ihdr(w, h, colour_type) + chunk("IDAT", idat) + chunk("IEND", "");
}

// The last chunk claims 2147483647 bytes, but the data ends right after its type.
std::string crafted_png_chunk_claim() { return signature + ihdr(4, 4, 2) + be32(0x7fffffff) + "tEXt"; }

// Every member has size 0, so nothing follows the closing line. For n = 2 and prefix "a" the text
// is "0 a0", "0 a1" and "-", one to a line.
std::string crafted_empty_archive(int n, const std::string &prefix) {
  std::string header;
  header.reserve((size_t)n * (prefix.size() + 10));
  for (int i = 0; i < n; i++)
    header += "0 " + prefix + std::to_string(i) + "\n";
  return header + "-\n";
}

std::string crafted_seq(int n, const std::string &frame_name) {
  std::string text = "ANIM1\n1 " + std::to_string(n) + " 1 1\n0\n";
  for (int i = 0; i < n; i++)
    text += "PNG " + frame_name + "\n";
  return text;
}

// Gzip data (header and trailer by zlib) of n bytes; more(buffer) writes the
// next part into the buffer and gives its length.
template <class F> static std::string gzip_parts(size_t n, F more) {
  std::string in, out(1 << 16, '\0'), gz;
  z_stream z = {};
  deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY); // 31: with the gzip header and trailer
  // The part that brings done to n is the one deflated with Z_FINISH. The callback must give
  // between 1 and the remaining number of bytes, or the loop would not end properly. For n = 0 the
  // result is an empty string.
  for (size_t done = 0; done < n;) {
    size_t part = more(&in, n - done);
    done += part;
    z.next_in = (Bytef *)in.data();
    z.avail_in = (uInt)part;
    do {
      z.next_out = (Bytef *)out.data();
      z.avail_out = (uInt)out.size();
      deflate(&z, done == n ? Z_FINISH : Z_NO_FLUSH);
      gz.append(out.data(), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return gz;
}

std::string crafted_gzip_blanks(size_t n) {
  return gzip_parts(n, [](std::string *in, size_t left) {
    in->assign(left < (1 << 20) ? left : 1 << 20, ' ');
    return in->size();
  });
}

std::string crafted_gzip(const std::string &text) {
  // The position lives outside the callback and is captured by reference, so each call goes on
  // where the last one stopped, at most 1 MiB at a time.
  size_t at = 0;
  return gzip_parts(text.size(), [&](std::string *in, size_t left) {
    *in = text.substr(at, left < (1 << 20) ? left : 1 << 20);
    at += in->size();
    return in->size();
  });
}

namespace {

// A file that can't be opened gives an empty string, so the track cases below fall back to their
// defaults.
std::string file_text(const std::string &path) {
  std::string out;
  if (FILE *f = fopen(path.c_str(), "rb")) {
    char block[1 << 16];
    for (size_t n; (n = fread(block, 1, sizeof block, f)) > 0;)
      out.append(block, n);
    fclose(f);
  }
  return out;
}

std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
// Output is cut at 511 characters, so this is for single lines; longer texts are joined from
// several calls.
std::string format(const char *pattern, ...) {
  char line[512];
  va_list args;
  va_start(args, pattern);
  vsnprintf(line, sizeof line, pattern, args);
  va_end(args);
  return line;
}

std::string times(const std::string &line, int n) {
  std::string out;
  out.reserve(line.size() * n);
  for (int i = 0; i < n; i++)
    out += line;
  return out;
}

// The text with the line inserted before line number at (1 = first).
std::string insert_line(const std::string &text, int at, const std::string &line) {
  size_t p = 0;
  for (int k = 1; k < at && p != std::string::npos; k++)
    p = text.find('\n', p) == std::string::npos ? std::string::npos : text.find('\n', p) + 1;
  return p == std::string::npos ? text + line : text.substr(0, p) + line + text.substr(p);
}

} // namespace

std::vector<crafted_track_case> crafted_hostile_tracks(const std::string &copy, const std::string &source,
                                                       float world_size) {
  // The file names are joined straight to source, so it has to end in a slash.
  std::string gates = file_text(source + "timing_gates"), decals = file_text(source + "decals");
  std::string statues = file_text(source + "statues"), billboards = file_text(source + "billboards");
  std::string lines = file_text(source + "lines_expert");
  // The first grid slot is where most cases put their objects; it stays at the origin if the gates
  // can't be read.
  float slot[3] = {0, 0, 0};
  size_t grid = gates.find("startinggate:");
  if (grid != std::string::npos)
    sscanf(gates.c_str() + grid, "startinggate: [ %f %f %f ]", &slot[0], &slot[1], &slot[2]);
  int sections = 0;
  sscanf(lines.c_str(), "ct03 %d", &sections);
  char image[1024] = "";
  sscanf(decals.c_str(), "[ %*f %*f ] %*f %*f %*f %1023s", image);
  float w = world_size, x = slot[0], z = slot[2];
  std::vector<crafted_track_case> cases;

  // Decals: tens of thousands stacked in one place, thousands over the
  // whole ground, and an unreadable line.
  cases.push_back({"decals_stacked", {{"decals.gz", crafted_gzip(times(format("[%f %f] 0 1 1 %s\n", x, z, image), 65536))}}});
  // For a world size of 1024 each decal is centred at 512 with a size of 1536, wider than the
  // ground.
  cases.push_back({"decals_over_the_ground",
                   {{"decals", times(format("[%f %f] 0.5 %f 1 %s\n", w / 2, w / 2, 1.5f * w, image), 4096)}}});
  cases.push_back({"decals_bad_line", {{"decals", insert_line(decals, 2, format("[nan 0] 0 1 1 %s\n", image))}}});

  // Racing lines: 45 parallel lines of 2048 points in the first section.
  {
    // The points run 0.25 apart along x and the lines lie 0.5 apart in z, 92160 points in all. The
    // later sections get a 0 each, so that the number of sections still matches the header.
    std::string text = format("ct03 %d\n45\n", sections);
    for (int l = 0; l < 45; l++) {
      text += "2048 2528 2986 0 1000000 1000000 0 0 0\n";
      for (int k = 0; k < 2048; k++)
        text += format("[%f %f %f] 40 0\n", x - (float)k * 0.25f, slot[1], z + (float)l * 0.5f);
    }
    for (int s = 1; s < sections; s++)
      text += "0\n";
    cases.push_back({"lines_parallel", {{"lines_expert.gz", crafted_gzip(text)}}});
  }

  // Statues: 65536 of 16 spheres each on the first grid slot.
  {
    // The centres are 0.1 apart with radius 0.5, so the spheres overlap. 65536 statues of 16 make
    // 1048576 spheres, exactly the budget the statue tests check.
    std::string shape = "16\n";
    for (int k = 0; k < 16; k++)
      shape += format("%f 1 0 0.5 1 1000 100\n", (float)k * 0.1f);
    std::string shape_name = "@" + copy + "/ball16.shp";
    cases.push_back({"statues_stacked",
                     {{"ball16.shp", shape},
                      {"statues.gz", crafted_gzip(times(format("[%f 0 %f] 0 null null %s\n", x, z, shape_name.c_str()), 65536))}}});
  }
  cases.push_back({"statues_bad_line", {{"statues", insert_line(statues, 2, "[1 2 3] x\n")}}});

  // A text image that claims 16384 x 5461 pixels in 17 bytes, as the minimap.
  cases.push_back({"map_text_ppm", {{"map.png", "P3 16384 5461 1\nx"}}});

  // Gzip bombs: five text files of 300 MiB of blanks each.
  {
    std::string bomb = crafted_gzip_blanks((size_t)300 << 20);
    crafted_track_case c = {"gzip_bombs", {}};
    for (const char *name : {"statues.gz", "billboards.gz", "flaggers.gz", "lighting.gz", "decals.gz"})
      c.files.push_back({name, bomb});
    cases.push_back(c);
  }

  // Objects far off the terrain: a grid slot, a statue and a billboard.
  {
    // The extra slot goes just before the checkpoints, at the end of the part ahead of them;
    // without that heading the gates stay unchanged.
    std::string far_gates = gates;
    size_t at = far_gates.find("checkpoints:");
    if (at != std::string::npos)
      far_gates.insert(at, "[1e30 0 0] 0\n");
    // With a world size of 1024 the statue stands at x = 3072 and the billboard at z = -2048.
    cases.push_back({"objects_far",
                     {{"timing_gates", far_gates},
                      {"statues", statues + format("[%f 0 5] 0 null null null\n", 3 * w)},
                      {"billboards", billboards + format("[5 0 %f] 1 1 %s\n", -2 * w, image)}}});
  }
  return cases;
}
