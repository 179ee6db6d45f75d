// Saving a player's work: every file is written under a temporary name and
// renamed over the old one only once it is whole, so a failed write loses
// nothing. (A save of several files renames them one after another; should a
// rename fail half way, the files renamed before it are already new.) Files
// in "@" folders are written into the home folder, and only there.
#pragma once

struct stream;

struct save_file {
  char name[1100];      // path of the file
  char temporary[1110]; // name + ".new"
};

// The paths of folder "/" file (folder an "@" data folder or a plain path); 0
// when the folder name is refused or the paths do not fit.
int save_file_names(save_file *f, const char *folder, const char *file);

// The temporary file opened for writing; null when it cannot be.
stream *save_file_open(save_file *f, const char *folder, const char *file);

// Flushes and closes s. 0, with the temporary removed, when anything written
// (written = 0 says the caller's own writes failed) did not reach the file.
int save_file_close(stream *s, save_file *f, int written);

// Renames the temporary over the file; 0, with the temporary removed, when
// the rename fails.
int save_file_commit(save_file *f);

// Drops the temporary.
void save_file_discard(save_file *f);
