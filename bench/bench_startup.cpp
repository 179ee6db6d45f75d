// Start-up work the player waits for before the first frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/file_index.h"
#include "core/ripemd160.h"
#include "core/settings.h"
#include "game/config.h"
#include "sim/bike_setup.h"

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

// Reading and writing back the whole configuration, as start-up and shutdown do.
static void config_read_and_write(benchmark::State &state) {
  char folder[] = "/tmp/qvbench.XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  setenv("XDG_DATA_HOME", folder, 1);
  file_layer_reset();
  settings_reset();
  setup_reset();
  if (!config_write()) {
    state.SkipWithError("can't write the configuration");
    return;
  }
  for (auto _ : state) {
    config_read();
    config_write();
  }
  std::string path = std::string(folder) + "/Quorvel/config";
  remove(path.c_str());
  std::string quorvel = std::string(folder) + "/Quorvel";
  rmdir(quorvel.c_str());
  rmdir(folder);
}
BENCHMARK(config_read_and_write)->Unit(benchmark::kMicrosecond);
