/*
 * Writes time-stamped entries to one log file and flushes after each, so the file is up to date if
 * the program dies. Public calls take log_lock and hand over to the functions whose names end in
 * "_locked"; those must not call back into the public ones, because the mutex is not recursive.
 * The first entry opens the file. Closing leaves log_initialised set, so later entries are dropped
 * rather than reopening the file, until ravn_log_reset.
 */
#include "platform/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/clock.h"

static const char logfile_key[] = "RAVN_LOGFILE=";
static const size_t logfile_key_len = sizeof logfile_key - 1;

static FILE *log_file;
static bool log_initialised;
static const char *last_error = "Unknown";

// The main thread, the window thread and the audio thread all write entries;
// each entry is formatted first and written whole under this lock.
static std::mutex log_lock;

static void write_entry_locked(const char *format, va_list args) {
  if (!log_file)
    return;
  int s, u;
  ravn_get_time(&s, &u);
  char stack_buf[1024];
  // With s = 3725 and u = 420000 the prefix is "[1:02:05.42] ".
  int prefix = snprintf(stack_buf, sizeof stack_buf, "[%d:%02d:%02d.%02d] ", s / 3600,
                        (s / 60) % 60, s % 60, u / 10000);
  va_list copy;
  // vsnprintf uses up the list it is given, so the first pass takes a copy and args stays whole
  // for a second pass into a larger buffer.
  va_copy(copy, args);
  int body = vsnprintf(stack_buf + prefix, sizeof stack_buf - prefix, format, copy);
  va_end(copy);
  if (body < 0)
    return;
  char *buf = stack_buf;
  size_t total = (size_t)prefix + (size_t)body;
  // vsnprintf returns the full length even when it cuts the text. A total of 1023 still fits
  // beside the terminator; 1024 does not.
  if (total >= sizeof stack_buf) {
    buf = (char *)malloc(total + 1);
    if (!buf) {
      // Keep what fits rather than lose the entry.
      buf = stack_buf;
      total = sizeof stack_buf - 1;
    } else {
      memcpy(buf, stack_buf, prefix);
      vsnprintf(buf + prefix, total + 1 - prefix, format, args);
    }
  }
  fwrite(buf, 1, total, log_file);
  fflush(log_file);
  if (buf != stack_buf)
    free(buf);
}

static void write_locked(const char *format, ...) {
  va_list args;
  va_start(args, format);
  write_entry_locked(format, args);
  va_end(args);
}

// The first entry of the run picks the file: the environment first, else the
// name that the entry itself carries.
static void open_log_locked(const char *named) {
  const char *name = getenv("RAVN_LOGFILE");
  if (!name)
    name = named;
  if (name) {
    const char *mode = "w";
    if (name[0] == '>') {
      name++;
      if (name[0] == '>') {
        name++;
        mode = "a";
      }
    }
    log_file = fopen(name, mode);
  }
  // Set even when there is no name or fopen fails, so opening is tried once.
  log_initialised = true;
  if (name)
    write_locked("Logfile \"%s\" opened\n", name);
  write_locked("RAVN 0.31\n");
}

void ravn_log_v(const char *format, va_list args) {
  // Comes before the lock, since ravn_close_log takes it too.
  if (!format) {
    ravn_close_log();
    return;
  }
  std::lock_guard<std::mutex> hold(log_lock);
  if (!log_initialised) {
    bool naming = strncmp(format, logfile_key, logfile_key_len) == 0;
    open_log_locked(naming ? format + logfile_key_len : nullptr);
    if (naming)
      return;
  }
  write_entry_locked(format, args);
}

void ravn_log(const char *format, ...) {
  va_list args;
  va_start(args, format);
  ravn_log_v(format, args);
  va_end(args);
}

void ravn_log_start(const char *file_name) {
  std::lock_guard<std::mutex> hold(log_lock);
  if (!log_initialised) {
    open_log_locked(file_name);
    return;
  }
  write_locked("%s%s", logfile_key, file_name);
}

void ravn_close_log() {
  std::lock_guard<std::mutex> hold(log_lock);
  if (log_file) {
    fclose(log_file);
    log_file = nullptr;
  }
}

void ravn_set_error(const char *text) {
  ravn_log("Error: %s\n", text);
  // Keeps the pointer, not a copy, so the text must outlive its use through ravn_last_error.
  last_error = text;
}

const char *ravn_last_error() { return last_error; }

void ravn_log_reset() {
  ravn_close_log();
  std::lock_guard<std::mutex> hold(log_lock);
  log_initialised = false;
  last_error = "Unknown";
}
