/*
 * Runs a fuzz target inside a temporary folder tree of its own. LLVMFuzzerInitialize makes the
 * tree, points the environment at it and only then calls fuzz_init, so a target may write files
 * from there on. After that it either writes the seeds and exits or returns, and each input goes
 * straight to fuzz_one. Files put in the data folder stay between inputs until they are
 * overwritten or removed.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <zlib.h>

#include "core/file_index.h"
#include "core/memory.h"

// Both end in "/" once set, because paths are made by plain joining; data lies inside root.
static std::string root, data;

const std::string &fuzz_data_folder() { return data; }

void fuzz_put(const std::string &name, const void *bytes, size_t size) {
  std::string path = data + name;
  make_folders_for(path.c_str());
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) {
    fprintf(stderr, "fuzz: can't write %s\n", path.c_str());
    abort();
  }
  // With size 0 the file is still created or emptied, and bytes may be null.
  if (size)
    fwrite(bytes, 1, size, f);
  fclose(f);
}

void fuzz_put(const std::string &name, const std::string &bytes) { fuzz_put(name, bytes.data(), bytes.size()); }

void fuzz_remove(const std::string &name) { unlink((data + name).c_str()); }

std::string fuzz_get(const std::string &name) {
  std::ifstream in(data + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> fuzz_lines(const uint8_t *bytes, size_t size) {
  std::string text((const char *)bytes, size);
  // Without a zero byte find gives npos, and substr then keeps the whole text.
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    lines.push_back(text.substr(at, end - at));
    // Steps over the newline: "a\n\nb\n" gives "a", "" and "b", with no empty line after the last
    // newline.
    at = end + 1;
  }
  return lines;
}

// Reaching it is a finding: a hostile file must be refused before that.
static void out_of_memory_crash() {
  fprintf(stderr, "fuzz: the fatal out-of-memory path was reached\n");
  abort();
}

static void remove_folders() {
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

static void write_seeds(const char *folder) {
  fuzz_seed_list seeds;
  fuzz_seeds(seeds);
  std::filesystem::create_directories(folder);
  for (const auto &[name, bytes] : seeds) {
    std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
    out << bytes;
  }
  printf("%zu seeds in %s\n", seeds.size(), folder);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const char *tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/qvfuzz.XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
  if (!mkdtemp(pattern.data())) {
    perror("fuzz: mkdtemp");
    abort();
  }
  root = pattern + "/";
  data = root + "data/";
  // Registered only once root is set, since remove_folders deletes whatever root names.
  atexit(remove_folders);
  setenv("XDG_DATA_HOME", (root + "home").c_str(), 1);
  setenv("QV_HOME", (root + "data").c_str(), 1);
  setenv("QV_NONINTERACTIVE", "1", 1);
  make_folders_for((root + "home/Quorvel/").c_str());
  make_folders_for(data.c_str());
  file_layer_reset();
  oom_hooks.close_audio = out_of_memory_crash;
  install_out_of_memory_handler();
  fuzz_init();
  if (const char *seeds = getenv("QV_FUZZ_SEEDS")) {
    write_seeds(seeds);
    // exit runs the atexit handler, so the temporary tree goes here too.
    exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  fuzz_one(bytes, size);
  return 0;
}

std::string fuzz_gzip(const std::string &bytes, int flags) {
  std::string out = {'\x1f', '\x8b', 8, (char)flags, 0, 0, 0, 0, 0, 3};
  if (flags & 4)
    out += std::string("\x04\x00" "ab\x01\x00", 6);
  if (flags & 8)
    out += std::string("name.txt", 9);
  if (flags & 16)
    out += std::string("a comment", 10);
  // The header check covers all header bytes before it, so it must come after the optional fields.
  // It is the low 16 bits of their CRC-32.
  if (flags & 2) {
    uLong crc = crc32(0, (const Bytef *)out.data(), (uInt)out.size());
    out += (char)(crc & 0xff);
    out += (char)(crc >> 8 & 0xff);
  }
  z_stream z = {};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // Sized for the worst case, so a single deflate call with Z_FINISH can take all the input.
  std::string packed(deflateBound(&z, bytes.size()) + 16, '\0');
  z.next_in = (Bytef *)bytes.data();
  z.avail_in = (uInt)bytes.size();
  z.next_out = (Bytef *)packed.data();
  z.avail_out = (uInt)packed.size();
  deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);
  out += packed;
  uLong crc = crc32(0, (const Bytef *)bytes.data(), (uInt)bytes.size());
  // The trailer is the CRC and then the unpacked length, low byte first: a length of 300 is stored
  // as 2c 01 00 00.
  for (uLong v : {crc, (uLong)bytes.size()})
    for (int i = 0; i < 4; i++)
      out += (char)(v >> (8 * i) & 0xff);
  return out;
}

std::vector<unsigned char> fuzz_pixels(int w, int h, int channels) {
  std::vector<unsigned char> out((size_t)w * h * channels);
  for (size_t i = 0; i < out.size(); i++)
    out[i] = (unsigned char)(i * 37 + i / channels * 11);
  return out;
}
