/*
 * Derives a track's timing gates, flaggers, lighting and minimap from its design and writes them
 * to the track folder. Positions come from a sampled centre line, looked up by distance with
 * sample_at(). track_gate_places() chooses the gates; timing_gates_text() and flaggers_text() each
 * call it, and as it depends on the design alone, the gate numbers in both files agree. Flagger
 * and sky images are named without a folder, since write_track_pictures() puts them at the data
 * root.
 */
#include "tools/datagen/track_timing_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "tools/datagen/data_tree.h"
#include "tools/datagen/image_writer.h"

namespace {

// The reference points into line, which must be non-empty and outlive it. Distances are compared
// without wrapping round the lap.
const centre_sample &sample_at(const std::vector<centre_sample> &line, float at) {
  const centre_sample *best = &line[0];
  for (const centre_sample &c : line)
    if (std::fabs(c.s - at) < std::fabs(best->s - at))
      best = &c;
  return *best;
}

// The circle of a gate at `at` touches the course only near `at`.
bool gate_clear(const std::vector<centre_sample> &line, float lap, float at, float radius) {
  const centre_sample &g = sample_at(line, at);
  for (const centre_sample &c : line) {
    float ds = std::fabs(c.s - g.s);
    // The shorter way round: with a lap of 2000, samples at 10 and 1990 are 20 apart, not 1980, so
    // a gate near the start line is not refused because of its own stretch.
    ds = std::min(ds, lap - ds);
    // Samples within twice the reach along the course count as the gate's own stretch. A width of
    // 30 and a radius of 19 give a reach of 34, so only samples more than 68 away are tested.
    float reach = radius + c.width / 2;
    if (ds > 2 * reach && std::hypot(c.x - g.x, c.z - g.z) < reach)
      return false;
  }
  return true;
}

// Zero when facing -z, -pi/2 when facing +x.
float heading_of(const centre_sample &c) { return std::atan2(-c.dx, -c.dz); }

// Declared apart from its body to carry the attribute that has the compiler check arguments
// against the format. One call yields at most 511 characters, so long lines are joined from
// pieces.
std::string fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Height of the nearest grid sample, not interpolated; points off the terrain take the edge's
// value.
float ground(const track_terrain &t, float x, float z) {
  int n = t.samples;
  int i = std::clamp((int)std::lround(x / t.spacing), 0, n - 1), j = std::clamp((int)std::lround(z / t.spacing), 0, n - 1);
  return t.heights[j * n + i];
}

// Gate distances after each jump's landing.
std::vector<float> jump_gates(const track_design &d) {
  std::vector<float> out;
  for (const track_feature &f : d.features)
    if (f.kind != FEATURE_WHOOPS)
      out.push_back(f.at + 130);
  return out;
}

} // namespace

std::vector<gate_place> track_gate_places(const track_design &d) {
  std::vector<centre_sample> line = track_centre_line(d, 1);
  float lap = track_lap_length(d);
  auto radius_at = [&](float at) { return sample_at(line, at).width / 2 + GATE_MARGIN; };
  float first = d.grid_at + GATE_MIN_APART; // the first timed gate, well clear of the grid
  std::vector<float> timed;
  auto try_add = [&](float at) {
    if (at < first || at > lap - GATE_MIN_APART || !gate_clear(line, lap, at, radius_at(at)))
      return;
    for (float o : timed)
      if (std::fabs(o - at) < GATE_MIN_APART)
        return;
    timed.push_back(at);
  };
  for (float at : jump_gates(d))
    try_add(at);
  // Fills the gaps in steps of 75, after the jump gates so that those win. With first at 250 and a
  // jump gate at 400 on a clear course, 250 is taken, 325, 400 and 475 are too close, and 550 is
  // taken, as exactly 150 apart is allowed.
  for (float at = first; at < lap; at += GATE_MIN_APART / 2)
    try_add(at);
  // Gates were added by preference, so sorting restores riding order. The finish has distance 0
  // but ends the lap, so it is appended after the sort.
  std::sort(timed.begin(), timed.end());
  std::vector<gate_place> out;
  if (d.holeshot)
    out.push_back({d.grid_at + 60, radius_at(d.grid_at + 60), false});
  for (float at : timed)
    out.push_back({at, radius_at(at), true});
  out.push_back({0, radius_at(0), true});
  return out;
}

std::string timing_gates_text(const track_design &d, const track_terrain &t) {
  std::vector<centre_sample> line = track_centre_line(d, 1);
  const centre_sample &grid = sample_at(line, d.grid_at);
  std::string out = "startinggate:\n";
  float rx = -grid.dz, rz = grid.dx; // the rider's right
  for (int k = 0; k < d.start_slots; k++) {
    float across = start_slot_across(d.start_slots, k);
    out += fmt("[%f %f %f] %f\n", grid.x + rx * across, 0.0, grid.z + rz * across, heading_of(grid));
  }
  std::vector<gate_place> gates = track_gate_places(d);
  out += "checkpoints:\n";
  for (const gate_place &g : gates) {
    const centre_sample &c = sample_at(line, g.at);
    out += fmt("%f [%f %f %f] [%f %f %f]\n", g.radius, c.x, ground(t, c.x, c.z), c.z, c.dx, 0.0, c.dz);
  }
  // Numbers are positions in the checkpoint list. With a holeshot and four timed gates the first
  // lap reads 100000 1 2 3 4 and the normal lap 1 2 3 4.
  std::string first = "firstlap:\n", normal = "normallap:\n";
  for (size_t k = 0; k < gates.size(); k++) {
    if (gates[k].timed)
      normal += fmt("%d ", (int)k);
    first += fmt("%d ", (int)k + (gates[k].timed ? 0 : 100000));
  }
  return out + first + "\n" + normal + "\n";
}

