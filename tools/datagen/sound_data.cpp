#include "tools/datagen/sound_data.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "sim/bike_info.h"
#include "tools/datagen/data_tree.h"

const engine_sound_class engine_sound_classes[5] = {
    {"50", true}, {"125", true}, {"250", true}, {"250f", false}, {"450f", false},
};

const char own_description_stem[] = "cr250";

namespace {

constexpr double RATE = 44100;     // samples per second of the grains
constexpr double IDLE_RPM = 1000;  // the first row of every table
constexpr int ATTACK = 6;          // samples: a combustion pulse starts sharply

// Deterministic noise, the same on every run.
struct noise_source {
  uint32_t state;
  double next() {
    state = state * 1664525u + 1013904223u;
    return (double)(state >> 8) / (double)(1u << 23) - 1; // -1..1
  }
};

// Voice of a class: four-strokes thump low and ring long, two-strokes buzz
// higher with more odd harmonics and die out sooner.
struct pulse_voice {
  double body_hz;     // the ringing of the combustion
  double decay;       // share of the grain over which it falls by e
  double odd_weight;  // extra weight of odd harmonics
  double noise_level; // share of filtered noise
};
const pulse_voice four_stroke_voice = {82, 0.45, 0, 0.35};
const pulse_voice two_stroke_voice = {210, 0.22, 0.8, 0.5};

// Peak of a grain at closed and at open throttle; the pipe's echoes add to
// it, so this leaves the headroom that keeps clipping rare.
constexpr double PEAK_CLOSED = 0.12, PEAK_OPEN = 0.45;

void put_sample(std::string &out, double v) {
  long s = lround(v * 32767);
  s = s < -32768 ? -32768 : s > 32767 ? 32767 : s;
  out += (char)(s & 0xff);
  out += (char)((s >> 8) & 0xff);
}

std::string number(double v) {
  char text[32];
  snprintf(text, sizeof text, "%.4f", v);
  return text;
}

std::string table_name(const std::string &stem) { return "sounds/" + stem + ".table"; }
std::string grain_name(const char *class_name, int row, int column) {
  return "sounds/" + std::string(class_name) + "_" + std::to_string(row) + "_" + std::to_string(column) + ".raw";
}

float row_rpm(int row, float top_rpm) {
  return (float)(IDLE_RPM + (top_rpm - IDLE_RPM) * row / (SOUND_TABLE_ROWS - 1));
}

// remaps: one list per cell, or none.
std::string table_text(const engine_sound_class &c, float top_rpm, const std::vector<std::string> &remaps) {
  std::string t = "SOUNDTABLE " + std::to_string(SOUND_TABLE_ROWS) + " " + std::to_string(SOUND_TABLE_COLUMNS) + "\n";
  for (int r = 0; r < SOUND_TABLE_ROWS; r++)
    t += number(row_rpm(r, top_rpm)) + (r + 1 < SOUND_TABLE_ROWS ? " " : "\n");
  t += "0 1\n";
  for (int r = 0; r < SOUND_TABLE_ROWS; r++)
    for (int k = 0; k < SOUND_TABLE_COLUMNS; k++) {
      int cell = r * SOUND_TABLE_COLUMNS + k;
      std::string remap = remaps.empty() ? "" : remaps[cell % remaps.size()] + " ";
      t += remap + "-1 " + std::to_string(SOUND_GRAINS_PER_CELL) + " @" + grain_name(c.class_name, r, k) + "\n";
    }
  return t;
}

std::string description_text(const engine_sound_class &c, const std::string &table, const std::string &extra) {
  float low, high, top;
  class_torque_range(c.class_name, &low, &high, &top);
  std::string pipe = c.two_stroke ? "pipe 1.75 0.3 -0.75\n" : "pipe 5 0.91820717 -0.85\n";
  return "# " + std::string(c.class_name) + " engine\n" + pipe + "minrpm 1000\nlowtorque " + number(low) +
         "\nhightorque " + number(high) + "\n" + extra + "soundtable @" + table + "\n";
}

} // namespace

