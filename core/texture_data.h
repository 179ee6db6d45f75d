// Textures as data, before any OpenGL context: the id type, the upload
// flags, the count of texture memory, and the level dropping and
// power-of-two copies of the texture detail setting.
#pragma once
#include <cstddef>

// An OpenGL texture name; 0 = none.
using texture_id = unsigned;

enum {
  TEXTURE_REPEAT_H = 1, // otherwise clamped
  TEXTURE_REPEAT_V = 2,
  TEXTURE_COMPRESS = 4, // used when the driver is OpenGL 2 or later
  TEXTURE_LEVEL0 = 8,   // level 0 only
};

// Bytes handed to OpenGL. 64 bits wide: a large track's textures can pass 2 GiB.
extern long long texture_memory_used;

// The original chain and its power-of-two copy are held together for a
// moment; beyond this the image is kept at its own size instead.
constexpr size_t TEXTURE_COPY_MAX_BYTES = (size_t)384 << 20;
// 1 when a w x h chain needs no power-of-two copy or its copy fits the budget.
int power_of_two_copy_fits(int w, int h, int channels);

// A nearest-sampled copy at the next powers of two, with its levels (w, h
// updated); null when the sides already are powers of two or the copy would
// be too large.
unsigned char *power_of_two_copy(const unsigned char *pixels, int *w, int *h, int channels);
// The level of the chain that dropping up to skip top levels starts from,
// while both sides are above 128; w and h become its size.
const unsigned char *detail_level(const unsigned char *chain, int *w, int *h, int channels, int skip);

// Both of the above for a chain kept in memory: the result replaces pixels
// (which is freed when the result differs) and w, h are updated.
unsigned char *image_apply_detail(unsigned char *pixels, int *w, int *h, int channels, int skip);

// The debug lines of the loaders, "<bytes> bytes texture memory used <when>",
// and the race start's "<n> MB texture memory used" status line.
void texture_memory_log(const char *when);
void texture_memory_report();
