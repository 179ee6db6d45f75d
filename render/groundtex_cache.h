// The ground-texture cache: composed textures of tile images, decals and
// shading for six rings of 4 x 4 squares round the camera and one per block
// of 64 x 64 tile cells elsewhere, rendered a bounded amount per frame.
#pragma once
#include "track/terrain.h"

// Composes one ground texture for the square of n x n tile cells from
// (cx, cz); the cache calls every render through this (tests record them).
extern void (*groundtex_composer)(terrain *t, texture_id texture, int cx, int cz, int n);

void groundtex_update_cache(terrain *t);
// Hardware methods: brings up to count dirty low-detail shading textures up
// to date, making the ground textures over them stale.
void groundtex_upload_low_detail(terrain *t, int count);

// At load, methods 2 and 3: the low-detail shading textures.
void groundtex_build_low_detail(terrain *t);

// A checkerboard of the period in texels at the brightness (0..255), with
// its levels; 0 when it cannot be made (no OpenGL context yet).
texture_id groundtex_make_placeholder(terrain *t, int period, int brightness);
// At load: the ring and block textures as placeholders, every block never
// rendered. The size is first lowered to fit the ground textures' budget.
void groundtex_create_textures(terrain *t);
void groundtex_delete_textures(terrain *t);
// The textures made again at size D, every one still to be composed.
void groundtex_remake_textures(terrain *t, int D);
unsigned groundtex_create_framebuffer();
void groundtex_delete_framebuffer(unsigned name);
// Forgets what the first update learnt about the driver (tests).
void groundtex_reset();
