// The log file: time-stamped entries, opened by the first entry of the run.
#pragma once
#include <cstdarg>

// Writes one entry with printf rules; a null format closes the log.
void ravn_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
void ravn_log_v(const char *format, va_list args);

// Names the log file, with the same effect as a first entry of
// "RAVN_LOGFILE=" followed by the name, but the name is never read as a
// format. "RAVN_LOGFILE" in the environment still takes precedence.
void ravn_log_start(const char *file_name);

void ravn_close_log();

// Logs "Error: %s\n" and keeps the text as the last error.
void ravn_set_error(const char *text);
const char *ravn_last_error();

// Forgets that the log was ever opened (tests only).
void ravn_log_reset();
