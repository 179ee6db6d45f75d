/*
 * Paints a text into an RGBA image, recolours it, and builds the smaller levels from the result
 * before clearing the edge of each. The order matters, because the recolouring touches only the
 * first level and the reduction carries it to the rest.
 */
#include "core/number_plate.h"

#include <cstdlib>
#include <cstring>

#include "core/mip_chain.h"
#include "core/text_image.h"
#include "core/texture.h"

static const unsigned char clear_white[4] = {255, 255, 255, 0};

unsigned char *number_plate_image(const char *text, int w, int h, const unsigned char a[3],
                                  const unsigned char b[3]) {
  if (!image_size_ok(w, h, 4))
    return nullptr;
  unsigned char *chain = mip_chain_new(w, h, 4);
  size_t n = (size_t)w * h;
  for (size_t i = 0; i < n; i++)
    memcpy(chain + 4 * i, clear_white, 4);
  // Black text, so that the colour mapping turns it into b and the
  // transparent white around it into a.
  text_render_to_image(chain, w, h, 0, 0, 0, 1, text);
  for (size_t i = 0; i < n; i++)
    for (int c = 0; c < 3; c++) {
      // Blends from b at 0 to a at 255, in int so that a negative difference works: b = 200, a =
      // 100 and p = 51 give 200 - 20 = 180.
      int p = chain[4 * i + c];
      chain[4 * i + c] = (unsigned char)(b[c] + (a[c] - b[c]) * p / 255);
    }
  image_build_mips_rgba(chain, w, h);
  int lw = w, lh = h;
  for (int level = 0, count = mip_level_count(w, h); level < count; level++) {
    unsigned char *p = chain + mip_level_offset(w, h, 4, level);
    for (int y = 0; y < lh; y++)
      for (int x = 0; x < lw; x++)
        if (x == 0 || y == 0 || x == lw - 1 || y == lh - 1)
          memcpy(p + 4 * ((size_t)y * lw + x), clear_white, 4);
    // Sides halve, rounding down, but stop at 1.
    lw = lw > 1 ? lw / 2 : 1;
    lh = lh > 1 ? lh / 2 : 1;
  }
  return chain;
}

texture_id texture_make_text(const char *text, int w, int h, const unsigned char a[3], const unsigned char b[3]) {
  unsigned char *chain = number_plate_image(text, w, h, a, b);
  return chain ? texture_add_pixels(chain, w, h, 4, 0) : 0;
}
