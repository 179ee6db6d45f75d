// The texture manager: every texture asked for by file name, loaded once per
// run and dropped by texture_purge when a race's generation did not use it;
// the parallel cache of images kept as pixels; ".seq" texture animations.
//
// Name rules: a leading "!" loads every level whatever the texture detail;
// "-repeat.", "-hrepeat." or "-vrepeat." in the name makes the texture repeat
// in both, the horizontal or the vertical direction (else it is clamped); the
// format is chosen by the file's first token ("Y7", "Y6", "P3"/"P6", "ANIM1",
// else PNG). Names match exactly, then ignoring case (with a warning).
//
// The manager needs no OpenGL context: it keeps each texture's pixels and
// hands out ids at once, and texture_gl_sync (core/texture_upload.h) uploads
// them under those very ids where drawing starts. The ids are OpenGL texture
// names, all handed out here, so none is ever given twice. Main thread only.
#pragma once
#include "core/texture_data.h"

// Raised by race start, which also sets texture_memory_used to 0.
extern int texture_generation;
// Settings taken at start-up: top levels dropped from ordinary textures and
// cached images, and the Compress Textures choice (0 No, 1 Yes, 2 Always).
extern int texture_reduction;
extern int texture_compression;
extern int texture_debug_level; // 1 and above: failed opens and purges are logged

texture_id texture_load(const char *name);
// The file name (without "!") and info text of a loaded texture, or null.
const char *texture_name(texture_id id);
const char *texture_info_text(texture_id id);

// A texture the program made itself (number plates, the font), from a chain
// of 3 or 4 channels that the manager takes over; kept until texture_release,
// whatever the generation.
texture_id texture_add_pixels(unsigned char *pixels, int w, int h, int channels, int flags);
// Drops such a texture, taking its bytes off texture_memory_used.
void texture_release(texture_id id);
// A texture name never handed out before, for textures made directly in GL.
texture_id texture_name_new();

// What the manager leaves to OpenGL, one item at a time: pixels to upload
// into a name, an animation frame to swap into one, or a name to delete.
enum { TEXTURE_WORK_UPLOAD, TEXTURE_WORK_FRAME, TEXTURE_WORK_DELETE };
struct texture_work {
  int kind;
  texture_id id;
  const unsigned char *pixels; // a MIP chain, null for a delete
  int w, h, channels, flags;
};
// 1 with the next item; it stays the next one until texture_work_done.
int texture_next_work(texture_work *work);
// bytes: what texture_memory_used grew by while doing it.
void texture_work_done(const texture_work *work, long long bytes);

// An RGBA chain from the image cache (shared; do not free). 1 when found or loaded.
int image_load(const char *name, unsigned char **pixels, int *w, int *h);
// The name of the cached image that owns the buffer, or null.
const char *image_name(const unsigned char *pixels);

// Brings every running animation to the race tick (once per drawn frame).
void texture_animate(int tick);
void texture_anim_start(texture_id id, int tick);
void texture_anim_stop(texture_id id);
// The frame an animation shows now, or -1 when the id has none (tests).
int texture_anim_current(texture_id id);

// Drops textures, images and animations whose generation is neither 0 nor
// the current one.
void texture_purge();

// Cached records (tests).
int texture_count();
int image_count();
int texture_anim_count();
// Forgets everything and resets the settings (tests); uploaded names are
// still deleted by the next texture_gl_sync.
void texture_reset();
