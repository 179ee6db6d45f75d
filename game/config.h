// The configuration file "@config": lines of a key, "=" and a value, read
// once at start-up and written at shutdown; and the rider setup lines that
// setup files share.
#pragma once

struct stream;
struct key_binding;

enum {
  CONFIG_LINE_MAX = 1023,       // characters of a line; the rest of a longer one is dropped
  CONFIG_SIZE_MAX = 1 << 20,    // bytes read of the file
};

// Sets the records from "@config". A missing file changes nothing; a file
// that cannot be read, lines without "=" and values that do not parse
// change nothing and are logged. Returns the number of lines skipped.
int config_read();
// Writes "@config" under a temporary name and renames it over the old one;
// 0, logged and reported on standard error, when that fails (the old file
// stays whole).
int config_write();
// The 52 rider setup keys, one "key=value\n" line each; 1 when all were written.
int rider_setup_write(stream *s);

// Setup files: the rider setup lines in "@setups/" + a plain file name.
constexpr const char *SETUPS_FOLDER = "@setups";
// Sets the setup keys from the file's lines; 0 when it cannot be read.
int setup_file_read(const char *name);
// Writes through a temporary file; 0 when the file could not be written.
int setup_file_write(const char *name);
// A binding from its text: "(min,max)axis name", or a key name with or
// without a leading "(k)". Axis limits that are not finite or equal are
// refused (0) and the binding keeps its value.
int parse_control_binding(key_binding *b, const char *text);
