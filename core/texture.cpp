// The texture and image caches, their generations and purge, and the
// running of texture animations.
#include "core/texture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/dyn_array.h"
#include "core/image.h"
#include "core/image_png.h"
#include "core/image_ppm.h"
#include "core/image_predicted.h"
#include "core/load_budget.h"
#include "core/memory.h"
#include "core/message_ring.h"
#include "core/mip_chain.h"
#include "core/strings.h"
#include "core/stream.h"
#include "core/texture_seq.h"
#include "platform/log.h"

// Records are stamped with this on use; texture_purge drops named ones whose stamp is neither 0
// nor the current value.
int texture_generation = 0;
int texture_reduction = 0;
// 0 clears the compress flag, 1 leaves it to "[compress]" in the PNG's text, 2 sets it; files of
// the other formats are loaded without the flag.
int texture_compression = 1;
int texture_debug_level = 0;

namespace {

struct texture_record {
  texture_id id;
  int generation;  // of the last use; 0 = before any race start, kept for the run
  long long bytes; // what texture_memory_used grew by at its upload
  char *info_text;
  char *name;  // null for a texture the program made (texture_add_pixels)
  // Set by texture_work_done. It also tells free_texture that there is an OpenGL texture to
  // delete.
  int uploaded;
  // Kept until texture_gl_sync takes them (null for animations, whose frames are kept anyway).
  unsigned char *pixels;
  int w, h, channels, flags;
};

// A cached image has 4 channels, whatever its file had. Its pixels are handed out uncopied and
// double as the key of image_name.
struct image_record {
  int w, h, channels;
  unsigned char *pixels;
  int generation;
  long long bytes;
  char *name;
};

dyn_array textures = dyn_array_of(sizeof(texture_record *)); // in load order
dyn_array images = dyn_array_of(sizeof(image_record *));
dyn_array anims = dyn_array_of(sizeof(texture_anim *));
dyn_array released = dyn_array_of(sizeof(texture_id)); // uploaded names left to delete
texture_id last_name = 0; // never reset: a name is never handed out twice
// Only a shortcut for texture_next_work, so it must be set wherever work arises; it is cleared
// once a full scan finds none.
bool work_waiting = false; // something may be left for texture_gl_sync

// The lists hold pointers, so a record keeps its address when its list grows or closes a gap.
template <class T> T *item(const dyn_array &a, int i) { return *dyn_array_item<T *>(&a, i); }

// Works on lists of pointers only. Keeps the order and does not free the record, which the caller
// does beforehand.
void remove_at(dyn_array *a, int i) {
  void **items = (void **)a->data;
  memmove(items + i, items + i + 1, sizeof(void *) * (size_t)(a->count - i - 1));
  a->count--;
}

// Exact, then ignoring case with a warning; -1 when none.
template <class Record> int find_by_name(const dyn_array &list, const char *name) {
  return cache_find_name(name, list.count, &list,
                         [](const void *l, int i) -> const char * {
                           const char *n = item<Record>(*(const dyn_array *)l, i)->name;
                           // Textures made by the program have no name, and the string comparisons
                           // cannot take null.
                           return n ? n : "";
                         });
}

texture_record *find_texture(texture_id id) {
  // Id 0 means no texture and ends the search before it starts.
  for (int i = 0; id && i < textures.count; i++)
    if (item<texture_record>(textures, i)->id == id)
      return item<texture_record>(textures, i);
  return nullptr;
}

texture_anim *find_anim(texture_id id) {
  for (int i = 0; id && i < anims.count; i++)
    if (item<texture_anim>(anims, i)->id == id)
      return item<texture_anim>(anims, i);
  return nullptr;
}

int repeat_flags(const char *name) {
  int flags = 0;
  // The three tests exclude one another per tag: "-hrepeat." does not contain "-repeat.", as the
  // dash is followed by an h.
  if (strstr(name, "-hrepeat."))
    flags |= TEXTURE_REPEAT_H;
  if (strstr(name, "-vrepeat."))
    flags |= TEXTURE_REPEAT_V;
  if (strstr(name, "-repeat."))
    flags |= TEXTURE_REPEAT_H | TEXTURE_REPEAT_V;
  return flags;
}

// The first token picks the reader; 0 when it is none of these (a PNG).
int read_by_token(stream *s, const char *token, unsigned char **pixels, int *w, int *h, int *channels) {
  if (!strcmp(token, "Y7") || !strcmp(token, "Y6")) {
    *channels = token[1] == '7' ? 4 : 3;
    return image_read_predicted(token, s, pixels, w, h, *channels);
  }
  if (!strcmp(token, "P3") || !strcmp(token, "P6")) {
    *channels = 3;
    return image_read_ppm(token, s, pixels, w, h);
  }
  return 0;
}

} // namespace