void class_torque_range(const char *class_name, float *low, float *high, float *top_rpm) {
  *low = 0;
  *high = 0;
  *top_rpm = 0;
  for (int i = 0; i < bike_info_count(); i++) {
    const bike_info *b = bike_info_row(i);
    if (strcmp(b->class_name, class_name) != 0)
      continue;
    if (b->max_rpm > *top_rpm)
      *top_rpm = b->max_rpm;
    for (int p = 0; p < BIKE_TORQUE_POINTS && p * 500 <= b->max_rpm; p++) {
      *low = fminf(*low, b->closed_throttle_torque[p]);
      *high = fmaxf(*high, b->open_throttle_torque[p]);
    }
  }
}

std::string engine_grain_bytes(bool two_stroke, float rpm, float load, int variant_seed) {
  const pulse_voice &v = two_stroke ? two_stroke_voice : four_stroke_voice;
  double firings = rpm * (two_stroke ? 1.0 : 0.5) / 60;
  int n = (int)(RATE / firings);
  if (n > SOUND_GRAIN_MAX)
    n = SOUND_GRAIN_MAX;
  noise_source noise = {(uint32_t)variant_seed * 2654435761u + 17};
  // Brighter at load: more harmonics, a slower roll-off, less filtered noise.
  int harmonics = 3 + (int)lround(7 * load);
  double rolloff = 1.6 - 0.8 * load;
  double smoothing = 0.12 + 0.5 * load;
  double peak_wanted = PEAK_CLOSED + (PEAK_OPEN - PEAK_CLOSED) * load;
  std::string out;
  std::vector<double> grain(n);
  for (int g = 0; g < SOUND_GRAINS_PER_CELL; g++) {
    double body = v.body_hz * (0.92 + 0.16 * (noise.next() * 0.5 + 0.5));
    double decay = v.decay * n * (0.85 + 0.3 * (noise.next() * 0.5 + 0.5));
    double phase = noise.next() * M_PI;
    double filtered = 0, peak = 0;
    int fade = n / 4 < 64 ? n / 4 : 64;
    for (int t = 0; t < n; t++) {
      double envelope = (1 - exp(-t / (double)ATTACK)) * exp(-t / decay);
      double tone = 0;
      for (int h = 1; h <= harmonics; h++) {
        double weight = pow(h, -rolloff) * (h % 2 ? 1 + v.odd_weight : 1);
        tone += weight * sin(2 * M_PI * body * h * t / RATE + phase * h);
      }
      filtered += smoothing * (noise.next() - filtered);
      double s = envelope * (tone * (1 - v.noise_level) + filtered * 4 * v.noise_level);
      // The next firing starts from silence: no click at the seam.
      if (t >= n - fade)
        s *= (double)(n - t) / fade;
      grain[t] = s;
      peak = fmax(peak, fabs(s));
    }
    for (int t = 0; t < n; t++)
      put_sample(out, grain[t] * peak_wanted / peak);
  }
  return out;
}

std::vector<archive_member> sound_archive_members() {
  std::vector<archive_member> members;
  for (const engine_sound_class &c : engine_sound_classes) {
    float low, high, top;
    class_torque_range(c.class_name, &low, &high, &top);
    std::string table = table_name(c.class_name);
    members.push_back({"default" + std::string(c.class_name) + ".braap", description_text(c, table, "")});
    members.push_back({table, table_text(c, top, {})});
    int seed = 1;
    for (int r = 0; r < SOUND_TABLE_ROWS; r++)
      for (int k = 0; k < SOUND_TABLE_COLUMNS; k++)
        members.push_back({grain_name(c.class_name, r, k),
                           engine_grain_bytes(c.two_stroke, row_rpm(r, top), (float)k, seed++ * 31 + (int)top)});
  }
  // One bike of its own: a rougher firing (bias and scale) and its grains in
  // another order.
  const engine_sound_class &own = engine_sound_classes[2];
  float low, high, top;
  class_torque_range(own.class_name, &low, &high, &top);
  std::string table = table_name(own_description_stem);
  members.push_back({std::string(own_description_stem) + ".braap",
                     description_text(own, table, "bias 0 60 -40 20 -30\nscale 1 1.01 0.99 1.005\n")});
  members.push_back({table, table_text(own, top, {"3 1", "0 2 1 3", "2"})});
  return members;
}

int write_sound_archive(const std::string &folder) {
  return write_data_file(folder + "sounds.saf", archive_bytes(sound_archive_members()));
}
