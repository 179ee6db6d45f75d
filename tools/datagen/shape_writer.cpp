#include "tools/datagen/shape_writer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/bike_info.h"
#include "tools/datagen/data_tree.h"

// Plain decimals where they fit, else nine significant digits.
static std::string number_text(float v) {
  char text[64];
  if (std::fabs(v) < 1e7f)
    for (int decimals = 0; decimals <= 9; decimals++) {
      snprintf(text, sizeof text, "%.*f", decimals, (double)v);
      if (strtof(text, nullptr) == v)
        return strcmp(text, "-0") == 0 ? "0" : text;
    }
  snprintf(text, sizeof text, "%.9g", (double)v);
  return text;
}

std::string shape_bytes(const std::vector<sphere> &spheres) {
  std::string out = std::to_string(spheres.size()) + "\n";
  for (const sphere &b : spheres) {
    const float values[7] = {b.centre[0], b.centre[1], b.centre[2], b.radius,
                             b.friction, b.spring, b.damping};
    for (int i = 0; i < 7; i++)
      out += number_text(values[i]) + (i == 6 ? "\n" : i == 2 ? "   " : " ");
  }
  return out;
}

namespace {

struct vec3 {
  float x, y, z;
};

vec3 v(const float p[3]) { return {p[0], p[1], p[2]}; }
vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3 operator-(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3 operator*(vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }

// Contact parameters by material: spring and damping keep the ratio of the
// tyres' own (a tenth of a second), softer for the rider's body.
struct material {
  float friction, spring, damping;
};
const material tyre = {1.0f, 25000, 2500};
const material metal = {0.6f, 20000, 2000};
const material body = {0.8f, 8000, 800};
const material gate = {0.8f, 25000, 2500};

// Rounded to a thousandth of a foot so that the files read plainly.
float tidy(float a) { return std::round(a * 1000.0f) / 1000.0f + 0.0f; } // no "-0"

void add(std::vector<sphere> &out, vec3 c, float radius, const material &m) {
  out.push_back({{tidy(c.x), tidy(c.y), tidy(c.z)}, radius, m.friction, m.spring, m.damping});
}

// A sphere at c and its mirror image across the bike's middle plane.
void add_pair(std::vector<sphere> &out, vec3 c, float radius, const material &m) {
  add(out, {-c.x, c.y, c.z}, radius, m);
  add(out, c, radius, m);
}

// The tyre as tubes round the ring in the wheel's y-z plane, plus the hub.
std::vector<sphere> wheel_shape(const bike_wheel_info &w) {
  std::vector<sphere> out;
  const int tubes = 12;
  for (int i = 0; i < tubes; i++) {
    double a = i * (2 * M_PI / tubes);
    add(out, {0, (float)(w.ring_radius * cos(a)), (float)(w.ring_radius * sin(a))},
        w.tyre_radius, tyre);
  }
  add(out, {0, 0, 0}, w.hub_radius, metal);
  return out;
}

// Engine, tank, seat and rear fender along the middle; shrouds, side panels
// and footpegs in pairs. Positions are taken in rest coordinates and moved
// into the frame body's frame.
std::vector<sphere> frame_shape(const bike_info &b) {
  vec3 f = v(b.frame_position);
  std::vector<sphere> out;
  add(out, vec3{0, 1.55f, 3.45f} - f, 0.5f, metal);  // crankcase
  add(out, vec3{0, 2.15f, 3.0f} - f, 0.4f, metal);   // cylinder
  add(out, vec3{0, 2.6f, 3.0f} - f, 0.42f, metal);   // tank
  add(out, vec3{0, 2.55f, 2.45f} - f, 0.33f, metal); // head tube
  add(out, vec3{0, 2.7f, 3.95f} - f, 0.38f, metal);  // seat
  add(out, vec3{0, 2.75f, 4.75f} - f, 0.35f, metal); // seat, rear
  add(out, vec3{0, 2.75f, 5.55f} - f, 0.3f, metal);  // rear fender
  add_pair(out, vec3{0.42f, 2.3f, 2.75f} - f, 0.32f, metal); // shrouds
  add_pair(out, vec3{0.35f, 2.3f, 4.4f} - f, 0.3f, metal);   // side panels
  add_pair(out, v(b.rider_figure.right_peg), 0.15f, metal);  // already frame-local
  return out;
}

// Handlebar between the grips, the top clamp with the number plate, and the
// upper fork tubes down the line to the fork-lower body.
std::vector<sphere> fork_upper_shape(const bike_info &b) {
  vec3 grip = v(b.rider_figure.right_grip);
  vec3 down = v(b.fork_lower_position) - v(b.steering_head);
  float leg = b.fork_spacing / 2;
  std::vector<sphere> out;
  add(out, {0, grip.y - 0.1f, grip.z - 0.1f}, 0.2f, metal); // bar clamp
  add_pair(out, {grip.x * 0.5f, grip.y, grip.z}, 0.18f, metal);
  add_pair(out, {grip.x * 0.92f, grip.y, grip.z}, 0.18f, metal);
  add(out, {0, 0.35f, -0.25f}, 0.35f, metal); // number plate
  add_pair(out, {leg, 0, 0}, 0.16f, metal);
  add_pair(out, vec3{leg, 0, 0} + down * 0.5f, 0.16f, metal);
  return out;
}

// The lower legs from their top down to the axle.
std::vector<sphere> fork_lower_shape(const bike_info &b) {
  vec3 axle = v(b.front_wheel.axle) - v(b.fork_lower_position);
  vec3 top = axle * -0.45f;
  float leg = b.fork_spacing / 2;
  std::vector<sphere> out;
  for (int i = 0; i < 3; i++) {
    vec3 c = top + (axle - top) * (i * 0.5f);
    add_pair(out, {leg, c.y, c.z}, 0.15f, metal);
  }
  return out;
}

// Two arms from the pivot to the rear axle, astride the tyre.
std::vector<sphere> swingarm_shape(const bike_info &b) {
  vec3 s = v(b.swingarm_position);
  vec3 pivot = v(b.pivot) - s, axle = v(b.rear_wheel.axle) - s;
  float arm = b.frame_box[0] / 2;
  std::vector<sphere> out;
  for (int i = 0; i < 4; i++) {
    vec3 c = pivot + (axle - pivot) * (i / 3.0f);
    add_pair(out, {arm, c.y, c.z}, 0.15f, metal);
  }
  return out;
}

// Pelvis, belly and chest up the line from the hips to the neck, the
// shoulders and the helmet; the limbs follow the bike and are left out.
std::vector<sphere> rider_shape(const bike_info &b) {
  const bike_rider_figure &f = b.rider_figure;
  vec3 neck = v(f.neck);
  vec3 hips = (v(f.left_hip) + v(f.right_hip)) * 0.5f;
  vec3 spine = neck - hips;
  float length = std::sqrt(spine.x * spine.x + spine.y * spine.y + spine.z * spine.z);
  std::vector<sphere> out;
  add(out, hips, 0.42f, body);
  add(out, hips + spine * 0.33f, 0.45f, body);
  add(out, hips + spine * 0.66f, 0.48f, body);
  add_pair(out, v(f.right_shoulder), 0.25f, body);
  add(out, neck + spine * (0.5f / length), 0.45f, body); // helmet
  return out;
}

// The bar of one gate, 3 ft wide and 3 ft long, lying flat from its hinge
// towards the rider; its middle sits just below the ground so that a bike
// rides over a dropped gate with a small bump.
std::vector<sphere> start_gate_shape() {
  std::vector<sphere> out;
  for (int row = 0; row < 5; row++)
    for (int column = 0; column < 6; column++)
      add(out, {-1.25f + 0.5f * column, -0.1f, 0.3f + 0.6f * row}, 0.25f, gate);
  return out;
}

} // namespace

std::vector<shape_file> game_shapes() {
  // Every row of the table shares this geometry.
  const bike_info &b = *bike_info_row(0);
  return {
      {"generic_frame.shp", frame_shape(b)},
      {"generic_fork_upper.shp", fork_upper_shape(b)},
      {"generic_fork_lower.shp", fork_lower_shape(b)},
      {"generic_swingarm.shp", swingarm_shape(b)},
      {"front_wheel.shp", wheel_shape(b.front_wheel)},
      {"rear_wheel.shp", wheel_shape(b.rear_wheel)},
      {"generic_rider.shp", rider_shape(b)},
      {"startgate.shp", start_gate_shape()},
  };
}

int write_game_shapes(const std::string &folder) {
  int ok = 1;
  for (const shape_file &s : game_shapes())
    ok &= write_data_file(folder + s.name, shape_bytes(s.spheres));
  return ok;
}
