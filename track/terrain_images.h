// The terrain files kept as images: the height image, shading and shadows.
#pragma once
#include <cstdint>

#include "core/ripemd160.h"
#include "track/terrain.h"

// Heights from "terrain.png", each sample's two bytes (low first) fed to the
// digest; a missing or unreadable image leaves the terrain flat at min_height.
void terrain_read_height_image(terrain *t, ripemd160_ctx *digest);
// N x N 16-bit gray image of samples into the open stream; 1 when written.
int terrain_write_height_image(stream *s, const uint16_t *samples, int n);
// "shadingx2.ppm", else "shading.ppm" halved; 0 (after its message) on failure.
int terrain_read_shading(terrain *t);
// "shadows.pgm" when present, else no shadow; 0 on failure.
int terrain_read_shadows(terrain *t);

// The heights as 16-bit samples over min_height .. max_height; free() them.
uint16_t *terrain_height_samples(const terrain *t);
