// The camera of the frame being drawn: written by the projection and the
// renderer, read by the overlays, the HUD and the engine sound.
#pragma once

struct render_camera_record {
  float eye[3];
  float rotation[9]; // row-major; columns are the right, up and back axes
  float velocity[3]; // ft/s, for the Doppler effect
  // Half-width and half-height of the view at distance 1 from the eye: on
  // the plane z = -1 the window spans -tan_x..tan_x and -tan_y..tan_y.
  float tan_x, tan_y;
};

extern render_camera_record render_camera;

// The extents of a window of width x height pixels at the field of view
// (degrees), without touching OpenGL: up to 4:3 the angle is the horizontal
// one, a wider window keeps a 4:3 window's vertical extent. Always finite
// and above 0.
void projection_extents(float width, float height, float fov_degrees, float *tan_x, float *tan_y);
