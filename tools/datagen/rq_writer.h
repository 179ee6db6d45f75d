// Writes RQ model text: the headerless single-part form, version 1 (rigid)
// and version 2 (skinned, one weight per bone and vertex).
#pragma once
#include <string>
#include <vector>

struct rq_vertex {
  float position[3];
  float normal[3];
  float uv[2]; // as the file holds them: the loader stores 1 - v
  std::vector<float> weights; // version 2 only: one per bone
};

struct rq_part {
  float material = 32; // >= 0 shininess, -1 environment-mapped, -2 self-lit
  float strength = 1;
  float colour[3] = {1, 1, 1};
  std::vector<rq_vertex> vertices;
  std::vector<int> triangles; // 3 indices each, counter-clockwise from outside
};

struct rq_model {
  int version = 1; // 0 = headerless (one part, no material line)
  int bone_count = 0;
  std::string skeleton = "rider";
  std::vector<rq_part> parts;
};

std::string rq_text(const rq_model &m);
