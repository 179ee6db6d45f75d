#include "core/file_index.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <initializer_list>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/dyn_array.h"
#include "core/heap_sort.h"
#include "core/memory.h"
#include "core/message_ring.h"
#include "platform/log.h"

static bool search_path_ready;
static char *folders[2];
static int folder_count;

static bool index_built;
static dyn_array entries = dyn_array_of(sizeof(file_entry));
// Indexes into entries, sorted by name ignoring case and then by lookup
// order, so that a name is found by binary search.
static int *by_name;
static const char **names;
static const char *no_names[1];

char *path_join(const char *a, const char *b) {
  if (!a || !b)
    return nullptr;
  size_t na = strlen(a), nb = strlen(b);
  char *out = (char *)xmalloc(na + nb + 1);
  size_t n = 0;
  for (const char *part : {a, b})
    for (const char *p = part; *p; p++) {
      char c = *p == '\\' ? '/' : *p;
      if (c == '/' && n > 0 && out[n - 1] == '/')
        continue;
      out[n++] = c;
    }
  out[n] = 0;
  return out;
}

static char *home_folder_path() {
  // Relative values of these are not meant to be used.
  const char *xdg = getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/')
    return path_join(xdg, "/Quorvel/");
  const char *home = getenv("HOME");
  if (home && home[0] == '/')
    return path_join(home, "/.local/share/Quorvel/");
  return nullptr;
}

static char *program_folder_path() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
  if (n <= 0 || n >= (ssize_t)sizeof exe)
    return nullptr;
  exe[n] = 0;
  char *slash = strrchr(exe, '/');
  if (!slash)
    return nullptr;
  slash[1] = 0;
  return path_join(exe, "/");
}

static void search_path_init() {
  if (search_path_ready)
    return;
  search_path_ready = true;
  char *found[2] = {home_folder_path(), nullptr};
  // An empty QV_HOME would make the file system's root a data folder.
  const char *qv_home = getenv("QV_HOME");
  found[1] = qv_home && qv_home[0] ? path_join(qv_home, "/") : program_folder_path();
  for (char *f : found)
    if (f)
      folders[folder_count++] = f;
}

const char *search_path_folder(int i) {
  search_path_init();
  return i >= 0 && i < folder_count ? folders[i] : nullptr;
}

const char *home_folder() { return search_path_folder(0); }

void make_folders_for(const char *path) {
  size_t n = strlen(path);
  char *part = (char *)xmalloc(n + 1);
  for (size_t i = 1; i < n; i++) {
    if (path[i] != '/' || path[i - 1] == '/')
      continue;
    memcpy(part, path, i);
    part[i] = 0;
    mkdir(part, 0755);
  }
  free(part);
}

int data_name_is_safe(const char *rest) {
  if (rest[0] == '/' || strchr(rest, '\\') || strchr(rest, ':'))
    return 0;
  for (const char *p = rest; *p;) {
    const char *end = strchr(p, '/');
    size_t len = end ? (size_t)(end - p) : strlen(p);
    if (len == 2 && p[0] == '.' && p[1] == '.')
      return 0;
    p += len;
    if (*p == '/')
      p++;
  }
  return 1;
}

int data_file_name_ok(const char *name, const char *file) {
  const char *rest = name[0] == '!' ? name + 1 : name;
  if (rest[0] == '@' && data_name_is_safe(rest + 1))
    return 1;
  console_printf("Bad name '%.900s' in '%.200s'", name, file);
  return 0;
}

static int compare_name(const void *a, const void *b) {
  const file_entry *x = (const file_entry *)a, *y = (const file_entry *)b;
  int c = strcmp(x->name, y->name);
  return c ? c : x->priority - y->priority;
}

static int compare_priority(const void *a, const void *b) {
  const file_entry *x = (const file_entry *)a, *y = (const file_entry *)b;
  if (x->priority != y->priority)
    return x->priority > y->priority ? 1 : -1;
  return strcmp(x->name, y->name);
}

static int compare_folded(const void *a, const void *b) {
  int x = *(const int *)a, y = *(const int *)b;
  int c = strcasecmp(dyn_array_item<file_entry>(&entries, x)->name, dyn_array_item<file_entry>(&entries, y)->name);
  return c ? c : (x > y) - (x < y);
}

static void entries_sort(int (*compare)(const void *, const void *)) {
  heap_sort(entries.data, entries.count, sizeof(file_entry), compare);
}

