#include "tools/datagen/texture_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/bike_info.h"
#include "tools/datagen/data_tree.h"
#include "tools/datagen/image_writer.h"

namespace {

struct rgb {
  int r, g, b;
};

const rgb white = {240, 240, 240}, black = {24, 24, 28}, grey = {128, 130, 134};

// The maker's colour, guessed from the stem's letters.
rgb stem_colour(const std::string &stem) {
  if (stem.rfind("cr", 0) == 0)
    return {200, 30, 30};
  if (stem.rfind("kx", 0) == 0)
    return {60, 180, 40};
  if (stem.rfind("rm", 0) == 0)
    return {230, 200, 20};
  if (stem.rfind("yz", 0) == 0)
    return {30, 60, 200};
  return {240, 110, 10};
}

// A faint diagonal grain so that flat areas are not perfectly flat; regular,
// so that the files stay small and quick to compress.
int noise(int x, int y, int seed) { return ((x * 3 + y * 5 + seed) & 7) - 4; }

unsigned char clamp_byte(int v) { return (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v); }

struct canvas {
  int w, h;
  std::vector<unsigned char> p;
  canvas(int w, int h) : w(w), h(h), p((size_t)w * h * 3) {}
  void set(int x, int y, rgb c, int seed) {
    unsigned char *o = &p[((size_t)y * w + x) * 3];
    int n = noise(x, y, seed);
    o[0] = clamp_byte(c.r + n);
    o[1] = clamp_byte(c.g + n);
    o[2] = clamp_byte(c.b + n);
  }
  std::string png() const { return png_bytes(p.data(), w, h, 3); }
};

// Bodywork: a base colour with diagonal stripes and a light panel on top.
std::string bike_png(rgb base, rgb stripe, int variant, int side) {
  canvas c(side, side);
  int period = (32 + 16 * variant) * side / 256;
  for (int y = 0; y < c.h; y++)
    for (int x = 0; x < c.w; x++) {
      bool in_stripe = (x + y) % period < period / 4;
      bool panel = y < side / 4 && x > side / 8 && x < side - side / 8;
      c.set(x, y, panel ? white : in_stripe ? stripe : base, variant + 1);
    }
  return c.png();
}

// Wheels: tyre, rim and hub rings around the centre.
std::string wheels_png(rgb hub, int variant) {
  canvas c(128, 128);
  for (int y = 0; y < c.h; y++)
    for (int x = 0; x < c.w; x++) {
      double d = std::hypot(x - 63.5, y - 63.5);
      rgb colour = d > 52 ? black : d > 44 ? grey : d > 12 ? rgb{60, 60, 64} : hub;
      // Spokes.
      if (d > 12 && d <= 44 && ((x + y + variant) % 16 == 0 || (x - y + 256) % 16 == 0))
        colour = grey;
      c.set(x, y, colour, 11 + variant);
    }
  return c.png();
}

// Riding gear: a jersey colour with sleeve bands and a darker lower half.
std::string rider_body_png(rgb main, rgb band, int variant) {
  canvas c(128, 128);
  for (int y = 0; y < c.h; y++)
    for (int x = 0; x < c.w; x++) {
      bool sleeve = (x < 24 || x >= 104) && (y / 8) % 2 == 0;
      bool pants = y >= 80;
      c.set(x, y, sleeve ? band : pants ? rgb{main.r / 2, main.g / 2, main.b / 2} : main, 21 + variant);
    }
  return c.png();
}

// Helmet: a shell colour with a centre stripe and a dark visor band.
std::string rider_head_png(rgb shell, rgb stripe, int variant) {
  canvas c(128, 128);
  for (int y = 0; y < c.h; y++)
    for (int x = 0; x < c.w; x++) {
      bool visor = y >= 72 && y < 88;
      bool centre = x >= 56 && x < 72;
      c.set(x, y, visor ? black : centre ? stripe : shell, 31 + variant);
    }
  return c.png();
}

// The default roost particle: a soft brown puff whose alpha falls from the
// middle to nothing at the rim, broken up by a regular speckle.
std::string roost_png() {
  const int side = 32;
  std::vector<unsigned char> p((size_t)side * side * 4);
  for (int y = 0; y < side; y++)
    for (int x = 0; x < side; x++) {
      double d = std::hypot(x - 15.5, y - 15.5) / 16;
      double a = d >= 1 ? 0 : (1 - d * d) * (1 - d * d);
      int n = noise(x, y, 41) * 3;
      unsigned char *o = &p[((size_t)y * side + x) * 4];
      o[0] = clamp_byte(120 + n);
      o[1] = clamp_byte(92 + n);
      o[2] = clamp_byte(60 + n);
      o[3] = clamp_byte((int)(a * (230 + 2 * n)));
    }
  return png_bytes(p.data(), side, side, 4);
}

// A plain HUD plate: a dark disc (the tachometer, the gear dial) or a dark
// board, alpha outside the shape; the HUD draws its numbers and needles on it.
std::string hud_png(bool round, rgb face, rgb rim) {
  const int side = 64;
  std::vector<unsigned char> p((size_t)side * side * 4);
  for (int y = 0; y < side; y++)
    for (int x = 0; x < side; x++) {
      double d = round ? std::hypot(x - 31.5, y - 31.5) / 32 : std::max(std::fabs(x - 31.5), std::fabs(y - 31.5) * 1.6) / 32;
      rgb c = d > 0.9 ? rim : face;
      unsigned char *o = &p[((size_t)y * side + x) * 4];
      o[0] = clamp_byte(c.r);
      o[1] = clamp_byte(c.g);
      o[2] = clamp_byte(c.b);
      o[3] = d >= 1 ? 0 : 220;
    }
  return png_bytes(p.data(), side, side, 4);
}

} // namespace

