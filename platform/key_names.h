// Key names: the keyboard layout's names of the set-1 scan codes, a built-in
// table for keys the layout does not name, and the special names of the
// mouse buttons and the close request.
#pragma once

// 1 with the event code when the text names a key or special code. Exact
// matches win over loose ones (case, blanks and "_" ignored); "0x1c" names
// scan code 0x1c.
int ravn_parse_key_name(int *code, const char *text);

// The display name of a key or special code (interned), or null for codes
// that are neither.
const char *ravn_key_display_name(int code);

// 0 when the texts are equal once case is folded and white space and "_"
// read as blanks.
int ravn_compare_names_loose(const char *a, const char *b);

// The one stored copy of the text (kept for the run, so interned texts
// compare by pointer); null when out of memory.
const char *ravn_string_intern(const char *text);

// Forgets the layout's names, read again at the next use (tests only).
void ravn_key_names_reset();
