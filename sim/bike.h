// One rider and machine in the race: seven rigid bodies and six joints in the
// physics world, the controls, drivetrain, setup and handling settings, and
// the race bookkeeping.
//
// Units are ft, slug, s, rad, lbf and ft-lbf. Body axes: x to the rider's
// right, y up, z backward; a bike at rest faces -z. The record keeps single
// precision; the physics library works in double.
#pragma once
#include <cstdint>
#include <ode/ode.h>

#include "core/dyn_array.h"
#include "core/shape.h"
#include "core/texture.h"
#include "sim/bike_info.h"
#include "sim/bike_parts.h"
#include "sim/line_point.h"

enum bike_joint_index {
  JOINT_FRONT_AXLE,
  JOINT_REAR_AXLE,
  JOINT_STEERING,
  JOINT_FORK_SLIDER,
  JOINT_SWINGARM_PIVOT,
  JOINT_RIDER_MOUNT,
  BIKE_JOINTS
};

enum bike_option_bit {
  OPTION_STEER_IN_AIR = 1 << 0, // steering input acts with the front wheel up or slow
  OPTION_WHEELIE_GUARD = 1 << 1,
  OPTION_STOPPIE_GUARD = 1 << 2,
  OPTION_FRONT_ANTILOCK = 1 << 3,
  OPTION_REAR_ANTILOCK = 1 << 4,
  OPTION_AUTO_SHIFT = 1 << 5,
  OPTION_AUTO_DAB = 1 << 6,
  OPTION_ARCADE = 1 << 7,
};

// Fixed speeds of the bike step, ft/s.
constexpr float BIKE_SLOW_SPEED = 5;
constexpr float BIKE_DAB_BASE_SPEED = 15;

// protection_timer after bike-against-bike hits, ticks (128 a second). While
// it is positive the steering's stability aids fade and then push the other
// way, so that two bikes locked together steer apart; while it is negative
// the rider does not crash and the foot-down helps more.
constexpr float PROTECT_HEAD_ON_TICKS = 192; // 1.5 s after a head-on hit; the aids fade to 0 over it
constexpr float PROTECT_REVERSE_TICKS = 64;  // 0.5 s above that, over which the aids turn round
// 2 s for a bike that rides into another's side: its aids start fully reversed.
constexpr float PROTECT_STRIKER_TICKS = PROTECT_HEAD_ON_TICKS + PROTECT_REVERSE_TICKS;
constexpr float PROTECT_STRUCK_TICKS = 640; // 5 s, negative, for the bike struck in its side

enum { BIKE_EROSION_SAMPLES = 1024 };

// The geometry of a wheel and what the terrain contact wrote this tick.
struct wheel_contact {
  dBodyID body;
  float axle[3]; // in body coordinates
  float ring_radius, tyre_radius;
  float point[3];
  float point_velocity[3];
  float normal[3]; // from the ground into the wheel
  float depth;     // > 0 touching
  dJointFeedback feedback;
};

struct erosion_sample {
  float x, z, force_x, force_z;
};

struct bike_record {
  bike_info info; // private copy of the model's row
  dBodyID bodies[BIKE_BODIES];
  dJointID joints[BIKE_JOINTS];
  dJointFeedback joint_feedback[BIKE_JOINTS];
  wheel_contact front_contact, rear_contact;

  // Controls
  float throttle_input;    // 0..1
  float clutch_input;      // 0..1, 1 = fully engaged
  float front_brake_input; // 0..1
  float rear_brake_input;  // 0..1
  float steer_input;       // -1..1, positive turns the handlebars left
  float dab_input;         // 0..1
  float dab_leg;           // 0..1, how far the foot is down
  float back_up_input;     // 0..1
  float lean_input;        // -1..1, positive = weight back
  // This step's sit/dab and brakes: the inputs, unless the automatic foot-down
  // or walking backwards overrides them for the one step.
  float step_dab, step_front_brake, step_rear_brake;

  // Drivetrain
  int32_t gear;       // 0..5, 0 = first
  int32_t last_shift; // -1, 0, +1
  float clutch_windup; // rad, in [-pi, pi]
  float engine_speed;  // rad/s
  float engine_inertia;
  float final_drive; // rear teeth / front teeth

  // Suspension (lbf per ft/s, lbf/ft, ft) and rider mount (0..1)
  float fork_compression, fork_rebound, fork_spring, fork_preload, fork_air_gap;
  float shock_compression, shock_rebound, shock_spring, shock_preload;
  float rider_yspring, rider_ydamping, rider_zspring, rider_zdamping;

  // Race bookkeeping
  int32_t gates_crossed;
  dyn_array gate_ticks; // int32_t per gate index
  int32_t in_last_gate;  // the front wheel has not yet left the gate it last crossed
  dyn_array path_a, path_b; // line_point
  int32_t line_cancel_bits;

