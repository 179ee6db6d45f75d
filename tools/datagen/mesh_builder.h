// Simple solids for the procedural models: boxes, tubes, tori and spheres
// with outward normals, faces counter-clockwise seen from outside.
#pragma once
#include "tools/datagen/rq_writer.h"

struct vec3f {
  float x, y, z;
};

struct mesh_builder {
  rq_part *part;
  std::vector<float> weights; // given to every new vertex (skinned models)
};

// Axis-aligned box, four vertices per face, texture 0..1 on each face.
void mesh_box(mesh_builder *b, vec3f centre, vec3f half);
// A round tube from a to b; caps close its ends.
void mesh_tube(mesh_builder *b, vec3f a, vec3f b_end, float radius, int sides, bool caps);
// A ring about the x axis through centre.
void mesh_torus(mesh_builder *b, vec3f centre, float ring_radius, float tube_radius, int ring_steps,
                int tube_steps);
void mesh_sphere(mesh_builder *b, vec3f centre, float radius, int steps);
