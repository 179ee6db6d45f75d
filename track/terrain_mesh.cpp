#include "track/terrain_mesh.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "track/groundtex_cache.h"

int ground_texture_reduction = 0;
int terrain_immediate_mode = 0;
void (*terrain_fan_capture)(const terrain *t, const terrain_fan *fan) = nullptr;

// The whole error recompute in one call (the load and leaving the editor).
static const int unlimited_budget = 2147483647;
// Per-frame share of the recompute, in units of about one sample.
static const int frame_error_budget = 8000;
static const int triangle_start_cost = 10;

// Kept inside the cell range that the ring windows and the cache's
// "never drawn" mark (-1000000) can tell apart, far beyond any grid.
static const int camera_cell_bound = 1 << 19;

// A detail of 0 would make flat nodes' errors 0/0, which never split;
// one past these bounds changes no drawing decision on any grid.
static const float detail_min = 1e-6f, detail_max = 1e6f;

static inline void set_bit(uint8_t *bits, int i) { bits[i >> 3] |= (uint8_t)(1 << (i & 7)); }
static inline int get_bit(const uint8_t *bits, int i) { return bits[i >> 3] >> (i & 7) & 1; }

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
  if (((a ^ b) & 1) == 0)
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

void terrain_compute_node_errors(terrain *t) { terrain_update_errors(t, unlimited_budget); }

void terrain_upkeep_step(terrain *t) {
  terrain_update_errors(t, frame_error_budget);
  groundtex_upload_low_detail(t, 1);
}

void terrain_upkeep_full(terrain *t) {
  terrain_update_errors(t, unlimited_budget);
  groundtex_upload_low_detail(t, 1);
  t->camera_cell[0] = -1000000;
}

// Drawing -------------------------------------------------------------------

// Per frame: the ring windows' first columns and rows, and the last binding.
static int window_x0[6], window_z0[6];
static texture_id bound_texture;
static int bound_level;
static float fan_positions[10][3];
static float fan_texcoords[10][2];

static const int ring_offset[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};

static int node_active(const terrain *t, int d, int a, int b) {
  return get_bit(t->node_active, terrain_node_index(d, a, b));
}

static void terrain_set_active_nodes(terrain *t, int d, int a, int b) {
  float hs = (float)(1 << (t->levels - d)) * t->spacing;
  float xc = (float)(2 * a + 1) * hs, zc = (float)(2 * b + 1) * hs;
  float dx = xc - t->camera_position[0], dz = zc - t->camera_position[2];
  if (!(t->node_error[terrain_node_index(d, a, b)] > dx * dx + dz * dz))
    return;
  set_bit(t->node_active, terrain_node_index(d, a, b));
  if (d < t->levels)
    for (int j = 0; j < 4; j++)
      terrain_set_active_nodes(t, d + 1, 2 * a + (j & 1), 2 * b + (j >> 1));
}

static texture_id node_texture(const terrain *t, int xa, int za, int level) {
  if (level < 6)
    return t->ring_textures[level][((za >> level) - window_z0[level]) & 3][((xa >> level) - window_x0[level]) & 3];
  if (!t->block_textures)
    return 0;
  return t->block_textures[(za >> 6) * (1 << (t->levels - 6)) + (xa >> 6)];
}

static void terrain_bind_node_texture(terrain *t, int d, int a, int b, int level) {
  int xa = a << (t->levels - d), za = b << (t->levels - d);
  texture_id texture = node_texture(t, xa, za, level);
  if (texture == bound_texture && level == bound_level)
    return;
  bound_texture = texture;
  bound_level = level;
  if (terrain_fan_capture)
    return;
  glDisable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
}

// The ground texture a node's fans use: the finest rendered ring texture
// whose window holds the node's first tile cell, else its block texture.
static int node_texture_level(const terrain *t, int d, int a, int b) {
  int L = t->levels;
  int col = a << (L - d), row = b << (L - d);
  int from = L - d > ground_texture_reduction ? L - d : ground_texture_reduction;
  for (int l = from; l <= 5; l++) {
    int x0 = window_x0[l], z0 = window_z0[l];
    if (col < (x0 << l) || col >= ((x0 + 4) << l) || row < (z0 << l) || row >= ((z0 + 4) << l))
      continue;
    if (t->ring_rendered[l][((row >> l) - z0) & 3][((col >> l) - x0) & 3] == 1)
      return l;
  }
  return 6;
}

