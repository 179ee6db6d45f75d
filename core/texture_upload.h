// Turning MIP chains into OpenGL textures: wrap and filter modes, optional
// compression, the texture-memory count, and the level dropping and
// power-of-two copies of the texture detail setting. The upload functions
// need the current OpenGL context; the detail functions on chains do not.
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

// A new texture from a chain of 3 or 4 channels.
texture_id texture_upload(const unsigned char *pixels, int w, int h, int channels, int flags);
texture_id texture_upload_clamped(const unsigned char *pixels, int w, int h, int channels);
texture_id texture_upload_level0(const unsigned char *pixels, int w, int h, int channels);
// The same into a name the caller chose (it need not exist yet).
void texture_upload_into(texture_id name, const unsigned char *pixels, int w, int h, int channels, int flags);

// A chain whose sides are not powers of two is first copied to the next
// powers up, when power_of_two_copy_fits; then up to skip top levels are
// dropped while both sides are above 128.
texture_id texture_upload_detail(const unsigned char *pixels, int w, int h, int channels, int skip, int flags);
// The same for a chain kept in memory: the result replaces pixels (which is
// freed when the result differs) and w, h are updated.
unsigned char *image_apply_detail(unsigned char *pixels, int *w, int *h, int channels, int skip);

// The original chain and its power-of-two copy are held together for a
// moment; beyond this the image is kept at its own size instead.
constexpr size_t TEXTURE_COPY_MAX_BYTES = (size_t)384 << 20;
// 1 when a w x h chain needs no power-of-two copy or its copy fits the budget.
int power_of_two_copy_fits(int w, int h, int channels);

// The debug lines of the loaders, "<bytes> bytes texture memory used <when>",
// and the race start's "<n> MB texture memory used" status line.
void texture_memory_log(const char *when);
void texture_memory_report();
