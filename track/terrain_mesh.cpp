#include "track/terrain_mesh.h"

#include <cmath>
#include <cstring>


int ground_texture_reduction = 0;

static const int triangle_start_cost = 10;

// Kept inside the cell range that the ring windows and the cache's
// "never drawn" mark (-1000000) can tell apart, far beyond any grid.
static const int camera_cell_bound = 1 << 19;

// A detail of 0 would make flat nodes' errors 0/0, which never split;
// one past these bounds changes no drawing decision on any grid.
static const float detail_min = 1e-6f, detail_max = 1e6f;

int terrain_ring_first(int levels, int k, int camera_cell) {
  int v = ((camera_cell - (1 << k)) >> (k + 1)) - 1;
  if (v < 0)
    return 0;
  int last = (1 << (levels - k)) - 4;
  return v < last ? v : last;
}

int terrain_camera_cell(float position, float spacing) {
  float c = std::floor(position * (1.0f / spacing));
  if (!(c >= -camera_cell_bound)) // NaN too
    return -camera_cell_bound;
  return c > camera_cell_bound ? camera_cell_bound : (int)c;
}

static float bounded_detail(float detail) {
  if (!(detail >= detail_min)) // NaN and 0 too
    return detail_min;
  return detail > detail_max ? detail_max : detail;
}

// Error recompute -----------------------------------------------------------

// One right triangle of a node: right-angle corner P, legs of m samples
// toward U along x (step sx) and toward V along z (step sz).
struct error_triangle {
  int px, pz, sx, sz, m;
};

static error_triangle node_triangle(int d, int a, int b, int levels, int second) {
  int m = 2 << (levels - d);
  int x0 = a * m, z0 = b * m, x1 = x0 + m, z1 = z0 + m;
  if (terrain_cell_same_parity(a, b))
    return second ? error_triangle{x1, z1, -1, -1, m} : error_triangle{x0, z0, 1, 1, m};
  return second ? error_triangle{x1, z0, -1, 1, m} : error_triangle{x0, z1, 1, -1, m};
}

// Deviation of scan line l from the triangle's plane.
static float scan_line(const terrain *t, const error_triangle &tr, int l, float running) {
  int n = t->samples;
  const float *h = t->heights;
  float hp = h[tr.pz * n + tr.px];
  float hu = h[tr.pz * n + tr.px + tr.sx * tr.m];
  float hv = h[(tr.pz + tr.sz * tr.m) * n + tr.px];
  float du = (hu - hp) / (float)tr.m, dv = (hv - hp) / (float)tr.m;
  int z = tr.pz + tr.sz * l;
  for (int k = 0; k <= tr.m - l; k++) {
    int x = tr.px + tr.sx * k;
    float plane = hp + (float)k * du + (float)l * dv;
    float dev = std::fabs(h[z * n + x] - plane);
    if (dev > running)
      running = dev;
  }
  return running;
}

static float error_at(const float *errors, int d, int a, int b) {
  int side = 1 << d;
  if (a < 0 || b < 0 || a >= side || b >= side)
    return 0;
  return errors[terrain_node_index(d, a, b)];
}

static float node_result(const terrain *t, int d, int a, int b, float maxdev) {
  float half_diagonal = (float)((double)t->world_size * 0.7071067811865476) * std::ldexp(1.0f, -d);
  float q = maxdev / bounded_detail(t->detail) + half_diagonal;
  float e = q * q;
  if (d == t->levels)
    return e;
  const float *next = t->node_error_next;
  static const int neighbours[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};
  float finer = 0;
  for (const auto &o : neighbours) {
    float v = error_at(next, d + 1, 2 * a + o[0], 2 * b + o[1]);
    finer = v > finer ? v : finer;
  }
  // Slightly more than the distance sqrt(2.5) * W / 2^(d+1) between the
  // node's centre and any of those eight.
  float margin = (float)(3.1622776985168457 * 0.50048828125 * (double)t->world_size * std::ldexp(1.0, -(d + 1)));
  float r = std::sqrt(finer) + margin;
  float result = r * r;
  for (int j = 0; j < 4; j++) {
    float c = next[terrain_node_index(d + 1, 2 * a + (j & 1), 2 * b + (j >> 1))];
    result = c > result ? c : result;
  }
  return e > result ? e : result;
}

int terrain_update_errors(terrain *t, int budget) {
  if (!t->heights || !t->node_error_next)
    return 1;
  if (t->recompute_version >= 0) {
    if (t->recompute_version == t->height_version)
      return 1;
    t->recompute_version = -t->height_version;
  }
  long long left = budget;
  int L = t->levels;
  for (int d = t->recompute_level; d >= 0; d--) {
    int side = 1 << d;
    for (int b = t->recompute_row; b < side; b++) {
      for (int a = t->recompute_column; a < side; a++) {
        for (int half = t->recompute_half_done; half < 2; half++) {
          error_triangle tr = node_triangle(d, a, b, L, half);
          left -= triangle_start_cost;
          for (int l = t->recompute_scan_line; l <= tr.m; l++) {
            t->recompute_deviation = scan_line(t, tr, l, t->recompute_deviation);
            left -= tr.m - l - 1;
            if (left < 0) {
              t->recompute_level = d, t->recompute_row = b, t->recompute_column = a;
              t->recompute_half_done = half;
              t->recompute_scan_line = l + 1;
              return 0;
            }
          }
          t->recompute_scan_line = 0;
        }
        t->node_error_next[terrain_node_index(d, a, b)] = node_result(t, d, a, b, t->recompute_deviation);
        t->recompute_deviation = 0;
        t->recompute_scan_line = 0;
        t->recompute_half_done = 0;
      }
      t->recompute_column = 0;
    }
    t->recompute_row = 0;
    t->recompute_level = d - 1;
  }
  float *swap = t->node_error;
  t->node_error = t->node_error_next;
  t->node_error_next = swap;
  t->recompute_level = L;
  t->recompute_row = t->recompute_column = 0;
  t->recompute_version = -t->recompute_version;
  return 1;
}

void terrain_compute_node_errors(terrain *t) { terrain_update_errors(t, TERRAIN_ERRORS_UNLIMITED); }

