// qv_lines: the racing lines of every generated track and robot skill,
// written into the data tree the generator made.
//
//   qv_lines DATA_FOLDER/ [TRACK [SKILL_FILE]]
//
// (TRACK and SKILL_FILE ride only that track and file.)
//
// Tells each planner pass's lap and why a pass ended early; fails with a
// message when a section is left without a line or two sections do not join.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/file_index.h"
#include "core/ripemd160.h"
#include "tools/lines/lines.h"

// The file's RIPEMD-160, so that a build's lines can be compared with another's.
static void print_digest(const char *path) {
  std::string bytes;
  if (FILE *f = fopen(path, "rb")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
      bytes.append(buf, n);
    fclose(f);
  }
  uint8_t digest[20];
  ripemd160(bytes.data(), bytes.size(), digest);
  printf("qv_lines: %s ", path);
  for (uint8_t b : digest)
    printf("%02x", b);
  printf("\n");
}

int main(int argc, char **argv) {
  if (argc < 2 || argc > 4) {
    fprintf(stderr, "usage: qv_lines DATA_FOLDER/ [TRACK [SKILL_FILE]]\n");
    return 1;
  }
  std::string data = argv[1];
  setenv("QV_HOME", data.c_str(), 1);
  for (const track_design &d : {track_design_outdoor(), track_design_small()})
    for (const line_skill &k : line_skills) {
      if ((argc > 2 && d.folder != argv[2]) || (argc > 3 && std::string(k.file) != argv[3]))
        continue;
      file_layer_reset();
      lines_report r;
      std::string why = lines_record(d, k, &r);
      if (why.empty() && !lines_save((data + d.folder).c_str(), k.file))
        why = "the file cannot be written";
      lines_record_end();
      printf("qv_lines: %s %s, planner laps:", d.folder.c_str(), k.file);
      for (int t : r.pass_laps)
        printf(" %.2f", t / 128.0);
      printf(" s, %d sections planned\n", r.planned_sections);
      if (why.empty())
        print_digest((data + d.folder + "/" + k.file).c_str());
      for (const std::string &f : r.failed_passes)
        printf("qv_lines: %s %s: %s\n", d.folder.c_str(), k.file, f.c_str());
      if (!why.empty()) {
        fprintf(stderr, "qv_lines: %s, %s: %s\n", d.folder.c_str(), k.file, why.c_str());
        return 1;
      }
    }
  return 0;
}
