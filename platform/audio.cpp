/*
 * Forwards the game's sound calls to the driver table that is current. An open checks the table,
 * calls its open slot and records the table in one static pointer only when a device comes back;
 * the close calls the driver and then clears that pointer. The sound calls test the pointer and
 * their handle first, so with no open device or a null sound they do nothing, or return 0 or null.
 * They use their slots without a test because the open has already checked them.
 */
#include "platform/audio.h"

#include "platform/audio_driver.h"
#include "platform/function_table.h"
#include "platform/log.h"
#include "platform/options.h"

// Null while no device is open. It is set only after a successful open, so a failed one leaves the
// way free for another try.
static const ravn_audio_driver *current_driver;

const ravn_audio_driver *ravn_audio_current_driver() { return current_driver; }

// Both bounds are inclusive. The default is returned as given, so the caller must pass one inside
// the range: with 16, 1, 256, a setting of 300 gives 16, not 256.
int ravn_audio_option(const char *name, int default_value, int low, int high) {
  int value = ravn_option_int(name, default_value);
  if (value < low || value > high) {
    ravn_log("%s %d out of range %d..%d, using %d\n", name, value, low, high, default_value);
    value = default_value;
  }
  return value;
}

// The slots that a device opened through the table needs. mix_readback is
// asked for only where the game writes the mixed blocks; elsewhere its
// absence is the answer.
static bool usable(const ravn_audio_driver *d, bool readback) {
  // Each of the first three conditions reads "not needed, or present": with readback false, open
  // must exist while the two readback entries pass whatever they hold.
  const ravn_slot slots[] = {
      {"open", readback || d->open},
      {"open_readback", !readback || d->open_readback},
      {"mix_readback", !readback || d->mix_readback},
      {"close", d->close != nullptr},
      {"sound_new", d->sound_new != nullptr},
      {"sound_copy", d->sound_copy != nullptr},
      {"sound_free", d->sound_free != nullptr},
      {"sound_play", d->sound_play != nullptr},
      {"sound_stop", d->sound_stop != nullptr},
      {"sound_set_rate", d->sound_set_rate != nullptr},
      {"sound_set_volume", d->sound_set_volume != nullptr},
      {"sound_set_pan", d->sound_set_pan != nullptr},
      {"sound_set_loop", d->sound_set_loop != nullptr},
      {"sound_position", d->sound_position != nullptr},
      {"sound_write", d->sound_write != nullptr},
  };
  return ravn_table_complete("Audio driver", d->name, slots, (int)(sizeof slots / sizeof slots[0]));
}

ravn_audio_device *ravn_audio_open_driver(const ravn_audio_driver *driver, ravn_window *window) {
  // Replacing an open driver would leave its device and thread running.
  if (current_driver || !driver || !usable(driver, false))
    return nullptr;
  ravn_audio_device *device = driver->open(window);
  if (device)
    current_driver = driver;
  return device;
}

ravn_audio_device *ravn_audio_open(ravn_window *window) {
  // There is no DirectSound on Linux: with "dsnd" on, the choice goes on as
  // on a machine without it, quietly.
  if (!ravn_option_bool("waveout", 1))
    return nullptr;
  return ravn_audio_open_driver(&ravn_waveout_driver, window);
}

ravn_audio_device *ravn_audio_open_readback(ravn_window *window, int rate, int frames_per_block) {
  // A current driver of either kind blocks this open, since there is only one pointer to record it
  // in.
  if (current_driver || !usable(&ravn_readback_driver, true))
    return nullptr;
  ravn_audio_device *device = ravn_readback_driver.open_readback(window, rate, frames_per_block);
  if (device)
    current_driver = &ravn_readback_driver;
  return device;
}

void ravn_audio_close(ravn_audio_device *device) {
  if (!current_driver)
    return;
  // The call goes through the pointer, so it is cleared only afterwards; later sound calls then do
  // nothing.
  current_driver->close(device);
  current_driver = nullptr;
}

int ravn_audio_update(ravn_audio_device *) { return 1; }

// The slot is tested on each call because an ordinary open accepts a table without it.
const uint8_t *ravn_audio_mix_readback(ravn_audio_device *device) {
  if (!current_driver || !current_driver->mix_readback || !device)
    return nullptr;
  return current_driver->mix_readback(device);
}

ravn_sound *ravn_sound_new(ravn_audio_device *device, int length, const uint8_t *samples, int rate) {
  if (!current_driver || !device)
    return nullptr;
  return current_driver->sound_new(device, length, samples, rate);
}

ravn_sound *ravn_sound_copy(ravn_sound *sound) {
  return current_driver && sound ? current_driver->sound_copy(sound) : nullptr;
}

void ravn_sound_free(ravn_sound *sound) {
  if (current_driver && sound)
    current_driver->sound_free(sound);
}

int ravn_sound_play(ravn_sound *sound) {
  return current_driver && sound ? current_driver->sound_play(sound) : 0;
}

int ravn_sound_stop(ravn_sound *sound) {
  return current_driver && sound ? current_driver->sound_stop(sound) : 0;
}

void ravn_sound_set_rate(ravn_sound *sound, int rate) {
  if (current_driver && sound)
    current_driver->sound_set_rate(sound, rate);
}

void ravn_sound_set_volume(ravn_sound *sound, int volume) {
  if (current_driver && sound)
    current_driver->sound_set_volume(sound, volume);
}

void ravn_sound_set_pan(ravn_sound *sound, int pan) {
  if (current_driver && sound)
    current_driver->sound_set_pan(sound, pan);
}

void ravn_sound_set_loop(ravn_sound *sound, int loop) {
  if (current_driver && sound)
    current_driver->sound_set_loop(sound, loop);
}

// A 0 can also mean that there is no device or no sound, so it does not prove that playback is at
// the start.
int ravn_sound_position(ravn_sound *sound) {
  return current_driver && sound ? current_driver->sound_position(sound) : 0;
}

// Length and offset pass through as given; this layer does not check them.
void ravn_sound_write(ravn_sound *sound, int length, const uint8_t *samples, int offset) {
  if (current_driver && sound)
    current_driver->sound_write(sound, length, samples, offset);
}
