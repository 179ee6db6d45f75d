// Shared name strings and companion file names.
#pragma once

// The one stored copy of text (compared byte-wise); lives for the whole run.
const char *string_intern(const char *text);

// When text ends with suffix: a new string (free with free()) of text without
// it followed by replacement. Otherwise null.
char *replace_suffix(const char *text, const char *suffix, const char *replacement);
