// Loading and freeing the generated outdoor track without a display, and the
// share of that which the track digest takes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "core/file_index.h"
#include "core/texture.h"
#include "track/loaded_track.h"
#include "track/track_list.h"
#include "track/track_load.h"

static void data_tree() {
  static bool ready = false;
  if (ready)
    return;
  setenv("QV_HOME", QV_DATA_DIR, 1);
  file_layer_reset();
  file_index_build();
  track_list_build(0);
  ready = true;
}

static void BM_TrackLoadAndFree(benchmark::State &state) {
  data_tree();
  for (auto _ : state) {
    track_set_folder("rabbithill");
    if (!track_load()) {
      state.SkipWithError("rabbithill did not load");
      break;
    }
    track_free();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrackLoadAndFree)->Unit(benchmark::kMillisecond);

// The digest as the load computes it, with the statues of a loaded track.
static void BM_TrackDigest(benchmark::State &state) {
  data_tree();
  track_set_folder("rabbithill");
  if (!track_load()) {
    state.SkipWithError("rabbithill did not load");
    return;
  }
  uint8_t digest[20];
  for (auto _ : state) {
    track_digest_compute("rabbithill", digest);
    benchmark::DoNotOptimize(digest);
  }
  track_free();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrackDigest)->Unit(benchmark::kMillisecond);
