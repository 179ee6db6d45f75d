/*
 * Stores the view's extents in render_camera first, then builds the frustum by scaling them to the
 * near plane, and leaves an identity modelview matrix current.
 */
#include "core/projection.h"

#include <GL/gl.h>

#include "core/render_camera.h"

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
