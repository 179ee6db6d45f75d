// A home folder and a data folder of their own for the file-layer tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "core/file_index.h"
#include "core/stream.h"
#include "test_support.h"

// Folder 0 is dir/home/Quorvel/, folder 1 is dir/data/ (QV_HOME).
struct Files : ::testing::Test {
  temp_folder dir;
  std::string home, data;
  void SetUp() override {
    home = dir / "home/Quorvel/";
    data = dir / "data/";
    setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
    setenv("QV_HOME", (dir / "data").c_str(), 1);
    make_folders_for(home.c_str());
    make_folders_for(data.c_str());
    file_layer_reset();
  }
  void TearDown() override { file_layer_reset(); }

  // path is relative to dir.
  void put(const std::string &path, const std::string &bytes) {
    make_folders_for((dir / path).c_str());
    write_file(dir / path, bytes);
  }
};

// Everything a stream still delivers.
inline std::string read_rest(stream *s) {
  std::string out;
  char block[700]; // not a divisor of the decoder's window
  for (int n; (n = stream_read(s, block, sizeof block)) > 0;)
    out.append(block, n);
  return out;
}

// The contents of a data name, or "<none>" when it does not open.
inline std::string read_name(const std::string &name) {
  stream *s = stream_new(name.c_str(), "rb");
  if (!s)
    return "<none>";
  std::string out = read_rest(s);
  stream_delete(s);
  return out;
}

// The bytes the system's own gzip makes of data (no name stored with -n).
inline std::string gzip_bytes(const std::string &data, const char *options = "-n") {
  temp_folder t;
  write_file(t / "in", data);
  std::string command = std::string("/bin/gzip ") + options + " -c " + t / "in" + " >" + t / "in.gz";
  if (system(command.c_str()) != 0)
    return "";
  return read_file(t / "in.gz");
}

// Text of some length that does not repeat in short runs.
inline std::string sample_text(size_t n) {
  std::string out;
  uint32_t x = 12345;
  while (out.size() < n) {
    x = x * 1103515245u + 12345u;
    out += "line " + std::to_string(x >> 8) + ((x >> 4) % 7 ? " " : "\n");
  }
  out.resize(n);
  return out;
}
