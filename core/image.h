// Image reading by content: the readers of the single formats are in
// image_ppm.h, image_predicted.h and image_png.h, the chains in mip_chain.h.
#pragma once

struct stream;
struct image_expect;

// Reads the first token and takes "P3"/"P6" as PPM and "Y6"/"Y7" as a
// predicted image: an RGB chain. Anything else fails. With expect, a header
// of another size fails at once (see image_size_expected).
int image_read_rgb(stream *s, unsigned char **pixels, int *w, int *h, const image_expect *expect = nullptr);

// 0, with a line naming the file, when the PNG's header gives a size too
// large to hold as RGBA; 1 otherwise (also for files that are no PNG).
int image_png_fits_rgba(const char *name);

// A PNG, else a Y6/Y7 image, always as an RGBA chain (the PNG's text dropped).
int image_read_rgba(const char *name, unsigned char **pixels, int *w, int *h);
