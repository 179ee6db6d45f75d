/*
 * Brings a track in by filling the terrain, gates, object lists and lighting in a fixed order, and
 * takes it down again. track_load works on the folder set through track_set_folder. The order
 * matters: gates are checked against the terrain's size, and positions in the object lists tell
 * which file an object came from. The gates and statues files are hashed while they are parsed,
 * whereas track_digest_compute reads them just for hashing; both must feed the digest in the same
 * order to agree.
 */
#include "track/track_load.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/file_index.h"
#include "core/gzip.h"
#include "core/memory.h"
#include "core/message_ring.h"
#include "core/ripemd160.h"
#include "core/settings.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/texture.h"
#include "platform/log.h"
#include "track/billboards.h"
#include "track/flaggers.h"
#include "track/lighting.h"
#include "track/loaded_track.h"
#include "track/statue_grid.h"
#include "track/statues.h"
#include "track/timing_gates.h"
#include "track/track_list.h"
#include "track/track_objects.h"

track_load_hooks track_hooks = {};
track_load_settings track_settings = {0};

// The old string is freed before the new one is copied, so folder must not point into it.
void track_set_folder(const char *folder) {
  free(loaded_track.track_folder);
  loaded_track.track_folder = folder ? xstrdup(folder) : nullptr;
}

static void clear_names() {
  track_set_folder(nullptr);
  free(loaded_track.track_name);
  loaded_track.track_name = nullptr;
}

// "@" folder "/" name; free() the result.
static char *track_file_name(const char *folder, const char *name) {
  // The 3 extra bytes are the "@", the "/" and the terminator.
  size_t n = strlen(folder) + strlen(name) + 3;
  char *out = (char *)xmalloc(n);
  snprintf(out, n, "@%s/%s", folder, name);
  return out;
}

// Feeds the whole file (a data name) into the digest; a missing file adds
// nothing. Text files are taken as far as their readers take them.
static void digest_name(ripemd160_ctx *ctx, const char *name, const char *mode = "rb") {
  stream *s = stream_new(name, mode);
  if (!s)
    return;
  unsigned char block[1024];
  // The digest depends on the bytes and their order, not on how they are split into blocks.
  for (int n; (n = stream_read(s, block, sizeof block)) > 0;)
    ripemd160_update(ctx, block, (size_t)n);
  stream_delete(s);
}

static void digest_file(ripemd160_ctx *ctx, const char *folder, const char *file, const char *mode) {
  char *name = track_file_name(folder, file);
  digest_name(ctx, name, mode);
  free(name);
}

// Each collision-shape file of the statues once, in statue order. The names
// seen are kept apart, so a long statue list with few shapes stays quick.
static void digest_shapes(ripemd160_ctx *ctx) {
  const dyn_array &statues = track_objects.statues;
  // Holds borrowed name pointers, so the statues' shapes must stay alive until the loop is done.
  dyn_array seen = dyn_array_of(sizeof(const char *));
  for (int i = 0; i < statues.count; i++) {
    const shape_instance *shape = dyn_array_item<statue>(&statues, i)->shape;
    const char *name = shape ? shape_get_name(shape) : nullptr;
    if (!name)
      continue;
    bool known = false;
    for (int k = 0; k < seen.count && !known; k++)
      known = strcmp(*dyn_array_item<const char *>(&seen, k), name) == 0;
    if (known)
      continue;
    // The name is remembered before its file is read, so a shape file that is missing is tried
    // once.
    dyn_array_append(&seen, &name);
    digest_name(ctx, name);
  }
  dyn_array_free(&seen);
}

// The digest starts with the terrain's files, read again here; the gates
// and statues files follow, then the statues' shapes.
static void digest_begin(ripemd160_ctx *ctx, const char *folder) {
  ripemd160_init(ctx);
  static const struct {
    const char *name, *mode;
  } files[] = {{"terrain.hf", "rb"}, {"terrain.png", "rb"}, {"texturelist", "rt"}, {"tilemap", "rb"},
               {"tileinfo", "rt"}};
  for (const auto &file : files)
    digest_file(ctx, folder, file.name, file.mode);
}

// Needs the statues in track_objects, because their shapes complete the digest.
static void digest_end(ripemd160_ctx *ctx, uint8_t digest[20]) {
  digest_shapes(ctx);
  ripemd160_final(ctx);
  memcpy(digest, ctx->digest, 20);
}

// The shapes come from the statues loaded at the moment, not from the folder, so the folder should
// be that of the loaded track.
void track_digest_compute(const char *folder, uint8_t digest[20]) {
  ripemd160_ctx ctx;
  digest_begin(&ctx, folder);
  digest_file(&ctx, folder, "timing_gates", "rt");
  digest_file(&ctx, folder, "statues", "rt");
  digest_end(&ctx, digest);
}

