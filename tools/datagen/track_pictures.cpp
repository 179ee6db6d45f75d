#include "tools/datagen/track_pictures.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/datagen/data_tree.h"
#include "tools/datagen/image_writer.h"
#include "tools/datagen/track_design.h"

void track_sky_sun(float sun[3]) {
  track_design d = track_design_outdoor();
  float l = std::sqrt(d.sun[0] * d.sun[0] + d.sun[1] * d.sun[1] + d.sun[2] * d.sun[2]);
  for (int k = 0; k < 3; k++)
    sun[k] = d.sun[k] / l;
}

static float smooth(float a, float b, float x) {
  float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

void sky_colour(const float dir[3], const float sun[3], unsigned char rgb[3]) {
  float l = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  float up = dir[1] / l, towards_sun = (dir[0] * sun[0] + dir[1] * sun[1] + dir[2] * sun[2]) / l;
  // Pale at the horizon, deep blue overhead, a hazy band below the horizon.
  const float horizon[3] = {205, 218, 232}, zenith[3] = {52, 102, 196}, below[3] = {170, 180, 185};
  float f = smooth(0, 0.7f, up), g = smooth(0, -0.3f, up);
  float sun_disc = smooth(0.9990f, 0.9994f, towards_sun); // about 2 degrees across
  float glow = std::pow(std::max(towards_sun, 0.0f), 64.0f) * 0.5f;
  for (int c = 0; c < 3; c++) {
    float v = up >= 0 ? horizon[c] + (zenith[c] - horizon[c]) * f : horizon[c] + (below[c] - horizon[c]) * g;
    v += (255 - v) * glow;
    v += (252 - v) * sun_disc;
    rgb[c] = (unsigned char)std::clamp((int)std::lround(v), 0, 255);
  }
}

void sky_face_direction(int face, int x, int y, int n, float dir[3]) {
  // Looking direction, right and down of each face; north is -z, east +x.
  // The top face is drawn with its first row towards +z (south).
  static const float look[5][3] = {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 1, 0}};
  static const float right[5][3] = {{1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}, {1, 0, 0}};
  static const float down[5][3] = {{0, -1, 0}, {0, -1, 0}, {0, -1, 0}, {0, -1, 0}, {0, 0, -1}};
  // The sky box maps texture coordinates 1/128 .. 127/128 onto a face's
  // edges; placing the directions on that range makes neighbours meet.
  const float inset = 1.0f / 128;
  float s = (x + 0.5f) / n, t = (y + 0.5f) / n;
  float u = 2 * (s - inset) / (1 - 2 * inset) - 1, v = 2 * (t - inset) / (1 - 2 * inset) - 1;
  for (int k = 0; k < 3; k++)
    dir[k] = look[face][k] + u * right[face][k] + v * down[face][k];
}

static std::string sky_face(int face, const float sun[3]) {
  const int n = 128;
  std::vector<unsigned char> rgb(n * n * 3);
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) {
      float dir[3];
      sky_face_direction(face, x, y, n, dir);
      sky_colour(dir, sun, &rgb[3 * (y * n + x)]);
    }
  return ppm_bytes(rgb.data(), n, n);
}

// A sphere map: each pixel of the disc is the sky reflected there.
static std::string sky_env(const float sun[3]) {
  const int n = 128;
  std::vector<unsigned char> rgb(n * n * 3);
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) {
      float nx = (2 * x + 1.0f) / n - 1, ny = 1 - (2 * y + 1.0f) / n;
      float r2 = std::min(nx * nx + ny * ny, 1.0f), nz = std::sqrt(1 - r2);
      float dir[3] = {2 * nz * nx, 2 * nz * ny, 2 * nz * nz - 1};
      sky_colour(dir, sun, &rgb[3 * (y * n + x)]);
    }
  return ppm_bytes(rgb.data(), n, n);
}

// A white flare element whose alpha falls off softly: a glow or a ring.
static std::string flare_png(bool ring) {
  const int n = 64;
  std::vector<unsigned char> rgba(n * n * 4);
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) {
      float dx = (2 * x + 1.0f) / n - 1, dy = (2 * y + 1.0f) / n - 1, r = std::sqrt(dx * dx + dy * dy);
      float a = ring ? std::exp(-std::pow((r - 0.75f) / 0.1f, 2.0f)) : std::exp(-r * r * 6) * (1 - smooth(0.8f, 1, r));
      unsigned char *p = &rgba[4 * (y * n + x)];
      p[0] = p[1] = p[2] = 255;
      p[3] = (unsigned char)std::lround(std::clamp(a, 0.0f, 1.0f) * 255);
    }
  return png_bytes(rgba.data(), n, n, 4);
}

