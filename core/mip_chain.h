// MIP chains: level 0 followed by every smaller level in one buffer, each
// side halved (not below 1) down to 1 x 1; rows top to bottom, one byte per
// channel (R, G, B and optionally A).
#pragma once
#include <cstddef>

// Images beyond these are refused before anything is allocated, so that a
// damaged header never reaches the fatal out-of-memory path.
enum { IMAGE_MAX_SIDE = 16384 };
constexpr size_t IMAGE_MAX_BYTES = (size_t)256 << 20; // of level 0

// 1 when the sides are positive and within bounds and level 0 with this many
// bytes per pixel fits IMAGE_MAX_BYTES.
int image_size_ok(int w, int h, int bytes_per_pixel);

// A size a caller requires of a file (a side of 0 takes any). The readers
// compare it with the header before any sample is read; a file of another
// size fails with its header size left in *w and *h.
struct image_expect {
  int w, h;
};
// 1 when expect is null or the size matches; otherwise stores w and h in the
// outputs and returns 0.
int image_size_expected(const image_expect *expect, int w, int h, int *w_out, int *h_out);

// A side of the next level: halved, not below 1.
inline int mip_next_side(int side) { return side > 1 ? side / 2 : 1; }
inline bool is_power_of_two(int n) { return n > 0 && (n & (n - 1)) == 0; }

int mip_level_count(int w, int h);
// Bytes before the given level; with level = mip_level_count, the whole chain.
size_t mip_level_offset(int w, int h, int channels, int level);
size_t mip_chain_bytes(int w, int h, int channels);
// An uninitialised chain (xmalloc); the size must be image_size_ok.
unsigned char *mip_chain_new(int w, int h, int channels);

enum { MIP_MAX_ALPHA = 1 }; // four channels: a level takes the largest alpha, not the mean

// Writes the level after this one (w x h) right behind it; returns where it starts.
unsigned char *image_mip_next_level(unsigned char *level, int w, int h, int channels, int flags);
// Four channels, one side 1: n pixels in a line become n / 2 at out.
void image_mip_halve_line(const unsigned char *line, int n, unsigned char *out, int flags);

// Fills every level after level 0.
void image_build_mips(unsigned char *pixels, int w, int h, int channels, int flags);
void image_build_mips_rgb(unsigned char *pixels, int w, int h);
void image_build_mips_rgba(unsigned char *pixels, int w, int h);

// An image of w x h that holds its own levels: level 0 is the top 2h/3 rows;
// each next level lies below the one before while it starts above the
// image's bottom, else to its right. Null when h is no multiple of 3 or a
// level falls outside the image; otherwise a new chain of w x 2h/3.
unsigned char *mip_chain_from_custom(const unsigned char *image, int w, int h, int channels);

// The same chain with alpha 255 added to every pixel of every level, made
// from the RGB chain's own block (which the caller no longer owns). Null,
// with the RGB chain freed, when the RGBA size is not image_size_ok.
unsigned char *mip_chain_to_rgba(unsigned char *rgb, int w, int h);
