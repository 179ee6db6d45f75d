// Shared name strings and companion file names.
#pragma once

// The one stored copy of text (compared byte-wise); lives for the whole run.
const char *string_intern(const char *text);

// When text ends with suffix: a new string (free with free()) of text without
// it followed by replacement. Otherwise null.
char *replace_suffix(const char *text, const char *suffix, const char *replacement);

// The caches' lookup by file name: the index whose name equals name, else the
// first that equals it ignoring case (printing "Warning: case mismatch on
// '%.900s'"); -1 when none. name_at gives the name at an index.
int cache_find_name(const char *name, int count, const void *list, const char *(*name_at)(const void *list, int i));

// A name that stays inside its folder: letters, digits, '_' and '.' only,
// not empty and not made of dots alone.
int plain_file_name(const char *name);
