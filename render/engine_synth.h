// Engine-sound synthesis: grains started at each firing, blended from the
// sound table by rpm and load, through the pipe's comb of echoes, written a
// tenth of a second ahead of playback; and the sound's Doppler rate, volume
// and pan from where the bike and the camera are.
#pragma once
#include <cstdint>

#include "render/engine_sound.h"

constexpr int SYNTH_LEAD = 4410;      // samples written ahead of playback, 0.1 s
constexpr int SYNTH_MAX_CALL = 8820;  // samples one call makes at most, 0.2 s
constexpr float SYNTH_MIN_FIRINGS = 5;    // per second: below it the grains would drone apart
constexpr float SYNTH_MAX_FIRINGS = 2000; // per second: keeps the phase step small and finite
constexpr float DOPPLER_MAX = 8;          // approaching near the speed of sound

// What one frame's synthesis reads.
struct engine_synth_input {
  float rpm, torque;
  int play_position; // the stream's playback offset, 0..ENGINE_RING-1
};

// The bytes a call made: count of them from the offset into the stream.
struct engine_synth_block {
  const uint8_t *bytes; // a static buffer shared by all slots
  int count;
  int offset;
};

// Synthesises what playback consumed since the last call (at most
// SYNTH_MAX_CALL samples) into the ring and the byte buffer.
engine_synth_block engine_synth_run(engine_sound *es, const engine_synth_input *in);

// Where the bike and the listener are, in ft and ft/s.
struct engine_placement_input {
  float position[3], velocity[3];         // the bike's frame body
  float eye[3], eye_velocity[3], right[3]; // the camera
  float volume;                            // the caller's overall factor
};
struct engine_placement {
  int rate;   // playback samples per second
  int volume; // 0..32767
  int pan;    // -32767..32767, positive to the right of the view
};
engine_placement engine_sound_placement(const engine_placement_input *in);

// The frame loop calls this for each slot with a bike and a stream, after
// drawing: synthesis from the view's engine, placement from render_camera.
void engine_sound_update(const rider_view *view, engine_sound *es, float volume);
