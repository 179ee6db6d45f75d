/*
 * Draws the stored lines section by section as blended white strips in world coordinates, each
 * point's alpha coming from its own distance to the eye.
 */
#include "render/racing_lines_draw.h"

#include <GL/gl.h>
#include <algorithm>

#include "sim/line_store.h"
#include "track/loaded_track.h"

// Lines fade out with distance but never vanish.
constexpr float LINE_FADE_PER_SQUARE_FT = 0.001f;
constexpr float LINE_ALPHA_MIN = 0.0625f;

void draw_racing_lines(const float eye[3]) {
  if (!line_store_exists())
    return;
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_CURRENT_BIT);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Depth writes are off so that a faint strip cannot hide what is drawn after it.
  glDepthMask(GL_FALSE);
  int sections = std::min(loaded_track.first_lap_timed, loaded_track.line_sections);
  for (int s = 0; s < sections; s++) {
    const racing_line *slots = line_store_section(s);
    for (int i = 0; i < LINES_PER_SECTION; i++) {
      const racing_line &l = slots[i];
      if (l.count <= 0 || !l.points)
        continue;
      glBegin(GL_LINE_STRIP);
      for (int k = 0; k < l.count; k++) {
        const line_point &p = l.points[k];
        float dx = p.x - eye[0], dy = p.y - eye[1], dz = p.z - eye[2];
        // The fade works on the squared distance: 20 ft gives 1 - 0.4 = 0.6, and from about 30.6
        // ft on the minimum of 0.0625 holds.
        float a = std::clamp(1 - LINE_FADE_PER_SQUARE_FT * (dx * dx + dy * dy + dz * dz), LINE_ALPHA_MIN, 1.0f);
        glColor4f(1, 1, 1, a);
        glVertex3f(p.x, p.y, p.z);
      }
      glEnd();
    }
  }
  glDepthMask(GL_TRUE);
  glPopAttrib();
}
