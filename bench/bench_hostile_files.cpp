// Loading the crafted files of the readers' budgets: wall time per load and
// the process's peak resident size. Run one case at a time for its own peak:
//   bench_hostile_files --benchmark_filter=<name>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "core/file_index.h"
#include "core/image.h"
#include "core/image_png.h"
#include "core/model.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/texture.h"
#include "platform/log.h"
#include "tools/datagen/crafted_files.h"
#include "track/statues.h"
#include "track/track_objects.h"

namespace {

// Empty until the first setup call, so it also tells whether the folder and the environment are in
// place.
std::string root;

// The name is relative to the data folder and may hold subfolders, as "trk/big.shp" does; the
// readers are given the same name with "@" in front. The write goes by byte count in binary mode,
// so zero bytes in the crafted files survive.
void put(const std::string &name, const std::string &bytes) {
  std::string path = root + "/data/" + name;
  make_folders_for(path.c_str());
  FILE *f = fopen(path.c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// A data folder of its own; each case adds its crafted files before it
// measures, so that a case run alone shows its own peak.
void setup() {
  // Later cases in one process share the first one's folder, and the files put there earlier stay.
  if (!root.empty()) {
    file_layer_reset();
    return;
  }
  // mkdtemp fills in the X's in place, so this has to be a writable array and not a literal.
  char folder[] = "/tmp/qvbenchXXXXXX";
  root = mkdtemp(folder);
  setenv("XDG_DATA_HOME", (root + "/home").c_str(), 1);
  setenv("QV_HOME", (root + "/data").c_str(), 1);
  ravn_log_start((root + "/log.txt").c_str());
}

// Linux gives ru_maxrss in KiB, so 204800 reads as 200 MiB. It is a high-water mark that never
// falls: it includes the making of the crafted bytes and any case run earlier in the process.
void finish(benchmark::State &state) {
  struct rusage r;
  getrusage(RUSAGE_SELF, &r);
  state.counters["peak_rss_MiB"] = (double)r.ru_maxrss / 1024;
}

void text_ppm_header_only(benchmark::State &state) {
  setup();
  // 15 bytes that claim 16384 x 5461 pixels, which at three bytes each is 268419072 bytes, 16 KiB
  // short of 256 MiB. No sample follows the header.
  put("header.ppm", "P3 16384 5461 1");
  file_layer_reset();
  for (auto _ : state) {
    stream *s = stream_new("@header.ppm", "rb");
    unsigned char *p = nullptr;
    int w, h;
    benchmark::DoNotOptimize(image_read_rgb(s, &p, &w, &h));
    stream_delete(s);
  }
  finish(state);
}

void png_chunk_claim(benchmark::State &state) {
  setup();
  put("claim.png", crafted_png_chunk_claim());
  file_layer_reset();
  for (auto _ : state) {
    unsigned char *p = nullptr;
    int w, h, c;
    benchmark::DoNotOptimize(image_read_png("@claim.png", &p, &w, &h, &c, nullptr));
  }
  finish(state);
}

void image_cache_big_png(benchmark::State &state) {
  setup();
  put("big.png", crafted_zero_png(16384, 5461, 2));
  file_layer_reset();
  for (auto _ : state) {
    unsigned char *p = nullptr;
    int w, h;
    benchmark::DoNotOptimize(image_load("@big.png", &p, &w, &h));
    texture_reset();
  }
  finish(state);
}

void texture_wide_rgba(benchmark::State &state) {
  setup();
  // 65536000 pixels, exactly 250 MiB at four bytes each.
  put("wide.png", crafted_zero_png(8192, 8000, 6));
  file_layer_reset();
  for (auto _ : state) {
    benchmark::DoNotOptimize(texture_load("@wide.png"));
    texture_reset();
  }
  finish(state);
}

void seq_1024_frames(benchmark::State &state) {
  setup();
  put("frame.png", crafted_zero_png(1024, 1024, 6));
  // All 1024 frames name one image. Held separately at four bytes a pixel they would take 4 MiB
  // each, 4 GiB together.
  put("many.seq", crafted_seq(1024, "@frame.png"));
  file_layer_reset();
  for (auto _ : state) {
    benchmark::DoNotOptimize(texture_load("@many.seq"));
    texture_reset();
  }
  finish(state);
}

void statues_65536(benchmark::State &state) {
  setup();
  {
    // The inner block frees both strings before the timed loop, though the peak still counts them.
    std::string spheres = "4096\n", statues;
    for (int i = 0; i < 4096; i++)
      spheres += "0 1 0 0.5 1 1000 100\n";
    put("trk/big.shp", spheres);
    // Every statue names the same shape of 4096 spheres; a copy for each statue would make 65536 x
    // 4096 = 268435456 spheres.
    for (int i = 0; i < 65536; i++)
      statues += "[500 0 500] 0 null null @trk/big.shp\n";
    put("trk/statues", statues);
  }
  file_layer_reset();
  for (auto _ : state) {
    track_objects_create();
    benchmark::DoNotOptimize(statues_read("@trk"));
    track_objects_free();
  }
  finish(state);
}

void shape_and_model_claims(benchmark::State &state) {
  setup();
  // The first line claims ten million entries and a single one follows.
  put("many.shp", "10000000\n0 0 0 1 0.5 100 10\n");
  put("many.rq", "RQ2 64 body\n0 1 1 1 1 1000000 1\n0 0 0\n");
  file_layer_reset();
  for (auto _ : state) {
    benchmark::DoNotOptimize(shape_load("@many.shp"));
    benchmark::DoNotOptimize(model_read("@many.rq"));
  }
  finish(state);
}

void archive_4m_members(benchmark::State &state) {
  setup();
  put("members.saf", crafted_empty_archive(4000000, "m"));
  file_layer_reset();
  for (auto _ : state) {
    // Reset inside the loop too, so that each iteration times a whole index build and one lookup.
    file_layer_reset();
    file_index_build();
    int gzip;
    benchmark::DoNotOptimize(file_index_find("m5", &gzip));
  }
  finish(state);
}

// Reading a 300 MiB run of blanks packed into a small gzip file to its end.
void gzip_blanks(benchmark::State &state) {
  setup();
  put("blank.txt.gz", crafted_gzip_blanks((size_t)300 << 20));
  file_layer_reset();
  static char block[1 << 16];
  for (auto _ : state) {
    // Opened without the ".gz" that the file on disk carries, so the total counts unpacked bytes:
    // 314572800, or 4800 full blocks.
    stream *s = stream_new("@blank.txt", "rb");
    long long total = 0;
    for (int n; (n = stream_read(s, block, sizeof block)) > 0;)
      total += n;
    benchmark::DoNotOptimize(total);
    stream_delete(s);
  }
  finish(state);
}

} // namespace

// Cases run in the order registered here, so in a full run each peak is at least that of the case
// before it.
BENCHMARK(gzip_blanks)->Unit(benchmark::kMillisecond);
BENCHMARK(text_ppm_header_only)->Unit(benchmark::kMillisecond);
BENCHMARK(png_chunk_claim)->Unit(benchmark::kMillisecond);
BENCHMARK(image_cache_big_png)->Unit(benchmark::kMillisecond);
BENCHMARK(texture_wide_rgba)->Unit(benchmark::kMillisecond);
BENCHMARK(seq_1024_frames)->Unit(benchmark::kMillisecond);
BENCHMARK(statues_65536)->Unit(benchmark::kMillisecond);
BENCHMARK(shape_and_model_claims)->Unit(benchmark::kMillisecond);
BENCHMARK(archive_4m_members)->Unit(benchmark::kMillisecond);
