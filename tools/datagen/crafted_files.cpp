#include "tools/datagen/crafted_files.h"

#include <zlib.h>

namespace {

std::string be32(uint32_t v) { return {(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v}; }

// One chunk with its CRC; the length written is the claim given.
std::string chunk(const std::string &type, const std::string &data, uint32_t length) {
  std::string body = type + data;
  return be32(length) + body + be32((uint32_t)crc32(0, (const Bytef *)body.data(), (uInt)body.size()));
}
std::string chunk(const std::string &type, const std::string &data) {
  return chunk(type, data, (uint32_t)data.size());
}

const std::string signature = "\x89PNG\r\n\x1a\n";

std::string ihdr(int w, int h, int colour_type) {
  return chunk("IHDR", be32(w) + be32(h) + std::string{8, (char)colour_type, 0, 0, 0});
}

} // namespace

std::string crafted_zero_png(int w, int h, int colour_type) {
  size_t row = 1 + (size_t)w * (colour_type == 6 ? 4 : 3);
  const int batch = 64;
  std::string in(row * batch, '\0'), idat, out(1 << 16, '\0');
  z_stream z = {};
  deflateInit(&z, 9);
  for (int y = 0; y < h; y += batch) {
    int rows = h - y < batch ? h - y : batch;
    z.next_in = (Bytef *)in.data();
    z.avail_in = (uInt)(row * rows);
    int flush = y + rows >= h ? Z_FINISH : Z_NO_FLUSH;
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

std::string crafted_png_chunk_claim() { return signature + ihdr(4, 4, 2) + be32(0x7fffffff) + "tEXt"; }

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

std::string crafted_gzip_blanks(size_t n) {
  std::string in(1 << 20, ' '), out(1 << 16, '\0'), gz;
  z_stream z = {};
  deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY); // 31: with the gzip header and trailer
  for (size_t done = 0; done < n;) {
    size_t part = n - done < in.size() ? n - done : in.size();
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
