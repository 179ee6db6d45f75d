/*
 * Picks an image reader by content rather than by file name. The RGB path reads a token from an
 * open stream and hands both on, so the chosen reader continues just after it. The RGBA path takes
 * a name, tries PNG first and then opens the file afresh for the predicted format.
 */
#include "core/image.h"

#include <cstring>

#include "core/image_png.h"
#include "core/image_ppm.h"
#include "core/image_predicted.h"
#include "core/mip_chain.h"
#include "core/stream.h"
#include "platform/log.h"

int image_read_rgb(stream *s, unsigned char **pixels, int *w, int *h, const image_expect *expect) {
  char token[16];
  if (stream_scanf(s, "%15s", token) != 1)
    return 0;
  if (!strcmp(token, "P3") || !strcmp(token, "P6"))
    return image_read_ppm(token, s, pixels, w, h, expect);
  if (!strcmp(token, "Y6") || !strcmp(token, "Y7"))
    return image_read_predicted(token, s, pixels, w, h, 3, expect);
  return 0;
}

int image_png_fits_rgba(const char *name) {
  int w, h;
  // An unreadable header also gives 1, which lets image_read_rgba go on to its other format.
  if (!image_png_size(name, &w, &h) || image_size_ok(w, h, 4))
    return 1;
  ravn_log("Image '%.900s' refused: %d x %d is too large as RGBA\n", name, w, h);
  return 0;
}

int image_read_rgba(const char *name, unsigned char **pixels, int *w, int *h) {
  int channels;
  if (!image_png_fits_rgba(name))
    return 0;
  if (image_read_png(name, pixels, w, h, &channels, nullptr)) {
    // Three channels were within the limit, but the fourth can still exceed it.
    if (channels == 3 && !(*pixels = mip_chain_to_rgba(*pixels, *w, *h))) {
      ravn_log("Image '%.900s' refused: %d x %d is too large as RGBA\n", name, *w, *h);
      return 0;
    }
    return 1;
  }
  stream *s = stream_new(name, "rb");
  if (!s)
    return 0;
  char token[16];
  int ok = stream_scanf(s, "%15s", token) == 1 && image_read_predicted(token, s, pixels, w, h, 4);
  stream_delete(s);
  return ok;
}