static file_entry *entry_at(int i) { return dyn_array_item<file_entry>(&entries, i); }

// The game's own data is a few thousand files; beyond this many the index
// (about 150 bytes an entry) stops growing, so a crafted archive or folder
// cannot take a large share of memory or of the start-up time.
static bool index_full_logged;

// Takes ownership of path and name; drops the entry when either is missing,
// the index is full or there is no room.
static int add_entry(char *path, char *name, long long offset, long long size, int priority) {
  file_entry e = {path, name, offset, size, priority};
  if (entries.count >= FILE_INDEX_MAX_ENTRIES) {
    if (!index_full_logged)
      ravn_log("File index full (%d entries): '%.900s' and later files left out\n", FILE_INDEX_MAX_ENTRIES,
               path ? path : "");
    index_full_logged = true;
  } else if (path && name && dyn_array_append(&entries, &e)) {
    return 1;
  }
  free(path);
  free(name);
  return 0;
}

static void drop_entries_from(int first) {
  for (int i = first; i < entries.count; i++) {
    free(entry_at(i)->path);
    free(entry_at(i)->name);
  }
  entries.count = first;
}

// The folders being scanned, so that a link back to one of them is not
// followed round and round; it also bounds the depth.
enum { max_scan_depth = 64 };
struct scan_folder {
  dev_t device;
  ino_t inode;
};
static scan_folder scan_stack[max_scan_depth];

static void scan_folder_files(const char *dir, size_t prefix_len, int priority, int depth) {
  DIR *d = opendir(dir);
  if (!d)
    return;
  size_t dir_len = strlen(dir);
  while (dir_len > 0 && dir[dir_len - 1] == '/')
    dir_len--;
  while (struct dirent *item = readdir(d)) {
    if (!strcmp(item->d_name, ".") || !strcmp(item->d_name, ".."))
      continue;
    size_t n = dir_len + 1 + strlen(item->d_name);
    char *full = (char *)xmalloc(n + 1);
    snprintf(full, n + 1, "%.*s/%s", (int)dir_len, dir, item->d_name);
    struct stat st;
    if (stat(full, &st) != 0) {
      free(full);
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      bool seen = depth + 1 >= max_scan_depth;
      for (int i = 0; i <= depth && !seen; i++)
        seen = scan_stack[i].device == st.st_dev && scan_stack[i].inode == st.st_ino;
      if (!seen) {
        scan_stack[depth + 1] = {st.st_dev, st.st_ino};
        scan_folder_files(full, prefix_len, priority, depth + 1);
      }
      free(full);
    } else if (S_ISREG(st.st_mode) && n > prefix_len) {
      add_entry(full, xstrdup(full + prefix_len), 0, st.st_size, priority);
    } else {
      free(full);
    }
  }
  closedir(d);
}

// One header line with its newline, at most size - 1 bytes; -1 when the line
// has no newline (too long, or the file ends first) or holds a zero byte.
static int read_header_line(FILE *f, char *line, int size) {
  int n = 0;
  while (n < size - 1) {
    int c = getc(f);
    if (c == EOF || c == 0)
      return -1;
    line[n++] = (char)c;
    if (c == '\n') {
      line[n] = 0;
      return n;
    }
  }
  return -1;
}

static char *collapse_slashes(const char *name) {
  char *out = strdup(name);
  if (!out)
    return nullptr;
  size_t n = 0;
  for (const char *p = name; *p; p++)
    if (*p != '/' || n == 0 || out[n - 1] != '/')
      out[n++] = *p;
  out[n] = 0;
  return out;
}

// Adds the members of one archive, or nothing when its header is bad.
static void read_archive(const char *path, int priority) {
  FILE *f = fopen(path, "rb");
  if (!f)
    return;
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    fclose(f);
    return;
  }
  int first = entries.count;
  long long header_len = 0, data_len = 0;
  bool ok = false;
  char line[1024];
  for (;;) {
    int n = read_header_line(f, line, sizeof line);
    if (n < 0)
      break;
    header_len += n;
    line[n - 1] = 0;
    char *end;
    errno = 0;
    long size = strtol(line, &end, 10);
    if (end == line) {
      ok = strcmp(line, "-") == 0;
      break;
    }
    if (errno == ERANGE || size < 0 || size > INT_MAX)
      break;
    if (entries.count >= FILE_INDEX_MAX_ENTRIES) {
      ravn_log("Archive '%.900s' refused: more members than the file index holds\n", path);
      break;
    }
    const char *name = *end ? end + 1 : end;
    // Offsets are counted here, so a dropped entry cannot shift the others.
    add_entry(strdup(path), collapse_slashes(name), data_len, size, priority);
    data_len += size;
  }
  fclose(f);
  if (!ok || header_len + data_len > (long long)st.st_size) {
    drop_entries_from(first);
    return;
  }
  for (int i = first; i < entries.count; i++)
    entry_at(i)->offset += header_len;
}

