// ".shp" collision shapes, as cached and as an object's own copy.
#include "core/shape.h"
#include "fuzz_support.h"
#include "tools/datagen/shape_writer.h"

void fuzz_init() {}

void fuzz_seeds(fuzz_seed_list &seeds) {
  std::vector<shape_file> shapes = game_shapes();
  for (size_t i = 0; i < shapes.size() && i < 4; i++)
    seeds.push_back({"game" + std::to_string(i), shape_bytes(shapes[i].spheres)});
  seeds.push_back({"empty", shape_bytes({})});
}

void fuzz_one(const uint8_t *data, size_t size) {
  fuzz_put("in.shp", data, size);
  shape_instance_free(shape_instance_new("@in.shp"));
  shape_cache_reset();
}
