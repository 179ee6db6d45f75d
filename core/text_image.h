// Text painted into an RGBA image in software, in the number fonts: the race
// numbers of number plates.
#pragma once

struct font;

// Size in image pixels of the text in f: the sum of the cells' widths and the
// tallest cell.
void font_text_pixel_size(const font *f, const char *text, int *w, int *h);

// Paints the text centred into level 0 of a w x h RGBA image, in the colour
// (r, g, b, a, fractions 0..1) modulating the glyphs: the number font, or
// the condensed one when the text is wider than 9/8 of the image and that
// font exists. Cells are clipped at the image's edges. The alpha written is
// the square of the glyph's coverage over what was there.
void text_render_to_image(unsigned char *pixels, int w, int h, float r, float g, float b, float a,
                          const char *text);
