// Small helpers the test suites share.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

// A fresh folder that is removed again when it goes out of scope.
struct temp_folder {
  std::string path; // ends with "/"
  temp_folder() {
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp ? tmp : "/tmp") + "/qvtest.XXXXXX";
    if (mkdtemp(pattern.data()))
      path = pattern + "/";
  }
  ~temp_folder() {
    std::error_code ignored;
    if (!path.empty())
      std::filesystem::remove_all(path, ignored);
  }
  std::string operator/(const std::string &name) const { return path + name; }
};

inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline bool file_exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }
