// Terrains for the track tests: analytic ones in memory, and track folders
// written by the data generator's own writers into a data folder of their own.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "core/file_index.h"
#include "core/memory.h"
#include "core/message_ring.h"
#include "file_fixture.h"
#include "test_support.h"
#include "tools/datagen/track_writer.h"
#include "track/terrain.h"

// A terrain record of the given grid with heights h(x, z), not from files.
inline terrain *analytic_terrain(int levels, float spacing, const std::function<float(float, float)> &h) {
  terrain *t = terrain_instance();
  memset(t, 0, sizeof *t);
  t->levels = levels;
  t->samples = (2 << levels) + 1;
  t->spacing = spacing;
  t->tile_size = 2 * spacing;
  t->world_size = (float)(t->samples - 1) * spacing;
  int n = t->samples;
  t->heights = (float *)xmalloc(sizeof(float) * n * n);
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++)
      t->heights[j * n + i] = h(i * spacing, j * spacing);
  return t;
}

// True when one of the latest status lines is text (status lines carry no
// newline of their own).
inline bool printed(const std::string &text) {
  for (int back = 0; back < 40; back++)
    if (text == message_ring_line(back))
      return true;
  return false;
}

// The file-layer fixture, with the terrain freed and the ring cleared.
struct TrackFiles : Files {
  void SetUp() override {
    Files::SetUp();
    message_ring_clear();
  }
  void TearDown() override {
    terrain_free(terrain_instance());
    Files::TearDown();
  }
  using Files::put;
  void put(const std::string &folder, const std::string &name, const std::string &bytes) {
    make_folders_for((data + folder + "/").c_str());
    write_file(data + folder + "/" + name, bytes);
  }
  // A complete folder "@" + folder from the small generated track.
  track_terrain put_small_track(const std::string &folder, bool raw = true, std::vector<uint16_t> *samples = nullptr) {
    track_terrain made = track_build_terrain(track_design_small());
    std::vector<uint16_t> own;
    samples = samples ? samples : &own;
    put(folder, "terrain.hf", terrain_hf_bytes(made, raw, samples));
    put(folder, "shadingx2.ppm", shading_ppm_bytes(made.shading.data(), made.samples));
    put(folder, "shading.ppm", shading_full_ppm_bytes(made.shading.data(), made.samples));
    put(folder, "tilemap", std::string(made.tilemap.begin(), made.tilemap.end()));
    put(folder, "tileinfo", tileinfo_text(track_design_small()));
    if (!raw)
      put(folder, "terrain.png", height_png_bytes(*samples, made.samples, dir / "scratch.png"));
    return made;
  }
};
