/*
 * Turns a track design into the two text lists that place hay bales and banners, plus the model,
 * shape and textures those lists name. A course object is given as a distance along the course and
 * a sideways offset, which place() turns into world x, z and heading from the sampled centre line.
 * The bale and banner assets are built from constants and do not depend on the design.
 * write_track_objects() writes them all beside the lists, whichever object kinds occur.
 */
#include "tools/datagen/track_objects_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/datagen/data_tree.h"
#include "tools/datagen/image_writer.h"
#include "tools/datagen/mesh_builder.h"
#include "tools/datagen/shape_writer.h"

namespace {

// Where an object stands and the heading that lays its x axis along the course.
struct placement {
  float x, z, heading;
};

// Uses the sample nearest o.at, the earlier one on a tie, so line must not be empty.
placement place(const std::vector<centre_sample> &line, const track_object_place &o) {
  const centre_sample *best = &line[0];
  for (const centre_sample &c : line)
    if (std::fabs(c.s - o.at) < std::fabs(best->s - o.at))
      best = &c;
  // The rider's right of the direction of travel (y up, facing -z is x right).
  float rx = -best->dz, rz = best->dx;
  // side counts outwards from the course edge and its sign picks the edge: with a width of 30,
  // side 5 gives 15 + 5 = 20 to the right and side -5 gives -15 - 5 = -20, to the left. Zero lands
  // on the right edge.
  float out = (o.side < 0 ? -0.5f : 0.5f) * best->width + o.side;
  return {best->x + rx * out, best->z + rz * out, std::atan2(-best->dz, best->dx)};
}

std::string name_in(const track_design &d, const char *file) { return "@" + d.folder + "/" + file; }

std::string haybale_rq() {
  rq_model m;
  m.parts.push_back({});
  m.parts[0].material = 4;
  m.parts[0].colour[0] = 0.95f, m.parts[0].colour[1] = 0.85f, m.parts[0].colour[2] = 0.55f;
  // The builder points into parts, so the part must exist first and no other may be pushed while b
  // is in use.
  mesh_builder b = {&m.parts[0], {}};
  mesh_box(&b, {0, 1.25f, 0}, {2, 1.25f, 1});
  return rq_text(m);
}

// Three soft spheres along the bale's length.
std::string haybale_shp() {
  std::vector<sphere> s;
  for (float x : {-1.0f, 0.0f, 1.0f})
    s.push_back({{x, 1.1f, 0}, 1.1f, 0.8f, 8000, 800});
  return shape_bytes(s);
}

// Straw: yellow with darker stalks running along the bale.
std::string haybale_png() {
  std::vector<unsigned char> rgb(64 * 64 * 3);
  uint32_t seed = 7;
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) {
      seed = seed * 1103515245u + 12345u;
      // Noise of -15 to 15, less 30 on rows 0, 6, 12 and so on, so v spans -45 to 15.
      int v = (int)((seed >> 16) % 31) - 15 - ((y % 6) == 0 ? 30 : 0);
      int c[3] = {214 + v, 186 + v, 104 + v / 2};
      for (int q = 0; q < 3; q++)
        rgb[3 * (y * 64 + x) + q] = (unsigned char)std::clamp(c[q], 0, 255);
    }
  return png_bytes(rgb.data(), 64, 64, 3);
}

// A white flag with a black chequered border, cut out by alpha at its foot.
std::string banner_png() {
  std::vector<unsigned char> rgba(64 * 32 * 4);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 64; x++) {
      unsigned char *p = &rgba[4 * (y * 64 + x)];
      bool border = x < 4 || x >= 60 || y < 4 || (y >= 20 && y < 24);
      bool dark = border && ((x / 4 + y / 4) % 2 == 0);
      bool pole = x >= 30 && x < 34;
      bool shown = y < 24 || pole;
      // Below row 24 only the pole is opaque, and it is grey 90 there; above, it has the flag's
      // colours.
      unsigned char c = dark ? 20 : pole && y >= 24 ? 90 : 245;
      p[0] = p[1] = p[2] = c;
      p[3] = shown ? 255 : 0;
    }
  return png_bytes(rgba.data(), 64, 32, 4);
}

} // namespace

std::string statues_text(const track_design &d) {
  std::vector<placement> bales;
  std::vector<centre_sample> line = track_centre_line(d, 1);
  for (const track_object_place &o : d.objects)
    if (o.kind == OBJECT_HAY_BALE)
      bales.push_back(place(line, o));
  for (const track_statue_place &s : d.loose_statues)
    bales.push_back({s.x, s.z, s.heading});
  std::string out;
  for (const placement &p : bales) {
    char text[512];
    snprintf(text, sizeof text, "[%f %f %f] %f %s %s %s\n", p.x, 0.0, p.z, p.heading,
             name_in(d, "haybale.rq").c_str(), name_in(d, "haybale.png").c_str(),
             name_in(d, "haybale.shp").c_str());
    out += text;
  }
  return out;
}

std::string billboards_text(const track_design &d) {
  std::string out;
  std::vector<centre_sample> line = track_centre_line(d, 1);
  // Counts banners only, as other kinds are skipped before n++; the first one stays plain.
  int n = 0;
  for (const track_object_place &o : d.objects) {
    if (o.kind != OBJECT_BANNER)
      continue;
    placement p = place(line, o);
    char text[512];
    // Every other banner in the track's orange.
    snprintf(text, sizeof text, "[%f %f %f] %f %f %s%s\n", p.x, 3.0, p.z, 6.0, 2.0,
             n++ % 2 ? "#ff8000#" : "", name_in(d, "banner.png").c_str());
    out += text;
  }
  return out;
}

int write_track_objects(const std::string &folder, const track_design &d) {
  if (d.objects.empty())
    return 1;
  // Combining with &= still makes the later calls after a failed write.
  int ok = write_data_file(folder + "statues", statues_text(d));
  ok &= write_data_file(folder + "billboards", billboards_text(d));
  ok &= write_data_file(folder + "haybale.rq", haybale_rq());
  ok &= write_data_file(folder + "haybale.shp", haybale_shp());
  ok &= write_data_file(folder + "haybale.png", haybale_png());
  ok &= write_data_file(folder + "banner.png", banner_png());
  return ok;
}
