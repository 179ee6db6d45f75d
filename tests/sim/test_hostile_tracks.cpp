// Copies of the outdoor track with crafted files, as a player might be handed
// them: each loads through the race harness and rides a few ticks, and what
// its files could make explode stays within the readers' budgets, counted in
// cell entries, points, spheres and bytes rather than in seconds. Built a
// second time with QV_HOSTILE_FRAMES, each case also draws frames from the
// first grid slot under a display and writes the last as a PNG.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <unistd.h>

#include "core/texture_upload.h"
#include "core/file_index.h"
#include "core/gzip.h"
#include "core/load_budget.h"
#include "platform/log.h"
#include "sim/bike_collisions.h"
#include "sim/line_store.h"
#include "test_support.h"
#include "tools/datagen/crafted_files.h"
#include "tools/datagen/track_design.h"
#include "tools/race/race.h"
#ifdef QV_HOSTILE_FRAMES
#include <GL/gl.h>

#include "core/gl_caps.h"
#include "core/image_png.h"
#include "core/texture.h"
#include "platform/window.h"
#include "render/camera_matrix.h"
#include "render/statue_draw.h"
#include "render/world_render.h"
#endif
#include "track/decals.h"
#include "track/loaded_track.h"
#include "track/terrain.h"
#include "track/track_objects.h"

namespace {

const char copy_folder[] = "hostile";

std::string source_folder() { return std::string(QV_DATA_DIR) + track_design_outdoor().folder + "/"; }

float world_size() {
  track_design d = track_design_outdoor();
  return (float)(2 << d.levels) * d.spacing;
}

const std::vector<crafted_track_case> &cases() {
  static std::vector<crafted_track_case> all = crafted_hostile_tracks(copy_folder, source_folder(), world_size());
  return all;
}

struct HostileTrack : ::testing::TestWithParam<std::string> {
  temp_folder home;
  std::string log;
  void SetUp() override {
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("QV_HOME", QV_DATA_DIR, 1);
    log = home / "log.txt";
    ravn_log_start(log.c_str());
    file_layer_reset();
    load_budget_reset();
    racing_lines_learning = 0;
  }
  void TearDown() override {
    race_end();
#ifdef QV_HOSTILE_FRAMES
    texture_reset();
    if (window)
      ravn_close_gl_window(window);
#endif
    ravn_log(nullptr);
    file_layer_reset();
  }
#ifdef QV_HOSTILE_FRAMES
  ravn_window *window = nullptr;
  static const int width = 640, height = 360;
  void open_window() {
    window = ravn_open_gl_window("Quorvel test", width, height, 32, 8, 16, 0, 0);
    ASSERT_NE(window, nullptr);
    gl_init_extensions();
    texture_gl_begin();
    render_window_width = width, render_window_height = height;
  }
  // Frames from 5 ft over the first grid slot; the most ground-texture
  // quads (tiles and decals) one frame composed.
  int frames(const std::string &png) {
    const float *slot = loaded_track.start_slots[0];
    float eye[3] = {slot[0], terrain_height_at(terrain_instance(), slot[0], slot[2]) + 5, slot[2]}, rotation[9];
    camera_matrix_from_yaw_pitch(rotation, -0.3f, loaded_track.start_angles[0]);
    int most = 0;
    std::vector<unsigned char> pixels(width * height * 3);
    for (int f = 0; f < 8; f++) {
      ravn_dispatch_messages(window);
      if (!ravn_begin_frame(window))
        continue;
      render_world(eye, rotation, 90, -1);
      most = std::max(most, terrain_instance()->groundtex_quads);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
      ravn_end_frame(window);
    }
    image_write_png_rgb_flipped(png.c_str(), pixels.data(), width, height);
    return most;
  }
#endif
  // The track copy in the home folder: links to the source's files, then
  // the case's own (a ".gz" file stands in for the plain one).
  void make_copy(const crafted_track_case *c) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(home.path) / "Quorvel" / copy_folder;
    fs::create_directories(dir);
    for (const auto &e : fs::directory_iterator(source_folder()))
      fs::create_symlink(e.path(), dir / e.path().filename());
    for (const crafted_track_file &f : c ? c->files : std::vector<crafted_track_file>{}) {
      std::string plain = f.name.ends_with(".gz") ? f.name.substr(0, f.name.size() - 3) : f.name;
      fs::remove(dir / plain);
      write_file((dir / f.name).string(), f.bytes);
    }
    file_layer_reset();
  }
  bool logged(const std::string &text) { return read_file(log).find(text) != std::string::npos; }
  // Loads the copy with one robot on the grid and rides a second.
  void ride() {
#ifdef QV_HOSTILE_FRAMES
    open_window();
#endif
    race_entry robot = {"tester"};
    ASSERT_EQ(race_begin(copy_folder, &robot, 1, "lines_expert", 1, 7), 1);
    for (int t = 0; t < 128; t++)
      race_tick(nullptr);
  }
};

