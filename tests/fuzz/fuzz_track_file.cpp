// One file of a track folder (QV_FUZZ_FILE) read by the game's whole track
// load. The other files are those of the small generated track, with a
// statue and a billboard placed. The track list reads "desc", so that target
// builds the list before each load.
#include <cstring>

#include "core/model.h"
#include "core/shape.h"
#include "core/texture.h"
#include "fuzz_support.h"
#include "tools/datagen/image_writer.h"
#include "tools/datagen/track_writer.h"
#include "track/terrain.h"
#include "track/track_list.h"
#include "track/track_load.h"

static const char file[] = QV_FUZZ_FILE;
static std::string folder, path;

static track_design design() {
  track_design d = track_design_small();
  d.objects = {{OBJECT_HAY_BALE, 30, 4}, {OBJECT_BANNER, 60, -4}};
  // Decals cost every load their images: only their own target has them.
  d.decals = !strcmp(file, "decals");
  return d;
}

void fuzz_init() {
  track_design d = design();
  folder = d.folder + "/";
  path = folder + file;
  write_track(fuzz_data_folder(), d);
  // The load reads this file only when the one it prefers is missing.
  if (!strcmp(file, "shading.ppm"))
    fuzz_remove(folder + "shadingx2.ppm");
  if (!strcmp(file, "texturelist")) {
    fuzz_remove(folder + "tileinfo");
    fuzz_put(path, "0.9 5 15 " + folder + "grass.png\n" + folder + "hardpack.png\n1.1 4 12 " + folder +
                       "loose.png\n");
  }
}

void fuzz_seeds(fuzz_seed_list &seeds) {
  std::string generated = fuzz_get(path);
  if (!strcmp(file, "shadows.pgm") && generated.empty()) {
    // The generated tracks have no shadow map.
    int n = (2 << design().levels) + 1;
    std::vector<unsigned char> shadow = fuzz_pixels(n, n, 1);
    generated = pgm_bytes(shadow.data(), n, n);
  }
  seeds.push_back({"generated", generated});
  if (!strcmp(file, "terrain.hf")) {
    std::vector<uint16_t> samples;
    seeds.push_back({"raw", terrain_hf_bytes(track_build_terrain(design()), true, &samples)});
  }
}

void fuzz_one(const uint8_t *data, size_t size) {
  fuzz_put(path, data, size);
  if (!strcmp(file, "desc"))
    track_list_build(0);
  track_set_folder(folder.substr(0, folder.size() - 1).c_str());
  track_load();
  track_free();
  texture_reset();
  model_reset();
  shape_cache_reset();
}
