#include "track/terrain_deform.h"

#include <cmath>

#include "track/shading.h"

void terrain_deform(terrain *t, float x, float z, float radius, float amount) {
  int n = t->samples;
  if (amount == 0 || !t->heights || n <= 0 || !(t->spacing > 0))
    return;
  // Erosion feeds positions from the simulation: a NaN or infinity would
  // poison every height it touched.
  if (!std::isfinite(x) || !std::isfinite(z) || !std::isfinite(radius) || !std::isfinite(amount))
    return;
  float s = t->spacing;
  float fx = x / s, fz = z / s, hr = radius / s;
  if (!std::isfinite(fx) || !std::isfinite(fz) || !std::isfinite(hr))
    return;
  // The square of samples, in double so that far points and huge radii stay
  // exact enough and never overflow an int; only its part inside the grid
  // (plus the relit border) is ever visited.
  double cx = std::floor((double)fx), cz = std::floor((double)fz);
  double half = std::ceil((double)hr); // n / 2
  auto bound = [n](double v) { return v < -1 ? -1 : v > n ? n : (int)v; };
  int col0 = bound(cx - half + 1), col1 = bound(cx + half);
  int row0 = bound(cz - half + 1), row1 = bound(cz + half);
  if (!t->deform_lock)
    for (int row = row0 < 0 ? 0 : row0; row <= row1 && row < n; row++)
      for (int col = col0 < 0 ? 0 : col0; col <= col1 && col < n; col++) {
        float dz = fz - (float)row, dx = fx - (float)col;
        float dist = std::sqrt(dz * dz + dx * dx);
        float u = dist / hr;
        float weight = dist > hr ? 0 : 2 * u * u * u - 3 * u * u + 1;
        float &h = t->heights[row * n + col];
        t->modified = 1;
        h += amount * weight;
        if (h > t->max_height)
          t->max_height = h;
        if (h < t->min_height)
          t->min_height = h;
      }
  // Every changed sample and each neighbour of one: the far side too, where
  // a sample next to the last changed column or row would otherwise keep
  // its old light.
  terrain_reshade_region(t, bound(cx - half), bound(cz - half), bound(cx + half + 1), bound(cz + half + 1));
  t->height_version++;
}