texture_id texture_load(const char *asked) {
  if (!asked || !asked[0])
    return 0;
  int skip = texture_reduction;
  const char *name = asked;
  // The mark asks for full detail and is not part of the cached name, so "!a.png" and "a.png"
  // share one record, at the detail of whichever was loaded first.
  if (name[0] == '!') {
    skip = 0;
    name++;
  }
  int found = find_by_name<texture_record>(textures, name);
  if (found >= 0) {
    texture_record *r = item<texture_record>(textures, found);
    // The first use in a new generation counts the bytes again, later uses in it do not. A record
    // stamped 0 keeps its 0 and so outlives the purges.
    if (r->generation != 0 && r->generation != texture_generation) {
      r->generation = texture_generation;
      texture_memory_used += r->bytes;
    }
    return r->id;
  }

  stream *s = stream_new(name, "rb");
  if (!s) {
    if (texture_debug_level >= 1)
      ravn_log("Can't open texture \"%.900s\"\n", name);
    return 0;
  }
  int flags = repeat_flags(name);
  unsigned char *pixels = nullptr;
  int w = 0, h = 0, channels = 0;
  texture_anim *anim = nullptr;
  char token[16];
  if (stream_scanf(s, "%15s", token) == 1) {
    if (!strcmp(token, "ANIM1"))
      anim = texture_anim_read(s, name);
    else if (!read_by_token(s, token, &pixels, &w, &h, &channels))
      pixels = nullptr;
  }
  stream_delete(s);

  char *text = nullptr;
  // Reached by files whose token is unknown and also by those whose own reader failed. The PNG
  // reader takes the name, not the stream, which is closed by now.
  if (!pixels && !anim) {
    if (!image_read_png(name, &pixels, &w, &h, &channels, &text))
      return 0;
    if (text && strstr(text, "[compress]"))
      flags |= TEXTURE_COMPRESS;
    if (texture_compression == 0)
      flags &= ~TEXTURE_COMPRESS;
    else if (texture_compression == 2)
      flags |= TEXTURE_COMPRESS;
  }
  // The charge covers the mip levels too, and for an animation the sum over its frames. It is
  // taken before a record exists, so a refusal has only the decoded data to free.
  size_t decoded = 0;
  if (anim)
    for (int i = 0; i < anim->frame_count; i++)
      decoded += mip_chain_bytes(anim->frames[i].w, anim->frames[i].h, anim->frames[i].channels);
  else
    decoded = mip_chain_bytes(w, h, channels);
  if (!load_budget_take(decoded, name)) {
    free(pixels);
    free(text);
    texture_anim_free(anim);
    return 0;
  }
  if (!anim && (!is_power_of_two(w) || !is_power_of_two(h)))
    ravn_log("Warning: Non power of 2 texture '%.950s'\n", name);
  if (!anim && !power_of_two_copy_fits(w, h, channels))
    ravn_log("Warning: texture '%.900s' kept at %d x %d: a power-of-two copy passes the budget\n", name, w, h);

  texture_record *r = (texture_record *)xmalloc(sizeof(texture_record));
  memset(r, 0, sizeof *r);
  r->generation = texture_generation;
  r->info_text = text;
  r->name = xstrdup(name);
  r->id = texture_name_new();
  if (anim) {
    anim->flags = flags;
    // The animation and its texture record share one id; find_anim and the purge rely on this
    // link.
    anim->id = r->id;
    if (!dyn_array_append(&anims, &anim))
      texture_anim_free(anim); // the texture stays, without its animation
  } else {
    // May change w and h, so the record takes them only after the call, while the budget above was
    // charged for the size as read.
    r->pixels = image_apply_detail(pixels, &w, &h, channels, skip);
    r->w = w;
    r->h = h;
    r->channels = channels;
    r->flags = flags;
  }
  work_waiting = true;
  texture_id id = r->id;
  if (!dyn_array_append(&textures, &r)) {
    free(r->pixels);
    free(r->info_text);
    free(r->name);
    free(r);
  }
  return id;
}

