// qv_demos: two short recorded races of the generated tracks, written into
// the data tree's "demos/" by the game's own race start and recorder.
//
//   qv_demos DATA_FOLDER/
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/file_index.h"
#include "core/settings.h"
#include "game/demo.h"
#include "game/race_results.h"
#include "game/race_start.h"
#include "sim/bike_setup.h"
#include "sim/physics_world.h"
#include "sim/race_state.h"
#include "sim/world_tick.h"
#include "tools/datagen/data_tree.h"
#include "track/track_list.h"
#include "track/track_load.h"

// A one-lap race is over well within this.
constexpr int RACE_TICKS_MAX = 240 * RACE_TICKS_PER_SECOND;

// One race to record: track is looked up in the track list, file is the name under "demos/", and
// robots is how many lineup slots are filled, from slot 0 up.
struct demo_race {
  const char *track, *file;
  int robots;
};
static const demo_race races[] = {
    {.track = "rabbithill", .file = "rabbithill.qvdemo", .robots = 2},
    {.track = "testoval", .file = "testoval.qvdemo", .robots = 2},
};

// A file that cannot be opened gives an empty string, which main takes as a failed recording.
static std::string read_all(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: qv_demos DATA_FOLDER/\n");
    return 1;
  }
  std::string data = argv[1];
  // A writable array, since mkdtemp replaces the X's in place.
  char home[] = "/tmp/qv_demos.XXXXXX";
  if (!mkdtemp(home)) {
    fprintf(stderr, "qv_demos: no temporary home\n");
    return 1;
  }
  setenv("QV_HOME", data.c_str(), 1);
  setenv("XDG_DATA_HOME", home, 1);
  file_layer_reset();
  file_index_build();
  settings_reset();
  setup_reset();
  race_state_reset();
  track_list_build(0);
  physics_init();
  physics_world_create();
  race_results_install();
  demo_install();
  int status = 0;
  for (const demo_race &r : races) {
    // A negative index means the track was not found; break, not return, so that the teardown
    // after the loop still runs.
    setting_track.current = track_list_find(r.track);
    if (setting_track.current < 0) {
      fprintf(stderr, "qv_demos: no track %s\n", r.track);
      status = 1;
      break;
    }
    for (int &e : lineup)
      e = LINEUP_EMPTY;
    for (int i = 0; i < r.robots; i++)
      lineup[i] = LINEUP_ROBOT;
    start_race(lineup, 0, 1, 0, 1, 2);
    int ticks = 0;
    // Ends at the final results or after RACE_TICKS_MAX ticks, so a race that never finishes
    // cannot hang the tool.
    while (!race_state.results_final && ticks++ < RACE_TICKS_MAX)
      simulation_tick(nullptr);
    demo_close_recording();
    // Both races are read from this one path, so each is copied out before the next starts.
    std::string bytes = read_all(std::string(home) + "/Quorvel/demos/default.qvdemo");
    // The tests run left to right, so an unfinished race or empty recording never reaches the data
    // tree. The folder needs its trailing slash: "out/" gives "out/demos/testoval.qvdemo".
    if (!race_state.results_final || bytes.empty() ||
        !write_data_file(data + "demos/" + r.file, bytes)) {
      fprintf(stderr, "qv_demos: %s: %s\n", r.track, race_state.results_final ? "not written" : "no finish");
      status = 1;
      break;
    }
    // At 128 ticks a second, tick 7680 prints as 60.0 s.
    printf("qv_demos: %s, %d riders, %.1f s\n", r.file, r.robots, race_state.current_tick / 128.0);
  }
  race_free_bikes();
  track_free();
  physics_world_destroy();
  physics_close();
  std::error_code ignored;
  // With the error code a failed removal does not throw, and the exit status stays that of the
  // races.
  std::filesystem::remove_all(home, ignored);
  return status;
}
