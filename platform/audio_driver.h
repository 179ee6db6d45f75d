// The audio drivers behind platform/audio.h: tables of the same sixteen
// operations; a null slot is an operation the driver does not have. A table
// is checked when a device is opened through it, so a slot the game calls is
// never null.
#pragma once
#include "platform/audio.h"

struct ravn_audio_driver {
  const char *name; // for the log
  ravn_audio_device *(*open)(ravn_window *window);
  ravn_audio_device *(*open_readback)(ravn_window *window, int rate, int frames_per_block);
  void (*close)(ravn_audio_device *device);
  int (*update)(ravn_audio_device *device);
  const uint8_t *(*mix_readback)(ravn_audio_device *device);
  ravn_sound *(*sound_new)(ravn_audio_device *device, int length, const uint8_t *samples, int rate);
  ravn_sound *(*sound_copy)(ravn_sound *sound);
  void (*sound_free)(ravn_sound *sound);
  int (*sound_play)(ravn_sound *sound);
  int (*sound_stop)(ravn_sound *sound);
  void (*sound_set_rate)(ravn_sound *sound, int rate);
  void (*sound_set_volume)(ravn_sound *sound, int volume);
  void (*sound_set_pan)(ravn_sound *sound, int pan);
  void (*sound_set_loop)(ravn_sound *sound, int loop);
  int (*sound_position)(ravn_sound *sound);
  void (*sound_write)(ravn_sound *sound, int length, const uint8_t *samples, int offset);
};

extern const ravn_audio_driver ravn_waveout_driver;  // audio thread + SDL device
extern const ravn_audio_driver ravn_readback_driver; // offline recorder

// Opens a device through the driver's open slot and makes the driver
// current. Null while a driver is current, when the open fails, and, with a
// log line, when the table lacks a slot that the game's use of the device
// needs (the readback open checks its table the same way).
ravn_audio_device *ravn_audio_open_driver(const ravn_audio_driver *driver, ravn_window *window);

// The driver whose device is open, or null.
const ravn_audio_driver *ravn_audio_current_driver();

// An integer option checked against a sane range: a value outside it is
// logged and the default used.
int ravn_audio_option(const char *name, int default_value, int low, int high);
