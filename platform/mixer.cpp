#include "platform/mixer.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Contribution of a sample byte at each level: 128 is silence, level 31 maps
// 255 to 122 and 0 to -123. Row 0 is never mixed.
struct level_tables {
  int8_t row[32][256];
};

constexpr level_tables make_level_tables() {
  level_tables t{};
  for (int level = 1; level < 32; level++) {
    t.row[level][128] = 0;
    for (int j = 1; j < 128; j++) {
      int v = (j - 1) * level / 32;
      t.row[level][128 + j] = (int8_t)v;
      t.row[level][128 - j] = (int8_t)-v;
    }
    t.row[level][0] = (int8_t)-(127 * level / 32);
  }
  return t;
}

constexpr level_tables tables = make_level_tables();

} // namespace

// Heads of the level lists, [0] left and [1] right, indexed by level. Empty
// (all null) from the start, so a block can be mixed before any sound exists.
static ravn_voice_half *level_lists[2][32];

static void link_half(ravn_voice_half *h, int side) {
  ravn_voice_half **head = &level_lists[side][h->level];
  h->prev = nullptr;
  h->next = *head;
  if (*head)
    (*head)->prev = h;
  *head = h;
}

static void unlink_half(ravn_voice_half *h, int side) {
  if (h->prev)
    h->prev->next = h->next;
  else
    level_lists[side][h->level] = h->next;
  if (h->next)
    h->next->prev = h->prev;
  h->next = h->prev = nullptr;
}

static void link_voice(ravn_voice *v) {
  link_half(&v->half[0], 0);
  if (v->flags & RAVN_VOICE_STEREO)
    link_half(&v->half[1], 1);
}

static void unlink_voice(ravn_voice *v) {
  unlink_half(&v->half[0], 0);
  if (v->flags & RAVN_VOICE_STEREO)
    unlink_half(&v->half[1], 1);
}

void ravn_mixer_reset() { memset(level_lists, 0, sizeof level_lists); }

int ravn_mixer_init(ravn_mixer *m, int rate, int frames, int stereo, int voice_limit) {
  memset(m, 0, sizeof *m);
  if (rate < 1 || frames < 1)
    return 0;
  int channels = stereo ? 2 : 1;
  // One allocation: the accumulators, then the output frames.
  size_t bytes = (size_t)frames * channels * (sizeof(int32_t) + 1);
  char *buffer = (char *)malloc(bytes);
  if (!buffer)
    return 0;
  m->left = (int32_t *)buffer;
  m->right = stereo ? m->left + frames : nullptr;
  m->output = (uint8_t *)(buffer + (size_t)frames * channels * sizeof(int32_t));
  memset(m->output, 128, (size_t)frames * channels);
  m->voice_limit = voice_limit;
  m->stereo = stereo ? 1 : 0;
  m->rate = rate;
  m->frames = frames;
  return 1;
}

void ravn_mixer_free(ravn_mixer *m) {
  free(m->left);
  memset(m, 0, sizeof *m);
}

// Levels follow volume and pan; a playing voice moves to the lists of its new
// levels, at their heads.
static void set_levels(ravn_voice *v, int volume, int pan) {
  bool linked = v->flags & RAVN_VOICE_LINKED;
  if (linked)
    unlink_voice(v);
  v->volume = volume;
  v->pan = pan;
  v->half[0].level = (int)(((int64_t)(0x7fff - pan) * volume) >> 26);
  v->half[1].level = (int)(((int64_t)volume * (pan + 0x8000)) >> 26);
  if (linked)
    link_voice(v);
}

void ravn_mixer_sound_set_volume(ravn_voice *v, int volume) {
  if (volume < 0)
    volume = 0;
  if (volume > 0x7fff)
    volume = 0x7fff;
  set_levels(v, volume, v->pan);
}

void ravn_mixer_sound_set_pan(ravn_voice *v, int pan) {
  // A mono voice puts its whole level on its one channel.
  if (!(v->flags & RAVN_VOICE_STEREO) || pan < -0x8000)
    pan = -0x8000;
  if (pan > 0x7fff)
    pan = 0x7fff;
  set_levels(v, v->volume, pan);
}

// The largest rate at which one output frame advances at most one whole
// block, so that a single wrap keeps every position inside it.
static int max_rate(const ravn_voice *v) {
  int64_t limit = (int64_t)v->block->length * v->mixer_rate;
  return limit > INT_MAX ? INT_MAX : (int)limit;
}

void ravn_mixer_sound_set_rate(ravn_voice *v, int rate) {
  if (rate < 0)
    rate = 0;
  int limit = max_rate(v);
  v->rate = rate > limit ? limit : rate;
}

void ravn_mixer_sound_set_loop(ravn_voice *v, int loop) {
  if (loop)
    v->flags |= RAVN_VOICE_LOOP;
  else
    v->flags &= ~RAVN_VOICE_LOOP;
}

