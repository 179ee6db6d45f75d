// The offline recorder: the game mixes one block per tick on its own thread
// and writes it to a file, so the sound operations take no lock.
#include <cstdlib>

#include "platform/audio_driver.h"
#include "platform/log.h"
#include "platform/mixer.h"

// The public handles are the mixer's own objects under opaque types: the device is a ravn_mixer
// and a sound is a ravn_voice. The casts therefore hold only for handles that this driver
// returned.
static ravn_mixer *as_mixer(ravn_audio_device *d) { return (ravn_mixer *)d; }
static ravn_voice *as_voice(ravn_sound *s) { return (ravn_voice *)s; }

static ravn_audio_device *readback_open(ravn_window *, int rate, int frames) {
  ravn_log("Opening readback audio...\n");
  // Both values are refused before anything is allocated, so this path has nothing to release.
  if (rate < 1 || frames < 1) {
    ravn_log("Bad readback format: %d Hz, %d frames\n", rate, frames);
    return nullptr;
  }
  int voice_limit = ravn_audio_option("sound-channels", 16, 1, 256);
  ravn_mixer *m = (ravn_mixer *)malloc(sizeof *m);
  // The test for null comes first so that the init never runs on a failed allocation; free accepts
  // null, so one branch serves both failures. The 1 is the stereo argument, which gives the
  // readback block its two bytes per frame.
  if (!m || !ravn_mixer_init(m, rate, frames, 1, voice_limit)) {
    free(m);
    ravn_log("Malloc failed\n");
    return nullptr;
  }
  ravn_log("Audio opened!\n");
  return (ravn_audio_device *)m;
}

static void readback_close(ravn_audio_device *d) {
  if (!d)
    return;
  // What the mixer holds goes before the block that contains it; the other order would read freed
  // memory.
  ravn_mixer_free(as_mixer(d));
  free(d);
}

static int readback_update(ravn_audio_device *) { return 1; }

// Mixes on the caller's thread. The returned buffer belongs to the mixer: the caller must not free
// it and must be done with it before the next mix or the close.
static const uint8_t *readback_mix(ravn_audio_device *d) {
  ravn_mix_block(as_mixer(d));
  return as_mixer(d)->output;
}

// This and the operations below only cast the handles and call the mixer. With no lock taken, they
// must run on the same thread as the mixing.
static ravn_sound *readback_sound_new(ravn_audio_device *d, int length, const uint8_t *samples, int rate) {
  return (ravn_sound *)ravn_mixer_sound_new(as_mixer(d), length, samples, rate);
}
static ravn_sound *readback_sound_copy(ravn_sound *s) {
  return (ravn_sound *)ravn_mixer_sound_copy(as_voice(s));
}
static void readback_sound_free(ravn_sound *s) { ravn_mixer_sound_free(as_voice(s)); }
static int readback_sound_play(ravn_sound *s) { return ravn_mixer_sound_play(as_voice(s)); }
static int readback_sound_stop(ravn_sound *s) { return ravn_mixer_sound_stop(as_voice(s)); }
static void readback_set_rate(ravn_sound *s, int rate) { ravn_mixer_sound_set_rate(as_voice(s), rate); }
static void readback_set_volume(ravn_sound *s, int v) { ravn_mixer_sound_set_volume(as_voice(s), v); }
static void readback_set_pan(ravn_sound *s, int pan) { ravn_mixer_sound_set_pan(as_voice(s), pan); }
static void readback_set_loop(ravn_sound *s, int loop) { ravn_mixer_sound_set_loop(as_voice(s), loop); }
static int readback_position(ravn_sound *s) { return ravn_mixer_sound_position(as_voice(s)); }
static void readback_write(ravn_sound *s, int length, const uint8_t *samples, int offset) {
  ravn_mixer_sound_write(as_voice(s), length, samples, offset);
}

// With open null, ravn_audio_open_driver refuses this table; only the readback open accepts it.
const ravn_audio_driver ravn_readback_driver = {
    .name = "readback",
    .open = nullptr,
    .open_readback = readback_open,
    .close = readback_close,
    .update = readback_update,
    .mix_readback = readback_mix,
    .sound_new = readback_sound_new,
    .sound_copy = readback_sound_copy,
    .sound_free = readback_sound_free,
    .sound_play = readback_sound_play,
    .sound_stop = readback_sound_stop,
    .sound_set_rate = readback_set_rate,
    .sound_set_volume = readback_set_volume,
    .sound_set_pan = readback_set_pan,
    .sound_set_loop = readback_set_loop,
    .sound_position = readback_position,
    .sound_write = readback_write,
};