// A dusk sky over a rolling dirt track with a jump, a sun low on the left;
// nothing in it is black, so the picture stands out on the black screen.
std::string title_ppm() {
  const int n = TITLE_SIDE;
  std::vector<unsigned char> rgb_bytes((size_t)n * n * 3);
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) {
      double u = (double)x / n, v = (double)y / n; // v grows downwards
      double ground = 0.62 + 0.05 * sin(u * 9.0) + (u > 0.55 && u < 0.8 ? 0.12 * sin((u - 0.55) * 12.566) : 0);
      int r, g, b;
      if (v < ground) {
        r = 250 - (int)(120 * v);
        g = 120 + (int)(90 * v);
        b = 90 + (int)(140 * (1 - v));
        double dx = u - 0.25, dy = v - 0.4;
        if (dx * dx + dy * dy < 0.006)
          r = 255, g = 230, b = 120;
      } else {
        int rut = ((x / 6 + y / 3) % 5 == 0) ? 18 : 0;
        r = 140 - rut + noise(x, y, 3) * 3;
        g = 90 - rut + noise(x, y, 5) * 2;
        b = 50 - rut / 2;
      }
      unsigned char *p = &rgb_bytes[((size_t)y * n + x) * 3];
      p[0] = clamp_byte(r);
      p[1] = clamp_byte(g);
      p[2] = clamp_byte(b);
    }
  return ppm_bytes(rgb_bytes.data(), n, n);
}

std::vector<std::string> bike_texture_stems() { return bike_file_stems(&bike_part_files::bike_texture, ".png"); }

std::vector<archive_member> texture_archive_members() {
  std::vector<archive_member> out;
  const rgb alternatives[3][2] = {{black, {250, 250, 250}}, {white, {20, 20, 140}}, {{90, 20, 120}, {250, 200, 0}}};
  for (const std::string &stem : bike_texture_stems()) {
    rgb base = stem_colour(stem);
    out.push_back({stem + ".png", bike_png(base, white, 0, 256)});
    // The robots' bike graphics: "<stem>-alt1.png" and "<stem>-alt2.png".
    out.push_back({stem + "-alt1.png", bike_png(alternatives[0][0], base, 1, 128)});
    out.push_back({stem + "-alt2.png", bike_png(alternatives[1][0], base, 2, 128)});
  }
  out.push_back({"title.ppm", title_ppm()});
  out.push_back({"wheels.png", wheels_png(grey, 0)});
  for (int i = 1; i <= 2; i++)
    out.push_back({"wheels-alt" + std::to_string(i) + ".png", wheels_png(alternatives[i][1], i)});
  out.push_back({"rider_body.png", rider_body_png({40, 40, 160}, white, 0)});
  out.push_back({"rider_head.png", rider_head_png(white, {200, 30, 30}, 0)});
  for (int i = 1; i <= 3; i++) {
    const rgb *a = alternatives[i - 1];
    out.push_back({"rider_body-alt" + std::to_string(i) + ".png", rider_body_png(a[0], a[1], i)});
    out.push_back({"rider_head-alt" + std::to_string(i) + ".png", rider_head_png(a[1], a[0], i)});
  }
  out.push_back({"roost.png", roost_png()});
  out.push_back({"tach.png", hud_png(true, black, white)});
  out.push_back({"shifter.png", hud_png(true, {40, 40, 60}, grey)});
  out.push_back({"pitboard.png", hud_png(false, black, {250, 200, 0})});
  return out;
}

int write_texture_archive(const std::string &folder) {
  return write_data_file(folder + "textures.saf", archive_bytes(texture_archive_members()));
}

std::string seq_bytes(int frame_ticks, bool loop, const std::vector<int> &sequence,
                      const std::vector<std::string> &frames) {
  std::string out = "ANIM1\n" + std::to_string(sequence.size()) + " " + std::to_string(frames.size()) + " " +
                    std::to_string(frame_ticks) + " " + (loop ? "1" : "0") + "\n";
  for (int index : sequence)
    out += std::to_string(index) + " ";
  out += "\n";
  for (const std::string &f : frames)
    out += f;
  return out;
}

std::string seq_y7_frame(const unsigned char *rgba, int w, int h) {
  return predicted_bytes(rgba, w, h, 4) + "\n";
}

std::string seq_png_frame(const std::string &name) { return "PNG " + name + "\n"; }