const char *texture_name(texture_id id) {
  texture_record *r = find_texture(id);
  return r ? r->name : nullptr;
}

const char *texture_info_text(texture_id id) {
  texture_record *r = find_texture(id);
  return r ? r->info_text : nullptr;
}

// Counts up before returning, so the first name is 1 and 0 stays free to mean none.
texture_id texture_name_new() { return ++last_name; }

// Takes over the pixels, even on failure, when it frees them. With no name and generation 0 the
// record is passed over by texture_purge; it goes with texture_release or texture_reset.
texture_id texture_add_pixels(unsigned char *pixels, int w, int h, int channels, int flags) {
  texture_record *r = (texture_record *)xmalloc(sizeof(texture_record));
  memset(r, 0, sizeof *r);
  r->id = texture_name_new();
  r->pixels = pixels;
  r->w = w;
  r->h = h;
  r->channels = channels;
  r->flags = flags;
  if (!dyn_array_append(&textures, &r)) {
    free(pixels);
    free(r);
    return 0;
  }
  work_waiting = true;
  return r->id;
}

// ---- What is left to OpenGL ------------------------------------------------------

int texture_next_work(texture_work *w) {
  // Hands out one job without marking it: the caller carries it out, reports it to
  // texture_work_done and asks again until 0 comes back. Without the report the same job would
  // return.
  if (!work_waiting)
    return 0;
  if (released.count) {
    *w = {TEXTURE_WORK_DELETE, *dyn_array_item<texture_id>(&released, released.count - 1), nullptr, 0, 0, 0, 0};
    return 1;
  }
  for (int i = 0; i < textures.count; i++) {
    texture_record *r = item<texture_record>(textures, i);
    if (r->uploaded)
      continue;
    // An animation starts with whichever frame is current at upload, which need not be frame 0.
    if (texture_anim *a = find_anim(r->id)) {
      const texture_anim_frame &f = a->frames[a->current];
      *w = {TEXTURE_WORK_UPLOAD, r->id, f.pixels, f.w, f.h, f.channels, a->flags};
      return 1;
    }
    if (r->pixels) { // else an animation that could not be kept: nothing to show
      *w = {TEXTURE_WORK_UPLOAD, r->id, r->pixels, r->w, r->h, r->channels, r->flags};
      return 1;
    }
  }
  for (int i = 0; i < anims.count; i++) {
    texture_anim *a = item<texture_anim>(anims, i);
    // A negative shown means no frame has been uploaded yet, which is the loop above's business;
    // here only a changed frame is replaced.
    if (a->shown >= 0 && a->shown != a->current) {
      const texture_anim_frame &f = a->frames[a->current];
      *w = {TEXTURE_WORK_FRAME, a->id, f.pixels, f.w, f.h, f.channels, a->flags};
      return 1;
    }
  }
  work_waiting = false;
  return 0;
}

