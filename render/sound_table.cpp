/*
 * Parses "SOUNDTABLE" files into grids of cells and keeps the tables and their samples for reuse.
 * sound_table_load searches the table cache, then opens the file for sound_table_read, which takes
 * the row keys, the column keys and then, cell by cell, a remap list, a grain count and a sample
 * file name. Samples sit in a second cache looked up by name, so several cells can share one
 * buffer; a cell borrows its pointer and sound_table_free leaves it alone. sound_tables_free
 * empties both caches, after which tables and sample pointers obtained earlier are dead.
 */
#include "render/sound_table.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/dyn_array.h"
#include "core/file_index.h"
#include "core/memory.h"
#include "core/message_ring.h"
#include "core/stream.h"
#include "core/strings.h"

struct cached_samples {
  const char *name; // interned
  float *samples;
  int count;
};

static sound_table *table_cache; // newest first
static dyn_array sample_cache = dyn_array_of(sizeof(cached_samples));
static long long samples_cached; // over all entries, bounded by SOUND_SAMPLES_TOTAL_MAX

float *sound_samples_read(stream *in, int *count, int max_samples) {
  // The clamp keeps max_bytes inside int: at 1 << 20 samples it is 2097154.
  if (max_samples > SOUND_SAMPLE_MAX)
    max_samples = SOUND_SAMPLE_MAX;
  if (max_samples < 0)
    max_samples = 0;
  // One sample past the largest file allowed tells a file that is too long;
  // a trailing odd byte alone does not.
  const int max_bytes = max_samples * 2 + 2;
  int size = 0, capacity = 0;
  uint8_t *bytes = nullptr;
  for (;;) {
    if (size == capacity) {
      // The buffer doubles from 65536 and is cut to max_bytes; once it already has that size,
      // grown equals capacity and reading stops.
      int grown = capacity ? capacity * 2 : 65536;
      if (grown > max_bytes)
        grown = max_bytes;
      if (grown == capacity)
        break;
      uint8_t *more = (uint8_t *)realloc(bytes, grown);
      if (!more) {
        free(bytes);
        return nullptr;
      }
      bytes = more;
      capacity = grown;
    }
    int n = stream_read(in, bytes + size, capacity - size);
    if (n <= 0)
      break;
    size += n;
  }
  // At the full limit, 2097153 bytes give 1048576 samples and pass, while 2097154 give one more
  // and are refused.
  int n = size / 2;
  float *samples = nullptr;
  if (n >= 1 && n <= max_samples)
    samples = (float *)malloc((size_t)n * sizeof(float));
  // The low byte comes first and the cast to int16_t restores the sign: bytes 00 80 become -32768
  // and so -1, bytes FF 7F become 32767 and so just under 1.
  for (int i = 0; samples && i < n; i++)
    samples[i] = (float)(int16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8) / 32768.0f;
  free(bytes);
  *count = samples ? n : 0;
  return samples;
}

static const cached_samples *samples_find(const char *name) {
  for (int i = 0; i < sample_cache.count; i++) {
    const cached_samples *c = dyn_array_item<cached_samples>(&sample_cache, i);
    if (strcmp(c->name, name) == 0)
      return c;
  }
  return nullptr;
}

static const cached_samples *samples_get(const char *name) {
  if (const cached_samples *c = samples_find(name))
    return c;
  stream *in = stream_new(name, "rb");
  if (!in)
    return nullptr;
  cached_samples c = {string_intern(name), nullptr, 0};
  // What is left of the cache's budget is all a file may bring.
  long long left = SOUND_SAMPLES_TOTAL_MAX - samples_cached;
  c.samples = sound_samples_read(in, &c.count, left < SOUND_SAMPLE_MAX ? (int)left : SOUND_SAMPLE_MAX);
  stream_delete(in);
  if (!c.samples)
    return nullptr;
  // Until the append succeeds the buffer belongs to this function, so a failure frees it and
  // leaves samples_cached as it was.
  if (!dyn_array_append(&sample_cache, &c)) {
    free(c.samples);
    return nullptr;
  }
  samples_cached += c.count;
  return dyn_array_item<cached_samples>(&sample_cache, sample_cache.count - 1);
}

// Names inside sound files are data names only; a texture's "!" has no
// meaning here.
int sound_file_name_ok(const char *name, const char *file) {
  if (name[0] == '!') {
    console_printf("Bad name '%.900s' in '%.200s'", name, file);
    return 0;
  }
  return data_file_name_ok(name, file);
}

// Works on a half-read table too, since cells not yet reached hold zeros and free accepts null. A
// table linked in table_cache must be unlinked first, because the list is not touched here.
void sound_table_free(sound_table *t) {
  for (int i = 0; t->cells && i < t->rows * t->columns; i++)
    free(t->cells[i].remap);
  free(t->cells);
  free((char *)t->name);
  free(t);
}

