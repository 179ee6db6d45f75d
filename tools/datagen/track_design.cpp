#include "tools/datagen/track_design.h"

#include <algorithm>
#include <cmath>

#include "track/shading.h"

// The distance along the centre line of the sample nearest (x, z).
static float distance_at(const track_design &d, float x, float z) {
  float best = 1e30f, at = 0;
  for (const centre_sample &c : track_centre_line(d, 2)) {
    float e = (c.x - x) * (c.x - x) + (c.z - z) * (c.z - z);
    if (e < best)
      best = e, at = c.s;
  }
  return at;
}

static void add_feature(track_design &d, track_feature_kind kind, float x, float z, float height,
                        int count = 0) {
  d.features.push_back({kind, distance_at(d, x, z), height, count});
}

// A course for about a minute a lap: the start straight, a sweeping right
// onto the whoops, a hairpin, the back straight with a double, a bermed
// left-hander, the tabletop straight, and a last double before the finish.
track_design track_design_outdoor() {
  track_design d;
  d.folder = "rabbithill";
  d.long_name = "Rabbit Hill";
  d.levels = 9;
  d.spacing = 2;
  d.raw_heights = true;
  d.hill_height = 45;
  d.sun[0] = 0.4f, d.sun[1] = 0.8f, d.sun[2] = 0.3f;
  d.sun_colour = 1;
  d.ambient = 0.5f;
  static const centre_point design[] = {
      {500, 1500, 34},  {800, 1500, 34},  {1100, 1500, 32}, {1350, 1420, 30},
      {1420, 1250, 30}, {1300, 1100, 28}, {1050, 1100, 26}, {800, 1100, 28},
      {650, 1050, 30},  {620, 900, 30},   {750, 820, 28},   {1050, 800, 28},
      {1300, 800, 28},  {1500, 700, 30},  {1520, 520, 30},  {1380, 430, 28},
      {1050, 440, 28},  {700, 450, 28},   {500, 520, 30},   {430, 700, 30},
      {420, 950, 28},   {420, 1150, 28},  {430, 1350, 30},
  };
  for (const centre_point &p : design) // scaled round the middle of the ground
    d.centre.push_back({1024 + (p.x - 1000) * 0.75f, 1024 + (p.z - 1000) * 0.75f, p.width});
  auto at = [](float x, float z) { return std::pair<float, float>{1024 + (x - 1000) * 0.75f,
                                                                 1024 + (z - 1000) * 0.75f}; };
  auto [wx, wz] = at(1000, 1100);
  add_feature(d, FEATURE_WHOOPS, wx, wz, 1.5f, 12);
  auto [dx, dz] = at(950, 800);
  add_feature(d, FEATURE_DOUBLE, dx, dz, 6);
  auto [tx, tz] = at(1150, 440);
  add_feature(d, FEATURE_TABLETOP, tx, tz, 7);
  auto [ux, uz] = at(800, 446);
  add_feature(d, FEATURE_TABLETOP, ux, uz, 5);
  auto [ex, ez] = at(420, 980);
  add_feature(d, FEATURE_DOUBLE, ex, ez, 5);
  // Hay bales on the outside of the first corners, banners by the start.
  d.objects = {{OBJECT_BANNER, 20, -12}, {OBJECT_BANNER, 60, 12},  {OBJECT_BANNER, 100, -12},
               {OBJECT_HAY_BALE, 300, 6}, {OBJECT_HAY_BALE, 310, 6}, {OBJECT_HAY_BALE, 320, 6},
               {OBJECT_HAY_BALE, 700, -6}, {OBJECT_HAY_BALE, 712, -6}};
  // One bale standing on end and one that turns to the camera, in the
  // corner of the ground far from the course.
  d.loose_statues = {{300, 1750, -7}, {340, 1750, 3.5f}};
  d.start_slots = 10;
  d.grid_at = 48;
  d.holeshot = true;
  d.fog_density = 0.0004f;
  d.decals = true;
  return d;
}

// A small oval with one tabletop, for tests.
track_design track_design_small() {
  track_design d;
  d.folder = "testoval";
  d.long_name = "Test Oval";
  d.levels = 6;
  d.spacing = 2;
  d.raw_heights = false;
  d.hill_height = 10;
  d.sun[0] = 0.4f, d.sun[1] = 0.8f, d.sun[2] = 0.3f;
  d.sun_colour = 1;
  d.ambient = 0.5f;
  d.centre = {{70, 64, 20}, {186, 64, 20}, {216, 128, 20},
              {186, 192, 20}, {70, 192, 20}, {40, 128, 20}};
  add_feature(d, FEATURE_TABLETOP, 110, 192, 4);
  d.start_slots = 4;
  d.grid_at = 40;
  d.holeshot = false;
  d.fog_density = 0;
  return d;
}

