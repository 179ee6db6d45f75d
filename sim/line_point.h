// One point of a rider's path or racing line.
#pragma once

struct line_point {
  float x, y, z;
  float speed; // ft/s, negative when recorded in the air
  float lean;
};
static_assert(sizeof(line_point) == 20);
