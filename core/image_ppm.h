// PPM (RGB) and PGM (gray) images, text and raw variants.
#pragma once

struct stream;
struct image_expect;

// A header number: any "#" comment lines, then a decimal number. 1 when read.
int image_header_number(stream *s, int *value);

// After the caller has read the magic token: "P6" (raw) or "P3" (text) into
// an RGB chain. 1 on success; *pixels is then the caller's (free()). Data
// that ends before the last sample fails; a text sample that is no number
// counts as -1. With expect, a header of another size fails at once (see
// image_size_expected).
int image_read_ppm(const char *token, stream *s, unsigned char **pixels, int *w, int *h,
                   const image_expect *expect = nullptr);
// Reads its own token, "P5" (raw) or "P2" (text): 8-bit gray, level 0 only.
int image_read_pgm(stream *s, unsigned char **pixels, int *w, int *h, const image_expect *expect = nullptr);
