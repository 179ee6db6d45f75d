// Engine-sound synthesis: the cost of one engine per second of sound, of a
// whole field of engines per 60 Hz frame, and the mixer playing 40 engine
// streams.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/file_index.h"
#include "bench/mixer_timing.h"
#include "platform/mixer.h"
#include "render/engine_synth.h"
#include "sim/bike_info.h"
#include "sim/rider_view.h"

constexpr int FRAME_SAMPLES = 735; // 1/60 s at the synthesis rate

// Engines on the generated 450f description: four voices and the full pipe.
static std::vector<std::unique_ptr<engine_sound>> engines(int count) {
  static bike_info info; // only its class is read
  static rider_view bike;
  snprintf(info.class_name, sizeof info.class_name, "450f");
  bike.info = &info;
  setenv("QV_HOME", QV_DATA_DIR, 1);
  file_layer_reset();
  std::vector<std::unique_ptr<engine_sound>> out;
  for (int i = 0; i < count; i++) {
    out.push_back(std::make_unique<engine_sound>());
    engine_sound_load(out.back().get(), &bike, "@nothing.png");
  }
  return out;
}

// One frame of each engine, the rpm sweeping so that the firings and cells vary.
static void frame(std::vector<std::unique_ptr<engine_sound>> &field, int frame_number) {
  for (size_t i = 0; i < field.size(); i++) {
    engine_sound *es = field[i].get();
    float rpm = 3000 + 4000 * (1 + sinf((float)(frame_number + 13 * i) * 0.02f));
    engine_synth_input in = {rpm, es->preset.hightorque * 0.7f,
                             (es->write_index + FRAME_SAMPLES - SYNTH_LEAD + ENGINE_RING) % ENGINE_RING};
    benchmark::DoNotOptimize(engine_synth_run(es, &in));
  }
}

// One engine, one second of sound per iteration.
static void synth_one_engine_second(benchmark::State &state) {
  auto field = engines(1);
  int n = 0;
  for (auto _ : state)
    for (int f = 0; f < 60; f++)
      frame(field, n++);
  state.counters["us_per_engine_second"] = benchmark::Counter(
      (double)state.iterations() * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["ns_per_sample"] = benchmark::Counter(
      (double)state.iterations() * 60 * FRAME_SAMPLES * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(synth_one_engine_second)->Unit(benchmark::kMillisecond);

// A field of engines, one 60 Hz frame per iteration: frame_share is the part
// of the 16.7 ms frame (and of real time) the synthesis takes.
static void synth_field_frame(benchmark::State &state) {
  auto field = engines((int)state.range(0));
  int n = 0;
  for (auto _ : state)
    frame(field, n++);
  state.counters["frame_share"] = benchmark::Counter(
      (double)state.iterations() / 60, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(synth_field_frame)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond);

// The device mixer at 44100 Hz stereo with 40 looping engine streams at
// Doppler-shifted rates and spread volumes, arg = the voice limit.
static void mix_40_engine_streams(benchmark::State &state) {
  const int rate = 44100, frames = rate / 64;
  ravn_mixer_reset();
  ravn_mixer m;
  ravn_mixer_init(&m, rate, frames, 1, (int)state.range(0));
  auto field = engines(40);
  for (int f = 0; f < 8; f++)
    frame(field, f);
  std::vector<ravn_voice *> voices;
  for (int i = 0; i < 40; i++) {
    std::vector<uint8_t> bytes(ENGINE_RING);
    for (int k = 0; k < ENGINE_RING; k++)
      bytes[k] = (uint8_t)lroundf(fminf(fmaxf(field[i]->ring[k] * 127 + 127, 0), 255));
    ravn_voice *v = ravn_mixer_sound_new(&m, ENGINE_RING, bytes.data(), 0);
    ravn_mixer_sound_set_loop(v, 1);
    ravn_mixer_sound_set_rate(v, 44100 * (90 + i % 20) / 100);
    ravn_mixer_sound_set_volume(v, 800 * (i + 1));
    ravn_mixer_sound_set_pan(v, -0x8000 + i * 0x600);
    ravn_mixer_sound_play(v);
    voices.push_back(v);
  }
  time_mixing(state, &m, voices);
}
BENCHMARK(mix_40_engine_streams)->Arg(16)->Arg(40)->Unit(benchmark::kMicrosecond);
