/*
 * Turns a bike's rpm and torque into 8-bit samples a little ahead of the stream's play position,
 * then sets the stream's rate, volume and pan from the bike and the camera. On each update the run
 * extends the float ring, a wrap of the cycle phase starts four new voices, and the new stretch
 * becomes bytes written at the same offset in the stream. Ring, phase, voices and write index
 * carry over between calls in the engine_sound. The byte buffer is shared, so a block must be
 * written out before the next run.
 */
#include "render/engine_synth.h"

#include <cmath>

#include "core/render_camera.h"
#include "platform/audio.h"
#include "sim/rider_view.h"
#include "core/maths.h"

constexpr int RING_MASK = ENGINE_RING - 1;
constexpr int PHASE_PERIOD = 1 << 24; // one firing period of the cycle phase
constexpr float RING_LIMIT = 16;      // the ring's headroom for the echoes

static uint8_t output[ENGINE_RING];

// 50 firings a second give about 19022, so the phase wraps after 882 samples.
static int cycle_step(float rate) { return (int)lrintf(rate / SYNTH_RATE * (float)PHASE_PERIOD); }

// Rows (or columns) around x and the weight of the second: j keys lead up to
// x; the weight is 1 when both are the same.
static void bracket(const sound_cell *cells, int count, int stride, bool rows, float x, int *a, int *b,
                    float *weight) {
  auto key = [&](int i) { return rows ? cells[i * stride].rpm_key : cells[i * stride].load_key; };
  // Keys must ascend: then key(a) <= x < key(b) whenever a and b differ, and the divisor below is
  // positive. Keys 1000, 2000, 3000 with x 2500 give 1, 2 and weight 0.5; x 500 gives 0, 0 and x
  // 3500 gives 2, 2.
  int j = 0;
  while (j < count && key(j) <= x)
    j++;
  *a = j - 1 < 0 ? 0 : j - 1 > count - 1 ? count - 1 : j - 1;
  *b = j > count - 1 ? count - 1 : j;
  *weight = *a == *b ? 1 : clampf((x - key(*a)) / (key(*b) - key(*a)), 0, 1);
}

static void start_voice(engine_voice *v, const sound_cell *cell, float gain, uint32_t next, float rate) {
  uint32_t g = cell->remap_count ? (uint32_t)cell->remap[next % (uint32_t)cell->remap_count] : next;
  // With 8000 samples in 4 grains, g 6 picks grain 2 and starts at sample 4000. At 50 firings a
  // second the step is about 2.27 samples, so 882 outputs cover the grain's 2000.
  float grain_length = (float)cell->sample_count / (float)cell->grains;
  v->cell = cell;
  v->gain = gain;
  v->position = (int64_t)((float)(g % (uint32_t)cell->grains) * grain_length) * 1024;
  v->step = (int64_t)(rate / SYNTH_RATE * grain_length * 1024);
}

// A firing at output sample i of n: the engine speed of that moment picks
// and blends four cells, each playing one grain stretched over the period.
static void fire(engine_sound *es, float rpm, int i, int n, float load, int *step) {
  const engine_sound_preset &p = es->preset;
  uint32_t c = es->cycle_counter;
  // The speed ramps across the block: from 6000 to 6300, sample 100 of 300 gets 6100. Bias and
  // scale cycle separately, so 2 biases and 3 scales repeat after 6 firings.
  float r = (es->previous_rpm + (rpm - es->previous_rpm) * (float)i / (float)n +
             p.bias[c % (uint32_t)p.bias_count]) *
            p.scale[c % (uint32_t)p.scale_count];
  // Written as a negation so that a speed that is not a number also becomes minrpm.
  if (!(r >= p.minrpm))
    r = p.minrpm;
  const sound_table *t = p.table;
  int r0, r1, c0, c1;
  float fr, fc;
  bracket(t->cells, t->rows, t->columns, true, r, &r0, &r1, &fr);
  bracket(t->cells, t->columns, 1, false, load, &c0, &c1, &fc);
  es->cycle_counter = c + 1;
  es->rate = clampf(r * p.firings_per_revolution / 60, SYNTH_MIN_FIRINGS, SYNTH_MAX_FIRINGS);
  *step = cycle_step(es->rate);
  const sound_cell *cells = t->cells;
  int w = t->columns;
  // The four gains sum to 1. Outside the table's keys both rows are the same and fr is 1, so the
  // r1 voices carry everything.
  start_voice(&es->voices[0], &cells[r0 * w + c0], (1 - fr) * (1 - fc), c + 1, es->rate);
  start_voice(&es->voices[1], &cells[r1 * w + c0], fr * (1 - fc), c + 1, es->rate);
  start_voice(&es->voices[2], &cells[r0 * w + c1], (1 - fr) * fc, c + 1, es->rate);
  start_voice(&es->voices[3], &cells[r1 * w + c1], fr * fc, c + 1, es->rate);
}

static float engine_load(const engine_sound_preset &p, float torque) {
  // Equal limits would divide by zero, so load becomes a switch at that torque.
  if (p.hightorque == p.lowtorque)
    return torque > p.lowtorque ? 1.0f : 0.0f;
  return clampf((torque - p.lowtorque) / (p.hightorque - p.lowtorque), 0, 1);
}

