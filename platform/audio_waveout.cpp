// The device driver: an audio thread of our own mixes fragments of 1/64 s and
// queues them on an SDL audio device, keeping the mix-ahead queued.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <thread>

#include "platform/audio_driver.h"
#include "platform/log.h"
#include "platform/mixer.h"
#include "platform/options.h"

namespace {

// Shared by two threads. The id, mix-ahead and fragment size are set before the audio thread
// starts and only read while it runs; the two flags are atomic; changes to the mixer need
// mixer_lock.
struct waveout_device {
  SDL_AudioDeviceID id = 0;
  bool quit_audio_subsystem = false; // we started SDL's audio, so we stop it
  ravn_mixer mixer{};
  int mixahead = 1;       // fragments kept queued
  uint32_t fragment_bytes = 0;
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<bool> error{false};
};

} // namespace

// The driver's one device, or null. It is set at the very end of a successful open, so a failed
// open never leaves it pointing at a released device.
static waveout_device *open_device;
// Guards the mixer state shared by the audio thread and the game's thread.
static std::mutex mixer_lock;

// A fragment lasts about 15.6 ms, so the thread looks at the queue roughly once per fragment.
static const auto poll_interval = std::chrono::milliseconds(15);
static const auto fragment_timeout = std::chrono::milliseconds(985);

static ravn_voice *as_voice(ravn_sound *s) { return (ravn_voice *)s; }

// True when at most mixahead - 1 fragments are still queued. With a mix-ahead of 8 and 688 bytes
// per fragment the limit is 7 * 688 = 4816 bytes; with a mix-ahead of 1 the queue must be empty.
static bool queue_has_room(const waveout_device *d) {
  return SDL_GetQueuedAudioSize(d->id) <= (uint32_t)(d->mixahead - 1) * d->fragment_bytes;
}

static void waveout_thread(waveout_device *d) {
  ravn_log("Audio thread begin\n");
  int written = 0;
  while (!d->stop.load()) {
    written++;
    {
      // The lock ends with this block. Queueing and sleeping run without it, so the game's sound
      // calls wait only while a fragment is being mixed.
      std::lock_guard<std::mutex> hold(mixer_lock);
      ravn_mix_block(&d->mixer);
    }
    if (SDL_QueueAudio(d->id, d->mixer.output, d->fragment_bytes) < 0) {
      // exchange returns the previous value, so only the first failure is logged, not one every 15
      // ms.
      if (!d->error.exchange(true))
        ravn_log("Audio thread: Write error\n");
      // Nothing drains a failed queue: wait rather than spin.
      std::this_thread::sleep_for(poll_interval);
      continue;
    }
    // The first fill does not wait: with a mix-ahead of 8, fragments 1 to 7 go out without a look
    // at the queue, and from the 8th on the queue size decides.
    if (written < d->mixahead || queue_has_room(d))
      continue;
    auto since = std::chrono::steady_clock::now();
    // Testing stop here too lets a close get through after about one poll instead of the whole
    // timeout.
    while (!d->stop.load()) {
      std::this_thread::sleep_for(poll_interval);
      if (queue_has_room(d))
        break;
      auto now = std::chrono::steady_clock::now();
      if (now - since >= fragment_timeout) {
        // The device stopped taking fragments: drop what it holds and go on.
        SDL_ClearQueuedAudio(d->id);
        ravn_log("Audio thread: Timeout on fragment %d\n", written);
        // Restarting the clock gives the emptied queue a full timeout before it could be cleared
        // again.
        since = now;
      }
    }
  }
  ravn_log("Audio thread end\n");
}

// The audio thread must have been joined or never started: it uses the mixer and the device, and
// destroying a joinable std::thread ends the program. The SDL device is closed before the
// subsystem it depends on.
static void release(waveout_device *d) {
  if (d->id) {
    SDL_ClearQueuedAudio(d->id);
    SDL_CloseAudioDevice(d->id);
  }
  ravn_mixer_free(&d->mixer);
  if (d->quit_audio_subsystem)
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  delete d;
}

