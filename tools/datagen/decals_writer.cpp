#include "tools/datagen/decals_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "tools/datagen/data_tree.h"
#include "tools/datagen/image_writer.h"

namespace {

const float pi = 3.14159265f;

// Alpha that fades over `soft` pixels at each end of 0..n-1.
float edge_fade(int i, int n, float soft) {
  float d = std::min((float)i + 0.5f, (float)n - 0.5f - (float)i);
  return std::clamp(d / soft, 0.0f, 1.0f);
}

std::string rgba_png(int w, int h, const auto &pixel) {
  std::vector<unsigned char> rgba(4 * w * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      pixel(x, y, &rgba[4 * (y * w + x)]);
  return png_bytes(rgba.data(), w, h, 4);
}

std::string chalk_png() {
  return rgba_png(128, 8, [](int x, int y, unsigned char *p) {
    p[0] = p[1] = p[2] = 250;
    p[3] = (unsigned char)(255 * edge_fade(x, 128, 3) * edge_fade(y, 8, 1.5f));
  });
}

// Two dark stripes along the image's rows, fading out at their ends.
std::string tyre_marks_png() {
  return rgba_png(16, 64, [](int x, int y, unsigned char *p) {
    bool stripe = (x >= 2 && x < 6) || (x >= 10 && x < 14);
    p[0] = 40, p[1] = 32, p[2] = 26;
    p[3] = stripe ? (unsigned char)(170 * edge_fade(y, 64, 16)) : 0;
  });
}

std::string mud_png() {
  return rgba_png(64, 64, [](int x, int y, unsigned char *p) {
    float dx = (x + 0.5f - 32) / 32, dy = (y + 0.5f - 32) / 32;
    float r = std::sqrt(dx * dx + dy * dy) + 0.08f * std::sin(5 * std::atan2(dy, dx));
    p[0] = 92, p[1] = 66, p[2] = 40;
    p[3] = (unsigned char)(230 * std::clamp((1 - r) / 0.3f, 0.0f, 1.0f));
  });
}

// An orange disc on a white band, the track's colours.
std::string logo_png() {
  return rgba_png(128, 64, [](int x, int y, unsigned char *p) {
    float dx = (x + 0.5f - 64) / 32, dy = (y + 0.5f - 32) / 32;
    bool disc = dx * dx + dy * dy < 0.8f;
    p[0] = disc ? 255 : 245, p[1] = disc ? 128 : 245, p[2] = disc ? 0 : 245;
    p[3] = (unsigned char)(255 * edge_fade(x, 128, 6) * edge_fade(y, 64, 6));
  });
}

std::string name_in(const track_design &d, const char *file) { return "@" + d.folder + "/" + file; }

// A decal whose first axis (image columns) runs along (ux, uz).
std::string decal_line(float x, float z, float ux, float uz, float size, float aspect, const std::string &name) {
  char text[512];
  snprintf(text, sizeof text, "[%f %f] %f %f %f %s\n", x, z, std::atan2(-uz, ux), size, aspect, name.c_str());
  return text;
}

} // namespace

std::string decals_text(const track_design &d) {
  std::vector<centre_sample> line = track_centre_line(d, 1);
  const centre_sample &start = line[0];
  // The start line across the course, chalk from edge to edge.
  std::string out = decal_line(start.x, start.z, -start.dz, start.dx, 2, (start.width + 4) / 2,
                               name_in(d, "chalk.png"));
  // Tyre marks along the racing line into the middle of each bermed turn.
  const float berm_curvature = 1.0f / 120;
  for (size_t i = 0; i < line.size();) {
    if (std::fabs(line[i].curvature) <= berm_curvature) {
      i++;
      continue;
    }
    size_t end = i;
    while (end < line.size() && std::fabs(line[end].curvature) > berm_curvature)
      end++;
    const centre_sample &c = line[(i + end) / 2];
    float out_side = c.curvature > 0 ? -1.0f : 1.0f; // to the outside of the turn
    float rx = -c.dz, rz = c.dx;
    float off = out_side * c.width * 0.25f;
    out += decal_line(c.x + rx * off, c.z + rz * off, rx, rz, 24, 0.25f, name_in(d, "tyremarks.png"));
    i = end;
  }
  // Mud where the course is low, one patch turned 45 degrees.
  for (float at : {900.0f, 2100.0f}) {
    const centre_sample &c = *std::min_element(line.begin(), line.end(), [at](const centre_sample &a,
                                                                            const centre_sample &b) {
      return std::fabs(a.s - at) < std::fabs(b.s - at);
    });
    float turn = at < 1000 ? pi / 4 : 0;
    out += decal_line(c.x, c.z, std::cos(turn), -std::sin(turn), 14, 1.3f, name_in(d, "mud.png"));
  }
  // The infield logo straddles the middle of the ground: x = W / 2 is a
  // grid cell and ground-texture block border.
  float world = (float)(2 << d.levels) * d.spacing;
  out += decal_line(world / 2, world * 0.48f, 1, 0, 60, 2, name_in(d, "logo.png"));
  return out;
}

int write_track_decals(const std::string &folder, const track_design &d) {
  if (!d.decals)
    return 1;
  int ok = write_data_file(folder + "decals", decals_text(d));
  ok &= write_data_file(folder + "chalk.png", chalk_png());
  ok &= write_data_file(folder + "tyremarks.png", tyre_marks_png());
  ok &= write_data_file(folder + "mud.png", mud_png());
  ok &= write_data_file(folder + "logo.png", logo_png());
  return ok;
}
