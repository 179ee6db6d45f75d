// The timed part of the mixer benchmarks: blocks mixed for the benchmark's
// iterations, reported as sound seconds per wall second.
#pragma once
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/mixer.h"

// Frees the voices and the mixer afterwards.
inline void time_mixing(benchmark::State &state, ravn_mixer *m, const std::vector<ravn_voice *> &voices) {
  for (auto _ : state) {
    ravn_mix_block(m);
    benchmark::DoNotOptimize(m->output[0]);
  }
  state.counters["realtime_factor"] =
      benchmark::Counter((double)state.iterations() * m->frames / m->rate, benchmark::Counter::kIsRate);
  for (ravn_voice *v : voices)
    ravn_mixer_sound_free(v);
  ravn_mixer_free(m);
}