static ravn_audio_device *waveout_open(ravn_window *) {
  ravn_log("Opening waveOut audio...\n");
  if (open_device) {
    ravn_log("Audio already open\n");
    return nullptr;
  }
  bool started_audio = false;
  // Audio that is already up is left for its owner to stop; started_audio makes the failure paths
  // below undo only what this open did.
  if (!SDL_WasInit(SDL_INIT_AUDIO)) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) {
      ravn_log("No audio device\n");
      return nullptr;
    }
    started_audio = true;
  }
  // The default device's name and channels when the back end can tell them.
  char *default_name = nullptr;
  SDL_AudioSpec device_spec{};
  int channels = 2;
  const char *name = nullptr;
  if (SDL_GetDefaultAudioInfo(&default_name, &device_spec, 0) == 0) {
    name = default_name;
    channels = device_spec.channels;
  } else if (SDL_GetNumAudioDevices(0) > 0) {
    name = SDL_GetAudioDeviceName(0, 0);
  }
  if (!name)
    name = SDL_GetCurrentAudioDriver();
  ravn_log("Found a %s\n", name ? name : "sound device");
  // name may point to this string, so it is freed only after the log line.
  SDL_free(default_name);

  int voice_limit = ravn_audio_option("sound-channels", 16, 1, 256);
  int rate = ravn_audio_option("sound-rate", 22050, 8000, 192000);
  int64_t mixahead_ms = ravn_option_int("sound-mixahead", 125);
  // Converts milliseconds to fragments, in 64 bits so that a large setting cannot overflow the
  // product. 125 ms gives 125 * 64 / 1000 = 8; 10 ms gives 0, which is raised to 1; the cap of 32
  // is half a second.
  int64_t mixahead = mixahead_ms * 64 / 1000;
  mixahead = mixahead < 1 ? 1 : mixahead > 32 ? 32 : mixahead;
  // The division rounds down: 22050 / 64 gives 344 frames, or 688 bytes in stereo.
  int frames = rate / 64;
  // SDL mixes more channels down or up itself; mono only for a mono device.
  int stereo = channels != 1;
  ravn_log("Waveout rate: %d\n", rate);
  ravn_log("Waveout channels: %d\n", voice_limit);
  ravn_log("Waveout mixahead: %d\n", (int)(mixahead * 1000 / 64));

  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_U8;
  want.channels = (Uint8)(stereo ? 2 : 1);
  // Finds the first power of two, from 256 up, that holds a fragment: 344 frames give 512. The
  // highest rate, 192000, has 3000 frames and gives 4096, which fits the 16-bit field.
  want.samples = 256;
  while (want.samples < frames)
    want.samples *= 2;
  want.callback = nullptr; // fed through the queue by our thread
  SDL_AudioSpec have{};
  // The final 0 allows no changes to the format, so SDL converts for the hardware and the mixer
  // can count on what was asked for.
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!id) {
    ravn_log("Can't open waveOut\n");
    if (started_audio)
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }

  waveout_device *d = new (std::nothrow) waveout_device;
  if (!d) {
    ravn_log("malloc() failed\n");
    SDL_CloseAudioDevice(id);
    if (started_audio)
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  // From here the structure owns the device and the subsystem, so later failures go through
  // release instead of undoing the steps by hand.
  d->id = id;
  d->quit_audio_subsystem = started_audio;
  d->mixahead = (int)mixahead;
  d->fragment_bytes = (uint32_t)frames * (stereo ? 2 : 1);
  if (!ravn_mixer_init(&d->mixer, rate, frames, stereo, voice_limit)) {
    ravn_log("malloc() failed\n");
    release(d);
    return nullptr;
  }
  // std::thread reports a failed start by exception only.
  try {
    // The thread reads the id, the sizes and the mixer at once, so all of them must be in place
    // before this line.
    d->thread = std::thread(waveout_thread, d);
  } catch (...) {
    ravn_log("Can't create thread\n");
    release(d);
    return nullptr;
  }
  // SDL opens a device paused; without this call the queue would fill but never drain.
  SDL_PauseAudioDevice(id, 0);
  open_device = d;
  ravn_log("Audio opened!\n");
  return (ravn_audio_device *)d;
}

