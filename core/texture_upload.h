// The OpenGL side of textures: turning MIP chains into OpenGL textures (wrap
// and filter modes, optional compression, the texture-memory count), and
// handing the texture manager's records to OpenGL. Everything here needs
// the current OpenGL context; the code that owns one calls it.
#pragma once
#include "core/texture_data.h"

// A new texture from a chain of 3 or 4 channels.
texture_id texture_upload(const unsigned char *pixels, int w, int h, int channels, int flags);
texture_id texture_upload_clamped(const unsigned char *pixels, int w, int h, int channels);
texture_id texture_upload_level0(const unsigned char *pixels, int w, int h, int channels);
// The same into a name the caller chose (it need not exist yet).
void texture_upload_into(texture_id name, const unsigned char *pixels, int w, int h, int channels, int flags);

// A chain whose sides are not powers of two is first copied to the next
// powers up, when power_of_two_copy_fits; then up to skip top levels are
// dropped while both sides are above 128.
texture_id texture_upload_detail(const unsigned char *pixels, int w, int h, int channels, int skip, int flags);

// A texture bind on the current unit, counted in render_stats.
void render_bind_texture(texture_id id);

// Does what the texture manager left to OpenGL: uploads the textures loaded
// or made since, swaps in animation frames that texture_animate moved on,
// and deletes the names of dropped records. Called where drawing starts.
void texture_gl_sync();
// Start-up's first sync, once the context is current: from then on
// texture_gl_ready is 1 and the renderers may make textures of their own.
void texture_gl_begin();
int texture_gl_ready();