// Closed Catmull-Rom curve through the control points, resampled by length.
std::vector<centre_sample> track_centre_line(const track_design &d, float step) {
  int n = (int)d.centre.size();
  std::vector<centre_point> fine;
  const int per_segment = 64;
  for (int k = 0; k < n; k++) {
    const centre_point &p0 = d.centre[(k + n - 1) % n], &p1 = d.centre[k],
                       &p2 = d.centre[(k + 1) % n], &p3 = d.centre[(k + 2) % n];
    for (int i = 0; i < per_segment; i++) {
      float t = (float)i / per_segment, t2 = t * t, t3 = t2 * t;
      auto cr = [&](float a, float b, float c, float e) {
        return 0.5f * (2 * b + (c - a) * t + (2 * a - 5 * b + 4 * c - e) * t2 +
                       (3 * b - a - 3 * c + e) * t3);
      };
      fine.push_back({cr(p0.x, p1.x, p2.x, p3.x), cr(p0.z, p1.z, p2.z, p3.z),
                      p1.width + (p2.width - p1.width) * t});
    }
  }
  fine.push_back(fine[0]);

  std::vector<centre_sample> out;
  float s = 0, next = 0;
  for (size_t k = 0; k + 1 < fine.size(); k++) {
    const centre_point &a = fine[k], &b = fine[k + 1];
    float len = std::hypot(b.x - a.x, b.z - a.z);
    while (next <= s + len && len > 0) {
      float f = (next - s) / len;
      out.push_back({a.x + (b.x - a.x) * f, a.z + (b.z - a.z) * f, next, (b.x - a.x) / len,
                     (b.z - a.z) / len, 0, a.width + (b.width - a.width) * f});
      next += step;
    }
    s += len;
  }
  // Curvature from the turn of the direction, smoothed over about 30 ft.
  int m = (int)out.size();
  std::vector<float> raw(m);
  for (int k = 0; k < m; k++) {
    const centre_sample &p = out[(k + m - 1) % m], &q = out[(k + 1) % m];
    float left_x = out[k].dz, left_z = -out[k].dx;
    raw[k] = ((q.dx - p.dx) * left_x + (q.dz - p.dz) * left_z) / (2 * step);
  }
  int half = std::max(1, (int)(15 / step));
  for (int k = 0; k < m; k++) {
    float sum = 0;
    for (int o = -half; o <= half; o++)
      sum += raw[((k + o) % m + m) % m];
    out[k].curvature = sum / (2 * half + 1);
  }
  return out;
}

float track_lap_length(const track_design &d) {
  std::vector<centre_sample> c = track_centre_line(d, 1);
  return c.back().s + std::hypot(c[0].x - c.back().x, c[0].z - c.back().z);
}

