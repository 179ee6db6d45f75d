// The viewport and perspective projection of every 3-D frame; it records the
// view's extents at distance 1, on which the 2-D overlays are laid out.
#pragma once
#include "core/render_camera.h"

// Near and far planes in feet; depth values turn back into distances with them.
const float PROJECTION_NEAR = 0.25f;
const float PROJECTION_FAR = 5000;

// Up to 4:3 the field of view (degrees) is the horizontal angle; a wider
// window keeps a 4:3 window's vertical extent. Sets render_camera's tan_x
// and tan_y, always finite and above 0.
void set_projection(float width, float height, float fov_degrees);

