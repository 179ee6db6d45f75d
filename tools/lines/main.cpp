// qv_lines: the racing lines of every generated track and robot skill,
// written into the data tree the generator made.
//
//   qv_lines DATA_FOLDER/
//
// Fails with a message when a planner lap crashes, misses a gate, leaves a
// section without a line or leaves two sections that do not join.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/file_index.h"
#include "tools/lines/lines.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: qv_lines DATA_FOLDER/\n");
    return 1;
  }
  std::string data = argv[1];
  setenv("QV_HOME", data.c_str(), 1);
  for (const track_design &d : {track_design_outdoor(), track_design_small()})
    for (const line_skill &k : line_skills) {
      file_layer_reset();
      int lap = 0;
      std::string why = lines_record(d, k, &lap);
      if (why.empty() && !lines_save((data + d.folder).c_str(), k.file))
        why = "the file cannot be written";
      lines_record_end();
      if (!why.empty()) {
        fprintf(stderr, "qv_lines: %s, %s: %s\n", d.folder.c_str(), k.file, why.c_str());
        return 1;
      }
      printf("qv_lines: %s %s, planned lap %.2f s\n", d.folder.c_str(), k.file, lap / 128.0);
    }
  return 0;
}