// A flagger, 32 x 64: a figure in a marshal's orange with a flag held at
// angle (radians from straight down, towards the right), in a colour or
// chequered; no flag when flag is null.
struct flag_style {
  unsigned char r, g, b;
  bool chequered;
};
static std::string flagger_png(float angle, const flag_style *flag) {
  const int w = 32, h = 64;
  std::vector<unsigned char> rgba(w * h * 4, 0);
  auto put = [&](int x, int y, unsigned char r, unsigned char g, unsigned char b) {
    if (x < 0 || y < 0 || x >= w || y >= h)
      return;
    unsigned char *p = &rgba[4 * (y * w + x)];
    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
  };
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      float cx = x - 15.5f;
      if ((cx * cx + (y - 12) * (y - 12)) < 16)
        put(x, y, 230, 190, 150); // head
      else if (y >= 17 && y < 40 && std::fabs(cx) < 5)
        put(x, y, 240, 120, 20); // vest
      else if (y >= 40 && y < 62 && std::fabs(std::fabs(cx) - 2.5f) < 2)
        put(x, y, 40, 40, 70); // legs
    }
  // The arm from the shoulder, the stick, and the flag at its end.
  float sx = 20, sy = 20, ax = std::sin(angle), ay = std::cos(angle);
  for (int k = 0; k < 18; k++)
    put((int)std::lround(sx + ax * k), (int)std::lround(sy + ay * k), 90, 70, 50);
  if (flag) {
    float fx = sx + ax * 17, fy = sy + ay * 17;
    for (int v = 0; v < 8; v++)
      for (int u = 0; u < 10; u++) {
        bool dark = flag->chequered && ((u / 3 + v / 3) % 2 == 0);
        int x = (int)std::lround(fx + u * 0.7f - 4), y = (int)std::lround(fy + v - 4);
        put(x, y, dark ? 15 : flag->r, dark ? 15 : flag->g, dark ? 15 : flag->b);
      }
  }
  return png_bytes(rgba.data(), w, h, 4);
}

// The starting gate: galvanised steel with a yellow band.
static std::string start_gate_ppm() {
  const int n = 64;
  std::vector<unsigned char> rgb(n * n * 3);
  uint32_t seed = 11;
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) {
      seed = seed * 1103515245u + 12345u;
      int v = (int)((seed >> 16) % 17) - 8;
      bool band = y >= 24 && y < 40;
      int c[3] = {band ? 225 + v : 160 + v, band ? 190 + v : 165 + v, band ? 30 : 172 + v};
      for (int q = 0; q < 3; q++)
        rgb[3 * (y * n + x) + q] = (unsigned char)std::clamp(c[q], 0, 255);
    }
  return ppm_bytes(rgb.data(), n, n);
}

int write_track_pictures(const std::string &root) {
  float sun[3];
  track_sky_sun(sun);
  static const char *faces[5] = {"n", "e", "s", "w", "u"};
  int ok = 1;
  for (int f = 0; f < 5; f++)
    ok &= write_data_file(root + "sky-" + faces[f] + ".ppm", sky_face(f, sun));
  ok &= write_data_file(root + "sky-env.ppm", sky_env(sun));
  ok &= write_data_file(root + "flare-glow.png", flare_png(false));
  ok &= write_data_file(root + "flare-ring.png", flare_png(true));
  const float pi = (float)M_PI;
  const flag_style green = {30, 170, 60, false}, white = {245, 245, 245, false}, yellow = {250, 215, 20, false},
                   chequer = {245, 245, 245, true}, crossed = {40, 90, 220, false};
  // The start: the flag rises from the flagger's side to straight up.
  for (int k = 0; k < 5; k++)
    ok &= write_data_file(root + "flagger-start-" + std::to_string(k + 1) + ".png",
                          flagger_png(pi * (0.2f + 0.2f * k), &green));
  ok &= write_data_file(root + "flagger-finish-normal.png", flagger_png(0.15f * pi, nullptr));
  ok &= write_data_file(root + "flagger-finish-halfway.png", flagger_png(0.8f * pi, &crossed));
  ok &= write_data_file(root + "flagger-finish-lastlap.png", flagger_png(0.8f * pi, &white));
  ok &= write_data_file(root + "flagger-finish-chequered.png", flagger_png(0.8f * pi, &chequer));
  ok &= write_data_file(root + "flagger-line.png", flagger_png(0.15f * pi, &yellow));
  ok &= write_data_file(root + "flagger-alert.png", flagger_png(0.85f * pi, &yellow));
  ok &= write_data_file(root + "startgate.ppm", start_gate_ppm());
  return ok;
}
