// Sound mixing: how many times faster than real time the mixer fills the
// device's 1/64 s fragments with 16 voices at 22050 Hz stereo.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/mixer_timing.h"
#include "platform/mixer.h"

// arg 0: every voice at the device rate (engine sound streams that way);
// arg 1: every voice at its own pitch, through the fractional stepping.
static void mix_16_voices(benchmark::State &state) {
  const int rate = 22050, frames = rate / 64;
  ravn_mixer_reset();
  ravn_mixer m;
  ravn_mixer_init(&m, rate, frames, 1, 16);
  std::vector<uint8_t> wave(0x8000);
  for (size_t i = 0; i < wave.size(); i++)
    wave[i] = (uint8_t)(128 + 100 * std::sin(i * 0.05));
  std::vector<ravn_voice *> voices;
  for (int i = 0; i < 16; i++) {
    ravn_voice *v = ravn_mixer_sound_new(&m, (int)wave.size(), wave.data(), 0);
    ravn_mixer_sound_set_loop(v, 1);
    ravn_mixer_sound_set_volume(v, 0x2000 + i * 0x600);
    ravn_mixer_sound_set_pan(v, -0x8000 + i * 0x1000);
    if (state.range(0))
      ravn_mixer_sound_set_rate(v, rate * (70 + 4 * i) / 100);
    ravn_mixer_sound_play(v);
    voices.push_back(v);
  }
  time_mixing(state, &m, voices);
}
BENCHMARK(mix_16_voices)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