void texture_work_done(const texture_work *w, long long bytes) {
  if (w->kind == TEXTURE_WORK_DELETE) {
    released.count--;
    return;
  }
  texture_anim *a = find_anim(w->id);
  // Holds for first uploads and frame changes alike, and stops the frame from being handed out
  // again.
  if (a)
    a->shown = a->current;
  texture_record *r = find_texture(w->id);
  if (w->kind == TEXTURE_WORK_UPLOAD && r) {
    // OpenGL has its own copy now. For an animation this pointer is null already, and its frames
    // stay for later changes.
    free(r->pixels);
    r->pixels = nullptr;
    r->uploaded = 1;
    r->bytes = bytes;
  }
}

// ---- Images -----------------------------------------------------------------

int image_load(const char *asked, unsigned char **pixels_out, int *w_out, int *h_out) {
  // The pixels given out belong to the cache: the caller must not free them, and they last until a
  // purge finds the image stale or the cache is reset.
  if (!asked || !asked[0])
    return 0;
  int skip = texture_reduction;
  const char *name = asked;
  if (name[0] == '!') {
    skip = 0;
    name++;
  }
  int found = find_by_name<image_record>(images, name);
  if (found < 0) {
    stream *s = stream_new(name, "rb");
    if (!s) {
      if (texture_debug_level >= 1)
        ravn_log("Can't open texture \"%.900s\"\n", name);
      return 0;
    }
    unsigned char *pixels = nullptr;
    int w = 0, h = 0, channels = 0;
    char token[16];
    if (stream_scanf(s, "%15s", token) != 1 || !read_by_token(s, token, &pixels, &w, &h, &channels))
      pixels = nullptr;
    stream_delete(s);
    // The PNG's size is checked before decoding, since the result has to fit as RGBA even when the
    // file has 3 channels.
    if (!pixels && (!image_png_fits_rgba(name) || !image_read_png(name, &pixels, &w, &h, &channels, nullptr)))
      return 0;
    if (!power_of_two_copy_fits(w, h, channels))
      ravn_log("Warning: image '%.900s' kept at %d x %d: a power-of-two copy passes the budget\n", name, w, h);
    pixels = image_apply_detail(pixels, &w, &h, channels, skip);
    if (channels == 3 && !(pixels = mip_chain_to_rgba(pixels, w, h))) {
      ravn_log("Image '%.900s' refused: %d x %d is too large as RGBA\n", name, w, h);
      return 0;
    }
    // Charged with 4 channels because the pixels are RGBA by this point.
    if (!load_budget_take(mip_chain_bytes(w, h, 4), name)) {
      free(pixels);
      return 0;
    }
    image_record *r = (image_record *)xmalloc(sizeof(image_record));
    *r = {w, h, 4, pixels, texture_generation, (long long)w * h * 4, xstrdup(name)};
    if (!dyn_array_append(&images, &r)) {
      // Not cached: the caller may keep the pixels for the run.
      *pixels_out = r->pixels;
      *w_out = w;
      *h_out = h;
      free(r->name);
      free(r);
      return 1;
    }
    // Append puts the record at the end, so both branches leave found valid for the shared exit
    // below.
    found = images.count - 1;
  } else {
    image_record *r = item<image_record>(images, found);
    if (r->generation != 0)
      r->generation = texture_generation;
  }
  image_record *r = item<image_record>(images, found);
  *pixels_out = r->pixels;
  *w_out = r->w;
  *h_out = r->h;
  return 1;
}

const char *image_name(const unsigned char *pixels) {
  // Compares addresses, not contents, so only the exact pointer from image_load is recognised.
  for (int i = 0; pixels && i < images.count; i++)
    if (item<image_record>(images, i)->pixels == pixels)
      return item<image_record>(images, i)->name;
  return nullptr;
}

// ---- Animations ---------------------------------------------------------------

void texture_animate(int tick) {
  // Only picks frames. If several ticks pass between two syncs, just the last frame chosen is
  // uploaded.
  if (tick < 0)
    return;
  for (int i = 0; i < anims.count; i++) {
    texture_anim *a = item<texture_anim>(anims, i);
    if (a->stopped)
      continue;
    int frame = texture_anim_frame_at(a, tick);
    if (frame == a->current)
      continue;
    a->current = frame; // swapped in by the next texture_gl_sync
    work_waiting = true;
  }
}