std::string flaggers_text(const track_design &d) {
  std::vector<centre_sample> line = track_centre_line(d, 1);
  const centre_sample &grid = sample_at(line, d.grid_at), &finish = sample_at(line, 0);
  float rx = -grid.dz, rz = grid.dx, out_side = grid.width / 2 + 5;
  std::string out = fmt("[%f %f %f] [%f %f %f] %f %f %f", grid.x + rx * out_side, 0.0, grid.z + rz * out_side,
                        grid.x + rx * (out_side + 10), 0.0, grid.z + rz * (out_side + 10), 6.0, 0.5, 1.0);
  for (int k = 1; k <= 5; k++)
    out += fmt(" @flagger-start-%d.png", k);
  out += "\n";
  float fx = finish.dz, fz = -finish.dx, f_side = finish.width / 2 + 5; // the rider's left
  out += fmt("[%f %f %f] %f %f", finish.x + fx * f_side, 0.0, finish.z + fz * f_side, 6.0, 0.5);
  for (const char *p : {"normal", "halfway", "lastlap", "chequered"})
    out += fmt(" @flagger-finish-%s.png", p);
  out += "\n";
  std::vector<gate_place> gates = track_gate_places(d);
  // A jump whose gate was turned down gets no flagger. Comparing floats with == works because
  // track_gate_places() passes the distances on unchanged.
  for (float at : jump_gates(d))
    for (size_t k = 0; k < gates.size(); k++)
      if (gates[k].at == at) {
        const centre_sample &c = sample_at(line, at);
        float side = c.width / 2 + 6;
        out += fmt("[%f %f %f] %f %f %d %d %d %d @flagger-line.png @flagger-alert.png\n", c.x - c.dz * side, 0.0,
                   c.z + c.dx * side, 6.0, 0.5, (int)k, -1, -1, -1);
      }
  return out;
}

std::string lighting_text(const track_design &d) {
  std::string out = fmt("sun_vector [%f %f %f]\n", d.sun[0], d.sun[1], d.sun[2]);
  out += fmt("sun_color [%f %f %f]\n", d.sun_colour, d.sun_colour, d.sun_colour);
  out += fmt("ambient [%f %f %f]\n", d.ambient, d.ambient, d.ambient);
  out += "global_ambient [0.200000 0.200000 0.200000]\n";
  const char *faces[] = {"n", "e", "s", "w", "u", "env"};
  for (const char *f : faces)
    out += fmt("sky_%s @sky-%s.ppm\n", f, f);
  if (d.fog_density > 0)
    out += fmt("fog [%f %f %f] %f\n", 0.78, 0.83, 0.88, d.fog_density);
  // The sun's flare: a glow on the sun, then rings towards the screen's centre.
  out += "flare_element [0 0] [1 0.95 0.85] 3 @flare-glow.png\n";
  out += "flare_element [0.5 0.5] [0.6 0.7 1] 0.6 @flare-ring.png\n";
  out += "flare_element [1.2 1.2] [1 0.8 0.5] 0.3 @flare-glow.png\n";
  out += "flare_element [1.8 1.8] [0.5 1 0.6] 0.9 @flare-ring.png\n";
  out += fmt("flare_vector [%f %f %f]\n", d.sun[0], d.sun[1], d.sun[2]);
  return out;
}

std::string minimap_png(const track_design &d) {
  const int size = 256;
  float world = (float)(2 << d.levels) * d.spacing, cell = world / size;
  std::vector<unsigned char> rgba(size * size * 4, 0);
  // Steps of half a cell are meant to make neighbouring discs overlap, so the course has no gaps.
  for (const centre_sample &c : track_centre_line(d, cell / 2)) {
    float half = c.width / 2;
    int i0 = std::max(0, (int)((c.x - half) / cell)), i1 = std::min(size - 1, (int)((c.x + half) / cell));
    int j0 = std::max(0, (int)((c.z - half) / cell)), j1 = std::min(size - 1, (int)((c.z + half) / cell));
    for (int j = j0; j <= j1; j++)
      for (int i = i0; i <= i1; i++) {
        float dx = (i + 0.5f) * cell - c.x, dz = (j + 0.5f) * cell - c.z;
        float r = std::sqrt(dx * dx + dz * dz);
        if (r > half)
          continue;
        unsigned char *p = &rgba[4 * (j * size + i)];
        unsigned char v = r > half - cell ? 40 : 235; // a dark rim round a light course
        // The lighter value wins, so the rim of one disc never darkens the inside of another and
        // the dark edge stays only along the outline.
        if (p[3] == 0 || v > p[0])
          p[0] = p[1] = p[2] = v;
        p[3] = 255;
      }
  }
  return png_bytes(rgba.data(), size, size, 4);
}

int write_track_timing(const std::string &folder, const track_design &d, const track_terrain &t) {
  int ok = write_data_file(folder + "timing_gates", timing_gates_text(d, t));
  ok &= write_data_file(folder + "flaggers", flaggers_text(d));
  ok &= write_data_file(folder + "lighting", lighting_text(d));
  ok &= write_data_file(folder + "map.png", minimap_png(d));
  return ok;
}
