// What a bike is made of, without the physics library: the order of its
// bodies and the models, collision shapes and textures of its parts. The
// drawing reads these too.
#pragma once
#include "core/shape.h"

// The body and joint orders are relied on everywhere (bike states too).
enum bike_body_index {
  BODY_FRAME,
  BODY_FRONT_WHEEL,
  BODY_REAR_WHEEL,
  BODY_FORK_UPPER,
  BODY_FORK_LOWER,
  BODY_SWINGARM,
  BODY_RIDER,
  BIKE_BODIES
};

enum { BIKE_NUMBER_SIZE = 8 }; // 7 characters and the terminating zero

struct model;

// Models, collision shapes and texture ids of the parts; 0 = none. Filled by
// bike_load_assets.
struct bike_parts {
  model *frame_model;
  shape_instance *frame_shape;
  unsigned bike_texture, bike_normal_map, bike_specular_map;
  model *fork_upper_model;
  shape_instance *fork_upper_shape;
  model *fork_lower_model;
  shape_instance *fork_lower_shape;
  model *swingarm_model;
  shape_instance *swingarm_shape;
  model *front_wheel_model;
  shape_instance *front_wheel_shape;
  model *rear_wheel_model;
  shape_instance *rear_wheel_shape;
  unsigned wheel_texture, wheel_normal_map, wheel_specular_map;
  model *head_model;
  model *rider_body_model;
  model *rider_body_fp_model; // first-person view
  shape_instance *rider_shape;
  unsigned head_texture, head_normal_map, head_specular_map;
  unsigned rider_texture, rider_normal_map, rider_specular_map;
  model *side_plates_model;
  model *front_plate_model;
  model *rider_plate_model;
  unsigned number_plate_texture;
};
