#include "core/projection.h"

#include <GL/gl.h>
#include <cmath>

#include "core/render_camera.h"

render_camera_record render_camera = {{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}, 1, 0.75f};

// A window of no size (minimised) or an angle outside 0..180 degrees would
// give infinite or negative extents, and every overlay divides by them.
static const float FALLBACK_FOV = 90;

void projection_extents(float w, float h, float fov, float *tan_x, float *tan_y) {
  if (!(w >= 1) || !(h >= 1) || !std::isfinite(w) || !std::isfinite(h)) {
    w = 4;
    h = 3;
  }
  if (!(fov > 0 && fov < 180))
    fov = FALLBACK_FOV;
  float half = fov * 3.14159265358979f / 360;
  float aspect = w * (1 / h);
  if (aspect > 4.0f / 3) {
    *tan_y = 0.75f * tanf(half);
    *tan_x = *tan_y * w / h;
  } else {
    *tan_x = tanf(half);
    *tan_y = *tan_x * h / w;
  }
}

void set_projection(float w, float h, float fov) {
  projection_extents(w, h, fov, &render_camera.tan_x, &render_camera.tan_y);
  glViewport(0, 0, w > 0 ? (int)w : 0, h > 0 ? (int)h : 0);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  float x = PROJECTION_NEAR * render_camera.tan_x, y = PROJECTION_NEAR * render_camera.tan_y;
  glFrustum(-x, x, -y, y, PROJECTION_NEAR, PROJECTION_FAR);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}
