// One bike with its rider drawn: the part models at their bodies with the
// bike's texture sets, the skinned rider posed for drawing, the helmet, the
// number plates, the reflection pass and, at the highest debug level, the
// robot's racing line, all from the rider's view of the frame. The rider's
// lean-back is a drawing transform only.
#pragma once

struct rider_view;
struct model;
struct rider_pose_input;
struct body_transform;

// 0 normal; 1 the viewed rider with the rider hidden; 2 the viewed rider in
// first person (its own body model, no head, no rider plate).
enum rider_draw_mode {
  RIDER_DRAW_NORMAL = 0,
  RIDER_DRAW_HIDDEN = 1,
  RIDER_DRAW_FIRST_PERSON = 2,
};

enum bike_draw_part {
  DRAW_FRAME,
  DRAW_FORK_UPPER,
  DRAW_FORK_LOWER,
  DRAW_SWINGARM,
  DRAW_FRONT_WHEEL,
  DRAW_REAR_WHEEL,
  DRAW_RIDER_BODY,
  DRAW_RIDER_BODY_FP, // the first-person body model
  DRAW_HEAD,
  DRAW_FRONT_PLATE,
  DRAW_SIDE_PLATES,
  DRAW_RIDER_PLATE,
  DRAW_PART_COUNT
};

// The parts drawn for a mode, in drawing order, into out (DRAW_PART_COUNT
// entries); env = 1 lists the reflection pass (only parts with an
// environment pass). Parts without a model are left out. Returns the count.
int bike_draw_parts(const rider_view *view, int mode, int env, int out[DRAW_PART_COUNT]);
// The model of a part, or null.
model *bike_part_model(const rider_view *view, int part);
// The texture set a part is drawn with (bike, wheel, rider, head, plate:
// 0 to 4); consecutive parts of one set share one bind.
int bike_part_texture_set(int part);

// The rider body's transform for drawing: leaned back when the shoulders
// come closer than 1.25 ft to the bars, about the left hip. Returns the lean
// weight (0 = unchanged, out = the body's own transform).
float rider_lean_back(const rider_pose_input *in, body_transform *out);

// The material colour's alpha is model.h's material_alpha, which the frame
// renderer lowers to fade a rider. The level of detail and the reflections
// are seen from render_camera's eye, or from the eye given.
void draw_bike_and_rider(const rider_view *view, int mode);
void draw_bike_and_rider_seen(const rider_view *view, int mode, const float eye[3]);
// Several bikes at one material alpha, each in its own mode, drawn a texture
// set at a time across them all (null views are skipped).
void draw_bikes_and_riders(const rider_view *const *views, const int *modes, int count,
                           const float eye[3]);
// Binds a texture set on units 0 to 2 and picks the matching lit program.
void bind_part_textures(unsigned texture, unsigned normal_map, unsigned specular_map);
// The reflection pass's normal map and program.
void bind_part_env_normal_map(unsigned normal_map);
// Inside an open quad batch: a black 3 x 3 ft square on the point and two
// 2 x 2 ft squares in the colour h above and below it.
void draw_debug_path_point(const float point[3], const float colour[3], float h);
