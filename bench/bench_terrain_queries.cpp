// Height and normal queries per second on the generated outdoor track's
// terrain, at points spread over the course as the contacts ask them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "tools/datagen/track_design.h"
#include "track/terrain.h"

// Both benchmarks move a point in small steps across one shared terrain and query it once per
// iteration. The terrain is built on the first call and kept for the whole process, so neither
// building it nor repeated benchmark runs add to the timings. Only the fields set here are filled;
// the rest stay zero.
static terrain *outdoor() {
  static terrain *t = nullptr;
  if (t)
    return t;
  track_terrain made = track_build_terrain(track_design_outdoor());
  t = terrain_instance();
  memset(t, 0, sizeof *t);
  t->levels = made.levels;
  t->samples = made.samples;
  t->spacing = made.spacing;
  t->tile_size = 2 * made.spacing;
  // Samples sit at both ends, so there is one interval fewer: 5 samples 2 apart span 8.
  t->world_size = (float)(made.samples - 1) * made.spacing;
  // The heights get their own buffer because made is destroyed on return.
  t->heights = (float *)xmalloc(sizeof(float) * made.heights.size());
  memcpy(t->heights, made.heights.data(), sizeof(float) * made.heights.size());
  return t;
}

static void BM_HeightQuery(benchmark::State &state) {
  terrain *t = outdoor();
  float x = 300, z = 700, sum = 0;
  for (auto _ : state) {
    sum += terrain_height_at(t, x, z);
    x += 0.37f, z += 0.61f;
    // Wrapping by 1400 keeps x between 300 and 1700: 1700.2 becomes 300.2.
    if (x > 1700) x -= 1400;
    if (z > 1700) z -= 1400;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeightQuery);

static void BM_NormalQuery(benchmark::State &state) {
  terrain *t = outdoor();
  float x = 300, z = 700, n[3], sum = 0;
  for (auto _ : state) {
    terrain_normal_at(t, x, z, n);
    sum += n[1];
    x += 0.37f, z += 0.61f;
    if (x > 1700) x -= 1400;
    if (z > 1700) z -= 1400;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NormalQuery);
