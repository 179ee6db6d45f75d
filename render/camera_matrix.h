// Camera rotations: row-major 3 x 3 whose columns are the camera's right, up
// and back axes in world coordinates; the camera looks along minus back.
#pragma once

// Yaw 0 looks along +z, positive pitch looks up (radians).
void camera_matrix_from_yaw_pitch(float out[9], float pitch, float yaw);
// The rotation of a unit quaternion, by the physics library's own rule.
void camera_matrix_from_quaternion(float out[9], float w, float x, float y, float z);
