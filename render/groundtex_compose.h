// Composing one ground texture: the tile image of every cell of its square,
// the decals over it and the shading multiplied in, by the terrain's method
// (1 software into the scratch, 2 drawn and copied, 3 framebuffer object).
#pragma once
#include <cstdint>

#include "track/terrain.h"

// Set by the cache's first update: large decals are drawn in pieces.
extern int groundtex_x1270;

void groundtex_render_texture(terrain *t, texture_id texture, int cx, int cz, int n);

struct groundtex_point {
  float x, y;
};

// Fills one convex quadrilateral of the RGB image (side D) from an RGBA
// source level of w x h: corners top, on the left chain, bottom, on the right
// chain; origin is where texel (0, 0) lies; gx, gy the texel steps per pixel
// along a row and down a column.
void groundtex_raster_quad(uint8_t *image, int D, const uint8_t *src, int w, int h, groundtex_point top,
                           groundtex_point left, groundtex_point bottom, groundtex_point right,
                           groundtex_point origin, groundtex_point gx, groundtex_point gy);
// The same from four corners in order round the quad, whichever way round.
void groundtex_raster_corners(uint8_t *image, int D, const uint8_t *src, int w, int h, const groundtex_point c[4],
                              groundtex_point origin, groundtex_point gx, groundtex_point gy);

// One row of a source blended into count pixels from 16.16 texel position
// (s, t) stepping (ds, dt): nearest, bilinear, in the plain and the fast
// 16-bit fixed-point form. The fast forms may differ by one in the last place.
void groundtex_blend_span(uint8_t *dst, int count, const uint8_t *src, int w, int h, int s, int t, int ds, int dt);
void groundtex_blend_span_bilinear(uint8_t *dst, int count, const uint8_t *src, int w, int h, int s, int t, int ds,
                                   int dt);
void groundtex_blend_span_mmx(uint8_t *dst, int count, const uint8_t *src, int w, int h, int s, int t, int ds, int dt);
void groundtex_blend_span_bilinear_mmx(uint8_t *dst, int count, const uint8_t *src, int w, int h, int s, int t,
                                       int ds, int dt);
// A row of count RGB pixels multiplied by the shading (N x N samples, half
// scale) sampled bilinearly from 16.16 sample position (px, pz), px growing
// by step per pixel.
void groundtex_shade_span(uint8_t *row, int count, const uint8_t *shading, int N, int px, int pz, int step);
void groundtex_shade_span_mmx(uint8_t *row, int count, const uint8_t *shading, int N, int px, int pz, int step);
