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
// Loading needs no OpenGL context. The ids are OpenGL texture names: until
// texture_gl_begin the manager hands out names of its own (1, 2, ...) and
// keeps each texture's pixels; texture_gl_begin uploads them under those very
// names, so every id handed out stays valid, and from then on each load
// uploads at once. Start-up calls it once the context is current and before
// anything else makes textures. Main thread only.
#pragma once
#include "core/texture_upload.h"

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

// Uploads what was loaded before there was a context; see above.
void texture_gl_begin();
// 1 once texture_gl_begin has run: textures made directly in GL are possible.
int texture_gl_ready();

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
// Forgets everything (deleting uploaded textures) and resets the settings (tests).
void texture_reset();
