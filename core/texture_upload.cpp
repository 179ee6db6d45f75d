#include "core/texture_upload.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/gl_caps.h"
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

static void upload_bound(const unsigned char *pixels, int w, int h, int channels, int flags) {
  GLenum format = channels == 4 ? GL_RGBA : GL_RGB;
  GLint internal = (GLint)format;
  bool compress = (flags & TEXTURE_COMPRESS) && gl_caps.version_major > 1;
  if (compress)
    internal = channels == 4 ? GL_COMPRESSED_RGBA : GL_COMPRESSED_RGB;
  bool level0 = flags & TEXTURE_LEVEL0;

  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (flags & TEXTURE_REPEAT_H) ? GL_REPEAT : GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (flags & TEXTURE_REPEAT_V) ? GL_REPEAT : GL_CLAMP);
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; i++) {
  }
  if (!(flags & TEXTURE_REPEAT_H))
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  if (!(flags & TEXTURE_REPEAT_V))
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Without clamp-to-edge, plain clamp blends in the border colour; nearest
  // sampling keeps it off the edge texels.
  bool no_edge_clamp = glGetError() != GL_NO_ERROR;
  GLint min_filter = level0 ? (no_edge_clamp ? GL_NEAREST : GL_LINEAR)
                            : (no_edge_clamp ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

  GLint alignment;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1); // rows of RGB levels are not multiples of 4
  int levels = level0 ? 1 : mip_level_count(w, h);
  const unsigned char *level = pixels;
  for (int i = 0; i < levels; i++) {
    glTexImage2D(GL_TEXTURE_2D, i, internal, w, h, 0, format, GL_UNSIGNED_BYTE, level);
    GLint compressed = 0, size = 0;
    if (compress)
      glGetTexLevelParameteriv(GL_TEXTURE_2D, i, GL_TEXTURE_COMPRESSED, &compressed);
    if (compressed)
      glGetTexLevelParameteriv(GL_TEXTURE_2D, i, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
    else
      size = w * h * channels;
    texture_memory_used += size;
    level += (size_t)w * h * channels;
    w = mip_next_side(w);
    h = mip_next_side(h);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

void texture_upload_into(texture_id name, const unsigned char *pixels, int w, int h, int channels, int flags) {
  glBindTexture(GL_TEXTURE_2D, name);
  upload_bound(pixels, w, h, channels, flags);
  glBindTexture(GL_TEXTURE_2D, 0);
}

texture_id texture_upload(const unsigned char *pixels, int w, int h, int channels, int flags) {
  GLuint name = 0;
  glGenTextures(1, &name);
  texture_upload_into(name, pixels, w, h, channels, flags);
  return name;
}

texture_id texture_upload_clamped(const unsigned char *pixels, int w, int h, int channels) {
  return texture_upload(pixels, w, h, channels, 0);
}

texture_id texture_upload_level0(const unsigned char *pixels, int w, int h, int channels) {
  return texture_upload(pixels, w, h, channels, TEXTURE_LEVEL0);
}

int power_of_two_copy_fits(int w, int h, int channels) {
  if (is_power_of_two(w) && is_power_of_two(h))
    return 1;
  int W = power_of_two_above(w), H = power_of_two_above(h);
  return image_size_ok(W, H, channels) &&
         mip_chain_bytes(w, h, channels) + mip_chain_bytes(W, H, channels) <= TEXTURE_COPY_MAX_BYTES;
}

// A nearest-sampled copy at the next powers of two, with its levels; null
// when the sides already are powers of two or the copy would be too large.
static unsigned char *power_of_two_copy(const unsigned char *pixels, int *w, int *h, int channels) {
  if ((is_power_of_two(*w) && is_power_of_two(*h)) || !power_of_two_copy_fits(*w, *h, channels))
    return nullptr;
  int W = power_of_two_above(*w), H = power_of_two_above(*h);
  unsigned char *copy = mip_chain_new(W, H, channels);
  for (int y = 0; y < H; y++) {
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

// The level detail starts from; w and h become its size.
static const unsigned char *detail_level(const unsigned char *chain, int *w, int *h, int channels, int skip) {
  for (; skip > 0 && *w > 128 && *h > 128; skip--) {
    chain += (size_t)*w * *h * channels;
    *w = mip_next_side(*w);
    *h = mip_next_side(*h);
  }
  return chain;
}

texture_id texture_upload_detail(const unsigned char *pixels, int w, int h, int channels, int skip, int flags) {
  unsigned char *copy = power_of_two_copy(pixels, &w, &h, channels);
  const unsigned char *level = detail_level(copy ? copy : pixels, &w, &h, channels, skip);
  texture_id name = texture_upload(level, w, h, channels, flags);
  free(copy);
  return name;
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