  // Robot rider; personality 0 is not a robot.
  int32_t robot_personality;
  dyn_array robot_line;            // line_point, the robot's own racing line
  int32_t robot_target;            // index on robot_line being driven at
  int32_t robot_next_section;      // unfolded timed section whose line is picked next
  int32_t robot_last_advance;      // tick the target last moved on
  int32_t robot_recovery;          // 0 riding normally; 3 when stuck, lowered by advances
  float robot_start_timer;         // s; 0 not drawn yet
  float robot_previous_throttle;   // 0..1
  int32_t robot_lean_limit_tick;   // last speed limit by lean; -1000000 after a reset
  int32_t robot_rolled_over_tick;  // since when the bike lies on its side uncrashed; -1 upright
  float robot_righting_rate;       // rad/s toward upright while lying there, smoothed
  float robot_launch_origin[3];    // where the launch began, and the way the bike faced (level)
  float robot_launch_forward[3];
  int32_t picked_lines[4];         // ids of the lines picked, by section mod 4; 0 none

  float total_mass;

  // Handling settings (angles rad, speeds ft/s)
  float roll_damping, leveling, roll_limit_factor, roll_limit_angle;
  float steering_damping, steering_strength, max_steering_force, direct_steering;
  float slow_damping_speed, slow_damping_factor;
  float land_damping_falloff, land_damping_factor;
  float auto_clutch_rpms, brake_torque, rear_brake_torque, max_dab_speed;
  float full_lock_speed, restricted_lock_speed, restricted_lock;

  bike_parts parts;
  char number[BIKE_NUMBER_SIZE];
  int32_t slot;
  int32_t last_hit_tick;
  int32_t stopped; // 0 none, 1 stopped or ground touched, 2 counted against a line
  float land_damping_state;
  int32_t crash_timer; // ticks; 0 = riding
  float crash_feet[4][3]; // left foot, its velocity, right foot, its velocity
  float rider_velocity_ring[4][3]; // by tick mod 4
  int32_t finished;
  float protection_timer; // ticks
  float previous_positions[BIKE_BODIES][3];
  float saved_linear_velocities[BIKE_BODIES][3];
  float saved_angular_velocities[BIKE_BODIES][3];
  erosion_sample erosion_ring[BIKE_EROSION_SAMPLES];
  int32_t erosion_read, erosion_write;
  uint8_t options; // bike_option_bit
};

// Builds a bike of the named model (unknown names fall back, see
// bike_info_lookup) in the physics world; texture names may be null. Never
// fails. The physics world must exist.
bike_record *bike_create(const char *model_name, int slot, const char *number,
                         const char *rider_texture, const char *head_texture,
                         const char *bike_texture, const char *wheel_texture);
// Must run before the physics world is destroyed.
void bike_free(bike_record *bike);

// Handling, suspension and option defaults of a new bike.
void bike_init_setup(bike_record *bike);
// Rest pose, rider re-attached and race state cleared.
void bike_reset(bike_record *bike);
// Sets every body's rotation to the rotation about the axis through the world
// origin (replacing, not composing) and turns its position with it.
void bike_rotate(bike_record *bike, float ax, float ay, float az, float angle);
void bike_move(bike_record *bike, float dx, float dy, float dz);
void bike_disable(bike_record *bike);
void bike_enable(bike_record *bike);

// The frame body's mass box with the frame's mass and (1 - rider_share) of
// the rider's, and the rider body's sphere with the rest; both centred.
void bike_set_frame_and_rider_mass(bike_record *bike, float rider_share);

// Hub sphere plus a ring of 16 rim spheres, centred on the body origin.
void wheel_set_mass(dBodyID wheel, const bike_wheel_info *columns);

// The model file with the texture's tag ("@a-custom-red.png" tags "-custom")
// before its extension, replaced by `extension`. Returns 0 when the model has
// no extension or the texture's base name lacks two '-'.
int bike_tagged_model_name(char *out, int out_size, const char *model_file,
                           const char *texture_name, const char *extension);

// Part models, shapes, textures and the number plate; whatever is missing
// stays 0 and is skipped by the drawing and the collisions, so the physics of
// a bike never needs them.
void bike_load_assets(bike_record *bike, const char *rider_texture, const char *head_texture,
                      const char *bike_texture, const char *wheel_texture);
void bike_free_assets(bike_record *bike);

// The part model for a texture: its tagged variant first (also in the
// texture's folder), else the plain model file. warn prints what is missing.
model *bike_load_part_model(const char *model_file, const char *texture_name, int warn);
// The "_norm" and "_spec" maps of a texture, else of the fallback name; 0 when none.
texture_id bike_load_normal_map(const char *texture_name, const char *fallback);
texture_id bike_load_specular_map(const char *texture_name, const char *fallback);