engine_synth_block engine_synth_run(engine_sound *es, const engine_synth_input *in) {
  int w = es->write_index & RING_MASK;
  // Samples missing up to SYNTH_LEAD past playback, modulo the ring: play position 1000 and w 5000
  // give 410.
  int n = ((in->play_position & RING_MASK) + ENGINE_RING + SYNTH_LEAD - w) & RING_MASK;
  if (n > SYNTH_MAX_CALL)
    n = SYNTH_MAX_CALL;
  if (n == 0)
    return engine_synth_block{output, 0, w};
  const engine_sound_preset &p = es->preset;
  float load = engine_load(p, in->torque);
  int step = cycle_step(es->rate);
  for (int i = 0; i < n; i++) {
    float s = 0;
    // Adding ENGINE_RING - D and masking reads D samples back. The ring already contains earlier
    // echoes, so they feed back, and the clamp below bounds their growth.
    for (int k = 0; k < ENGINE_PIPE_TAPS; k++)
      s += p.pipe_gain[k] * es->ring[(w + p.pipe_delay[k]) & RING_MASK];
    for (engine_voice &v : es->voices) {
      // Past the grain's end before the next firing: hold its last sample.
      int64_t at = v.position >> 10;
      if (at > v.cell->sample_count - 1)
        at = v.cell->sample_count - 1;
      s += v.gain * v.cell->samples[at];
      v.position += v.step;
    }
    es->ring[w] = clampf(s, -RING_LIMIT, RING_LIMIT);
    es->cycle_phase += step;
    if (es->cycle_phase > PHASE_PERIOD - 1) {
      // The new voices sound from the next sample on. Subtracting the period instead of zeroing
      // the phase keeps the remainder, so the firing rate does not drift.
      fire(es, in->rpm, i, n, load, &step);
      es->cycle_phase -= PHASE_PERIOD;
    }
    w = (w + 1) & RING_MASK;
  }
  es->previous_rpm = in->rpm;
  es->write_index = w;
  int start = (w - n) & RING_MASK;
  for (int i = 0; i < n; i++) {
    // Silence is 127; -1 maps to 0 and 1 to 254.
    float b = roundf(es->ring[(start + i) & RING_MASK] * 127 + 127);
    // In range before the cast; a sample that is not a number is silence.
    output[i] = b >= 0 && b <= 255 ? (uint8_t)b : b > 255 ? 255 : b < 0 ? 0 : 127;
  }
  return engine_synth_block{output, n, start};
}

engine_placement engine_sound_placement(const engine_placement_input *in) {
  float d[3];
  sub3(d, in->eye, in->position);
  float dd = dot3(d, d), distance = sqrtf(dd);
  float f = 1, pan = 0;
  // Closer than 1/32 ft the direction is unreliable, so there is no shift or pan.
  if (dd >= 1.0f / 1024) {
    float u[3] = {d[0] / distance, d[1] / distance, d[2] / distance};
    // A bike closing on a still camera at a tenth of the speed of sound gives 1 / 0.9, a rate of
    // 49000. A camera fleeing faster than sound makes num negative, and the rate clamp then holds
    // 100.
    float num = 1 - dot3(in->eye_velocity, u) / SPEED_OF_SOUND;
    float den = 1 - dot3(in->velocity, u) / SPEED_OF_SOUND;
    // At or beyond the speed of sound the ratio has no meaning: hold the cap.
    f = den > 0 && num <= DOPPLER_MAX * den ? num / den : DOPPLER_MAX;
    pan = -dot3(u, in->right);
  }
  // Full volume within 1 ft, half at 49 ft, a third at 97 ft.
  float falloff = (distance - 1) / 48 + 1;
  float volume = in->volume * 32767 / (falloff > 1 ? falloff : 1);
  engine_placement out;
  out.rate = (int)clampf(SYNTH_RATE * f, 100, 1e6f);
  out.volume = (int)clampf(volume, 0, 32767);
  out.pan = (int)(clampf(pan, -1, 1) * 32767);
  return out;
}

void engine_sound_update(const rider_view *view, engine_sound *es, float volume) {
  if (!view || !es->stream)
    return;
  engine_synth_input synth = {view->rpm, view->engine_torque, ravn_sound_position(es->stream)};
  engine_synth_block block = engine_synth_run(es, &synth);
  if (block.count)
    ravn_sound_write(es->stream, block.count, block.bytes, block.offset);

  engine_placement_input where = {};
  for (int k = 0; k < 3; k++) {
    where.position[k] = view->bodies[BODY_FRAME].position[k];
    where.velocity[k] = view->frame_velocity[k];
    where.eye[k] = render_camera.eye[k];
    where.eye_velocity[k] = render_camera.velocity[k];
    where.right[k] = render_camera.rotation[3 * k]; // first column
  }
  where.volume = volume;
  engine_placement out = engine_sound_placement(&where);
  ravn_sound_set_rate(es->stream, out.rate);
  ravn_sound_set_volume(es->stream, out.volume);
  ravn_sound_set_pan(es->stream, out.pan);
}