static float smoothstep(float a, float b, float x) {
  float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// Height added by the features at a distance along the track.
static float profile_at(const track_design &d, float s) {
  float h = 0;
  for (const track_feature &f : d.features) {
    float u = s - f.at;
    switch (f.kind) {
    case FEATURE_TABLETOP: // 24 ft face, 40 ft top, 32 ft landing
      if (u >= 0 && u < 96)
        h += f.height * (u < 24 ? smoothstep(0, 24, u) : u < 64 ? 1 : 1 - smoothstep(64, 96, u));
      break;
    case FEATURE_DOUBLE: // 20 ft take-off, 10 ft drop, 44 ft gap, landing 12 ft up and 32 down
      if (u >= 0 && u < 30)
        h += f.height * (u < 20 ? smoothstep(0, 20, u) : 1 - smoothstep(20, 30, u));
      else if (u >= 74 && u < 118)
        h += f.height * (u < 86 ? smoothstep(74, 86, u) : 1 - smoothstep(86, 118, u));
      break;
    case FEATURE_WHOOPS:
      if (u >= 0 && u < WHOOP_SPACING * f.count)
        h += f.height * 0.5f * (1 - cosf(u * (2 * (float)M_PI / WHOOP_SPACING)));
      break;
    }
  }
  return h;
}

// The ground the course is laid on: gentle swells, hills away from the
// course and a ring of higher hills round the edge.
static float gentle_at(float x, float z) {
  return 4 * sinf(x / 300 + 0.7f) * cosf(z / 350 - 0.3f) + 2 * sinf((x + z) / 190);
}

static float hills_at(const track_design &d, float x, float z, float world) {
  float h = 0.5f + 0.5f * sinf(x / 150 + 1.3f) * cosf(z / 190 - 0.4f);
  h = h * (0.7f + 0.3f * sinf(x / 61 - z / 83));
  float edge = std::min(std::min(x, z), std::min(world - x, world - z));
  return d.hill_height * (h + 1.2f * smoothstep(world * 0.15f, 0, edge));
}

namespace {
struct nearest {
  float dist = 1e30f, lateral = 0;
  int sample = -1;
};
} // namespace

track_terrain track_build_terrain(const track_design &d) {
  track_terrain t;
  t.levels = d.levels;
  t.samples = (2 << d.levels) + 1;
  t.spacing = d.spacing;
  int n = t.samples, S = 1 << d.levels;
  float s = d.spacing, world = (float)(n - 1) * s;
  const float margin = 24; // blend from the track's edge to the ground

  std::vector<centre_sample> line = track_centre_line(d, s);
  int m = (int)line.size();
  // Nearest centre-line segment of every sample near the course.
  std::vector<nearest> near(n * n);
  for (int k = 0; k < m; k++) {
    const centre_sample &a = line[k], &b = line[(k + 1) % m];
    float reach = a.width / 2 + margin + 2 * s;
    int i0 = std::max(0, (int)((std::min(a.x, b.x) - reach) / s));
    int i1 = std::min(n - 1, (int)((std::max(a.x, b.x) + reach) / s) + 1);
    int j0 = std::max(0, (int)((std::min(a.z, b.z) - reach) / s));
    int j1 = std::min(n - 1, (int)((std::max(a.z, b.z) + reach) / s) + 1);
    float ex = b.x - a.x, ez = b.z - a.z, len2 = ex * ex + ez * ez;
    for (int j = j0; j <= j1; j++)
      for (int i = i0; i <= i1; i++) {
        float px = i * s - a.x, pz = j * s - a.z;
        float f = len2 > 0 ? std::clamp((px * ex + pz * ez) / len2, 0.0f, 1.0f) : 0;
        float qx = px - ex * f, qz = pz - ez * f;
        float dist = std::sqrt(qx * qx + qz * qz);
        nearest &e = near[j * n + i];
        if (dist < e.dist) {
          e.dist = dist;
          e.lateral = px * a.dz - pz * a.dx; // positive on the left
          e.sample = k;
        }
      }
  }
  // Distance to the course on a coarse grid, for where the hills rise.
  const int step = 8;
  int cn = (n - 1) / step + 1;
  std::vector<float> coarse(cn * cn);
  for (int cj = 0; cj < cn; cj++)
    for (int ci = 0; ci < cn; ci++) {
      float best = 1e30f;
      for (int k = 0; k < m; k += 4) {
        float dx = ci * step * s - line[k].x, dz = cj * step * s - line[k].z;
        best = std::min(best, dx * dx + dz * dz);
      }
      coarse[cj * cn + ci] = std::sqrt(best);
    }

  t.heights.resize(n * n);
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      float x = i * s, z = j * s;
      int ci = std::min(i / step, cn - 2), cj = std::min(j / step, cn - 2);
      float fx = (float)(i - ci * step) / step, fz = (float)(j - cj * step) / step;
      float cd = (coarse[cj * cn + ci] * (1 - fx) + coarse[cj * cn + ci + 1] * fx) * (1 - fz) +
                 (coarse[(cj + 1) * cn + ci] * (1 - fx) + coarse[(cj + 1) * cn + ci + 1] * fx) * fz;
      float ground = gentle_at(x, z) + smoothstep(40, 220, cd) * hills_at(d, x, z, world);
      const nearest &e = near[j * n + i];
      float h = ground;
      if (e.sample >= 0) {
        const centre_sample &c = line[e.sample];
        float half = c.width / 2;
        // Berms: the outside of a turn rises towards the track's edge.
        float bank = std::min(7.0f, 420 * std::fabs(c.curvature));
        float outside = c.curvature > 0 ? -e.lateral : e.lateral;
        float berm = bank * smoothstep(0, half, outside) * smoothstep(0, half, outside);
        float bed = gentle_at(c.x, c.z) + profile_at(d, c.s) + berm;
        float blend = smoothstep(half, half + margin, e.dist);
        h = bed * (1 - blend) + ground * blend;
      }
      t.heights[j * n + i] = h;
    }

  // Hard-packed racing surface, loose dirt at the edges and on the berms.
  t.tilemap.resize(S * S);
  for (int r = 0; r < S; r++)
    for (int c = 0; c < S; c++) {
      const nearest &e = near[(2 * r + 1) * n + 2 * c + 1];
      uint8_t tile = TILE_GRASS;
      if (e.sample >= 0) {
        const centre_sample &cs = line[e.sample];
        float half = cs.width / 2;
        float outside = cs.curvature > 0 ? -e.lateral : e.lateral;
        bool on_berm = std::fabs(cs.curvature) > 1.0f / 120 && outside > half * 0.3f;
        if (e.dist < half - 5 && !on_berm)
          tile = TILE_HARDPACK;
        else if (e.dist < half + 3)
          tile = TILE_LOOSE_DIRT;
      }
      t.tilemap[r * S + c] = tile;
    }
  track_shade(&t, d.sun, d.sun_colour, d.ambient);
  return t;
}

void track_shade(track_terrain *t, const float sun_in[3], float sun_colour, float ambient) {
  int n = t->samples;
  // The game's own lighting, with the sun as a track's lighting gives it:
  // unit length, or none at all when the vector is zero or unusable.
  lighting_values light = {{0, 0, 0}, {sun_colour, sun_colour, sun_colour}, {ambient, ambient, ambient}, {0, 0, 0}};
  float len = std::sqrt(sun_in[0] * sun_in[0] + sun_in[1] * sun_in[1] + sun_in[2] * sun_in[2]);
  if (std::isfinite(len) && len > 0)
    for (int k = 0; k < 3; k++)
      light.sun[k] = sun_in[k] / len;
  t->shading.resize(3 * n * n);
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++)
      shade_height_sample(t->heights.data(), nullptr, n, t->spacing, i, j, light, &t->shading[3 * (j * n + i)]);
}
