// Start-up work the player waits for before the first frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/ripemd160.h"

// The game-data check digests the first MiB of the data archive.
static void game_data_digest(benchmark::State &state) {
  std::vector<uint8_t> data(1 << 20);
  for (size_t i = 0; i < data.size(); i++)
    data[i] = (uint8_t)(i * 31 + 7);
  uint8_t digest[20];
  for (auto _ : state) {
    ripemd160(data.data(), data.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)data.size());
}
BENCHMARK(game_data_digest)->Unit(benchmark::kMillisecond);