void texture_anim_start(texture_id id, int tick) {
  if (texture_anim *a = find_anim(id)) {
    // The frame itself changes at the next texture_animate, not here.
    a->start_tick = tick;
    a->stopped = 0;
  }
}

void texture_anim_stop(texture_id id) {
  if (texture_anim *a = find_anim(id))
    a->stopped = 1;
}

int texture_anim_current(texture_id id) {
  texture_anim *a = find_anim(id);
  return a ? a->current : -1;
}

// ---- Purge --------------------------------------------------------------------

static bool stale(int generation) { return generation != 0 && generation != texture_generation; }

static void free_texture(texture_record *r) {
  // The OpenGL name is only queued, and texture_next_work hands it out for deletion. A texture
  // never uploaded has nothing to delete there. The list entry is left to the caller.
  if (r->uploaded && dyn_array_append(&released, &r->id))
    work_waiting = true;
  free(r->pixels);
  free(r->info_text);
  free(r->name);
  free(r);
}

void texture_purge() {
  // Runs backwards so that removing an entry shifts only those already visited.
  for (int i = textures.count - 1; i >= 0; i--) {
    texture_record *r = item<texture_record>(textures, i);
    if (!r->name || !stale(r->generation))
      continue;
    if (texture_debug_level >= 1)
      ravn_log("deleting tid %d (%.900s)\n", (int)r->id, r->name);
    free_texture(r);
    remove_at(&textures, i);
  }
  for (int i = images.count - 1; i >= 0; i--) {
    image_record *r = item<image_record>(images, i);
    if (!stale(r->generation))
      continue;
    if (texture_debug_level >= 1)
      ravn_log("deleting image %.900s\n", r->name);
    free(r->pixels);
    free(r->name);
    free(r);
    remove_at(&images, i);
  }
  // Comes after the textures, because an animation is dropped when its texture record is gone.
  for (int i = anims.count - 1; i >= 0; i--) {
    texture_anim *a = item<texture_anim>(anims, i);
    if (find_texture(a->id))
      continue;
    if (texture_debug_level >= 1)
      ravn_log("deleting anim %d for tid %d\n", i, (int)a->id);
    texture_anim_free(a);
    remove_at(&anims, i);
  }
}

void texture_release(texture_id id) {
  for (int i = 0; id && i < textures.count; i++) {
    texture_record *r = item<texture_record>(textures, i);
    // Named textures are shared through the cache, so a release leaves them alone.
    if (r->id != id || r->name)
      continue;
    // Zero for a texture not uploaded yet, so nothing is taken off that was not added.
    texture_memory_used -= r->bytes;
    free_texture(r);
    remove_at(&textures, i);
    return;
  }
}

int texture_count() { return textures.count; }
int image_count() { return images.count; }
int texture_anim_count() { return anims.count; }

void texture_reset() {
  // Uploaded names still go to the released list, which is kept along with the name counter so
  // that the next sync can delete them.
  for (int i = 0; i < textures.count; i++)
    free_texture(item<texture_record>(textures, i));
  for (int i = 0; i < images.count; i++) {
    free(item<image_record>(images, i)->pixels);
    free(item<image_record>(images, i)->name);
    free(item<image_record>(images, i));
  }
  for (int i = 0; i < anims.count; i++)
    texture_anim_free(item<texture_anim>(anims, i));
  dyn_array_free(&textures);
  dyn_array_free(&images);
  dyn_array_free(&anims);
  // Made anew so that the lists have their element size again and can be filled at once.
  textures = dyn_array_of(sizeof(texture_record *));
  images = dyn_array_of(sizeof(image_record *));
  anims = dyn_array_of(sizeof(texture_anim *));
  texture_generation = 0;
  texture_reduction = 0;
  texture_compression = 1;
  texture_debug_level = 0;
  texture_memory_used = 0;
  load_budget_reset();
}
