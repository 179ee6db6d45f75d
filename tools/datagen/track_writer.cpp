#include "tools/datagen/track_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/image_png.h"
#include "tools/datagen/data_tree.h"
#include "tools/datagen/image_writer.h"
#include "tools/datagen/decals_writer.h"
#include "tools/datagen/track_objects_writer.h"
#include "tools/datagen/track_pictures.h"
#include "tools/datagen/track_timing_writer.h"

std::string terrain_hf_bytes(const track_terrain &t, bool raw, std::vector<uint16_t> *samples) {
  float low = t.heights[0], high = t.heights[0];
  for (float h : t.heights)
    low = std::min(low, h), high = std::max(high, h);
  // The header's range in 1/64 ft, which it writes exactly; the samples are
  // spread over all of it, so that a saved copy keeps the same range.
  float lo = std::floor(low * 64) / 64, hi = std::max(std::ceil(high * 64) / 64, lo + 1);
  char header[128];
  snprintf(header, sizeof header, "%d %f %f %f\n", t.levels, t.spacing, lo, hi);
  std::string out = header;
  samples->resize(t.heights.size());
  for (size_t k = 0; k < t.heights.size(); k++) {
    double v = std::round((t.heights[k] - low) / std::max(high - low, 1e-6f) * 65535.0);
    (*samples)[k] = (uint16_t)std::clamp(v, 0.0, 65535.0);
  }
  if (raw) {
    out += ':';
    for (uint16_t v : *samples) {
      out += (char)(v & 0xff);
      out += (char)(v >> 8);
    }
  }
  return out;
}

std::string shading_ppm_bytes(const uint8_t *rgb, int n) {
  std::string out = "P6\n" + std::to_string(n) + " " + std::to_string(n) + "\n255\n";
  out.append((const char *)rgb, (size_t)3 * n * n);
  return out;
}

std::string shading_full_ppm_bytes(const uint8_t *rgb, int n) {
  std::vector<uint8_t> full((size_t)3 * n * n);
  for (size_t k = 0; k < full.size(); k++)
    full[k] = rgb[k] >= 128 ? 255 : (uint8_t)(2 * rgb[k]);
  return shading_ppm_bytes(full.data(), n);
}

static std::vector<int> blend_masks(const track_design &d);
static std::string mask_text(int m);

// The blend tiles after the plain ones, gripping like hardpack.
static std::string blend_tiles_text(const track_design &d) {
  std::string text;
  for (int m : blend_masks(d))
    text += "texture @" + d.folder + "/grass-hardpack-" + mask_text(m) + ".png\n"
            "friction 1.1 10\nfriction 1.0 80\nroll_resist 4 12 10\nroost count=6 r=150 g=120 b=90\n"
            "erode_depth 0.5\naddtile\n";
  return text;
}

// Grass off the course; a hard-packed racing surface that grips and rolls
// well; loose dirt at the edges and on the berms, which sprays and ruts.
std::string tileinfo_text(const track_design &d) {
  std::string f = "@" + d.folder + "/";
  return "texture " + f + "grass.png\n"
         "friction 0.75 10\n"
         "friction 0.6 80\n"
         "roll_resist 8 25 10\n"
         "roost count=4 size=0.2 r=90 g=120 b=60\n"
         "erode_depth 0.3\n"
         "addtile\n"
         "texture " + f + "hardpack.png\n"
         "friction 1.1 10\n"
         "friction 1.0 80\n"
         "roll_resist 4 12 10\n"
         "roost count=6 r=150 g=120 b=90\n"
         "erode_depth 0.5\n"
         "addtile\n"
         "texture " + f + "loose.png\n"
         "friction 0.9 10\n"
         "friction 0.75 80\n"
         "roll_resist 7 20 10\n"
         "roost count=14 dig=1.5 r=140 g=110 b=80\n"
         "erode_depth 1.5\n"
         "erode_radius 3\n"
         "addtile\n" +
         blend_tiles_text(d);
}

std::string desc_text(const track_design &d) {
  char lap[64];
  snprintf(lap, sizeof lap, "%.0f ft a lap", track_lap_length(d));
  return d.long_name + "\n" + lap + "\n";
}

std::string height_png_bytes(const std::vector<uint16_t> &samples, int n, const std::string &scratch) {
  std::string bytes;
  if (image_write_png_gray16(scratch.c_str(), samples.data(), n, n)) {
    FILE *f = fopen(scratch.c_str(), "rb");
    if (f) {
      char block[65536];
      for (size_t got; (got = fread(block, 1, sizeof block, f)) > 0;)
        bytes.append(block, got);
      fclose(f);
    }
  }
  remove(scratch.c_str());
  return bytes;
}

