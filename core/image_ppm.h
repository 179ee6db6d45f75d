// PPM (RGB) and PGM (gray) images, text and raw variants.
#pragma once

struct stream;

// A header number: any "#" comment lines, then a decimal number. 1 when read.
int image_header_number(stream *s, int *value);

// After the caller has read the magic token: "P6" (raw) or "P3" (text) into
// an RGB chain. 1 on success; *pixels is then the caller's (free()).
int image_read_ppm(const char *token, stream *s, unsigned char **pixels, int *w, int *h);
// Reads its own token, "P5" (raw) or "P2" (text): 8-bit gray, level 0 only.
int image_read_pgm(stream *s, unsigned char **pixels, int *w, int *h);