static ravn_voice *voice_new(const ravn_mixer *m, ravn_sample_block *block) {
  ravn_voice *v = (ravn_voice *)calloc(1, sizeof *v);
  if (!v)
    return nullptr;
  v->half[0].voice = v->half[1].voice = v;
  v->mixer_rate = m->rate;
  v->rate = m->rate;
  v->flags = m->stereo ? RAVN_VOICE_STEREO : 0;
  v->block = block;
  return v;
}

ravn_voice *ravn_mixer_sound_new(ravn_mixer *m, int length, const uint8_t *samples, int rate) {
  if (length < 1 || !samples || rate < 0 || m->rate < 1)
    return nullptr;
  // 64-bit: 32768 bytes at 88320 Hz is already past 32 bits.
  int64_t stored = rate ? (int64_t)length * m->rate / rate : length;
  if (stored < 1 || stored > INT32_MAX)
    return nullptr;
  ravn_sample_block *block = (ravn_sample_block *)malloc(sizeof *block + (size_t)stored);
  if (!block)
    return nullptr;
  block->references = 1;
  block->length = (uint32_t)stored;
  block->samples = (uint8_t *)(block + 1);
  if (!rate) {
    memcpy(block->samples, samples, (size_t)stored);
  } else {
    // Stored sample k is input sample floor(k x length / stored).
    uint64_t whole = (uint64_t)length / stored, part = (uint64_t)length % stored;
    uint64_t in = 0, remainder = 0;
    for (int64_t k = 0; k < stored; k++) {
      block->samples[k] = samples[in];
      in += whole;
      remainder += part;
      if (remainder >= (uint64_t)stored) {
        remainder -= stored;
        in++;
      }
    }
  }
  ravn_voice *v = voice_new(m, block);
  if (!v) {
    free(block);
    return nullptr;
  }
  ravn_mixer_sound_set_volume(v, 0x7fff);
  ravn_mixer_sound_set_pan(v, 0);
  ravn_mixer_sound_set_loop(v, 0);
  return v;
}

ravn_voice *ravn_mixer_sound_copy(ravn_voice *src) {
  ravn_voice *v = (ravn_voice *)malloc(sizeof *v);
  if (!v)
    return nullptr;
  *v = *src;
  for (ravn_voice_half &h : v->half) {
    h.voice = v;
    h.next = h.prev = nullptr;
    h.position = h.fraction = 0;
    h.previous_level = 0;
  }
  v->flags &= RAVN_VOICE_LOOP | RAVN_VOICE_STEREO;
  v->block->references++;
  return v;
}

void ravn_mixer_sound_free(ravn_voice *v) {
  if (!v)
    return;
  if (v->flags & RAVN_VOICE_LINKED)
    unlink_voice(v);
  if (--v->block->references == 0)
    free(v->block);
  free(v);
}

int ravn_mixer_sound_play(ravn_voice *v) {
  v->flags = (v->flags | RAVN_VOICE_RESTART) & ~(RAVN_VOICE_FINISHED | RAVN_VOICE_ENDED);
  if (!(v->flags & RAVN_VOICE_LINKED)) {
    // It was silent, so there is no old level to fade out at a crossing.
    v->half[0].previous_level = v->half[1].previous_level = 0;
    v->flags |= RAVN_VOICE_LINKED;
    link_voice(v);
  }
  return 1;
}

int ravn_mixer_sound_stop(ravn_voice *v) {
  v->flags |= RAVN_VOICE_FINISHED;
  return 1;
}

int ravn_mixer_sound_position(ravn_voice *v) {
  if ((v->flags & RAVN_VOICE_LINKED) && !(v->flags & RAVN_VOICE_RESTART))
    return (int)v->half[0].position;
  return 0;
}

void ravn_mixer_sound_write(ravn_voice *v, int length, const uint8_t *samples, int offset) {
  if (length < 1 || !samples)
    return;
  int64_t size = v->block->length;
  int64_t n = length, at = offset;
  if (n > size) {
    // Only the last block's worth of bytes would survive the wrap anyway.
    samples += n - size;
    at += n - size;
    n = size;
  }
  at %= size;
  if (at < 0)
    at += size;
  int64_t first = size - at < n ? size - at : n;
  memcpy(v->block->samples + at, samples, (size_t)first);
  memcpy(v->block->samples, samples + first, (size_t)(n - first));
}

