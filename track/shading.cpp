/*
 * Computes the colour of ground samples from their heights, the track's sun and ambient light, and
 * an optional shadow map. Each sample gets a normal averaged from the triangles around it. Shading
 * a region writes the colours into the terrain and then marks the textures that show them as out
 * of date.
 */
#include "track/shading.h"

#include <cmath>

#include "track/groundtex_stale.h"

// Around a sample, in a fixed order; consecutive pairs make the eight
// triangles whose normals are averaged.
static const int neighbours[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};

static int limit(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void shade_height_sample(const float *heights, const uint8_t *shadow, int n, float spacing, int i, int j,
                         const lighting_values &light, uint8_t out[3]) {
  i = limit(i, 0, n - 1);
  j = limit(j, 0, n - 1);
  float s = spacing;
  float p[3] = {i * s, heights[j * n + i], j * s};
  float q[8][3];
  for (int k = 0; k < 8; k++) {
    int a = i + neighbours[k][0], b = j + neighbours[k][1];
    // The height is read at the edge, but the point keeps its place beyond it.
    q[k][0] = a * s - p[0];
    // On flat ground this keeps the edge normals upright, as the points beyond the edge still span
    // full triangles.
    q[k][1] = heights[limit(b, 0, n - 1) * n + limit(a, 0, n - 1)] - p[1];
    q[k][2] = b * s - p[2];
  }
  float sum[3] = {0, 0, 0};
  for (int k = 0; k < 8; k++) {
    // The next neighbour comes first in the cross product, which makes the normal of flat ground
    // point up.
    const float *u = q[(k + 1) % 8], *v = q[k];
    float c[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    float l = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    // Unit normals let each triangle count equally whatever its size.
    if (l > 0 && std::isfinite(l))
      for (int m = 0; m < 3; m++)
        sum[m] += c[m] / l;
  }
  float l = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
  float nrm[3] = {0, 1, 0};
  if (l > 0 && std::isfinite(l))
    for (int m = 0; m < 3; m++)
      nrm[m] = sum[m] / l;
  float d = nrm[0] * light.sun[0] + nrm[1] * light.sun[1] + nrm[2] * light.sun[2];
  // A zero or unusable sun gives no sunlight, never a NaN.
  if (!(d > 0))
    d = 0;
  if (d > 1)
    d = 1;
  // A shadow of 255 removes all sunlight and leaves the ambient part.
  if (shadow)
    d *= 1 - shadow[j * n + i] / 255.0f;
  for (int c = 0; c < 3; c++) {
    // With the default light, flat ground gives (0.577 + 0.5) * 0.5 * 255, stored as 137.
    float v = (light.sun_colour[c] * d + light.ambient[c]) * 0.5f * 255;
    out[c] = !(v > 0) ? 0 : v >= 255 ? 255 : (uint8_t)v;
  }
}

void terrain_shade_vertex(const terrain *t, int i, int j, uint8_t out[3]) {
  shade_height_sample(t->heights, t->shadow, t->samples, t->spacing, i, j, track_lighting, out);
}

// A changed height also alters the normals of its eight neighbours. The rectangle is not widened
// here, so it must already include them.
void terrain_reshade_region(terrain *t, int x0, int z0, int x1, int z1) {
  int n = t->samples;
  if (!t->heights || !t->shading || n <= 0)
    return;
  x0 = limit(x0, 0, n - 1), x1 = limit(x1, 0, n - 1);
  z0 = limit(z0, 0, n - 1), z1 = limit(z1, 0, n - 1);
  if (x0 > x1 || z0 > z1)
    return;
  for (int j = z0; j <= z1; j++)
    for (int i = x0; i <= x1; i++)
      terrain_shade_vertex(t, i, j, t->shading + 3 * (j * n + i));
  groundtex_dirty_region(t, x0, z0, x1, z1);
}
