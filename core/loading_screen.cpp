/*
 * Paints the screen on a plane one unit before the eye, where the camera's tangents are half the
 * width and half the height of the view. With the depth test off, the order of drawing decides
 * what is on top: black first, then the title, the message and the build text.
 */
#include "core/loading_screen.h"

#include <GL/gl.h>

#include "core/render_camera.h"
#include "core/text_draw.h"
#include "core/widgets.h"
#include "platform/log.h"

texture_id loading_screen_title;
const char LOADING_SCREEN_BUILD[] = "2012-08-10 snapshot";

void draw_loading_screen(const char *message) {
  texture_gl_sync(); // the title and the font may still be waiting
  float tx = render_camera.tan_x, ty = render_camera.tan_y;
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_ALPHA_TEST);
  glPushMatrix();
  glTranslatef(0, 0, -1);
  overlay_fill_rect({0, 0, 0, 1}, -tx, ty, tx, -ty);

  float t = ty; // half the window's height
  glDisable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glBindTexture(GL_TEXTURE_2D, loading_screen_title);
  glColor4f(1, 1, 1, 1);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  // The square reaches t / 2 each way, so its side is half the view's height whatever the window's
  // shape.
  glVertex2f(-t / 2, t / 2);
  glTexCoord2f(0, 1);
  glVertex2f(-t / 2, -t / 2);
  glTexCoord2f(1, 1);
  glVertex2f(t / 2, -t / 2);
  glTexCoord2f(1, 0);
  glVertex2f(t / 2, t / 2);
  glEnd();
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  glPopMatrix();

  if (message && message[0]) {
    ravn_log("%s\n", message); // a message is text, never a format
    overlay_begin_hud(25);
    text_draw_rgba(1, 1, 1, 1, message);
    overlay_end();
  }

  glLoadIdentity();
  // The origin moves to the bottom right corner, and one text unit becomes 1/32 of the view's
  // height.
  glTranslatef(tx, -ty, -1);
  glScalef(ty / 16, ty / 16, ty / 16);
  text_draw_right_shadow_rgba(0.75f, 0.75f, 0.75f, 1, 0, LOADING_SCREEN_BUILD);
}