// Fills the fan buffer; the vertex count.
static int build_fan(const terrain *t, int d, int a, int b, int start, int count, int level) {
  int L = t->levels, n = t->samples, h = 1 << (L - d), side = 1 << d;
  int cx = (2 * a + 1) * h, cz = (2 * b + 1) * h;
  int mask = ~((2 << level) - 1);
  int bx = cx & mask, bz = cz & mask;
  float inv = 1.0f / (float)(2 << level);
  int v = 0;
  auto put = [&](int x, int z) {
    fan_positions[v][0] = (float)x * t->spacing;
    fan_positions[v][1] = t->heights[z * n + x];
    fan_positions[v][2] = (float)z * t->spacing;
    fan_texcoords[v][0] = (float)(x - bx) * inv;
    fan_texcoords[v][1] = (float)(z - bz) * inv;
    v++;
  };
  put(cx, cz);
  for (int i = 0; i < count; i++) {
    int k = (start + i) & 7;
    int dx = ring_offset[k][0], dz = ring_offset[k][1];
    if ((k & 1) == 0) {
      int na = a + dx, nb = b + dz;
      bool outside = na < 0 || nb < 0 || na >= side || nb >= side;
      if (!outside && !node_active(t, d, na, nb))
        continue;
    }
    put(cx + dx * h, cz + dz * h);
  }
  return v;
}

static void emit_captured(terrain *t, int vertices, int level) {
  terrain_fan fan;
  fan.count = vertices;
  memcpy(fan.position, fan_positions, sizeof fan.position);
  memcpy(fan.texcoord, fan_texcoords, sizeof fan.texcoord);
  fan.texture = bound_texture;
  fan.level = level;
  terrain_fan_capture(t, &fan);
}

// The one way a fan leaves: captured for tests, else drawn from the fan
// buffers, as an array or vertex by vertex ("--novertexarrays").
static void terrain_emit_fan(terrain *t, int d, int a, int b, int start, int count, int level) {
  if (count < 1)
    return;
  int vertices = build_fan(t, d, a, b, start, count, level);
  t->fan_vertices += vertices - 1;
  if (terrain_fan_capture)
    return emit_captured(t, vertices, level);
  glColor3f(1, 1, 1);
  if (!terrain_immediate_mode) {
    glDisableClientState(GL_COLOR_ARRAY);
    glDrawArrays(GL_TRIANGLE_FAN, 0, vertices);
    return;
  }
  glBegin(GL_TRIANGLE_FAN);
  for (int i = 0; i < vertices; i++) {
    glTexCoord2f(fan_texcoords[i][0], fan_texcoords[i][1]);
    glVertex3f(fan_positions[i][0], fan_positions[i][1], fan_positions[i][2]);
  }
  glEnd();
}

static void fan(terrain *t, int d, int a, int b, int start, int count, int level) {
  terrain_bind_node_texture(t, d, a, b, level);
  terrain_emit_fan(t, d, a, b, start, count, level);
}

// Per camera quadrant: the children from the camera's side to the far one,
// and the ring position where o0's quadrant starts.
static const int quadrant_children[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 2, 1, 0}};
static const int quadrant_start[4] = {0, 6, 2, 4};

// What a node draws for each mask of active ordered children, farthest
// first: a child o0..o3, or a fan from ring position r (after s0) over n.
enum { STEP_END = 0, STEP_CHILD, STEP_FAN };
struct draw_step {
  int kind, arg, count;
};
#define C(i) {STEP_CHILD, i, 0}
#define F(r, n) {STEP_FAN, r, n}
static const draw_step mask_steps[16][5] = {
    {},                         // 0: the full fan, drawn apart
    {F(2, 7), C(0)},            // 1
    {F(3, 4), C(1), F(0, 4)},   // 2
    {F(2, 5), C(1), C(0)},      // 3
    {F(4, 4), C(2), F(7, 4)},   // 4
    {F(4, 5), C(2), C(0)},      // 5
    {F(4, 3), C(1), C(2), F(0, 3)},
    {F(4, 3), C(2), C(1), C(0)},
    {C(3), F(6, 7)},            // 8
    {C(3), F(6, 3), F(2, 3), C(0)},
    {C(3), C(1), F(0, 5)},
    {C(3), C(1), F(2, 3), C(0)},
    {C(3), C(2), F(6, 5)},      // 12
    {C(3), C(2), F(6, 3), C(0)},
    {C(3), C(2), C(1), F(0, 3)},
    {C(3), C(2), C(1), C(0)},
};
#undef C
#undef F