// Keys read one by one, finite and strictly rising (equal keys would weigh
// 0/0 between two rows).
static int read_keys(stream *in, float *keys, int count) {
  for (int i = 0; i < count; i++) {
    if (stream_scanf(in, "%f", &keys[i]) != 1 || !std::isfinite(keys[i]))
      return 0;
    if (i > 0 && !(keys[i] > keys[i - 1]))
      return 0;
  }
  return 1;
}

// The remap list up to its -1; 0 for anything but indexes and the end mark.
static int read_remap(stream *in, sound_cell *cell) {
  // The list is gathered on the stack, so a bad entry returns with nothing allocated.
  int list[SOUND_REMAP_MAX];
  int count = 0;
  for (;;) {
    int v;
    if (stream_scanf(in, "%d", &v) != 1 || v < -1)
      return 0;
    if (v == -1)
      break;
    if (count == SOUND_REMAP_MAX)
      return 0;
    list[count++] = v;
  }
  if (count) {
    cell->remap = (int *)xmalloc((size_t)count * sizeof(int));
    memcpy(cell->remap, list, (size_t)count * sizeof(int));
  }
  cell->remap_count = count;
  return 1;
}

// Grain count and sample file of a cell; 0 when either is unusable.
static int read_grains(stream *in, sound_cell *cell, const char *table_name, char *file) {
  float grains;
  // Cleared first so that the caller's message shows an empty name when the scan stops at the
  // grain count.
  file[0] = 0;
  if (stream_scanf(in, "%f %1023s", &grains, file) != 2 || !sound_file_name_ok(file, table_name))
    return 0;
  const cached_samples *c = samples_get(file);
  // The range is checked before the cast to int: 2.9 passes and becomes 2, and the minimum of 1
  // keeps the remainder below from dividing by zero.
  if (!c || !std::isfinite(grains) || grains < 1 || grains > (float)c->count)
    return 0;
  cell->samples = c->samples;
  cell->sample_count = c->count;
  cell->grains = (int)grains;
  // Entries read earlier are folded into range; with 8 grains an entry of 10 becomes 2.
  for (int i = 0; i < cell->remap_count; i++)
    cell->remap[i] %= cell->grains;
  return 1;
}

sound_table *sound_table_read(stream *in, const char *name) {
  int rows, columns;
  sound_table *t = nullptr;
  float row_keys[SOUND_TABLE_MAX_SIDE], column_keys[SOUND_TABLE_MAX_SIDE];
  char file[1024];
  if (stream_scanf(in, "SOUNDTABLE %d %d", &rows, &columns) != 2 || rows < 1 ||
      rows > SOUND_TABLE_MAX_SIDE || columns < 1 || columns > SOUND_TABLE_MAX_SIDE)
    goto fail;
  if (!read_keys(in, row_keys, rows) || !read_keys(in, column_keys, columns))
    goto fail;
  t = (sound_table *)xmalloc(sizeof *t);
  t->next = nullptr;
  t->name = xstrdup(name);
  t->rows = rows;
  t->columns = columns;
  t->cells = (sound_cell *)xmalloc((size_t)rows * columns * sizeof(sound_cell));
  // Zeroed before any cell is read, so that a jump to fail can free a partly filled table.
  memset(t->cells, 0, (size_t)rows * columns * sizeof(sound_cell));
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < columns; c++) {
      sound_cell *cell = &t->cells[r * columns + c];
      cell->rpm_key = row_keys[r];
      cell->load_key = column_keys[c];
      if (!read_remap(in, cell)) {
        console_printf("(%d, %d) Bad remap entry", r, c);
        goto fail;
      }
      if (!read_grains(in, cell, name, file)) {
        console_printf("(%d, %d) Error reading '%.512s'", r, c, file);
        goto fail;
      }
    }
  return t;
fail:
  if (t)
    sound_table_free(t);
  console_printf("Error reading '%.512s'", name);
  return nullptr;
}

const sound_table *sound_table_load(const char *name) {
  for (sound_table *t = table_cache; t; t = t->next)
    if (strcmp(t->name, name) == 0)
      return t;
  stream *in = stream_new(name, "rb");
  if (!in) {
    console_printf("Error reading '%.512s'", name);
    return nullptr;
  }
  sound_table *t = sound_table_read(in, name);
  stream_delete(in);
  if (!t)
    return nullptr;
  // Linked in only after a complete read, so a table that failed is read afresh at the next
  // request.
  t->next = table_cache;
  table_cache = t;
  return t;
}

void sound_tables_free() {
  while (sound_table *t = table_cache) {
    table_cache = t->next;
    sound_table_free(t);
  }
  for (int i = 0; i < sample_cache.count; i++)
    free(dyn_array_item<cached_samples>(&sample_cache, i)->samples);
  dyn_array_free(&sample_cache);
  sample_cache = dyn_array_of(sizeof(cached_samples));
  samples_cached = 0;
}