// Mixes one half over a block. A level change (or a restart) waits for the
// waveform to cross the mid-point, so that it does not click.
static void mix_voice(ravn_voice_half *h, int32_t *acc, int frames, bool audible) {
  ravn_voice *v = h->voice;
  const uint8_t *s = v->block->samples;
  const uint32_t length = v->block->length;
  const bool loops = v->flags & RAVN_VOICE_LOOP;
  const bool restart = v->flags & RAVN_VOICE_RESTART;
  const int a = audible && !(v->flags & RAVN_VOICE_FINISHED) ? h->level : 0;
  const int b = h->previous_level;
  const uint32_t step = (uint32_t)(v->rate / v->mixer_rate);
  const uint32_t fraction_step =
      (uint32_t)((uint64_t)(v->rate % v->mixer_rate) * (0x80000000u / (uint32_t)v->mixer_rate) * 2);
  uint32_t pos = h->position, fraction = h->fraction;
  bool ended = false;
  int f = 0;

  auto advance = [&]() {
    uint32_t next = fraction + fraction_step;
    pos += step + (next < fraction);
    fraction = next;
  };

  if (b && (a != b || restart)) {
    const int8_t *t = tables.row[b];
    const uint8_t side = s[pos] & 0x80;
    while (f < frames && (s[pos] & 0x80) == side) {
      acc[f++] += t[s[pos]];
      advance();
      if (pos >= length) {
        pos %= length;
        // A pending restart follows at once, so the play is not lost.
        if (!loops && !restart)
          ended = true;
        break;
      }
    }
  }

  h->previous_level = a;
  if (restart) {
    pos = 0;
    fraction = 0;
  }

  if (!ended && f < frames && !(v->flags & RAVN_VOICE_FINISHED)) {
    if (a) {
      const int8_t *t = tables.row[a];
      if (step == 1 && fraction_step == 0) {
        while (f < frames) {
          uint32_t run = length - pos;
          if (run > (uint32_t)(frames - f))
            run = frames - f;
          const uint8_t *src = s + pos;
          int32_t *dst = acc + f;
          for (uint32_t i = 0; i < run; i++)
            dst[i] += t[src[i]];
          f += run;
          pos += run;
          if (pos >= length) {
            pos = 0;
            if (!loops) {
              ended = true;
              break;
            }
          }
        }
      } else {
        while (f < frames) {
          acc[f++] += t[s[pos]];
          advance();
          if (pos >= length) {
            if (!loops) {
              ended = true;
              pos = 0;
              break;
            }
            pos %= length;
          }
        }
      }
    } else {
      // Silent: keep the place in time without mixing.
      uint64_t next = pos + (uint64_t)(frames - f) * (uint32_t)v->rate / (uint32_t)v->mixer_rate;
      if (next >= length) {
        if (loops) {
          next %= length;
        } else {
          ended = true;
          next = 0;
        }
      }
      pos = (uint32_t)next;
      fraction = 0;
    }
  }

  h->position = pos;
  h->fraction = fraction;
  if (ended)
    v->flags |= RAVN_VOICE_ENDED;
}

static uint8_t to_byte(int32_t x) {
  if (x < -128)
    x = -128;
  if (x > 127)
    x = 127;
  return (uint8_t)(x + 128);
}

void ravn_mix_block(ravn_mixer *m) {
  const int frames = m->frames;
  memset(m->left, 0, sizeof(int32_t) * frames);
  if (m->stereo)
    memset(m->right, 0, sizeof(int32_t) * frames);

  // Loudest first: the voice limit silences the quietest halves, which still
  // advance so that they keep their place in time.
  int budget = m->voice_limit;
  for (int level = 31; level >= 0; level--) {
    ravn_voice_half *l = level_lists[0][level], *r = level_lists[1][level];
    while (l || r) {
      if (l) {
        bool audible = budget > 0 && level > 0;
        budget -= audible;
        mix_voice(l, m->left, frames, audible);
        l = l->next;
      }
      if (r) {
        bool audible = budget > 0 && level > 0;
        budget -= audible;
        // A voice of a mono mixer has no right half linked, so r is stereo.
        mix_voice(r, m->right ? m->right : m->left, frames, audible);
        r = r->next;
      }
    }
  }

  for (int level = 0; level < 32; level++) {
    ravn_voice_half *h = level_lists[0][level];
    while (h) {
      ravn_voice_half *next = h->next;
      ravn_voice *v = h->voice;
      v->half[1].position = h->position;
      v->half[1].fraction = h->fraction;
      v->flags &= ~RAVN_VOICE_RESTART;
      if (v->flags & (RAVN_VOICE_FINISHED | RAVN_VOICE_ENDED)) {
        unlink_voice(v);
        v->flags &= ~(RAVN_VOICE_FINISHED | RAVN_VOICE_ENDED | RAVN_VOICE_LINKED);
      }
      h = next;
    }
  }

  if (m->stereo) {
    for (int f = 0; f < frames; f++) {
      m->output[2 * f] = to_byte(m->left[f]);
      m->output[2 * f + 1] = to_byte(m->right[f]);
    }
  } else {
    for (int f = 0; f < frames; f++)
      m->output[f] = to_byte(m->left[f]);
  }
}
