// PNG images through libpng, read and written through streams, so "@" names,
// archive members and ".gz" copies work. Failures return 0 and leave nothing
// allocated; libpng's errors are logged.
#pragma once
#include <cstddef>
#include <cstdint>

// An RGB or RGBA chain (4 channels when the file has alpha or a transparency
// chunk) and, when text is not null, the info text: the text chunks before the
// image data, then those after it, then the content of the side file name +
// ".info"; null when there is none. "[mip_max_alpha]" in it builds the levels
// with the largest alpha; "[mip_custom]" takes the levels from the image
// itself (its top 2/3 is level 0). The caller frees pixels and text.
int image_read_png(const char *name, unsigned char **pixels, int *w, int *h, int *channels, char **text);

// The size in a PNG's header, without decoding anything; 0 when the file
// does not open or does not start like a PNG.
int image_png_size(const char *name, int *w, int *h);

// Any PNG as 16-bit gray samples in machine byte order, level 0 only; colour
// is turned gray with libpng's default weights, 8-bit v becomes 257 v.
int image_read_png_gray16(const char *name, uint16_t **samples, int *w, int *h);

// A 16-bit gray image from samples in machine byte order, rows top to bottom.
int image_write_png_gray16(const char *name, const uint16_t *samples, int w, int h);
// The same into an open stream, left open: a save closes it and checks that.
// The name is for the log.
struct stream;
int image_write_png_gray16_stream(stream *s, const char *name, const uint16_t *samples, int w, int h);
// An 8-bit RGB image whose first row is the buffer's last (frame-buffer order).
int image_write_png_rgb_flipped(const char *name, const unsigned char *pixels, int w, int h);

// The PNG bytes of an 8-bit image of 1 (gray), 2 (gray, alpha), 3 (RGB) or 4
// (RGBA) channels with an optional text chunk, into a new malloc() block; the
// data generator makes the game's PNG files with it.
int image_encode_png(const unsigned char *pixels, int w, int h, int channels, const char *text,
                     unsigned char **bytes, size_t *size);
