// Sound output: one small interface in front of interchangeable drivers. A
// device plays sounds made of 8-bit unsigned mono samples (128 = silence).
#pragma once
#include <cstdint>

struct ravn_window;        // the game window; only a handle here
struct ravn_audio_device;  // opaque, returned by the opens
struct ravn_sound;         // opaque, one sound of the current driver

// A sound device with the first driver that opens; none while one is open.
ravn_audio_device *ravn_audio_open(ravn_window *window);
// The offline recorder: the game mixes one block of the given frames per call.
ravn_audio_device *ravn_audio_open_readback(ravn_window *window, int rate, int frames_per_block);
void ravn_audio_close(ravn_audio_device *device);
// Once per frame; always 1.
int ravn_audio_update(ravn_audio_device *device);
// The recorder's next block, 2 bytes (left, right) per frame; none with
// other drivers.
const uint8_t *ravn_audio_mix_readback(ravn_audio_device *device);

// rate 0 plays the samples at the device rate. A new sound is stopped, at full
// volume, centred, not looping.
ravn_sound *ravn_sound_new(ravn_audio_device *device, int length, const uint8_t *samples, int rate);
ravn_sound *ravn_sound_copy(ravn_sound *sound);
void ravn_sound_free(ravn_sound *sound);
// Plays from the start, also when already playing.
int ravn_sound_play(ravn_sound *sound);
int ravn_sound_stop(ravn_sound *sound);
void ravn_sound_set_rate(ravn_sound *sound, int rate);
void ravn_sound_set_volume(ravn_sound *sound, int volume);  // 0..0x7fff
void ravn_sound_set_pan(ravn_sound *sound, int pan);        // -0x8000 left .. 0x7fff right
void ravn_sound_set_loop(ravn_sound *sound, int loop);
// Byte offset of playback.
int ravn_sound_position(ravn_sound *sound);
// Writes into the sound at the offset, wrapping around its end.
void ravn_sound_write(ravn_sound *sound, int length, const uint8_t *samples, int offset);
