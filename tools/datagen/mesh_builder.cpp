/*
 * Appends boxes, tubes, tori and spheres to the part that the builder points to. Each shape adds
 * vertices with outward normals through vertex(), then joins them by index through quad() and
 * triangle(), which take the winding from those normals. Indices count from the part's current
 * size, so shapes can follow one another in the same part.
 */
#include "tools/datagen/mesh_builder.h"

#include <cmath>

static vec3f add(vec3f a, vec3f b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
static vec3f sub(vec3f a, vec3f b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
static vec3f scale(vec3f a, float s) { return {a.x * s, a.y * s, a.z * s}; }
static float dot(vec3f a, vec3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
static vec3f cross(vec3f a, vec3f b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
static vec3f unit(vec3f a) {
  float l = std::sqrt(dot(a, a));
  // A vector of no length becomes straight up instead of dividing by zero, so a tube whose ends
  // coincide still has an axis.
  return l > 0 ? scale(a, 1 / l) : vec3f{0, 1, 0};
}

// Stamps the builder's current weights on the vertex, so they must be set before a shape is added.
// The returned index stays valid because vertices are only appended.
static int vertex(mesh_builder *b, vec3f p, vec3f n, float u, float v) {
  rq_vertex x = {{p.x, p.y, p.z}, {n.x, n.y, n.z}, {u, v}, b->weights};
  b->part->vertices.push_back(x);
  return (int)b->part->vertices.size() - 1;
}

static vec3f position_of(mesh_builder *b, int i) {
  const float *p = b->part->vertices[i].position;
  return {p[0], p[1], p[2]};
}
static vec3f normal_of(mesh_builder *b, int i) {
  const float *n = b->part->vertices[i].normal;
  return {n[0], n[1], n[2]};
}

// Wound so that the face's own normal agrees with its vertex normals: then
// it is counter-clockwise from outside. Slivers of no area are left out.
static void triangle(mesh_builder *b, int i, int j, int k) {
  vec3f pi = position_of(b, i), pj = position_of(b, j), pk = position_of(b, k);
  vec3f face = cross(sub(pj, pi), sub(pk, pi));
  // The squared length of the cross product is four times the squared area. It is zero at the top
  // of a sphere, where a whole row of vertices shares one point.
  if (dot(face, face) < 1e-14f)
    return;
  // Only the sign of the dot product is used, so the sum need not be scaled to unit length.
  vec3f n = add(add(normal_of(b, i), normal_of(b, j)), normal_of(b, k));
  std::vector<int> &t = b->part->triangles;
  if (dot(face, n) >= 0)
    t.insert(t.end(), {i, j, k});
  else
    t.insert(t.end(), {i, k, j});
}

// The corners must go round the outline, in either direction; the split runs from a to d.
static void quad(mesh_builder *b, int a, int c, int d, int e) {
  triangle(b, a, c, d);
  triangle(b, a, d, e);
}

// c is the centre and h the half sizes, so h = {1, 2, 3} spans 2 x 4 x 6. Each side has four
// vertices of its own, 24 in all, because a corner needs a different normal for each side it
// touches.
void mesh_box(mesh_builder *b, vec3f c, vec3f h) {
  static const vec3f axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int axis = 0; axis < 3; axis++)
    for (int sign = -1; sign <= 1; sign += 2) {
      vec3f n = scale(axes[axis], (float)sign);
      vec3f u = axes[(axis + 1) % 3], v = axes[(axis + 2) % 3];
      vec3f hn = {n.x * h.x, n.y * h.y, n.z * h.z};
      vec3f hu = {u.x * h.x, u.y * h.y, u.z * h.z};
      vec3f hv = {v.x * h.x, v.y * h.y, v.z * h.z};
      vec3f centre = add(c, hn);
      int i0 = vertex(b, sub(sub(centre, hu), hv), n, 0, 0);
      int i1 = vertex(b, sub(add(centre, hu), hv), n, 1, 0);
      int i2 = vertex(b, add(add(centre, hu), hv), n, 1, 1);
      int i3 = vertex(b, add(sub(centre, hu), hv), n, 0, 1);
      quad(b, i0, i1, i2, i3);
    }
}

void mesh_tube(mesh_builder *b, vec3f a, vec3f e, float r, int sides, bool caps) {
  vec3f d = unit(sub(e, a));
  // The helper must not run nearly along the tube, or the cross product would shrink towards zero
  // and e1 lose its direction.
  vec3f helper = std::fabs(d.y) < 0.9f ? vec3f{0, 1, 0} : vec3f{1, 0, 0};
  vec3f e1 = unit(cross(helper, d)), e2 = cross(d, e1);
  int first = (int)b->part->vertices.size();
  // The first direction is repeated at j = sides so that u can end at 1 there and start at 0: 8
  // sides make 18 vertices.
  for (int j = 0; j <= sides; j++) {
    float t = 2 * (float)M_PI * (float)j / (float)sides;
    vec3f n = add(scale(e1, std::cos(t)), scale(e2, std::sin(t)));
    vertex(b, add(a, scale(n, r)), n, (float)j / (float)sides, 0);
    vertex(b, add(e, scale(n, r)), n, (float)j / (float)sides, 1);
  }
  for (int j = 0; j < sides; j++) {
    // Vertices alternate between the two ends: a0 and a1 lie at a, b0 and b1 at e.
    int a0 = first + 2 * j, b0 = a0 + 1, a1 = a0 + 2, b1 = a0 + 3;
    quad(b, a0, a1, b1, b0);
  }
  if (!caps)
    return;
  // The caps get new vertices since their normals point along the axis, not outwards from it.
  for (int end = 0; end < 2; end++) {
    vec3f centre = end ? e : a;
    vec3f n = end ? d : scale(d, -1);
    int c = vertex(b, centre, n, 0.5f, 0.5f);
    int ring = (int)b->part->vertices.size();
    for (int j = 0; j < sides; j++) {
      float t = 2 * (float)M_PI * (float)j / (float)sides;
      vec3f out = add(scale(e1, std::cos(t)), scale(e2, std::sin(t)));
      vertex(b, add(centre, scale(out, r)), n, 0.5f + 0.5f * std::cos(t), 0.5f + 0.5f * std::sin(t));
    }
    // The rim has no repeated vertex, so the last triangle wraps round: with 8 sides, 7 joins 0.
    for (int j = 0; j < sides; j++)
      triangle(b, c, ring + j, ring + (j + 1) % sides);
  }
}

void mesh_torus(mesh_builder *b, vec3f c, float R, float r, int ring_steps, int tube_steps) {
  int first = (int)b->part->vertices.size();
  for (int i = 0; i <= ring_steps; i++) {
    float phi = 2 * (float)M_PI * (float)i / (float)ring_steps;
    // The ring lies in the y-z plane, so its axle is the x axis.
    vec3f radial = {0, std::cos(phi), std::sin(phi)};
    for (int j = 0; j <= tube_steps; j++) {
      float theta = 2 * (float)M_PI * (float)j / (float)tube_steps;
      vec3f n = add(scale(radial, std::cos(theta)), vec3f{std::sin(theta), 0, 0});
      vec3f p = add(add(c, scale(radial, R)), scale(n, r));
      vertex(b, p, n, (float)i / (float)ring_steps, (float)j / (float)tube_steps);
    }
  }
  // Both directions repeat their first vertex for the texture seam. With 6 tube steps a row holds
  // 7, so i = 2, j = 3 starts at first + 17.
  int row = tube_steps + 1;
  for (int i = 0; i < ring_steps; i++)
    for (int j = 0; j < tube_steps; j++) {
      int v00 = first + i * row + j;
      quad(b, v00, v00 + row, v00 + row + 1, v00 + 1);
    }
}

void mesh_sphere(mesh_builder *b, vec3f c, float radius, int steps) {
  int first = (int)b->part->vertices.size();
  // Twice as many steps go round as from pole to pole, which keeps the angles equal: 8 steps give
  // 16 around and 9 x 17 = 153 vertices.
  int around = 2 * steps;
  for (int i = 0; i <= steps; i++) {
    float theta = (float)M_PI * (float)i / (float)steps;
    for (int j = 0; j <= around; j++) {
      float phi = 2 * (float)M_PI * (float)j / (float)around;
      // theta runs from the top (+y) down to the bottom. A unit direction from the centre is also
      // the normal.
      vec3f n = {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
      vertex(b, add(c, scale(n, radius)), n, (float)j / (float)around, (float)i / (float)steps);
    }
  }
  int row = around + 1;
  for (int i = 0; i < steps; i++)
    for (int j = 0; j < around; j++) {
      int v00 = first + i * row + j;
      quad(b, v00, v00 + row, v00 + row + 1, v00 + 1);
    }
}
