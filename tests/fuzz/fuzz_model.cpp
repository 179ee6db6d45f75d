// RQ models: the headerless single-part form, rigid version 1 and skinned
// version 2.
#include "core/model.h"
#include "fuzz_support.h"
#include "tools/datagen/mesh_builder.h"
#include "tools/datagen/rq_writer.h"

// Writes a small model of each version as a seed, then reads every input as a model and frees the
// result at once.
void fuzz_init() {}

void fuzz_seeds(fuzz_seed_list &seeds) {
  for (int version : {0, 1, 2}) {
    rq_model m;
    m.version = version;
    m.bone_count = version == 2 ? 2 : 0;
    m.parts.resize(version == 0 ? 1 : 2);
    // Version 2 has two bones, so its vertices get two weights, which add up to 1; the other
    // versions get none.
    mesh_builder box = {&m.parts[0], version == 2 ? std::vector<float>{0.25f, 0.75f} : std::vector<float>{}};
    mesh_box(&box, {0, 1, 0}, {1, 0.5f, 0.25f});
    // Version 0 has a single part, so parts[1] exists only for the others.
    if (version) {
      m.parts[1].material = version == 1 ? MODEL_MATERIAL_ENV : MODEL_MATERIAL_SELF_LIT;
      mesh_builder ball = {&m.parts[1], box.weights};
      mesh_sphere(&ball, {0, 2, 0}, 0.5f, 3);
    }
    seeds.push_back({"version" + std::to_string(version), rq_text(m)});
  }
}

void fuzz_one(const uint8_t *data, size_t size) {
  fuzz_put("in.rq", data, size);
  model_free(model_read("@in.rq"));
}
