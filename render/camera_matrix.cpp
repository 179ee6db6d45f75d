/*
 * Builds row-major camera rotations, from yaw and pitch by sines and cosines or from a quaternion
 * by the product formula.
 */
#include "render/camera_matrix.h"

#include <cmath>

void camera_matrix_from_yaw_pitch(float m[9], float p, float y) {
  float sp = std::sin(p), cp = std::cos(p), sy = std::sin(y), cy = std::cos(y);
  // At yaw 0 and pitch 0 the columns are (-1, 0, 0), (0, 1, 0) and (0, 0, -1).
  const float r[9] = {-cy, -sp * sy, -sy * cp, 0, cp, -sp, sy, -sp * cy, -cp * cy};
  for (int i = 0; i < 9; i++)
    m[i] = r[i];
}

void camera_matrix_from_quaternion(float m[9], float w, float x, float y, float z) {
  const float r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                      2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                      2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
  for (int i = 0; i < 9; i++)
    m[i] = r[i];
}
