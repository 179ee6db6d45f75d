// Number plates: a race number painted in the number fonts, in the plate's
// background colour a and foreground colour b (RGB bytes).
#pragma once
#include "core/texture_data.h"

// A w x h RGBA MIP chain (xmalloc) with the text centred in colour b on
// colour a. Alpha is what the text left, and the outermost pixels of every
// level are transparent white so that clamped sampling fades out at the
// edges. Null when the size is not a valid image size.
unsigned char *number_plate_image(const char *text, int w, int h, const unsigned char a[3],
                                  const unsigned char b[3]);

// The plate image as a clamped texture with every level, kept by the texture
// manager until texture_release and uploaded by the next texture_gl_sync;
// 0 when the size is not a valid image size.
texture_id texture_make_text(const char *text, int w, int h, const unsigned char a[3], const unsigned char b[3]);
