#include "tools/datagen/model_data.h"

#include <cmath>
#include <cstring>

#include "sim/bike_info.h"
#include "tools/datagen/data_tree.h"
#include "tools/datagen/mesh_builder.h"

namespace {

// Level 0 is the base model; 1 and 2 are the "_lod5" and "_lod7" files.
const int level_count = 3;
const char *const level_suffix[level_count] = {"", "_lod5", "_lod7"};

int sides_at(int level, int base) {
  int n = base >> level;
  return n < 3 ? 3 : n;
}

vec3f v3(const float *p) { return {p[0], p[1], p[2]}; }
vec3f operator+(vec3f a, vec3f b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3f operator-(vec3f a, vec3f b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3f operator*(vec3f a, float s) { return {a.x * s, a.y * s, a.z * s}; }
vec3f unit(vec3f a) {
  float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  return a * (1 / l);
}

rq_part &new_part(rq_model &m, float material, float strength, vec3f colour) {
  m.parts.push_back({});
  rq_part &p = m.parts.back();
  p.material = material;
  p.strength = strength;
  p.colour[0] = colour.x;
  p.colour[1] = colour.y;
  p.colour[2] = colour.z;
  return p;
}

// A part drawn twice: lit, and again as a reflection on top of it.
void add_env_copy(rq_model &m, const rq_part &lit, float strength) {
  rq_part copy = lit;
  copy.material = -1;
  copy.strength = strength;
  copy.colour[0] = copy.colour[1] = copy.colour[2] = 1;
  m.parts.push_back(copy);
}

const vec3f metal = {0.55f, 0.55f, 0.58f}, dark = {0.12f, 0.12f, 0.13f}, white = {0.92f, 0.92f, 0.9f};

vec3f brand_colour(const std::string &stem) {
  if (stem.rfind("kx", 0) == 0)
    return {0.25f, 0.75f, 0.1f};
  if (stem.rfind("rm", 0) == 0)
    return {0.95f, 0.82f, 0.1f};
  if (stem.rfind("yz", 0) == 0)
    return {0.1f, 0.25f, 0.85f};
  if (stem.rfind("cr", 0) == 0)
    return {0.85f, 0.1f, 0.08f};
  return {0.95f, 0.45f, 0.05f};
}

// ---- Bike parts, each in its body's own coordinates -----------------------

rq_model frame_model(const bike_info *row, vec3f colour, int level) {
  rq_model m;
  vec3f o = v3(row->frame_position);
  vec3f head = v3(row->steering_head) - o, pivot = v3(row->pivot) - o;
  int s = sides_at(level, 8);

  rq_part &tubes = new_part(m, 48, 1, metal);
  mesh_builder b = {&tubes, {}};
  vec3f seat_rail = {0, 0.55f, 0.3f}, cradle = {0, -0.75f, -0.7f}, low = {0, -0.8f, 0.3f};
  mesh_tube(&b, head + vec3f{0, 0.15f, 0.05f}, seat_rail, 0.09f, s, false);
  mesh_tube(&b, head + vec3f{0, -0.1f, 0.05f}, cradle, 0.08f, s, false);
  mesh_tube(&b, cradle, low, 0.07f, s, false);
  mesh_tube(&b, low, pivot, 0.07f, s, false);
  mesh_tube(&b, seat_rail, pivot, 0.08f, s, false);
  mesh_tube(&b, seat_rail, {0, 0.8f, 2.0f}, 0.06f, s, false);
  mesh_tube(&b, head + vec3f{0, -0.25f, 0}, head + vec3f{0, 0.3f, 0.15f}, 0.11f, s, true);

  rq_part &engine = new_part(m, 8, 1, dark);
  b.part = &engine;
  mesh_box(&b, {0, -0.35f, -0.15f}, {0.28f, 0.4f, 0.45f});
  mesh_box(&b, {0, 0.1f, -0.35f}, {0.2f, 0.3f, 0.2f});
  mesh_box(&b, {0, 0.85f, 0.85f}, {0.28f, 0.08f, 0.95f}); // seat

  rq_part &plastic = new_part(m, 24, 1, colour);
  b.part = &plastic;
  mesh_box(&b, {0, 0.72f, -0.6f}, {0.36f, 0.2f, 0.45f}); // tank
  mesh_box(&b, {0.4f, 0.45f, -0.85f}, {0.04f, 0.32f, 0.38f}); // shrouds
  mesh_box(&b, {-0.4f, 0.45f, -0.85f}, {0.04f, 0.32f, 0.38f});
  mesh_box(&b, {0, 0.8f, 2.3f}, {0.24f, 0.03f, 0.55f}); // rear fender

  rq_part &pipe = new_part(m, 96, 1, metal);
  b.part = &pipe;
  mesh_tube(&b, {0.3f, 0.45f, 0.6f}, {0.32f, 0.7f, 1.9f}, 0.13f, s, true);
  add_env_copy(m, pipe, 0.4f);
  return m;
}

rq_model fork_upper_model(const bike_info *row, int level) {
  rq_model m;
  vec3f o = v3(row->steering_head);
  vec3f axis = unit(v3(row->fork_lower_position) - o); // down the fork
  float half = row->fork_spacing / 2;
  int s = sides_at(level, 8);
  const bike_rider_figure &f = row->rider_figure;

  rq_part &tubes = new_part(m, 96, 1, metal);
  mesh_builder b = {&tubes, {}};
  vec3f top = axis * -0.3f, bottom = v3(row->fork_lower_position) - o + axis * 0.2f;
  for (float x : {-half, half})
    mesh_tube(&b, top + vec3f{x, 0, 0}, bottom + vec3f{x, 0, 0}, 0.09f, s, true);
  tubes.material = 96;
  rq_part chrome = tubes;

  rq_part &clamps = new_part(m, 16, 1, dark);
  b.part = &clamps;
  mesh_box(&b, axis * -0.2f, {half + 0.12f, 0.06f, 0.16f});
  mesh_box(&b, axis * 0.35f, {half + 0.12f, 0.07f, 0.16f});
  vec3f grip_l = v3(f.left_grip), grip_r = v3(f.right_grip);
  vec3f bend_l = {-0.45f, grip_l.y - 0.12f, grip_l.z - 0.1f}, bend_r = {0.45f, grip_r.y - 0.12f, grip_r.z - 0.1f};
  mesh_tube(&b, axis * -0.2f, (bend_l + bend_r) * 0.5f, 0.06f, s, false);
  mesh_tube(&b, bend_l, bend_r, 0.045f, s, false);
  mesh_tube(&b, bend_l, grip_l * 0.8f + bend_l * 0.2f, 0.045f, s, false);
  mesh_tube(&b, bend_r, grip_r * 0.8f + bend_r * 0.2f, 0.045f, s, false);
  for (vec3f g : {grip_l, grip_r}) {
    vec3f in = g + vec3f{g.x < 0 ? 0.35f : -0.35f, 0, 0};
    mesh_tube(&b, in, g + vec3f{g.x < 0 ? -0.05f : 0.05f, 0, 0}, 0.07f, s, true);
  }
  add_env_copy(m, chrome, 0.35f);
  return m;
}

rq_model fork_lower_model(const bike_info *row, vec3f colour, int level) {
  rq_model m;
  vec3f o = v3(row->fork_lower_position);
  vec3f axle = v3(row->front_wheel.axle) - o;
  vec3f axis = unit(o - v3(row->steering_head)); // down the fork
  float half = row->fork_spacing / 2;
  int s = sides_at(level, 8);

  rq_part &legs = new_part(m, 32, 1, dark);
  mesh_builder b = {&legs, {}};
  for (float x : {-half, half}) {
    mesh_tube(&b, axle + vec3f{x, 0, 0} - axis * 0.1f, axis * -0.9f + vec3f{x, 0, 0}, 0.12f, s, true);
    mesh_box(&b, axle + vec3f{x, 0, 0}, {0.07f, 0.12f, 0.12f});
  }
  rq_part &fender = new_part(m, 24, 1, colour);
  b.part = &fender;
  float top = row->front_wheel.ring_radius + row->front_wheel.tyre_radius + 0.1f;
  mesh_box(&b, axle + vec3f{0, top, -0.05f}, {0.22f, 0.03f, 0.75f});
  return m;
}

rq_model swingarm_model(const bike_info *row, int level) {
  rq_model m;
  vec3f o = v3(row->swingarm_position);
  vec3f pivot = v3(row->pivot) - o, axle = v3(row->rear_wheel.axle) - o;
  int s = sides_at(level, 8);
  rq_part &arms = new_part(m, 64, 1, metal);
  mesh_builder b = {&arms, {}};
  for (float x : {-0.3f, 0.3f})
    mesh_tube(&b, pivot + vec3f{x, 0, 0}, axle + vec3f{x, 0, 0.15f}, 0.08f, s, true);
  mesh_box(&b, pivot + (axle - pivot) * 0.25f, {0.3f, 0.07f, 0.08f});
  mesh_tube(&b, pivot + vec3f{-0.38f, 0, 0}, pivot + vec3f{0.38f, 0, 0}, 0.07f, s, true);
  return m;
}

rq_model side_plates_model(const bike_info *row) {
  rq_model m;
  vec3f o = v3(row->frame_position);
  rq_part &plates = new_part(m, 16, 1, white);
  mesh_builder b = {&plates, {}};
  for (float x : {-0.34f, 0.34f})
    mesh_box(&b, vec3f{x, 2.55f, 4.7f} - o, {0.01f, 0.28f, 0.38f});
  return m;
}

rq_model front_plate_model() {
  rq_model m;
  rq_part &plate = new_part(m, 16, 1, white);
  mesh_builder b = {&plate, {}};
  mesh_box(&b, {0, 0.3f, -0.35f}, {0.42f, 0.34f, 0.015f});
  return m;
}

rq_model wheel_model(const bike_wheel_info &w, int level) {
  rq_model m;
  int ring = sides_at(level, 32), tube = sides_at(level, 8);
  rq_part &tyre = new_part(m, 4, 1, dark);
  mesh_builder b = {&tyre, {}};
  mesh_torus(&b, {0, 0, 0}, w.ring_radius, w.tyre_radius, ring, tube);

  rq_part &rim = new_part(m, 64, 1, metal);
  b.part = &rim;
  float rim_radius = w.ring_radius - w.tyre_radius + 0.02f;
  mesh_torus(&b, {0, 0, 0}, rim_radius, 0.04f, ring, sides_at(level, 4));
  mesh_tube(&b, {-0.22f, 0, 0}, {0.22f, 0, 0}, 0.12f, sides_at(level, 12), true);
  int spokes = level == 0 ? 16 : level == 1 ? 8 : 0;
  for (int i = 0; i < spokes; i++) {
    float a = 2 * (float)M_PI * (float)i / (float)spokes;
    float side = i % 2 ? 0.15f : -0.15f;
    vec3f hub = {side, 0.1f * std::cos(a), 0.1f * std::sin(a)};
    vec3f out = {0, rim_radius * std::cos(a + 0.2f), rim_radius * std::sin(a + 0.2f)};
    mesh_tube(&b, hub, out, 0.012f, 3, false);
  }
  return m;
}

// ---- The rider: bones as the rider pose expects them ----------------------

enum {
  LEFT_FOREARM, RIGHT_FOREARM, LEFT_UPPER_ARM, RIGHT_UPPER_ARM,
  LEFT_SHIN, RIGHT_SHIN, LEFT_THIGH, RIGHT_THIGH, PELVIS, BONES
};

std::vector<float> on_bone(int bone) {
  std::vector<float> w(BONES, 0.0f);
  w[bone] = 1;
  return w;
}

rq_model rider_model(bool torso, int level) {
  rq_model m;
  m.version = 2;
  m.bone_count = BONES;
  const float (*bind)[3] = bike_skin_bind_pose;
  const bike_rider_figure &f = bike_info_row(0)->rider_figure;
  int s = sides_at(level, 8);
  const vec3f jersey = {0.85f, 0.85f, 0.88f}, pants = {0.2f, 0.22f, 0.3f};

  if (torso) {
    rq_part &body = new_part(m, 8, 1, jersey);
    mesh_builder b = {&body, on_bone(PELVIS)};
    float bottom = bind[PELVIS][1] - 0.1f, top = bind[LEFT_UPPER_ARM][1] + 0.15f;
    mesh_box(&b, {0, (bottom + top) / 2, 0.01f}, {0.48f, (top - bottom) / 2, 0.28f});
  }
  rq_part &arms = new_part(m, 8, 1, jersey);
  mesh_builder b = {&arms, {}};
  for (int side = 0; side < 2; side++) {
    float sign = side ? 1.0f : -1.0f;
    vec3f shoulder = v3(bind[LEFT_UPPER_ARM + side]), elbow = v3(bind[LEFT_FOREARM + side]);
    vec3f hand = elbow + vec3f{sign * f.forearm, 0, 0};
    b.weights = on_bone(LEFT_UPPER_ARM + side);
    mesh_tube(&b, shoulder - vec3f{sign * 0.1f, 0, 0}, elbow + vec3f{sign * 0.05f, 0, 0}, 0.17f, s, true);
    b.weights = on_bone(LEFT_FOREARM + side);
    mesh_tube(&b, elbow - vec3f{sign * 0.05f, 0, 0}, hand, 0.14f, s, true);
    mesh_box(&b, hand + vec3f{sign * 0.12f, 0, 0}, {0.12f, 0.1f, 0.08f});
  }
  rq_part &legs = new_part(m, 8, 1, pants);
  b.part = &legs;
  for (int side = 0; side < 2; side++) {
    vec3f hip = v3(bind[LEFT_THIGH + side]), knee = v3(bind[LEFT_SHIN + side]);
    vec3f foot = knee - vec3f{0, f.shin, 0};
    b.weights = on_bone(LEFT_THIGH + side);
    mesh_tube(&b, hip + vec3f{0, 0.1f, 0}, knee - vec3f{0, 0.05f, 0}, 0.24f, s, true);
    b.weights = on_bone(LEFT_SHIN + side);
    mesh_tube(&b, knee + vec3f{0, 0.05f, 0}, foot, 0.19f, s, true);
    mesh_box(&b, foot + vec3f{0, 0.08f, -0.15f}, {0.16f, 0.12f, 0.32f}); // boot
  }
  return m;
}

rq_model rider_plate_model() {
  rq_model m;
  m.version = 2;
  m.bone_count = BONES;
  rq_part &plate = new_part(m, 16, 1, white);
  mesh_builder b = {&plate, on_bone(PELVIS)};
  mesh_box(&b, {0, 0.3f, 0.31f}, {0.34f, 0.3f, 0.015f});
  return m;
}

rq_model rider_head_model(int level) {
  rq_model m;
  int s = sides_at(level, 8);
  rq_part &helmet = new_part(m, 64, 1, white);
  mesh_builder b = {&helmet, {}};
  mesh_sphere(&b, {0, 0.3f, 0}, 0.42f, s);
  rq_part shell = helmet;
  rq_part &trim = new_part(m, 16, 1, dark);
  b.part = &trim;
  mesh_box(&b, {0, 0.5f, -0.42f}, {0.3f, 0.03f, 0.14f}); // peak
  mesh_box(&b, {0, 0.08f, -0.36f}, {0.22f, 0.1f, 0.08f}); // chin guard
  add_env_copy(m, shell, 0.25f);
  return m;
}

// Standing on the ground at its origin; riders wait behind it (+z).
rq_model start_gate_model() {
  rq_model m;
  rq_part &frame = new_part(m, 32, 1, metal);
  mesh_builder b = {&frame, {}};
  mesh_box(&b, {0, 0.15f, 0}, {2.1f, 0.15f, 0.35f});
  for (float x : {-2.05f, 2.05f})
    mesh_box(&b, {x, 0.9f, 0}, {0.08f, 0.9f, 0.08f});
  rq_part &gate = new_part(m, 16, 1, {0.9f, 0.9f, 0.85f});
  b.part = &gate;
  mesh_box(&b, {0, 1.0f, -0.05f}, {1.9f, 0.7f, 0.04f});
  rq_part &lamp = new_part(m, -2, 1, {1, 0.1f, 0.05f});
  b.part = &lamp;
  mesh_box(&b, {-2.05f, 1.9f, 0}, {0.1f, 0.1f, 0.1f});
  return m;
}

void add_levels(std::vector<archive_member> &out, const std::string &stem, rq_model (*make)(int)) {
  for (int level = 0; level < level_count; level++)
    out.push_back({stem + level_suffix[level] + ".rq", rq_text(make(level))});
}

} // namespace

std::vector<std::string> bike_model_stems() { return bike_file_stems(&bike_part_files::frame_model, "_frame.rq"); }

std::vector<archive_member> model_archive_members() {
  std::vector<archive_member> out;
  const bike_info *first = bike_info_row(0);
  for (const std::string &stem : bike_model_stems()) {
    const bike_info *row = first;
    for (int i = 0; i < bike_info_count(); i++)
      if (bike_file_stem(bike_info_row(i)->files.frame_model, "_frame.rq") == stem) {
        row = bike_info_row(i);
        break;
      }
    vec3f colour = brand_colour(stem);
    for (int level = 0; level < level_count; level++) {
      std::string l = level_suffix[level];
      out.push_back({stem + "_frame" + l + ".rq", rq_text(frame_model(row, colour, level))});
      out.push_back({stem + "_fork_upper" + l + ".rq", rq_text(fork_upper_model(row, level))});
      out.push_back({stem + "_fork_lower" + l + ".rq", rq_text(fork_lower_model(row, colour, level))});
      out.push_back({stem + "_swingarm" + l + ".rq", rq_text(swingarm_model(row, level))});
    }
    // Flat plates have nothing to drop at a distance.
    out.push_back({stem + "_side_plates.rq", rq_text(side_plates_model(row))});
    out.push_back({stem + "_front_plate.rq", rq_text(front_plate_model())});
  }
  for (int level = 0; level < level_count; level++) {
    std::string l = level_suffix[level];
    out.push_back({"front_wheel" + l + ".rq", rq_text(wheel_model(first->front_wheel, level))});
    out.push_back({"rear_wheel" + l + ".rq", rq_text(wheel_model(first->rear_wheel, level))});
  }
  add_levels(out, "rider_head", rider_head_model);
  add_levels(out, "rider_body", [](int level) { return rider_model(true, level); });
  add_levels(out, "rider_body_fp", [](int level) { return rider_model(false, level); });
  out.push_back({"rider_plate.rq", rq_text(rider_plate_model())});
  out.push_back({"startgate.rq", rq_text(start_gate_model())});
  return out;
}

int write_model_archive(const std::string &folder) {
  return write_data_file(folder + "models.saf", archive_bytes(model_archive_members()));
}
