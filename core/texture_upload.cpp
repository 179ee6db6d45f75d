/*
 * Turns MIP chains into OpenGL textures and carries out the work the texture manager has queued.
 * Uploads of whole textures pass through texture_upload_into, which binds the name and lets
 * upload_bound set the modes and send the levels; animation frames overwrite the levels of an
 * existing texture instead. upload_bound adds to texture_memory_used, and texture_gl_sync reads
 * the difference to tell the manager what each item took.
 */
#include "core/texture_upload.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/gl_caps.h"
#include "core/mip_chain.h"
#include "core/render_stats.h"
#include "core/texture.h"

// Works on whatever texture is bound to GL_TEXTURE_2D, so the caller must bind the name first.
static void upload_bound(const unsigned char *pixels, int w, int h, int channels, int flags) {
  GLenum format = channels == 4 ? GL_RGBA : GL_RGB;
  GLint internal = (GLint)format;
  bool compress = (flags & TEXTURE_COMPRESS) && gl_caps.version_major > 1;
  if (compress)
    internal = channels == 4 ? GL_COMPRESSED_RGBA : GL_COMPRESSED_RGB;
  bool level0 = flags & TEXTURE_LEVEL0;

  // Plain clamp is set first as the fallback; it stays in force if the driver rejects
  // clamp-to-edge below.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (flags & TEXTURE_REPEAT_H) ? GL_REPEAT : GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (flags & TEXTURE_REPEAT_V) ? GL_REPEAT : GL_CLAMP);
  // Clears errors left by earlier calls, so that the check below sees only those of clamp-to-edge.
  // The limit of 64 ends the loop even if glGetError keeps reporting an error, as it may without a
  // current context.
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; i++) {
  }
  if (!(flags & TEXTURE_REPEAT_H))
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  if (!(flags & TEXTURE_REPEAT_V))
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Without clamp-to-edge, plain clamp blends in the border colour; nearest
  // sampling keeps it off the edge texels.
  bool no_edge_clamp = glGetError() != GL_NO_ERROR;
  // With level 0 alone the filter must not use MIP levels, or the texture would be incomplete and
  // not be drawn.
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
    // The driver may store a level uncompressed although compression was asked for. Only a level
    // it reports as compressed is counted by the driver's size; others count as width x height x
    // channels.
    if (compress)
      glGetTexLevelParameteriv(GL_TEXTURE_2D, i, GL_TEXTURE_COMPRESSED, &compressed);
    if (compressed)
      glGetTexLevelParameteriv(GL_TEXTURE_2D, i, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
    else
      size = w * h * channels;
    texture_memory_used += size;
    // The levels lie one after another without padding: a 256 x 128 RGB level takes 98304 bytes,
    // and the 128 x 64 level follows at once.
    level += (size_t)w * h * channels;
    w = mip_next_side(w);
    h = mip_next_side(h);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

// Leaves no texture bound, so a caller that draws next must bind its own.
void texture_upload_into(texture_id name, const unsigned char *pixels, int w, int h, int channels, int flags) {
  glBindTexture(GL_TEXTURE_2D, name);
  upload_bound(pixels, w, h, channels, flags);
  glBindTexture(GL_TEXTURE_2D, 0);
}

texture_id texture_upload(const unsigned char *pixels, int w, int h, int channels, int flags) {
  // Names come from the manager, which hands them out without a context too.
  texture_id name = texture_name_new();
  texture_upload_into(name, pixels, w, h, channels, flags);
  return name;
}

void render_bind_texture(texture_id id) {
  glBindTexture(GL_TEXTURE_2D, id);
  render_stats.texture_changes++;
}

texture_id texture_upload_clamped(const unsigned char *pixels, int w, int h, int channels) {
  return texture_upload(pixels, w, h, channels, 0);
}

texture_id texture_upload_level0(const unsigned char *pixels, int w, int h, int channels) {
  return texture_upload(pixels, w, h, channels, TEXTURE_LEVEL0);
}

texture_id texture_upload_detail(const unsigned char *pixels, int w, int h, int channels, int skip, int flags) {
  unsigned char *copy = power_of_two_copy(pixels, &w, &h, channels);
  // The level may point into the copy, so the copy is freed only after the upload, when OpenGL has
  // taken the pixels.
  const unsigned char *level = detail_level(copy ? copy : pixels, &w, &h, channels, skip);
  texture_id name = texture_upload(level, w, h, channels, flags);
  free(copy);
  return name;
}


// Every level of the texture replaced by the frame's; nothing is resized.
static void upload_frame(texture_id name, const unsigned char *pixels, int w, int h, int channels) {
  GLenum format = channels == 4 ? GL_RGBA : GL_RGB;
  GLint alignment;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glBindTexture(GL_TEXTURE_2D, name);
  const unsigned char *level = pixels;
  // The level count is taken once, before w and h shrink in the loop.
  for (int i = 0, n = mip_level_count(w, h); i < n; i++) {
    // Writes into storage that an earlier upload set up, so the frame must have that texture's
    // size, and texture_memory_used does not change.
    glTexSubImage2D(GL_TEXTURE_2D, i, 0, 0, w, h, format, GL_UNSIGNED_BYTE, level);
    level += (size_t)w * h * channels;
    w = mip_next_side(w);
    h = mip_next_side(h);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

void texture_gl_sync() {
  texture_work w;
  // The manager offers the same item until texture_work_done is called, so every branch must reach
  // that call or the loop would not move on.
  while (texture_next_work(&w)) {
    long long before = texture_memory_used;
    if (w.kind == TEXTURE_WORK_UPLOAD) {
      texture_upload_into(w.id, w.pixels, w.w, w.h, w.channels, w.flags);
    } else if (w.kind == TEXTURE_WORK_FRAME) {
      upload_frame(w.id, w.pixels, w.w, w.h, w.channels);
    } else {
      GLuint name = w.id;
      glDeleteTextures(1, &name);
    }
    texture_work_done(&w, texture_memory_used - before);
  }
}

static bool gl_ready = false;

void texture_gl_begin() {
  gl_ready = true;
  texture_gl_sync();
}

int texture_gl_ready() { return gl_ready; }
