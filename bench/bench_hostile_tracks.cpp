// Copies of the outdoor track with crafted files, beside the unmodified copy:
// the load of each through the race harness, a second of ticks with one
// robot on the grid, and frames drawn from the first grid slot (where the
// crafted decals and statues lie). Run under a display or xvfb-run.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/texture_upload.h"
#include "core/file_index.h"
#include "core/gl_caps.h"
#include "core/settings.h"
#include "core/load_budget.h"
#include "core/texture.h"
#include "platform/log.h"
#include "platform/window.h"
#include "render/camera_matrix.h"
#include "render/statue_draw.h"
#include "render/world_render.h"
#include "sim/line_store.h"
#include "tools/datagen/crafted_files.h"
#include "tools/datagen/track_design.h"
#include "tools/race/race.h"
#include "track/loaded_track.h"
#include "track/terrain.h"

namespace {

using bench_clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// One name serves both sides: make_copy builds the folder of this name under home, and race_begin
// is asked to load it, so the two must stay equal.
const char copy_folder[] = "hostile";
const int frame_width = 1280, frame_height = 720;
// Temporary data folder, empty until set_up first runs.
std::string home;
// Null until set_up opens it. Once set it also marks set-up as done, and the cases that follow
// share the one window.
ravn_window *window;

double ms_since(bench_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(bench_clock::now() - t).count();
}

std::string source_folder() { return std::string(QV_DATA_DIR) + track_design_outdoor().folder + "/"; }

// Built on the first call and unchanged after that, so the indexes registered by case_args and the
// pointers taken by the benchmark agree.
const std::vector<crafted_track_case> &cases() {
  static std::vector<crafted_track_case> all = [] {
    track_design d = track_design_outdoor();
    // The shift gives 2 to the power levels + 1, so levels 3 and spacing 4 would pass 16 * 4 = 64.
    return crafted_hostile_tracks(copy_folder, source_folder(), (float)(2 << d.levels) * d.spacing);
  }();
  return all;
}

bool set_up(benchmark::State &state) {
  if (window)
    return true;
  // A writable array, because mkdtemp replaces the six X characters in place.
  char folder[] = "/tmp/qvbenchXXXXXX";
  home = mkdtemp(folder);
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  setenv("QV_HOME", QV_DATA_DIR, 1);
  ravn_log_start((home + "/log.txt").c_str());
  window = ravn_open_gl_window("Quorvel bench", frame_width, frame_height, 32, 8, 16, 0, 0);
  if (!window) {
    state.SkipWithError("no window (run under a display or xvfb-run)");
    return false;
  }
  // GL calls need a context, so these wait until the window is open.
  gl_init_extensions();
  texture_gl_begin();
  render_window_width = frame_width, render_window_height = frame_height;
  racing_lines_learning = 0;
  return true;
}

// The copy: links to the source's files, then the case's own.
void make_copy(const crafted_track_case *c) {
  fs::path dir = fs::path(home) / "Quorvel" / copy_folder;
  // Clears out the last case's files. remove_all deletes symbolic links without following them, so
  // the source folder keeps its files.
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto &e : fs::directory_iterator(source_folder()))
    fs::create_symlink(e.path(), dir / e.path().filename());
  if (c)
    for (const crafted_track_file &f : c->files) {
      // A crafted terrain.hf.gz takes the place of the plain terrain.hf: cutting 3 of its 13
      // characters leaves the name of the link to remove.
      std::string plain = f.name.ends_with(".gz") ? f.name.substr(0, f.name.size() - 3) : f.name;
      // When the crafted file keeps the plain name, its link must go first, or the stream would
      // write through it into the source folder.
      fs::remove(dir / plain);
      std::ofstream(dir / f.name, std::ios::binary) << f.bytes;
    }
  file_layer_reset();
  load_budget_reset();
}

// Eye 5 ft over the first grid slot, looking along the grid's heading.
void slot_camera(float eye[3], float rotation[9]) {
  // Reads the loaded track, so race_begin must have succeeded before this is called.
  const float *slot = loaded_track.start_slots[0];
  eye[0] = slot[0], eye[2] = slot[2];
  eye[1] = terrain_height_at(terrain_instance(), slot[0], slot[2]) + 5;
  camera_matrix_from_yaw_pitch(rotation, -0.3f, loaded_track.start_angles[0]);
}

// Arg: the case's index, or -1 for the unmodified copy.
void BM_HostileTrack(benchmark::State &state) {
  if (!set_up(state))
    return;
  int index = (int)state.range(0);
  // A null case makes make_copy leave just the links, which is the baseline.
  const crafted_track_case *c = index < 0 ? nullptr : &cases()[index];
  state.SetLabel(c ? c->name : "unmodified");
  // Done before the loop, so copying is not timed and the iterations load the same files.
  make_copy(c);
  race_entry robot = {"tester"};
  std::vector<double> loads, ticks, frames;
  for (auto _ : state) {
    auto t0 = bench_clock::now();
    if (!race_begin(copy_folder, &robot, 1, "lines_expert", 1, 7)) {
      state.SkipWithError("the copy did not load");
      return;
    }
    loads.push_back(ms_since(t0));
    for (int t = 0; t < 128; t++) {
      auto t1 = bench_clock::now();
      race_tick(nullptr);
      ticks.push_back(ms_since(t1));
    }
    float eye[3], rotation[9];
    slot_camera(eye, rotation);
    for (int f = 0; f < 30; f++) {
      ravn_dispatch_messages(window);
      // A frame that does not begin adds no sample, so an iteration can yield fewer than 30.
      if (!ravn_begin_frame(window))
        continue;
      auto t2 = bench_clock::now();
      render_world(eye, rotation, 90, -1);
      // Waits for GL to finish the queued drawing. Without it the sample would cover little more
      // than issuing the commands.
      glFinish();
      frames.push_back(ms_since(t2));
      ravn_end_frame(window);
    }
    race_end();
  }
  auto median = [](std::vector<double> v) {
    // Sorts its own copy. Three loads give index 1, the middle one; an even count gives the upper
    // of the two middle samples.
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  };
  auto most = [](const std::vector<double> &v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); };
  state.counters["load_ms"] = median(loads);
  state.counters["tick_median_ms"] = median(ticks);
  state.counters["tick_max_ms"] = most(ticks);
  state.counters["frame_median_ms"] = median(frames);
  state.counters["frame_max_ms"] = most(frames);
}

// Runs while the benchmark is being registered, before set_up, so building the cases cannot depend
// on the window or home.
void case_args(benchmark::internal::Benchmark *b) {
  b->Arg(-1);
  for (int i = 0; i < (int)cases().size(); i++)
    b->Arg(i);
}

} // namespace

// The library's own time column lumps load, ticks and frames together; the counters separate them.
BENCHMARK(BM_HostileTrack)->Apply(case_args)->ArgName("case")->Unit(benchmark::kMillisecond)->Iterations(3);
