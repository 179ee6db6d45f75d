#include "track/terrain_images.h"

#include <cstring>

#include "core/memory.h"

// Until the image readers exist: a flat height image, unlit-neutral shading
// (128 = 1.0) and no shadows.
void terrain_read_height_image(terrain *t, ripemd160_ctx *digest) {
  int n = t->samples;
  const uint8_t zero[2] = {0, 0};
  for (int k = 0; k < n * n; k++) {
    t->heights[k] = t->min_height;
    ripemd160_update(digest, zero, 2);
  }
}

int terrain_write_height_image(const char *, const uint16_t *, int) { return 0; }

int terrain_read_shading(terrain *t) {
  int n = t->samples;
  t->shading = (uint8_t *)xmalloc(3 * n * n);
  memset(t->shading, 128, 3 * n * n);
  return 1;
}

int terrain_read_shadows(terrain *t) {
  int n = t->samples;
  t->shadow = (uint8_t *)xmalloc(n * n);
  memset(t->shadow, 0, n * n);
  return 1;
}
