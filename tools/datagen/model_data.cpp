/*
 * Builds text models of bike parts, wheels, the rider and the start gate from boxes, tubes, tori
 * and spheres, then packs them into one archive. The bike table supplies positions, and each bike
 * part is moved into its own body's coordinates before meshing. A model function opens a part,
 * points the mesh builder at it, fills it, and only then opens the next. Round models are made
 * once per level, with the viewing distance setting how many sides, spokes and reflections they
 * keep. The results become named archive members, which the last function writes out.
 */
#include "tools/datagen/model_data.h"

#include <cmath>
#include <cstring>
#include <functional>

#include "sim/bike_info.h"
#include "tools/datagen/data_tree.h"
#include "tools/datagen/mesh_builder.h"

namespace {

// Level 0 is the base model; level k > 0 is the "_lod<N>" file with N =
// level_exponent[k], drawn from 2^N ft on. The riders of a full grid stand
// 10 to 50 ft from the chase camera, so the steps start near.
const int level_count = 6;
// Entry 0 is only a placeholder: level_distance and level_suffix both test for level 0 before
// reading the table. A new entry also needs level_count raised.
const int level_exponent[level_count] = {0, 3, 4, 5, 6, 7};

// Levels 1 to 5 give 8, 16, 32, 64 and 128 ft. Level 0 gives 0, so code that divides by the
// distance must handle the base model first.
float level_distance(int level) { return level ? std::ldexp(1.0f, level_exponent[level]) : 0; }

// The name carries the exponent, not the index: level 1 becomes "_lod3" and level 5 "_lod7".
std::string level_suffix(int level) {
  return level ? "_lod" + std::to_string(level_exponent[level]) : "";
}

// Screen pixels per foot at 1 ft in the frame the levels are made for:
// 1280 px across a 110 degree view (640 / tan 55 degrees).
const float PIXELS_PER_FT_AT_1FT = 448;
// How far a level's outline may stray from the finer one's, px.
const float OUTLINE_PIXELS = 1;

// Sides of a round section of this radius (ft) at a level: the fewest whose
// flats bulge in by no more than OUTLINE_PIXELS seen from the level's
// distance (r (1 - cos(pi / n)) ~ r pi^2 / 2n^2), never more than the base
// model's `base`, never fewer than 3.
int sides_at(int level, int base, float radius) {
  // The base model has distance 0, so this return also keeps the division below from being
  // reached.
  if (level == 0)
    return base;
  float pixels = radius * PIXELS_PER_FT_AT_1FT / level_distance(level);
  // The bulge formula solved for n. A radius of 0.09 ft at 8 ft is 5.04 px, giving 4.99 and so 5
  // sides; at 16 ft it is 2.52 px, giving 3.53 and so 4.
  int n = (int)std::ceil((float)M_PI * std::sqrt(pixels / (2 * OUTLINE_PIXELS)));
  return n < 3 ? 3 : n > base ? base : n;
}

// Whether a thin part this wide (ft) still covers half a pixel at a level.
bool seen_at(int level, float width) {
  return level == 0 || width * PIXELS_PER_FT_AT_1FT / level_distance(level) >= OUTLINE_PIXELS;
}

// A tube of 8 sides on the base model, fewer at coarser levels.
void level_tube(mesh_builder *b, int level, vec3f a, vec3f e, float radius, bool caps) {
  mesh_tube(b, a, e, radius, sides_at(level, 8, radius), caps);
}

// Reflections are a faint additive sheen: from 64 ft on, chrome a pixel or
// two wide, they are left to the lit colour.
const float REFLECTION_DISTANCE = 64;

vec3f v3(const float *p) { return {p[0], p[1], p[2]}; }
vec3f operator+(vec3f a, vec3f b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3f operator-(vec3f a, vec3f b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3f operator*(vec3f a, float s) { return {a.x * s, a.y * s, a.z * s}; }
// The vector must not have zero length, since its length is the divisor. The fork models therefore
// need a steering head and a lower fork position that differ.
vec3f unit(vec3f a) {
  float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  return a * (1 / l);
}

// The returned reference points into m.parts, and the next push_back may move that storage. Finish
// a part before opening another, or take a copy if it is needed later.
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
void add_env_copy(rq_model &m, const rq_part &lit, float strength, int level) {
  // True for levels 4 and 5 (64 and 128 ft), whose models then have one part fewer.
  if (level_distance(level) >= REFLECTION_DISTANCE)
    return;
  // Copied before the push_back because lit may itself be an element of m.parts, which growing the
  // vector can move.
  rq_part copy = lit;
  // Only the surface settings change. The triangles stay those of the lit part, so both surfaces
  // coincide, and white keeps the lit part's colour out of the reflection.
  copy.material = -1;
  copy.strength = strength;
  copy.colour[0] = copy.colour[1] = copy.colour[2] = 1;
  m.parts.push_back(copy);
}

const vec3f metal = {0.55f, 0.55f, 0.58f}, dark = {0.12f, 0.12f, 0.13f}, white = {0.92f, 0.92f, 0.9f};

// rfind with start position 0 can match only at the beginning, so each test asks whether the stem
// starts with that prefix: "crf450" takes the "cr" colour. A stem that matches none gets the
// orange at the end.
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
  // The table holds these points in the same coordinates as frame_position, so subtracting it
  // makes them local to the frame body.
  vec3f head = v3(row->steering_head) - o, pivot = v3(row->pivot) - o;

  rq_part &tubes = new_part(m, 48, 1, metal);
  // Empty weights suit a rigid model, which is written without bone weights.
  mesh_builder b = {&tubes, {}};
  // Several tubes share these joints, so moving one point moves the end of each tube that meets
  // there and the frame stays connected.
  vec3f seat_rail = {0, 0.55f, 0.3f}, cradle = {0, -0.75f, -0.7f}, low = {0, -0.8f, 0.3f};
  level_tube(&b, level, head + vec3f{0, 0.15f, 0.05f}, seat_rail, 0.09f, false);
  level_tube(&b, level, head + vec3f{0, -0.1f, 0.05f}, cradle, 0.08f, false);
  level_tube(&b, level, cradle, low, 0.07f, false);
  level_tube(&b, level, low, pivot, 0.07f, false);
  level_tube(&b, level, seat_rail, pivot, 0.08f, false);
  level_tube(&b, level, seat_rail, {0, 0.8f, 2.0f}, 0.06f, false);
  level_tube(&b, level, head + vec3f{0, -0.25f, 0}, head + vec3f{0, 0.3f, 0.15f}, 0.11f, true);

  rq_part &engine = new_part(m, 8, 1, dark);
  // The builder must be pointed at the new part each time; otherwise the boxes would go on being
  // added to the previous one, through a pointer that may be stale.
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
  level_tube(&b, level, {0.3f, 0.45f, 0.6f}, {0.32f, 0.7f, 1.9f}, 0.13f, true);
  // pipe is still the last part opened, so its reference is valid here.
  add_env_copy(m, pipe, 0.4f, level);
  return m;
}

rq_model fork_upper_model(const bike_info *row, int level) {
  rq_model m;
  vec3f o = v3(row->steering_head);
  vec3f axis = unit(v3(row->fork_lower_position) - o); // down the fork
  float half = row->fork_spacing / 2;
  const bike_rider_figure &f = row->rider_figure;

  rq_part &tubes = new_part(m, 96, 1, metal);
  mesh_builder b = {&tubes, {}};
  // The tubes start 0.3 ft above the steering head and end 0.2 ft past the lower body's origin.
  // The lower legs reach 0.9 ft above that origin, so the two overlap by 1.1 ft along the fork.
  vec3f top = axis * -0.3f, bottom = v3(row->fork_lower_position) - o + axis * 0.2f;
  for (float x : {-half, half})
    level_tube(&b, level, top + vec3f{x, 0, 0}, bottom + vec3f{x, 0, 0}, 0.09f, true);
  tubes.material = 96;
  // A full copy, taken once both tubes are in it, because opening the clamps part may invalidate
  // the reference. The reflection at the end is made from this copy.
  rq_part chrome = tubes;

  rq_part &clamps = new_part(m, 16, 1, dark);
  b.part = &clamps;
  mesh_box(&b, axis * -0.2f, {half + 0.12f, 0.06f, 0.16f});
  mesh_box(&b, axis * 0.35f, {half + 0.12f, 0.07f, 0.16f});
  vec3f grip_l = v3(f.left_grip), grip_r = v3(f.right_grip);
  // The bar bends at 0.45 ft either side of the middle, a little below and ahead of each grip, so
  // the bar follows the grips of the table.
  vec3f bend_l = {-0.45f, grip_l.y - 0.12f, grip_l.z - 0.1f}, bend_r = {0.45f, grip_r.y - 0.12f, grip_r.z - 0.1f};
  level_tube(&b, level, axis * -0.2f, (bend_l + bend_r) * 0.5f, 0.06f, false);
  level_tube(&b, level, bend_l, bend_r, 0.045f, false);
  // The bar stops four fifths of the way from the bend to the grip point; the thicker grip tube
  // below is drawn round that point.
  level_tube(&b, level, bend_l, grip_l * 0.8f + bend_l * 0.2f, 0.045f, false);
  level_tube(&b, level, bend_r, grip_r * 0.8f + bend_r * 0.2f, 0.045f, false);
  for (vec3f g : {grip_l, grip_r}) {
    // The sign of x tells the side, so each grip runs from 0.35 ft inboard of its point to 0.05 ft
    // outboard. For x = -1 that is from -0.65 to -1.05.
    vec3f in = g + vec3f{g.x < 0 ? 0.35f : -0.35f, 0, 0};
    level_tube(&b, level, in, g + vec3f{g.x < 0 ? -0.05f : 0.05f, 0, 0}, 0.07f, true);
  }
  add_env_copy(m, chrome, 0.35f, level);
  return m;
}

rq_model fork_lower_model(const bike_info *row, vec3f colour, int level) {
  rq_model m;
  vec3f o = v3(row->fork_lower_position);
  vec3f axle = v3(row->front_wheel.axle) - o;
  // The same direction as in fork_upper_model, although the origin here is the lower body, so the
  // legs line up with the upper tubes.
  vec3f axis = unit(o - v3(row->steering_head)); // down the fork
  float half = row->fork_spacing / 2;

  rq_part &legs = new_part(m, 32, 1, dark);
  mesh_builder b = {&legs, {}};
  for (float x : {-half, half}) {
    level_tube(&b, level, axle + vec3f{x, 0, 0} - axis * 0.1f, axis * -0.9f + vec3f{x, 0, 0}, 0.12f, true);
    mesh_box(&b, axle + vec3f{x, 0, 0}, {0.07f, 0.12f, 0.12f});
  }
  rq_part &fender = new_part(m, 24, 1, colour);
  b.part = &fender;
  // Measured from the axle to 0.1 ft beyond the tyre's outer edge. The fender is 0.03 ft thick
  // either side of its centre, which leaves 0.07 ft above the top of the tyre.
  float top = row->front_wheel.ring_radius + row->front_wheel.tyre_radius + 0.1f;
  mesh_box(&b, axle + vec3f{0, top, -0.05f}, {0.22f, 0.03f, 0.75f});
  return m;
}

rq_model swingarm_model(const bike_info *row, int level) {
  rq_model m;
  vec3f o = v3(row->swingarm_position);
  vec3f pivot = v3(row->pivot) - o, axle = v3(row->rear_wheel.axle) - o;
  rq_part &arms = new_part(m, 64, 1, metal);
  mesh_builder b = {&arms, {}};
  for (float x : {-0.3f, 0.3f})
    level_tube(&b, level, pivot + vec3f{x, 0, 0}, axle + vec3f{x, 0, 0.15f}, 0.08f, true);
  // The cross brace sits a quarter of the way to the axle, and its half width of 0.3 ft reaches
  // the centre lines of both arms.
  mesh_box(&b, pivot + (axle - pivot) * 0.25f, {0.3f, 0.07f, 0.08f});
  level_tube(&b, level, pivot + vec3f{-0.38f, 0, 0}, pivot + vec3f{0.38f, 0, 0}, 0.07f, true);
  return m;
}

rq_model side_plates_model(const bike_info *row) {
  rq_model m;
  vec3f o = v3(row->frame_position);
  rq_part &plates = new_part(m, 16, 1, white);
  mesh_builder b = {&plates, {}};
  // Unlike the boxes in frame_model, these positions are in the bike's rest coordinates, hence the
  // subtraction of the frame position.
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
  // The ring is judged by the tyre's outer radius, where flats show most, and the cross section by
  // the tube radius alone, so the two counts fall at different distances.
  int ring = sides_at(level, 32, w.ring_radius + w.tyre_radius);
  int tube = sides_at(level, 8, w.tyre_radius);
  rq_part &tyre = new_part(m, 4, 1, dark);
  mesh_builder b = {&tyre, {}};
  mesh_torus(&b, {0, 0, 0}, w.ring_radius, w.tyre_radius, ring, tube);

  rq_part &rim = new_part(m, 64, 1, metal);
  b.part = &rim;
  // The tyre's inner edge is at ring_radius - tyre_radius. With its own 0.04 ft tube the rim
  // reaches 0.06 ft past that edge, so no gap shows between them.
  float rim_radius = w.ring_radius - w.tyre_radius + 0.02f;
  const float rim_tube = 0.04f, hub = 0.12f, hub_radius = 0.1f, spoke = 0.012f;
  mesh_torus(&b, {0, 0, 0}, rim_radius, rim_tube, sides_at(level, 32, rim_radius + rim_tube),
             sides_at(level, 4, rim_tube));
  mesh_tube(&b, {-0.22f, 0, 0}, {0.22f, 0, 0}, hub, sides_at(level, 12, hub), true);
  // Every spoke while they are a pixel wide (2 * spoke), half of them down
  // to half a pixel.
  int spokes = seen_at(level, spoke) ? 16 : seen_at(level, 2 * spoke) ? 8 : 0;
  // At 8 ft a spoke's 0.012 ft gives 0.67 px and fails, while twice that gives 1.34 and passes, so
  // 8 spokes are drawn. From 16 ft on both fail, and the loop and its division are skipped.
  for (int i = 0; i < spokes; i++) {
    float a = 2 * (float)M_PI * (float)i / (float)spokes;
    float side = i % 2 ? 0.15f : -0.15f;
    // The outer end is turned 0.2 radians on from the inner one, so the spokes slant. The inner
    // ends lie 0.1 ft out, inside the 0.12 ft hub, and alternate between its two sides.
    vec3f out = {0, rim_radius * std::cos(a + 0.2f), rim_radius * std::sin(a + 0.2f)};
    mesh_tube(&b, {side, hub_radius * std::cos(a), hub_radius * std::sin(a)}, out, spoke, 3, false);
  }
  return m;
}

// ---- The rider: bones as the rider pose expects them ----------------------

enum {
  // The values index bike_skin_bind_pose and the weights of each vertex, so the order must match
  // that table. Each right bone directly follows its left one, which lets the code below write
  // LEFT_SHIN + side.
  LEFT_FOREARM, RIGHT_FOREARM, LEFT_UPPER_ARM, RIGHT_UPPER_ARM,
  LEFT_SHIN, RIGHT_SHIN, LEFT_THIGH, RIGHT_THIGH, PELVIS, BONES
};

// Full weight on a single bone, so a limb moves rigidly and does not blend at its joints.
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
  const vec3f jersey = {0.85f, 0.85f, 0.88f}, pants = {0.2f, 0.22f, 0.3f};

  if (torso) {
    rq_part &body = new_part(m, 8, 1, jersey);
    mesh_builder b = {&body, on_bone(PELVIS)};
    // The torso spans from just below the pelvis joint to just above the shoulder joint; the box
    // then takes the middle and half of that span.
    float bottom = bind[PELVIS][1] - 0.1f, top = bind[LEFT_UPPER_ARM][1] + 0.15f;
    mesh_box(&b, {0, (bottom + top) / 2, 0.01f}, {0.48f, (top - bottom) / 2, 0.28f});
  }
  rq_part &arms = new_part(m, 8, 1, jersey);
  mesh_builder b = {&arms, {}};
  for (int side = 0; side < 2; side++) {
    float sign = side ? 1.0f : -1.0f;
    vec3f shoulder = v3(bind[LEFT_UPPER_ARM + side]), elbow = v3(bind[LEFT_FOREARM + side]);
    // In the bind pose the forearms point straight out along x and the shins straight down, so
    // only their lengths are needed from the rider figure.
    vec3f hand = elbow + vec3f{sign * f.forearm, 0, 0};
    b.weights = on_bone(LEFT_UPPER_ARM + side);
    // The upper arm runs 0.05 ft past the elbow and the forearm starts 0.05 ft before it. The
    // overlap keeps the joint covered when the two bones turn apart; the knees are built likewise.
    level_tube(&b, level, shoulder - vec3f{sign * 0.1f, 0, 0}, elbow + vec3f{sign * 0.05f, 0, 0}, 0.17f, true);
    b.weights = on_bone(LEFT_FOREARM + side);
    level_tube(&b, level, elbow - vec3f{sign * 0.05f, 0, 0}, hand, 0.14f, true);
    mesh_box(&b, hand + vec3f{sign * 0.12f, 0, 0}, {0.12f, 0.1f, 0.08f});
  }
  rq_part &legs = new_part(m, 8, 1, pants);
  b.part = &legs;
  for (int side = 0; side < 2; side++) {
    vec3f hip = v3(bind[LEFT_THIGH + side]), knee = v3(bind[LEFT_SHIN + side]);
    vec3f foot = knee - vec3f{0, f.shin, 0};
    b.weights = on_bone(LEFT_THIGH + side);
    level_tube(&b, level, hip + vec3f{0, 0.1f, 0}, knee - vec3f{0, 0.05f, 0}, 0.24f, true);
    b.weights = on_bone(LEFT_SHIN + side);
    level_tube(&b, level, knee + vec3f{0, 0.05f, 0}, foot, 0.19f, true);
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
  // The torso box ends at z = 0.29 and the plate starts at 0.295, so the faces do not coincide.
  // Both hang on the pelvis bone and move together.
  mesh_box(&b, {0, 0.3f, 0.31f}, {0.34f, 0.3f, 0.015f});
  return m;
}

rq_model rider_head_model(int level) {
  rq_model m;
  rq_part &helmet = new_part(m, 64, 1, white);
  mesh_builder b = {&helmet, {}};
  const float radius = 0.42f;
  int around = sides_at(level, 16, radius);
  // Half the side count, rounded up: 16 gives 8 steps on the base model, and 11 sides at 8 ft give
  // 6.
  mesh_sphere(&b, {0, 0.3f, 0}, radius, around < 4 ? 2 : (around + 1) / 2);
  rq_part shell = helmet;
  rq_part &trim = new_part(m, 16, 1, dark);
  b.part = &trim;
  mesh_box(&b, {0, 0.5f, -0.42f}, {0.3f, 0.03f, 0.14f}); // peak
  mesh_box(&b, {0, 0.08f, -0.36f}, {0.22f, 0.1f, 0.08f}); // chin guard
  add_env_copy(m, shell, 0.25f, level);
  return m;
}

// Standing on the ground at its origin; riders wait behind it (+z).
rq_model start_gate_model() {
  rq_model m;
  rq_part &frame = new_part(m, 32, 1, metal);
  mesh_builder b = {&frame, {}};
  // The heights stack up from the ground: this beam ends at 0.3 ft, where the gate begins, and the
  // posts end at 1.8 ft, where the lamp sits on the left one.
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

// The base model and its coarser levels as "<stem>[_lod<N>].rq"; a level
// that comes out the same as the one before it is left out.
void add_levels(std::vector<archive_member> &out, const std::string &stem,
                const std::function<rq_model(int)> &make) {
  std::string finer;
  for (int level = 0; level < level_count; level++) {
    std::string text = rq_text(make(level));
    // The rider's head has 2 steps and no reflection at both 64 and 128 ft, so its texts match and
    // no "_lod7" file is added.
    if (text != finer)
      out.push_back({stem + level_suffix(level) + ".rq", text});
    finer = text;
  }
}

} // namespace

std::vector<std::string> bike_model_stems() { return bike_file_stems(&bike_part_files::frame_model, "_frame.rq"); }

std::vector<archive_member> model_archive_members() {
  std::vector<archive_member> out;
  const bike_info *first = bike_info_row(0);
  for (const std::string &stem : bike_model_stems()) {
    // The first row with this stem supplies the geometry for all rows that share it. Row 0 is the
    // fallback, so the table must have at least one row.
    const bike_info *row = first;
    for (int i = 0; i < bike_info_count(); i++)
      if (bike_file_stem(bike_info_row(i)->files.frame_model, "_frame.rq") == stem) {
        row = bike_info_row(i);
        break;
      }
    vec3f colour = brand_colour(stem);
    // The lambdas hold row and colour by reference, which works because add_levels calls them
    // before it returns.
    add_levels(out, stem + "_frame", [&](int level) { return frame_model(row, colour, level); });
    add_levels(out, stem + "_fork_upper", [&](int level) { return fork_upper_model(row, level); });
    add_levels(out, stem + "_fork_lower", [&](int level) { return fork_lower_model(row, colour, level); });
    add_levels(out, stem + "_swingarm", [&](int level) { return swingarm_model(row, level); });
    // Flat plates have nothing to drop at a distance.
    out.push_back({stem + "_side_plates.rq", rq_text(side_plates_model(row))});
    out.push_back({stem + "_front_plate.rq", rq_text(front_plate_model())});
  }
  // Wheels and rider are made once from row 0 and shared by all the bikes.
  add_levels(out, "front_wheel", [&](int level) { return wheel_model(first->front_wheel, level); });
  add_levels(out, "rear_wheel", [&](int level) { return wheel_model(first->rear_wheel, level); });
  add_levels(out, "rider_head", rider_head_model);
  add_levels(out, "rider_body", [](int level) { return rider_model(true, level); });
  // The same rider without the torso box; arms and legs are unchanged.
  add_levels(out, "rider_body_fp", [](int level) { return rider_model(false, level); });
  out.push_back({"rider_plate.rq", rq_text(rider_plate_model())});
  out.push_back({"startgate.rq", rq_text(start_gate_model())});
  return out;
}

// The folder is joined to the name as it stands, so it must end in "/".
int write_model_archive(const std::string &folder) {
  return write_data_file(folder + "models.saf", archive_bytes(model_archive_members()));
}
