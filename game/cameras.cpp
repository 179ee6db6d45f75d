#include "game/cameras.h"

#include <cstring>

camera_state_record camera_state;
camera_hooks_record camera_hooks;
camera_options_record camera_options;

void camera_state_reset() {
  memset(&camera_state, 0, sizeof camera_state);
  camera_state.orbit_distance = 10;
  camera_state.orbit_height = 5;
  const float chase_point[3] = {0, 2.52f, 0.52f};
  memcpy(camera_state.chase_point, chase_point, sizeof chase_point);
  camera_state.chase_direction[2] = -1;
}

static const bool camera_state_ready = (camera_state_reset(), true);
