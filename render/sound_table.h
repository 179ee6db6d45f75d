// Engine-sound tables: grains of engine sound keyed by rpm (rows) and load
// (columns), read from "SOUNDTABLE" files and their raw sample files, and
// cached by file name for the whole run.
#pragma once

struct stream;

// Bounds for outside tables, so a hostile file stays small in time and memory.
constexpr int SOUND_TABLE_MAX_SIDE = 64;        // rows and columns
constexpr int SOUND_REMAP_MAX = 256;            // entries of one cell's remap list
constexpr int SOUND_SAMPLE_MAX = 1 << 20;       // samples of one sample file
constexpr long long SOUND_SAMPLES_TOTAL_MAX = 1 << 24; // all cached samples, 64 MiB of floats

struct sound_cell {
  const float *samples; // full scale 1; owned by the sample cache
  int sample_count;     // >= 1
  int grains;           // 1..sample_count
  int *remap;           // each 0..grains-1, or null
  int remap_count;
  float rpm_key, load_key;
};

struct sound_table {
  sound_table *next; // table cache
  const char *name;
  sound_cell *cells; // rows x columns, row-major
  int rows, columns; // 1..SOUND_TABLE_MAX_SIDE each
};

// Reads a "SOUNDTABLE" file from the stream; name is the table's file name for
// messages. Sample files come from the sample
// cache or are read into it. Null after printing what was wrong.
sound_table *sound_table_read(stream *in, const char *name);
// A table not in the cache, with its remap lists (the samples stay cached).
void sound_table_free(sound_table *table);
// Raw signed 16-bit little-endian mono samples scaled to full scale 1; a
// trailing odd byte is ignored. Null when empty, longer than max_samples (at
// most SOUND_SAMPLE_MAX) or out of memory.
float *sound_samples_read(stream *in, int *count, int max_samples);

// A data name ("@...") that the file layer accepts, named in file; else a
// "Bad name" line and 0.
int sound_file_name_ok(const char *name, const char *file);

// A cached table or one read now and cached; null (with messages) on failure.
const sound_table *sound_table_load(const char *name);

// Releases every cached table, its remap lists and the cached samples.
void sound_tables_free();
