// What drawing a model computes before OpenGL sees it: the level of detail,
// skinning and reflection coordinates. No context is needed, so these are
// tested and used without a display.
#include <cmath>

#include "core/model.h"

static const float normal_fallback[3] = {0, 1, 0};
static const float tangent_fallback[3] = {1, 0, 0};
static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Walks from fine to coarse, and the last level that passes wins. With lod_distance 50 and 120,
// bias 10 and scale 1, the limits are 40 and 110, so d = 60 picks the first coarser level. A limit
// of 0 or less passes at any distance. m must not be null.
model *model_choose_level(model *m, float d) {
  model *chosen = m;
  for (model *level = m->coarser; level; level = level->coarser) {
    float D = level->lod_distance - model_lod_bias;
    if (D <= 0 || model_lod_scale * d >= D)
      chosen = level;
  }
  return chosen;
}

// out = R^T v for a row-major R.
static void transpose_times(const float *R, const float *v, double out[3]) {
  for (int j = 0; j < 3; j++)
    out[j] = (double)R[j] * v[0] + (double)R[3 + j] * v[1] + (double)R[6 + j] * v[2];
}

// Blends each vertex over its bones, reading the bind pose half and writing the drawn half, so
// repeated calls do not add up. Returns 0 and leaves the shape alone when the bones are absent,
// incomplete or of another count.
int model_part_skin(model *part, const model_bones *bones) {
  int n = part->bone_count;
  if (!bones || n == 0 || bones->count != n || !bones->pivots || !bones->positions ||
      !bones->rotations)
    return 0;
  int vc = part->vertex_count;
  for (int i = 0; i < vc; i++) {
    const float *bind_p = part->positions + 3 * (vc + i);
    const float *bind_n = part->normals + 3 * (vc + i);
    const float *bind_t = part->tangents + 3 * (vc + i);
    double p[3] = {0, 0, 0}, nrm[3] = {0, 0, 0}, tan[3] = {0, 0, 0};
    for (int b = 0; b < n; b++) {
      double w = part->weights[i * n + b];
      if (!(w > 0))
        continue;
      const float *R = bones->rotations + 9 * b;
      const float *pivot = bones->pivots + 3 * b, *at = bones->positions + 3 * b;
      // The vertex is taken relative to the bone's pivot, turned, then moved to the bone's
      // position. Unturned, with pivot x = 1 and position x = 5, a vertex at x = 2 lands at 6.
      float d[3] = {bind_p[0] - pivot[0], bind_p[1] - pivot[1], bind_p[2] - pivot[2]};
      double q[3];
      transpose_times(R, d, q);
      for (int k = 0; k < 3; k++)
        p[k] += w * (q[k] + at[k]);
      transpose_times(R, bind_n, q);
      for (int k = 0; k < 3; k++)
        nrm[k] += w * q[k];
      transpose_times(R, bind_t, q);
      for (int k = 0; k < 3; k++)
        tan[k] += w * q[k];
    }
    for (int k = 0; k < 3; k++) {
      part->positions[3 * i + k] = (float)p[k];
      part->normals[3 * i + k] = (float)nrm[k];
      part->tangents[3 * i + k] = (float)tan[k];
    }
    // A blend of differently turned unit vectors comes out shorter than 1.
    model_normalise(part->normals + 3 * i, normal_fallback);
    model_normalise(part->tangents + 3 * i, tangent_fallback);
  }
  return 1;
}

void model_part_env_coords(const model *part, const float eye[3], const float position[3],
                           const float rotation[9], float *out) {
  const float *R = rotation ? rotation : identity;
  float view[3] = {position[0] - eye[0], position[1] - eye[1], position[2] - eye[2]};
  double q[3];
  // The offset from the eye is turned into the model's axes once, so vertices and normals can be
  // used as stored and only the result is turned back.
  transpose_times(R, view, q);
  for (int i = 0; i < part->vertex_count; i++) {
    const float *v = part->positions + 3 * i, *n = part->normals + 3 * i;
    double p[3] = {v[0] + q[0], v[1] + q[1], v[2] + q[2]};
    double pn = p[0] * n[0] + p[1] * n[1] + p[2] * n[2];
    // Mirrors the view vector about the normal, which must have unit length.
    double r[3] = {p[0] - 2 * pn * n[0], p[1] - 2 * pn * n[1], p[2] - 2 * pn * n[2]};
    float w[3];
    for (int j = 0; j < 3; j++)
      w[j] = (float)(R[3 * j] * r[0] + R[3 * j + 1] * r[1] + R[3 * j + 2] * r[2]);
    model_normalise(w, normal_fallback);
    double horizontal = std::sqrt((double)w[0] * w[0] + (double)w[2] * w[2]);
    float *uv = out + 2 * i;
    if (horizontal < 1e-9) {
      // Straight up is the centre; straight down any point of the outer circle.
      uv[0] = 0.5f;
      uv[1] = w[1] > 0 ? 0.5f : 1.0f;
      continue;
    }
    // The clamp keeps acos within its domain after rounding. Distance from the centre grows with
    // the angle from straight up: a level direction (1, 0, 0) gives k = 0.25 and uv (0.75, 0.5).
    double y = w[1] < -1 ? -1 : w[1] > 1 ? 1 : w[1];
    double k = std::acos(y) / (2 * M_PI) / horizontal;
    uv[0] = (float)(0.5 + w[0] * k);
    uv[1] = (float)(0.5 + w[2] * k);
  }
}

int model_has_env_pass(const model *m) { return m && reflections_on && m->env; }