static void terrain_draw_node(terrain *t, int d, int a, int b) {
  int L = t->levels;
  float hs = (float)(1 << (L - d)) * t->spacing;
  float corner[3] = {(float)(2 * a + 2 * (t->view_octant & 1)) * hs,
                     t->view_octant & 2 ? t->max_height : t->min_height,
                     (float)(2 * b + (t->view_octant & 4 ? 2 : 0)) * hs};
  float dot = 0;
  for (int c = 0; c < 3; c++)
    dot += (corner[c] - t->camera_position[c]) * t->view_direction[c];
  if (dot < 0)
    return;

  int level = -1;
  auto draw_fan = [&](int start, int count) {
    if (level < 0)
      level = node_texture_level(t, d, a, b);
    fan(t, d, a, b, start, count, level);
  };
  if (d == L)
    return draw_fan(1, 9);

  int h = 1 << (L - d);
  int quadrant = (t->camera_cell[0] >= (2 * a + 1) * h) | (t->camera_cell[1] >= (2 * b + 1) * h) << 1;
  const int *order = quadrant_children[quadrant];
  int s0 = quadrant_start[quadrant];
  int mask = 0;
  for (int i = 0; i < 4; i++)
    if (node_active(t, d + 1, 2 * a + (order[i] & 1), 2 * b + (order[i] >> 1)))
      mask |= 1 << i;
  if (mask == 0)
    return draw_fan(1, 9);
  for (const draw_step &s : mask_steps[mask]) {
    if (s.kind == STEP_FAN) {
      draw_fan((s0 + s.arg) & 7, s.count);
    } else if (s.kind == STEP_CHILD) {
      int j = order[s.arg];
      terrain_draw_node(t, d + 1, 2 * a + (j & 1), 2 * b + (j >> 1));
    }
  }
}

void terrain_draw(terrain *t) {
  if (!t->heights || !t->node_error || !t->node_active)
    return;
  bool gl = !terrain_fan_capture;
  bound_texture = 0;
  bound_level = -1;
  if (gl && !terrain_immediate_mode) {
    glVertexPointer(3, GL_FLOAT, 0, fan_positions);
    glTexCoordPointer(2, GL_FLOAT, 0, fan_texcoords);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  int L = t->levels;
  t->camera_cell[0] = terrain_camera_cell(t->camera_position[0], t->spacing);
  t->camera_cell[1] = terrain_camera_cell(t->camera_position[2], t->spacing);
  t->fan_vertices = 0;
  t->view_octant = (t->view_direction[0] >= 0) + 2 * (t->view_direction[1] >= 0) + 4 * (t->view_direction[2] >= 0);
  for (int k = 0; k < 6; k++) {
    window_x0[k] = terrain_ring_first(L, k, t->camera_cell[0]);
    window_z0[k] = terrain_ring_first(L, k, t->camera_cell[1]);
  }

  memset(t->node_active, 0, (terrain_node_count(L) + 7) / 8);
  for (int i = 0; i < terrain_node_count(L - 6); i++)
    set_bit(t->node_active, i);

  // Forced windows round the camera, each grown by a node where the finer
  // window's edge meets it, so that forced nodes have active neighbours.
  int px0 = -1, pz0 = -1, px1 = -1, pz1 = -1;
  for (int l = L; l >= 1; l--) {
    int k = L - l;
    int ix = terrain_ring_first(L, k, t->camera_cell[0]);
    int iz = terrain_ring_first(L, k, t->camera_cell[1]);
    int x0 = ix - (2 * ix == px0), z0 = iz - (2 * iz == pz0);
    int x1 = ix + 4 + (2 * (ix + 4) == px1), z1 = iz + 4 + (2 * (iz + 4) == pz1);
    x0 = x0 < 0 ? 0 : x0, z0 = z0 < 0 ? 0 : z0;
    x1 = x1 > (1 << l) ? 1 << l : x1, z1 = z1 > (1 << l) ? 1 << l : z1;
    for (int b = z0; b < z1; b++)
      for (int a = x0; a < x1; a++)
        set_bit(t->node_active, terrain_node_index(l, a, b));
    px0 = x0, pz0 = z0, px1 = x1, pz1 = z1;
  }

  terrain_set_active_nodes(t, 0, 0, 0);
  terrain_draw_node(t, 0, 0, 0);
  if (gl && !terrain_immediate_mode) {
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
  }
  t->frame_counter = t->frame_counter == 2147483647 ? 1 : t->frame_counter + 1;
}
