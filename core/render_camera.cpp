#include "core/render_camera.h"

#include <cmath>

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
