// The software mixer behind the threaded device driver and the offline
// recorder: 8-bit unsigned mono sounds mixed into 8-bit unsigned blocks
// through 31 level tables, loudest voices first.
#pragma once
#include <cstdint>

// Samples shared by a voice and its copies; freed with the last reference.
struct ravn_sample_block {
  int references;
  uint32_t length; // bytes, 1..INT32_MAX
  uint8_t *samples; // 128 = silence
};

struct ravn_voice;

// One channel of a voice, a member of the level list of its current level.
struct ravn_voice_half {
  ravn_voice *voice;
  ravn_voice_half *next, *prev;
  uint32_t position; // sample index, always below the block length
  uint32_t fraction; // units of 2^-32 samples
  int level;         // 0..31
  int previous_level; // level of the previous block
};

enum {
  RAVN_VOICE_LOOP = 1,
  RAVN_VOICE_LINKED = 2,
  RAVN_VOICE_STEREO = 4,
  RAVN_VOICE_RESTART = 8,
  RAVN_VOICE_FINISHED = 0x10,
  RAVN_VOICE_ENDED = 0x20, // reached its end inside the block being mixed
};

struct ravn_voice {
  ravn_voice_half half[2]; // left, right
  int mixer_rate;
  int rate; // samples per second, 0..length x mixer rate
  int volume; // 0..0x7fff
  int pan;    // -0x8000 left .. 0x7fff right
  int flags;
  ravn_sample_block *block;
};

struct ravn_mixer {
  uint8_t *output; // frames x (2 when stereo) bytes
  int32_t *left, *right; // accumulators; right only when stereo
  int voice_limit;
  int stereo;
  int rate;   // Hz
  int frames; // per block
};

// Sets up a mixer and its buffers. Refuses a rate or block size below 1.
int ravn_mixer_init(ravn_mixer *mixer, int rate, int frames, int stereo, int voice_limit);
void ravn_mixer_free(ravn_mixer *mixer);

// Mixes one block into mixer->output.
void ravn_mix_block(ravn_mixer *mixer);

// rate 0 keeps the samples as they are; any other rate resamples them to the
// mixer rate. Refuses empty sounds and lengths that do not fit 31 bits.
ravn_voice *ravn_mixer_sound_new(ravn_mixer *mixer, int length, const uint8_t *samples, int rate);
ravn_voice *ravn_mixer_sound_copy(ravn_voice *voice);
void ravn_mixer_sound_free(ravn_voice *voice);
int ravn_mixer_sound_play(ravn_voice *voice);
int ravn_mixer_sound_stop(ravn_voice *voice);
void ravn_mixer_sound_set_rate(ravn_voice *voice, int rate);
void ravn_mixer_sound_set_volume(ravn_voice *voice, int volume);
void ravn_mixer_sound_set_pan(ravn_voice *voice, int pan);
void ravn_mixer_sound_set_loop(ravn_voice *voice, int loop);
int ravn_mixer_sound_position(ravn_voice *voice);
void ravn_mixer_sound_write(ravn_voice *voice, int length, const uint8_t *samples, int offset);

// Empties the level lists (tests only; the voices in them are forgotten).
void ravn_mixer_reset();
