// A racing-lines file read into the line store of the small generated
// track, loaded once; the store is emptied after each input.
#include "fuzz_support.h"
#include "sim/line_store.h"
#include "tools/datagen/track_writer.h"
#include "track/loaded_track.h"
#include "track/track_load.h"

static const char input_name[] = "@fuzz_lines";

void fuzz_init() {
  track_design d = track_design_small();
  write_track(fuzz_data_folder(), d);
  fuzz_put("fuzz_lines", "");
  track_set_folder(d.folder.c_str());
  track_load();
}

void fuzz_seeds(fuzz_seed_list &seeds) {
  std::string head = "ct03 " + std::to_string(loaded_track.line_sections) + "\n";
  std::string text = head + "2\n3 120 240 5 110 230 600 1200 1\n[1.5 2 3] 40 0.1\n[2.5 2 4] 41 0.2\n"
                            "[3.5 2 5] 42 -0.3\n1 -5 99999999 2147483647 0 0 -1 -1 2147483647\n[0 0 0] 0 0\n";
  for (int s = 1; s < loaded_track.line_sections; s++)
    text += "0\n";
  seeds.push_back({"lines", text});
  seeds.push_back({"other_layout", "ct03 99999\n1\n"});
}

void fuzz_one(const uint8_t *data, size_t size) {
  fuzz_put("fuzz_lines", data, size);
  racing_lines_load_file(input_name);
  line_store_empty();
}
