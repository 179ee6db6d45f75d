/*
 * Builds the final and temporary paths, writes to the temporary and renames it into place. The
 * order is open, write, close, commit; close and commit remove the temporary themselves when they
 * fail, and an empty temporary name means there is nothing to rename or remove.
 */
#include "core/save_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file_index.h"
#include "core/memory.h"
#include "core/stream.h"

int save_file_names(save_file *f, const char *folder, const char *file) {
  f->name[0] = f->temporary[0] = 0;
  char *path;
  if (folder[0] == '@') {
    const char *home = home_folder();
    if (!home || !data_name_is_safe(folder + 1))
      return 0;
    path = path_join(home, folder + 1);
  } else {
    path = xstrdup(folder);
  }
  // The home folder itself ("@") ends with a slash already.
  const char *slash = path && path[0] && path[strlen(path) - 1] == '/' ? "" : "/";
  // snprintf returns the length it needed, so a path that was cut short shows up as a result not
  // below the buffer size.
  int fits = path && (size_t)snprintf(f->name, sizeof f->name, "%s%s%s", path, slash, file) < sizeof f->name;
  free(path);
  if (!fits) {
    f->name[0] = 0;
    return 0;
  }
  snprintf(f->temporary, sizeof f->temporary, "%s.new", f->name);
  return 1;
}

stream *save_file_open(save_file *f, const char *folder, const char *file) {
  if (!save_file_names(f, folder, file))
    return nullptr;
  make_folders_for(f->temporary);
  return stream_new(f->temporary, "wb");
}

int save_file_close(stream *s, save_file *f, int written) {
  stream_flush(s);
  // Buffered data can fail as late as the flush or the close, so both results count.
  if (ferror(s->file))
    written = 0;
  int closed = fclose(s->file) == 0;
  s->file = nullptr;
  stream_delete(s);
  if (written && closed)
    return 1;
  save_file_discard(f);
  return 0;
}

int save_file_commit(save_file *f) {
  if (f->temporary[0] && rename(f->temporary, f->name) == 0)
    return 1;
  save_file_discard(f);
  return 0;
}

void save_file_discard(save_file *f) {
  if (f->temporary[0])
    remove(f->temporary);
}
