/*
 * Turns the images in a track's folder into the terrain's per-sample arrays, and writes height
 * samples back out as a PNG. The readers size their work by t->samples, and the height reader also
 * needs heights allocated and min_height and max_height set. Shading and shadows must match the
 * grid exactly, whereas a height image of another size is cut or extended.
 */
#include "track/terrain_images.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/image.h"
#include "core/image_png.h"
#include "core/image_ppm.h"
#include "core/memory.h"
#include "core/mip_chain.h"
#include "core/message_ring.h"
#include "platform/log.h"

void terrain_read_height_image(terrain *t, ripemd160_ctx *digest) {
  int n = t->samples;
  char name[1100];
  snprintf(name, sizeof name, "%.1000s/terrain.png", t->folder);
  uint16_t *image = nullptr;
  int w = 0, h = 0;
  if (!image_read_png_gray16(name, &image, &w, &h) || w <= 0 || h <= 0) {
    // A null image makes each sample 0 below, so the digest still receives 2 * n * n bytes.
    free(image);
    image = nullptr;
  }
  float range = t->max_height - t->min_height;
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      // A smaller image repeats its last column and row; a larger one is cut.
      uint16_t v = image ? image[(j < h ? j : h - 1) * w + (i < w ? i : w - 1)] : 0;
      uint8_t bytes[2] = {(uint8_t)(v & 0xff), (uint8_t)(v >> 8)};
      ripemd160_update(digest, bytes, 2);
      // With heights from 10 to 40, a sample of 13107 is a fifth of the range and gives 16.
      t->heights[j * n + i] = range * (float)v * (1.0f / 65535) + t->min_height;
    }
  free(image);
}

int terrain_write_height_image(stream *s, const uint16_t *samples, int n) {
  return image_write_png_gray16_stream(s, "terrain.png", samples, n, n);
}

int terrain_read_shading(terrain *t) {
  int n = t->samples;
  int halve = 0;
  stream *s = track_file_open(t->folder, "shadingx2.ppm", "rb", 0);
  if (!s) {
    if (!(s = track_file_open(t->folder, "shading.ppm", "rb", 1)))
      return 0;
    // Samples of this file are stored at half value: 200 becomes 100.
    halve = 1;
  }
  // The grid's size is checked against the header before any sample is read.
  unsigned char *pixels = nullptr;
  int w = 0, h = 0;
  image_expect grid = {n, n};
  int ok = image_read_rgb(s, &pixels, &w, &h, &grid);
  stream_delete(s);
  if (!ok || w != n || h != n) {
    // A header of the grid's size whose data fails is a read error.
    if ((w || h) && (w != n || h != n))
      console_printf("Bad shading dimensions (%dx%d)", w, h);
    else
      console_print("Error reading shading");
    free(pixels);
    return 0;
  }
  // Level 0 of the chain only.
  t->shading = (uint8_t *)xmalloc(3 * n * n);
  for (int k = 0; k < 3 * n * n; k++)
    t->shading[k] = halve ? pixels[k] >> 1 : pixels[k];
  free(pixels);
  return 1;
}

int terrain_read_shadows(terrain *t) {
  int n = t->samples;
  t->shadow = (uint8_t *)xmalloc(n * n);
  stream *s = track_file_open(t->folder, "shadows.pgm", "rb", 0);
  if (!s) {
    memset(t->shadow, 0, n * n);
    return 1;
  }
  unsigned char *pixels = nullptr;
  int w = 0, h = 0;
  image_expect grid = {n, n};
  int ok = image_read_pgm(s, &pixels, &w, &h, &grid);
  stream_delete(s);
  if (!ok || w != n || h != n) {
    if ((w || h) && (w != n || h != n))
      ravn_log("Bad shadow dimensions (%dx%d)\n", w, h);
    else
      console_print("Error reading shadows");
    free(pixels);
    return 0;
  }
  // The file is inverted: 255 is stored as 0, the same value the missing-file case fills in.
  for (int k = 0; k < n * n; k++)
    t->shadow[k] = (uint8_t)(255 - pixels[k]);
  free(pixels);
  return 1;
}