const crafted_track_case *find_case(const std::string &name) {
  for (const crafted_track_case &c : cases())
    if (c.name == name)
      return &c;
  return nullptr;
}

int most_decals_in_a_cell() {
  int most = 0;
  for (auto &row : terrain_instance()->decal_grid)
    for (dyn_array &cell : row)
      most = std::max(most, cell.count);
  return most;
}

int points_in_section(int s) {
  int n = 0;
  for (int i = 0; i < LINES_PER_SECTION; i++)
    n += line_store_section(s)[i].count;
  return n;
}

// The starting slots of the unmodified track.
int plain_start_slots() {
  std::string gates = read_file(source_folder() + "timing_gates");
  size_t from = gates.find("startinggate:"), to = gates.find("checkpoints:");
  int n = 0;
  for (size_t p = from; p < to; p++)
    n += gates[p] == '[';
  return n;
}

TEST_P(HostileTrack, StaysWithinItsBudgets) {
  const crafted_track_case *c = find_case(GetParam());
  ASSERT_NE(c, nullptr);
  make_copy(c);
  ride();
#ifdef QV_HOSTILE_FRAMES
  // The ground under the decals is composed from a cell's list at most twice
  // its own area over: a frame composes a bounded number of quads.
  int quads = frames(std::string(QV_PICTURE_DIR) + "hostile_" + c->name + ".png");
  std::printf("%s: at most %d ground-texture quads in a frame\n", c->name.c_str(), quads);
  EXPECT_LE(quads, 8 * 1024);
  return;
#endif
  const std::string &n = c->name;
  if (n == "decals_stacked" || n == "decals_over_the_ground") {
    // A cell's decals cover its ground twice at most, each decal a 1024th
    // of it at least.
    EXPECT_LE(most_decals_in_a_cell(), n == "decals_stacked" ? 2 * 1024 : 2);
    EXPECT_GT(most_decals_in_a_cell(), 0);
    EXPECT_TRUE(logged("decals left out where decals cover the ground 2 times over"));
  } else if (n == "decals_bad_line") {
    EXPECT_EQ(terrain_instance()->decals.count, 1);
    EXPECT_TRUE(logged("'@hostile/decals' line 2 cannot be read: the rest of the file is left out"));
  } else if (n == "lines_parallel") {
    EXPECT_LE(points_in_section(0), SECTION_POINTS_MAX);
    EXPECT_GT(points_in_section(0), 0);
    EXPECT_TRUE(logged("passes 16384 points"));
  } else if (n == "statues_stacked") {
    EXPECT_GT(track_objects.statues.count, 65536);
    // The robot still stands among them: the tick met as many spheres as it may.
    EXPECT_LE(statue_spheres_tested, STATUE_SPHERES_PER_TICK);
    EXPECT_GT(statue_spheres_tested, STATUE_SPHERES_PER_TICK - 16);
    EXPECT_TRUE(logged("Statues crowd around a bike"));
  } else if (n == "statues_bad_line") {
    EXPECT_TRUE(logged("Line 2 of '@hostile/statues' cannot be read: the rest are skipped"));
  } else if (n == "map_text_ppm") {
    EXPECT_EQ(loaded_track.minimap_texture, 0u);
    EXPECT_TRUE(logged("Image data cut short"));
  } else if (n == "gzip_bombs") {
    // Five text files, each cut at 16 MiB decoded.
    EXPECT_LE(load_budget_used(), 5 * (size_t)GZIP_TEXT_MAX_DECODED + (64u << 20));
    EXPECT_TRUE(logged("cut at 16 MiB decoded"));
  } else if (n == "objects_far") {
    EXPECT_EQ(loaded_track.start_slot_count, plain_start_slots());
    EXPECT_TRUE(logged("Bad starting slot"));
    EXPECT_TRUE(logged("Bad statue values at line"));
    EXPECT_TRUE(logged("Bad billboard values at line"));
  } else {
    ADD_FAILURE() << "no check for " << n;
  }
}

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const crafted_track_case &c : cases())
    names.push_back(c.name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileTrack, ::testing::ValuesIn(case_names()),
                         [](const ::testing::TestParamInfo<std::string> &i) { return i.param; });

} // namespace
