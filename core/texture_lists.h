// The texture-choice lists: the selectable riding gear, helmet, bike and
// wheel graphics, found in the data files by file-name prefix.
#pragma once

struct dyn_array;

// Fills two parallel lists of interned strings (const char *): the "@"
// paths and the names shown. Entry 0 is path null, name "default"; then every
// data file ending in ".png" (but not "_norm.png" or "_spec.png") whose last
// path component begins with the prefix, in the file list's sorted order,
// named by that component without the prefix and ".png". A list that was
// zero-initialised is set up; either list is emptied first.
void list_part_textures(dyn_array *paths, dyn_array *names, const char *prefix);