static bool is_archive_name(const char *name) {
  size_t n = strlen(name);
  return n > 4 && strcmp(name + n - 4, ".saf") == 0;
}

void file_index_build() {
  if (index_built)
    return;
  index_built = true;
  search_path_init();
  for (int i = 0; i < folder_count; i++) {
    struct stat st;
    if (stat(folders[i], &st) != 0 || !S_ISDIR(st.st_mode))
      continue;
    scan_stack[0] = {st.st_dev, st.st_ino};
    scan_folder_files(folders[i], strlen(folders[i]), i, 0);
  }
  entries_sort(compare_name);

  int loose = entries.count;
  int next_archive = folder_count;
  for (int i = 0; i < loose; i++) {
    if (!is_archive_name(entry_at(i)->name))
      continue;
    char *path = xstrdup(entry_at(i)->path); // the array may move while members are added
    read_archive(path, next_archive);
    free(path);
    next_archive++;
  }

  entries_sort(compare_name);
  names = (const char **)xmalloc(sizeof(char *) * ((size_t)entries.count + 1));
  int n = 0;
  for (int i = 0; i < entries.count; i++)
    if (n == 0 || strcmp(names[n - 1], entry_at(i)->name) != 0)
      names[n++] = entry_at(i)->name;
  names[n] = nullptr;
  entries_sort(compare_priority);
  by_name = (int *)malloc(sizeof(int) * (entries.count + 1));
  if (by_name) {
    for (int i = 0; i < entries.count; i++)
      by_name[i] = i;
    heap_sort(by_name, entries.count, sizeof(int), compare_folded);
  }
}

// The first entry in lookup order whose name equals name ignoring case, or -1.
static int find_folded(const char *name) {
  int lo = 0, hi = entries.count;
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    if (strcasecmp(entry_at(by_name[mid])->name, name) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < entries.count && strcasecmp(entry_at(by_name[lo])->name, name) == 0 ? by_name[lo] : -1;
}

const file_entry *file_index_find(const char *rest, int *gzip) {
  file_index_build();
  if (!by_name)
    return nullptr;
  int plain = find_folded(rest);
  size_t n = strlen(rest);
  char *packed = (char *)malloc(n + 4);
  int gz = -1;
  if (packed) {
    memcpy(packed, rest, n);
    memcpy(packed + n, ".gz", 4);
    gz = find_folded(packed);
    free(packed);
  }
  if (plain < 0 && gz < 0)
    return nullptr;
  // Whichever comes first in lookup order wins, as a walk of the index would find it.
  *gzip = plain < 0 || (gz >= 0 && gz < plain);
  return entry_at(*gzip ? gz : plain);
}

const char *const *file_list_all() {
  file_index_build();
  return names ? names : no_names;
}

// The home-folder path of an "@" name, or the name itself; null when refused.
static bool rename_path(const char *name, char *out, size_t size) {
  if (name[0] != '@')
    return (size_t)snprintf(out, size, "%s", name) < size;
  const char *home = home_folder();
  if (!home || !data_name_is_safe(name + 1))
    return false;
  // A name that does not fit is refused rather than cut into another one.
  return (size_t)snprintf(out, size, "%s%s", home, name + 1) < size;
}

int file_rename(const char *from, const char *to) {
  char a[4096], b[4096];
  if (!rename_path(from, a, sizeof a) || !rename_path(to, b, sizeof b))
    return 0;
  return rename(a, b) == 0;
}

void file_layer_reset() {
  for (char *&f : folders) {
    free(f);
    f = nullptr;
  }
  folder_count = 0;
  search_path_ready = false;
  drop_entries_from(0);
  dyn_array_free(&entries);
  free(names);
  names = nullptr;
  free(by_name);
  by_name = nullptr;
  index_built = false;
  index_full_logged = false;
}
