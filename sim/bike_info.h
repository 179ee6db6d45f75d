// The built-in table of bike models, keyed by model name.
//
// Units are ft, slug, lbf and rad. Positions are in the bike's rest
// coordinates: y up, the bike facing -z, x to the rider's right.
#pragma once

enum {
  BIKE_INFO_ROWS = 33,
  BIKE_GEARS = 6,
  BIKE_TORQUE_POINTS = 50, // one point every 500 rpm from 0 to 24500
  BIKE_SKIN_POINTS = 9,
  BIKE_NAME_SIZE = 24,
  BIKE_CLASS_SIZE = 8,
  BIKE_FILE_NAME_SIZE = 32,
};

struct bike_wheel_info {
  float axle[3];
  float ring_radius; // radius of the tyre's centre circle
  float tyre_radius;
  float rim_mass;
  float hub_radius;
  float hub_mass;
};

// "@" file names of the parts; an empty text means the part has no file.
struct bike_part_files {
  char frame_model[BIKE_FILE_NAME_SIZE];
  char frame_shape[BIKE_FILE_NAME_SIZE];
  char bike_texture[BIKE_FILE_NAME_SIZE]; // default
  char fork_upper_model[BIKE_FILE_NAME_SIZE];
  char fork_upper_shape[BIKE_FILE_NAME_SIZE];
  char fork_lower_model[BIKE_FILE_NAME_SIZE];
  char fork_lower_shape[BIKE_FILE_NAME_SIZE];
  char swingarm_model[BIKE_FILE_NAME_SIZE];
  char swingarm_shape[BIKE_FILE_NAME_SIZE];
  char front_wheel_model[BIKE_FILE_NAME_SIZE];
  char front_wheel_shape[BIKE_FILE_NAME_SIZE];
  char rear_wheel_model[BIKE_FILE_NAME_SIZE];
  char rear_wheel_shape[BIKE_FILE_NAME_SIZE];
  char wheel_texture[BIKE_FILE_NAME_SIZE]; // default
  char head_model[BIKE_FILE_NAME_SIZE];
  char head_texture[BIKE_FILE_NAME_SIZE]; // default
  char rider_body_model[BIKE_FILE_NAME_SIZE];
  char rider_body_fp_model[BIKE_FILE_NAME_SIZE]; // first-person view
  char rider_shape[BIKE_FILE_NAME_SIZE];
  char rider_texture[BIKE_FILE_NAME_SIZE]; // default
  char side_plates_model[BIKE_FILE_NAME_SIZE];
  char front_plate_model[BIKE_FILE_NAME_SIZE];
  char rider_plate_model[BIKE_FILE_NAME_SIZE];
};

// Joint points of the drawn rider: neck, shoulders and hips in rider-body
// coordinates, grips in fork-upper coordinates, pegs in frame coordinates.
struct bike_rider_figure {
  float neck[3];
  float left_shoulder[3], right_shoulder[3];
  float left_hip[3], right_hip[3];
  float left_grip[3], right_grip[3];
  float left_peg[3], right_peg[3];
  float upper_arm, forearm, thigh, shin;
};

struct bike_info {
  char name[BIKE_NAME_SIZE];
  char class_name[BIKE_CLASS_SIZE]; // "450f", "250f", "250", "125" or "50"; four-strokes end in 'f'
  bike_wheel_info front_wheel, rear_wheel;
  float frame_position[3];
  float frame_mass;
  float frame_box[3]; // side lengths of the frame's mass box
  float steering_head[3]; // fork-upper body and steering joint anchor
  float swingarm_position[3];
  float pivot[3]; // swing-arm joint anchor
  float fork_lower_position[3];
  float fork_spacing; // between the fork legs
  float fork_length;
  float fork_mass;
  float fork_spring_min, fork_spring_max; // lbf/ft, both legs together
  float fork_preload_min, fork_preload_max;
  float fork_oil_gap_min, fork_oil_gap_max; // air above the oil; min is oil-level adjustment 0
  float fork_compression_base, fork_rebound_base; // lbf per ft/s
  float fork_travel;
  float swingarm_mass;
  float shock_spring_min, shock_spring_max; // lbf/ft
  float shock_preload_min, shock_preload_max;
  float shock_compression_base, shock_rebound_base;
  float swingarm_travel; // rad
  float shock_leverage_extended, shock_leverage_compressed;
  float primary_ratio;
  float front_sprocket, rear_sprocket; // teeth
  float gear_ratios[BIKE_GEARS]; // a ratio <= 0: the model lacks that gear
  float engine_inertia; // slug ft^2
  float clutch_spring, clutch_damping;
  float closed_throttle_torque[BIKE_TORQUE_POINTS]; // ft-lbf
  float open_throttle_torque[BIKE_TORQUE_POINTS];
  float downshift_rpm, upshift_rpm, max_rpm;
  float rider_line_direction[3]; // normalised when used
  float rider_position[3]; // rest position of the rider body
  float rider_line_min, rider_line_max;
  float rider_mass;
  bike_part_files files;
  bike_rider_figure rider_figure;
  const float (*skin_bind_pose)[3]; // BIKE_SKIN_POINTS points, rider-model coordinates
};

// The rider model's bind pose; every row points here.
extern const float bike_skin_bind_pose[BIKE_SKIN_POINTS][3];

int bike_info_count();
// Row `index` in table order, or null when out of range.
const bike_info *bike_info_row(int index);

// The first row with exactly that name, or null.
const bike_info *bike_info_find(const char *name);

// The row a new bike is built from; never null. An unknown name gets the
// first row of class "125" when it contains "125", else the first "250f"
// row, and the choice goes to the console.
const bike_info *bike_info_lookup(const char *name);

// Setup-screen values for an adjustment x in [0, 1] (clamped).
float bike_info_fork_spring_rate_kgmm(const bike_info *row, float x); // per leg
float bike_info_fork_preload_mm(const bike_info *row, float x);
float bike_info_fork_oil_level_mm(const bike_info *row, float x);
float bike_info_shock_spring_rate_kgmm(const bike_info *row, float x);
float bike_info_shock_preload_mm(const bike_info *row, float x);
float bike_info_front_sprocket(const bike_info *row);
float bike_info_rear_sprocket(const bike_info *row);
