// Engine sounds: one record per rider slot, set up from a built-in preset of
// the bike's class and the bike's ".braap" description, and synthesised each
// frame into a looping platform sound.
#pragma once
#include <cstdint>

#include "render/sound_table.h"
#include "sim/race_state.h"

struct rider_view;
struct ravn_audio_device;
struct ravn_sound;
struct stream;

enum {
  ENGINE_PIPE_TAPS = 16,
  ENGINE_SEQUENCE_MAX = 100, // bias and scale values
  ENGINE_RING = 32768,       // synthesised samples, also the stream's length in bytes
  ENGINE_VOICES = 4,
};

// The synthesis runs at this nominal rate; the stream's rate carries the Doppler shift.
constexpr float SYNTH_RATE = 44100; // samples per second
constexpr float SPEED_OF_SOUND = 1140.63f; // ft/s, for pipe echoes and the Doppler shift

struct engine_sound_preset {
  const sound_table *table;
  float firings_per_revolution; // 0.5 four-strokes, 1 two-strokes
  float lowtorque, hightorque;  // ft-lbf mapped onto load 0..1
  float minrpm;
  int pipe_delay[ENGINE_PIPE_TAPS]; // ENGINE_RING - D, D the echo delay in samples
  float pipe_gain[ENGINE_PIPE_TAPS];
  float bias[ENGINE_SEQUENCE_MAX], scale[ENGINE_SEQUENCE_MAX];
  int bias_count, scale_count; // 1..ENGINE_SEQUENCE_MAX once loaded
};

struct engine_voice {
  const sound_cell *cell; // whose samples the voice plays
  float gain;
  int64_t position; // sample index x 1024
  int64_t step;     // per output sample, x 1024
};

struct engine_sound {
  ravn_sound *stream; // null without an audio device
  engine_sound_preset preset;
  float ring[ENGINE_RING];
  float rate; // firings per second
  float previous_rpm;
  int write_index;
  int cycle_phase;         // of the firing period, units of 2^-24
  uint32_t cycle_counter;  // firings so far
  engine_voice voices[ENGINE_VOICES];
};

// One per rider slot, beside the slots' bikes.
extern engine_sound engine_sounds[MAX_RIDER_SLOTS];

enum engine_preset_kind { PRESET_FOUR_STROKE, PRESET_TWO_STROKE, PRESET_50CC, ENGINE_PRESETS };

// Builds the built-in grains, tables and presets; start-up calls it once.
void engine_sound_init();
const engine_sound_preset *engine_sound_builtin_preset(engine_preset_kind kind);
const sound_table *engine_sound_builtin_table(int two_stroke);

// The device new engine sounds are made on; null: no sound.
void engine_sound_set_device(ravn_audio_device *device);

// What a pipe may be set to: within these the synthesis stays finite.
constexpr float PIPE_LENGTH_MAX = 1e6f; // ft, lengths and spreads: the delays stay inside the ring
constexpr float PIPE_GAIN_MAX = 4;      // beyond it the ring only clips

// Pipe taps first..last from a pipe of the given length with a spread of
// lengths and a total gain; refuses non-finite numbers (returns 0).
int engine_sound_set_pipe(engine_sound_preset *preset, float length, float spread, float gain,
                          int first, int last);

// Applies the lines of a ".braap" description to the preset.
void engine_sound_read_description(engine_sound_preset *preset, stream *in, const char *name);

// The next name of the description search: "@a-b.png" -> "@a-b.braap" ->
// "@a.braap"; 0 when none is left. name holds at least strlen + 7 bytes.
int engine_sound_next_name(char *name, int first);

// Prepares the record for the rider's bike (null: a four-stroke) and its bike
// texture name (null: the bike's own). Free the record's stream first.
void engine_sound_load(engine_sound *es, const rider_view *view, const char *texture_name);
// The load's step for an open description: the pipe silenced, the file's
// lines applied over the record's preset, empty sequences made playable.
void engine_sound_apply_description(engine_sound *es, stream *in, const char *name);
// An open stream of the bike class's default description, or null.
stream *engine_sound_open_default(const rider_view *view);

void engine_sound_free_stream(engine_sound *es);
// The race start calls this with each slot whose bike it frees.
void engine_sound_free_slot(int slot);
// Shutdown: every slot's stream and the cached tables and samples.
void engine_sound_shutdown();
