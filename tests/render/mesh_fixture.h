// A terrain in memory ready for the level-of-detail mesh, and the fans of one
// terrain_draw captured as triangles.
#pragma once
#include <cstdlib>
#include <cstring>
#include <vector>

#include "track/terrain_fixture.h"
#include "render/terrain_draw.h"
#include "track/terrain_mesh.h"

// The analytic terrain with the mesh's buffers and the state of a fresh load.
inline terrain *mesh_terrain(int levels, float spacing, float detail, const std::function<float(float, float)> &h) {
  terrain *t = analytic_terrain(levels, spacing, h);
  int nodes = terrain_node_count(levels);
  t->node_error = (float *)calloc(nodes, sizeof(float));
  t->node_error_next = (float *)calloc(nodes, sizeof(float));
  t->node_active = (uint8_t *)calloc((nodes + 7) / 8, 1);
  t->detail = detail;
  t->height_version = 1;
  t->recompute_level = levels;
  t->camera_cell[0] = t->camera_cell[1] = -1000000;
  int n = t->samples;
  t->min_height = t->max_height = t->heights[0];
  for (int k = 0; k < n * n; k++) {
    t->min_height = std::min(t->min_height, t->heights[k]);
    t->max_height = std::max(t->max_height, t->heights[k]);
  }
  return t;
}

inline float random_height(float, float) { return (float)(rand() % 2000) * 0.01f; }

struct captured_fan {
  std::vector<std::array<float, 3>> vertices;
  texture_id texture;
  int level;
};
inline std::vector<captured_fan> captured_fans;
inline void capture_fan(const terrain *, const terrain_fan *f) {
  captured_fan c;
  for (int i = 0; i < f->count; i++)
    c.vertices.push_back({f->position[i][0], f->position[i][1], f->position[i][2]});
  c.texture = f->texture;
  c.level = f->level;
  captured_fans.push_back(c);
}

// The fans of one draw from the eye along the view.
inline std::vector<captured_fan> draw_fans(terrain *t, float x, float y, float z, float vx = 0, float vy = 0,
                                           float vz = 0) {
  captured_fans.clear();
  terrain_fan_capture = capture_fan;
  float eye[3] = {x, y, z}, view[3] = {vx, vy, vz};
  memcpy(t->camera_position, eye, sizeof eye);
  memcpy(t->view_direction, view, sizeof view);
  terrain_draw(t);
  return captured_fans;
}

inline size_t triangle_count(const std::vector<captured_fan> &fans) {
  size_t n = 0;
  for (const captured_fan &f : fans)
    n += f.vertices.size() - 2;
  return n;
}
