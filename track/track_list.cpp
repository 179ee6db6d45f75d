/*
 * Scans the file index for terrain files and turns their folders into a list of tracks with
 * display names. The two arrays in track_list run in parallel: index i of both belongs to the same
 * track, so they grow and get swapped together. A build frees the old list first, so indexes and
 * strings taken from it do not outlast a rebuild.
 */
#include "track/track_list.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/file_index.h"
#include "core/memory.h"
#include "core/stream.h"
#include "platform/log.h"

track_list_record track_list;

void track_list_free() {
  for (int i = 0; i < track_list.count; i++) {
    free(track_list.folders[i]);
    free(track_list.long_names[i]);
  }
  free(track_list.folders);
  free(track_list.long_names);
  track_list = {};
}

static bool ends_with(const char *text, const char *tail) {
  // The length check comes first, so the comparison does not start before the text.
  size_t n = strlen(text), t = strlen(tail);
  return n >= t && strcmp(text + n - t, tail) == 0;
}

// The first line of the folder's "desc", or the folder name without one.
static char *long_name_of(const char *folder) {
  char *path = path_join("@", folder);
  char *desc = path_join(path, "/desc");
  free(path);
  stream *s = stream_new(desc, "rt");
  free(desc);
  if (!s)
    return xstrdup(folder);
  enum { LONG_NAME_MAX = 255 };
  char name[LONG_NAME_MAX + 1];
  int n = 0;
  // The length test precedes the read, leaving room for the terminator. End of file, a zero byte
  // or a line end stops the name, so an empty "desc" gives an empty name, not the folder's.
  for (int c; n < LONG_NAME_MAX && (c = stream_getc(s)) > 0 && c != '\r' && c != '\n';)
    name[n++] = (char)c;
  name[n] = 0;
  stream_delete(s);
  return xstrdup(name);
}

// Orders like strcmp. The casts matter because tolower is undefined for negative char values.
static int compare_lower(const char *a, const char *b) {
  for (;; a++, b++) {
    int x = tolower((unsigned char)*a), y = tolower((unsigned char)*b);
    if (x != y || !x)
      return x - y;
  }
}

int track_list_build(int debug_level) {
  track_list_free();
  const char *const *names = file_list_all();
  int capacity = 0;
  for (int k = 0; names && names[k]; k++) {
    const char *name = names[k];
    const char *tail = ends_with(name, "/terrain.hf") ? "/terrain.hf"
                       : ends_with(name, "/terrain.hf.gz") ? "/terrain.hf.gz" : nullptr;
    if (!tail)
      continue;
    // What precedes the tail is the folder: "foo/terrain.hf.gz" has 17 characters, the tail 14,
    // which leaves "foo".
    size_t length = strlen(name) - strlen(tail);
    char *folder = (char *)xmalloc(length + 1);
    memcpy(folder, name, length);
    folder[length] = 0;
    // The folder becomes part of "@" names: one that leaves the data tree is not a track.
    if (!data_name_is_safe(folder)) {
      ravn_log("Skipping track folder '%.200s'\n", folder);
      free(folder);
      continue;
    }
    // A plain and a ".gz" copy are one track.
    if (track_list_find(folder) >= 0) {
      free(folder);
      continue;
    }
    // Listing and sorting are quadratic: a downloaded archive of many empty
    // tracks must not freeze the start.
    if (track_list.count == TRACK_LIST_MAX) {
      ravn_log("More than %d tracks: '%.200s' and the rest are left out\n", TRACK_LIST_MAX, folder);
      free(folder);
      break;
    }
    if (track_list.count == capacity) {
      // Room grows 16, 32, 64 and so on, for both arrays alike.
      capacity = capacity ? 2 * capacity : 16;
      track_list.folders = (char **)xrealloc(track_list.folders, sizeof(char *) * capacity);
      track_list.long_names = (char **)xrealloc(track_list.long_names, sizeof(char *) * capacity);
    }
    // The list now owns folder; the branches above that skip a name free it themselves.
    track_list.folders[track_list.count] = folder;
    track_list.long_names[track_list.count] = long_name_of(folder);
    track_list.count++;
  }
  // Exchange sort, by long name ignoring case.
  for (int i = 0; i + 1 < track_list.count; i++)
    for (int j = i + 1; j < track_list.count; j++)
      if (compare_lower(track_list.long_names[i], track_list.long_names[j]) > 0) {
        std::swap(track_list.folders[i], track_list.folders[j]);
        std::swap(track_list.long_names[i], track_list.long_names[j]);
      }
  if (debug_level >= 1)
    for (int i = 0; i < track_list.count; i++)
      ravn_log("%s -> %s\n", track_list.folders[i], track_list.long_names[i]);
  return track_list.count;
}

int track_list_find(const char *folder) {
  // A null folder skips the loop and gives -1.
  for (int i = 0; folder && i < track_list.count; i++)
    if (strcmp(track_list.folders[i], folder) == 0)
      return i;
  return -1;
}