// A 64 x 64 tile of the colour with speckles that repeat seamlessly.
static std::vector<unsigned char> tile_rgb(int r, int g, int b, int speckle, uint32_t seed) {
  std::vector<unsigned char> rgb(64 * 64 * 3);
  for (int k = 0; k < 64 * 64; k++) {
    seed = seed * 1103515245u + 12345u;
    int v = (int)((seed >> 16) % (2 * speckle + 1)) - speckle;
    int c[3] = {r + v, g + v, b + v * 3 / 4};
    for (int q = 0; q < 3; q++)
      rgb[3 * k + q] = (unsigned char)std::clamp(c[q], 0, 255);
  }
  return rgb;
}

std::string tile_png_bytes(int r, int g, int b, int speckle, uint32_t seed) {
  return png_bytes(tile_rgb(r, g, b, speckle, seed).data(), 64, 64, 3);
}

// Grass blending into hardpack: the corners whose flag is set are hardpack
// (bits 1 at +x +z, 2 at -x +z, 4 at +x -z, 8 at -x -z; x along the image
// columns, z down its rows), the boundary where the weights meet half way.
static std::string blend_tile_png_bytes(int mask) {
  std::vector<unsigned char> a = tile_rgb(86, 128, 56, 14, 1), b = tile_rgb(140, 112, 82, 10, 2), out(a.size());
  auto corner = [&](int bit) { return (mask & bit) ? 1.0f : 0.0f; };
  for (int z = 0; z < 64; z++)
    for (int x = 0; x < 64; x++) {
      float u = (x + 0.5f) / 64, v = (z + 0.5f) / 64;
      float w = (1 - u) * (1 - v) * corner(8) + u * (1 - v) * corner(4) + (1 - u) * v * corner(2) + u * v * corner(1);
      const std::vector<unsigned char> &from = w >= 0.5f ? b : a;
      for (int q = 0; q < 3; q++)
        out[3 * (z * 64 + x) + q] = from[3 * (z * 64 + x) + q];
    }
  return png_bytes(out.data(), 64, 64, 3);
}

// The corner masks of the grass-hardpack blend tiles a track carries.
static std::vector<int> blend_masks(const track_design &d) {
  std::vector<int> masks;
  if (d.folder == "rabbithill")
    for (int m = 1; m < 15; m++)
      masks.push_back(m);
  return masks;
}

static std::string mask_text(int m) {
  std::string s;
  for (int bit = 8; bit; bit >>= 1)
    s += (m & bit) ? '1' : '0';
  return s;
}

// The editor's gradients of the outdoor track, off the course to its east: a
// straight ramp up 6 ft over 40 ft, and a jump whose face and landing curve.
static std::string edinfo_text(const track_design &d) {
  if (d.folder != "rabbithill")
    return "";
  return "add_gradient 1650 900 1690 900\n"
         "add_point 0 0 0\n"
         "add_point 0 40 6\n"
         "add_gradient 1650 1100 1710 1100\n"
         "add_point 1 0 0\n"
         "add_point 1 18 7\n"
         "add_point 1 26 7\n"
         "add_point 0 60 0\n";
}

int write_track(const std::string &root, const track_design &d) {
  std::string folder = root + d.folder + "/";
  track_terrain t = track_build_terrain(d);
  std::vector<uint16_t> samples;
  int ok = write_data_file(folder + "terrain.hf", terrain_hf_bytes(t, d.raw_heights, &samples));
  ok &= write_data_file(folder + "shadingx2.ppm", shading_ppm_bytes(t.shading.data(), t.samples));
  ok &= write_data_file(folder + "shading.ppm", shading_full_ppm_bytes(t.shading.data(), t.samples));
  ok &= write_data_file(folder + "tilemap", std::string(t.tilemap.begin(), t.tilemap.end()));
  if (!d.raw_heights) {
    std::string png = height_png_bytes(samples, t.samples, folder + "terrain.png.tmp");
    ok &= !png.empty() && write_data_file(folder + "terrain.png", png);
  }
  ok &= write_data_file(folder + "tileinfo", tileinfo_text(d));
  ok &= write_data_file(folder + "grass.png", tile_png_bytes(86, 128, 56, 14, 1));
  ok &= write_data_file(folder + "hardpack.png", tile_png_bytes(140, 112, 82, 10, 2));
  ok &= write_data_file(folder + "loose.png", tile_png_bytes(160, 128, 92, 22, 3));
  for (int m : blend_masks(d))
    ok &= write_data_file(folder + "grass-hardpack-" + mask_text(m) + ".png", blend_tile_png_bytes(m));
  ok &= write_data_file(folder + "desc", desc_text(d));
  if (!edinfo_text(d).empty())
    ok &= write_data_file(folder + "edinfo", edinfo_text(d));
  ok &= write_track_objects(folder, d);
  ok &= write_track_timing(folder, d, t);
  ok &= write_track_decals(folder, d);
  return ok;
}

int write_tracks(const std::string &root) {
  int ok = write_track(root, track_design_outdoor());
  ok &= write_track(root, track_design_small());
  ok &= write_track_pictures(root);
  return ok;
}