// A text file of the track read once: every byte goes into the digest, and
// the reader gets a stream over as much as a text reader may use (what a
// gzip copy may decode to), or null when the file is missing.
static void read_text_file(ripemd160_ctx *ctx, const char *folder, const char *at_folder, const char *file,
                           void (*reader)(stream *s, const char *at_folder)) {
  char *name = track_file_name(folder, file);
  stream *in = stream_new(name, "rt");
  free(name);
  if (!in) {
    // The reader runs for a missing file too, which lets it clear what it held: timing_gates_read
    // frees the old gates on null.
    reader(nullptr, at_folder);
    return;
  }
  char *text = nullptr;
  int size = 0, capacity = 0;
  unsigned char block[4096];
  for (int n; (n = stream_read(in, block, sizeof block)) > 0;) {
    ripemd160_update(ctx, block, (size_t)n);
    // The digest takes the full block, but the text stops at the limit. With 100 bytes of room
    // left, a 4096-byte block adds 100, and later blocks add 0 while still being hashed.
    int keep = (int)std::min<long long>(n, GZIP_TEXT_MAX_DECODED - size);
    if (size + keep > capacity) {
      capacity = std::max(2 * capacity, size + keep);
      text = (char *)xrealloc(text, (size_t)capacity);
    }
    memcpy(text + size, block, (size_t)keep);
    size += keep;
  }
  stream_delete(in);
  stream s;
  // If the stream cannot be opened over the text, the reader gets null, as for a missing file.
  reader(stream_open_bytes(&s, text, size) ? &s : nullptr, at_folder);
  stream_close(&s);
  free(text);
}

static void log_texture_memory(const char *after) {
  if (terrain_settings.debug_level >= 1)
    ravn_log("%lu bytes texture memory used after %s creation\n", (unsigned long)texture_memory_used, after);
}

int track_load() {
  loaded_track_record &t = loaded_track;
  const char *folder = t.track_folder;
  if (!folder || !folder[0] || !data_name_is_safe(folder)) {
    // Printed before the names are cleared, since folder points to the string that clear_names
    // frees.
    console_printf("Can't find track '%.150s'", folder ? folder : "");
    clear_names();
    return 0;
  }
  int listed = track_list_find(folder);
  free(t.track_name);
  // A folder that is not in the track list goes by its folder name.
  t.track_name = xstrdup(listed >= 0 ? track_list.long_names[listed] : folder);

  track_objects_create();
  line_flaggers_create();
  if (track_hooks.loading_screen)
    track_hooks.loading_screen("Loading track...");

  char *at_folder = path_join("@", folder);
  if (terrain_settings.debug_level >= 1)
    ravn_log("Loading '%s'\n", at_folder);
  // Terrain Rendering Method, read at each load: Software 1, Hardware/Copy 2, Hardware/Direct 3.
  if (!terrain_load(terrain_instance(), at_folder, setting_render_texture.current + 1)) {
    // Undoes what was created above, so that a failed load leaves empty lists and no names.
    free(at_folder);
    track_objects_free();
    line_flaggers_free();
    clear_names();
    return 0;
  }
  log_texture_memory("hf");

  ripemd160_ctx digest;
  digest_begin(&digest, folder);
  // Comes before the statues file because each start slot adds a gate statue, and those must stand
  // at the front of the list.
  read_text_file(&digest, folder, at_folder, "timing_gates", [](stream *s, const char *) { timing_gates_read(s); });

  // Reserves the first billboard indexes for the particles, so this must precede the flaggers and
  // the billboards file.
  for (int &b : t.particle_billboards)
    b = billboard_add(0, 0, 0, 1, 1, nullptr);

  flaggers_reset();
  char *name = track_file_name(folder, "flaggers");
  flaggers_read(name);
  free(name);
  log_texture_memory("flagger");

  // Everything added so far came from elsewhere. These indexes mark where the two files' own items
  // begin, the kind of start index track_object_list_save takes.
  track_objects.first_file_statue = track_objects.statues.count;
  track_objects.first_file_billboard = track_objects.billboards.count;
  billboards_read(at_folder);
  log_texture_memory("billboard");
  read_text_file(&digest, folder, at_folder, "statues", [](stream *s, const char *at) { statues_read_stream(s, at); });
  log_texture_memory("statue");
  free(at_folder);

  name = track_file_name(folder, "lighting");
  lighting_load(name);
  free(name);
  name = track_file_name(folder, "map.png");
  t.minimap_texture = texture_load(name);
  free(name);

  // Runs once the gate statues and the file's statues are all in the list.
  statue_grid_rebuild();
  if (track_settings.editor_mode && track_hooks.editor_start)
    track_hooks.editor_start();
  // The shapes go in last, which matches the order in track_digest_compute.
  digest_end(&digest, t.track_digest);
  return 1;
}

// The folder and the name are kept, so track_load can bring the same track back.
void track_free() {
  ravn_log("Deallocating track\n");
  // The editor stops first, while the track's data still exists.
  if (track_settings.editor_mode && track_hooks.editor_stop)
    track_hooks.editor_stop();
  timing_gates_free();
  // timing_gates_free leaves the start slots, so their count is reset here; their statues go with
  // the object lists.
  loaded_track.start_slot_count = 0;
  lighting_free();
  track_objects_free();
  line_flaggers_free();
  flaggers_reset();
  loaded_track.minimap_texture = 0;
  terrain_free(terrain_instance());
  ravn_log("Finished deallocating track\n");
}
