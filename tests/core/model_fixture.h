// Small RQ models for the model tests, written with the generator's writer.
#pragma once
#include "core/model.h"
#include "tools/datagen/rq_writer.h"

inline rq_vertex rq_v(float x, float y, float z, float u = 0, float v = 0,
                      std::vector<float> weights = {}) {
  return {{x, y, z}, {0, 0, 1}, {u, v}, weights};
}

// A square in the z = 0 plane from (x0, y0) to (x1, y1), facing +z.
inline rq_part rq_square(float x0, float y0, float x1, float y1, float material = 32,
                         std::vector<float> weights = {}) {
  rq_part p;
  p.material = material;
  p.vertices = {rq_v(x0, y0, 0, 0, 0, weights), rq_v(x1, y0, 0, 1, 0, weights),
                rq_v(x1, y1, 0, 1, 1, weights), rq_v(x0, y1, 0, 0, 1, weights)};
  p.triangles = {0, 1, 2, 0, 2, 3};
  return p;
}

inline rq_model rq_of(int version, std::vector<rq_part> parts, int bones = 0) {
  rq_model m;
  m.version = version;
  m.bone_count = bones;
  m.parts = std::move(parts);
  return m;
}

// Frees a chain read with model_read when the test ends.
struct read_model {
  model *m;
  explicit read_model(model *m) : m(m) {}
  ~read_model() { model_free(m); }
  read_model(const read_model &) = delete;
};
