// The search path of data folders and the index of every data file in them
// and in their ".saf" archives.
#pragma once

struct file_entry {
  char *path;       // the loose file, or the archive that holds the member
  char *name;       // relative to its search folder, or the member name
  long long offset; // of the data in the file at path
  long long size;
  int priority;     // search folder of a loose file; archive number of a member
};

// Folder i of the search path (each ends in "/"), or null. Folder 0 is the
// home folder: $XDG_DATA_HOME/Quorvel/, else ~/.local/share/Quorvel/; then
// $QV_HOME, else the program's own folder.
const char *search_path_folder(int i);
const char *home_folder();

// a followed by b, "\" turned into "/" and runs of "/" collapsed; free() the
// result. Null when a or b is null.
char *path_join(const char *a, const char *b);

// Makes every folder up to each "/" of path, ignoring errors.
void make_folders_for(const char *path);

// The rest of an "@" name must stay inside the search folders: no ".."
// component, no leading "/", no "\" and no ":".
int data_name_is_safe(const char *rest);
// 1 when a name read from the data file `file` is an "@" data name that
// data_name_is_safe accepts (a texture name may start with "!"); otherwise
// prints "Bad name '%s' in '%s'" and gives 0. Names from data files, demos and
// the server are used only as such names.
int data_file_name_ok(const char *name, const char *file);

// Entries the index holds at most (loose files and archive members); an
// archive whose members would pass it is refused whole, with a log line.
enum { FILE_INDEX_MAX_ENTRIES = 1 << 18 };

void file_index_build();
// The first entry in lookup order named rest, or rest + ".gz" (then *gzip is
// 1), ignoring case; null when none.
const file_entry *file_index_find(const char *rest, int *gzip);
// Sorted distinct names of all loose files, archives and members; null-terminated.
const char *const *file_list_all();

// "@" names are renamed inside the home folder; no folders are created.
int file_rename(const char *from, const char *to);

// Forgets the search path and the index (tests).
void file_layer_reset();
