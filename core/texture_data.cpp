/*
 * Prepares MIP chains in main memory before they go to OpenGL: it resamples images with odd sides
 * to powers of two and skips top levels when less texture detail is wanted. image_apply_detail
 * joins the two steps for a chain that stays in memory, resampling first so that levels are
 * dropped from the resampled size. The byte count defined here is raised by the uploads; here it
 * is only logged and shown.
 */
#include "core/texture_data.h"

#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/message_ring.h"
#include "core/mip_chain.h"
#include "platform/log.h"

long long texture_memory_used = 0;

static int power_of_two_above(int n) {
  int p = 1;
  while (p < n)
    p *= 2;
  return p;
}

// Both chains count because the source stays in memory while the copy is filled. A 640 x 480 image
// would need 1024 x 512.
int power_of_two_copy_fits(int w, int h, int channels) {
  if (is_power_of_two(w) && is_power_of_two(h))
    return 1;
  int W = power_of_two_above(w), H = power_of_two_above(h);
  return image_size_ok(W, H, channels) &&
         mip_chain_bytes(w, h, channels) + mip_chain_bytes(W, H, channels) <= TEXTURE_COPY_MAX_BYTES;
}

unsigned char *power_of_two_copy(const unsigned char *pixels, int *w, int *h, int channels) {
  if ((is_power_of_two(*w) && is_power_of_two(*h)) || !power_of_two_copy_fits(*w, *h, channels))
    return nullptr;
  int W = power_of_two_above(*w), H = power_of_two_above(*h);
  unsigned char *copy = mip_chain_new(W, H, channels);
  for (int y = 0; y < H; y++) {
    // The 64-bit product keeps large sides from overflowing. From 480 rows to 512, output row 511
    // reads source row 479, the last one.
    const unsigned char *row = pixels + (size_t)((long long)y * *h / H) * *w * channels;
    unsigned char *out = copy + (size_t)y * W * channels;
    for (int x = 0; x < W; x++)
      memcpy(out + (size_t)x * channels, row + (size_t)((long long)x * *w / W) * channels, channels);
  }
  image_build_mips(copy, W, H, channels, 0);
  *w = W;
  *h = H;
  return copy;
}

const unsigned char *detail_level(const unsigned char *chain, int *w, int *h, int channels, int skip) {
  // Both sides must be above 128, so 1024 x 512 with a skip of 3 drops only two levels and stops
  // at 256 x 128.
  for (; skip > 0 && *w > 128 && *h > 128; skip--) {
    chain += (size_t)*w * *h * channels;
    *w = mip_next_side(*w);
    *h = mip_next_side(*h);
  }
  return chain;
}

unsigned char *image_apply_detail(unsigned char *pixels, int *w, int *h, int channels, int skip) {
  unsigned char *chain = power_of_two_copy(pixels, w, h, channels);
  if (chain)
    free(pixels);
  else
    chain = pixels;
  const unsigned char *level = detail_level(chain, w, h, channels, skip);
  if (level == chain)
    return chain;
  // The level points into the middle of the chain, which cannot be freed by itself, so the
  // remaining levels move to a buffer of their own.
  size_t bytes = mip_chain_bytes(*w, *h, channels);
  unsigned char *out = (unsigned char *)xmalloc(bytes);
  memcpy(out, level, bytes);
  free(chain);
  return out;
}

void texture_memory_log(const char *when) {
  ravn_log("%lld bytes texture memory used %s\n", texture_memory_used, when);
}

void texture_memory_report() {
  console_printf("%lld MB texture memory used", texture_memory_used / (1LL << 20));
}