static void waveout_close(ravn_audio_device *device) {
  waveout_device *d = (waveout_device *)device;
  // A null handle, a second close or a foreign handle stops here, before anything is read through
  // it.
  if (!open_device || d != open_device) {
    ravn_log("Can't close audio, not open\n");
    return;
  }
  ravn_log("Closing audio\n");
  if (d->thread.joinable()) {
    // The flag must be set before the join, which would otherwise never return. After it no other
    // thread uses the mixer, so release takes no lock.
    d->stop.store(true);
    d->thread.join();
  }
  open_device = nullptr;
  release(d);
}

static int waveout_update(ravn_audio_device *) { return 1; }

// Like each sound operation below, this holds the lock that the mixing holds, so a sound cannot
// change or vanish in the middle of a fragment.
static ravn_sound *waveout_sound_new(ravn_audio_device *device, int length, const uint8_t *samples,
                                     int rate) {
  std::lock_guard<std::mutex> hold(mixer_lock);
  return (ravn_sound *)ravn_mixer_sound_new(&((waveout_device *)device)->mixer, length, samples, rate);
}
static ravn_sound *waveout_sound_copy(ravn_sound *s) {
  std::lock_guard<std::mutex> hold(mixer_lock);
  return (ravn_sound *)ravn_mixer_sound_copy(as_voice(s));
}
static void waveout_sound_free(ravn_sound *s) {
  std::lock_guard<std::mutex> hold(mixer_lock);
  ravn_mixer_sound_free(as_voice(s));
}
static int waveout_sound_play(ravn_sound *s) {
  std::lock_guard<std::mutex> hold(mixer_lock);
  return ravn_mixer_sound_play(as_voice(s));
}
static int waveout_sound_stop(ravn_sound *s) {
  std::lock_guard<std::mutex> hold(mixer_lock);
  return ravn_mixer_sound_stop(as_voice(s));
}
static void waveout_set_rate(ravn_sound *s, int rate) {
  std::lock_guard<std::mutex> hold(mixer_lock);
  ravn_mixer_sound_set_rate(as_voice(s), rate);
}
static void waveout_set_volume(ravn_sound *s, int volume) {
  std::lock_guard<std::mutex> hold(mixer_lock);
  ravn_mixer_sound_set_volume(as_voice(s), volume);
}
static void waveout_set_pan(ravn_sound *s, int pan) {
  std::lock_guard<std::mutex> hold(mixer_lock);
  ravn_mixer_sound_set_pan(as_voice(s), pan);
}
static void waveout_set_loop(ravn_sound *s, int loop) {
  std::lock_guard<std::mutex> hold(mixer_lock);
  ravn_mixer_sound_set_loop(as_voice(s), loop);
}
static int waveout_position(ravn_sound *s) {
  std::lock_guard<std::mutex> hold(mixer_lock);
  return ravn_mixer_sound_position(as_voice(s));
}
// Holding the lock for the whole write keeps the audio thread from mixing a half-replaced stretch
// of samples.
static void waveout_write(ravn_sound *s, int length, const uint8_t *samples, int offset) {
  std::lock_guard<std::mutex> hold(mixer_lock);
  ravn_mixer_sound_write(as_voice(s), length, samples, offset);
}

// The two null slots are the ones an ordinary open does not ask for; ravn_audio_mix_readback
// returns null while this driver is current.
const ravn_audio_driver ravn_waveout_driver = {
    .name = "waveOut",
    .open = waveout_open,
    .open_readback = nullptr,
    .close = waveout_close,
    .update = waveout_update,
    .mix_readback = nullptr,
    .sound_new = waveout_sound_new,
    .sound_copy = waveout_sound_copy,
    .sound_free = waveout_sound_free,
    .sound_play = waveout_sound_play,
    .sound_stop = waveout_sound_stop,
    .sound_set_rate = waveout_set_rate,
    .sound_set_volume = waveout_set_volume,
    .sound_set_pan = waveout_set_pan,
    .sound_set_loop = waveout_set_loop,
    .sound_position = waveout_position,
    .sound_write = waveout_write,
};
