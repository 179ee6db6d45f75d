/*
 * Turns a string into textured triangles and draws them in batches from client memory. The public
 * functions differ only in colour, shadow and horizontal start; they all end in draw_at, which
 * walks the bytes with a pen, fills two static arrays and flushes them when full and at the end.
 * The OpenGL state it changes is saved and restored around the drawing, so a current context is
 * needed and callers keep their own settings.
 */
#include "core/text_draw.h"

#include <GL/gl.h>

#include "core/font.h"

enum { GLYPHS_PER_BATCH = 256 };

static bool blank(const char *text) {
  for (; *text; text++)
    if (!(*text == ' ' || (*text >= '\t' && *text <= '\r')))
      return false;
  return true;
}

// The text with its origin moved by (ox, oy) units.
static void draw_at(float ox, float oy, float r, float g, float b, float a, const char *text) {
  const font &f = font_main;
  if (!text || !f.texture || blank(text))
    return;
  // These groups cover the enables, blend function, texture binding and environment, and current
  // colour changed below; a new state change here needs its group added.
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, f.texture);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(r, g, b, a);

  // Two triangles per glyph.
  static float vertices[GLYPHS_PER_BATCH * 12], coords[GLYPHS_PER_BATCH * 12];
  // With a colour array left on by the caller, the glyphs would take its colours instead of the
  // one set above.
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  // Set once for all batches: glDrawArrays reads the arrays during the call, so they can be
  // refilled as soon as it returns.
  glVertexPointer(2, GL_FLOAT, 0, vertices);
  glTexCoordPointer(2, GL_FLOAT, 0, coords);
  int n = 0;
  float x = 0, y = 0, space = f.advance[(unsigned char)' '];
  for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
    if (*p == ' ') {
      x += space;
    } else if (*p == '\r') {
      x = 0;
    } else if (*p == '\n') {
      x = 0;
      y -= 1;
    } else if (*p == '\t') {
      x = font_tab_stop(x, space);
    } else {
      const float *t = f.glyph[*p];
      float x0 = ox + x, x1 = x0 + f.advance[*p], y0 = oy + y, y1 = y0 + 1;
      // Upper edge at the cell's top, lower edge at its bottom.
      const float quad[12] = {x0, y1, x0, y0, x1, y0, x0, y1, x1, y0, x1, y1};
      // A glyph's t holds left, top, right, bottom; the corners must follow the same order as in
      // quad.
      const float uv[12] = {t[0], t[1], t[0], t[3], t[2], t[3], t[0], t[1], t[2], t[3], t[2], t[1]};
      for (int i = 0; i < 12; i++) {
        vertices[n * 12 + i] = quad[i];
        coords[n * 12 + i] = uv[i];
      }
      x += f.advance[*p];
      // Only drawn glyphs count, not spaces: 300 glyphs go out as 256 here and 44 after the loop.
      if (++n == GLYPHS_PER_BATCH) {
        glDrawArrays(GL_TRIANGLES, 0, n * 6);
        n = 0;
      }
    }
  }
  if (n)
    glDrawArrays(GL_TRIANGLES, 0, n * 6);
  glPopClientAttrib();
  glPopAttrib();
}

static void draw_shadowed_at(float ox, float oy, float r, float g, float b, float a, const char *text) {
  // The shadow goes first so that the text blends over it.
  draw_at(ox + 1.0f / 16, oy - 1.0f / 16, 0, 0, 0, a / 2, text);
  draw_at(ox, oy, r, g, b, a, text);
}

void text_draw_rgba(float r, float g, float b, float a, const char *text) { draw_at(0, 0, r, g, b, a, text); }

void text_draw(const char *text) { draw_at(0, 0, 1, 1, 1, 1, text); }

void text_draw_shadow_rgba(float r, float g, float b, float a, const char *text) {
  draw_shadowed_at(0, 0, r, g, b, a, text);
}

void text_draw_shadow(const char *text) { draw_shadowed_at(0, 0, 1, 1, 1, 1, text); }

static float centred(float x_left, float x_right, const char *text) {
  // From 0 to 10 a text 4 wide starts at 3; one 12 wide starts at -1 and sticks out equally on
  // both sides.
  return x_left + (x_right - x_left - text_width(text)) / 2;
}

void text_draw_centered_rgba(float r, float g, float b, float a, float x_left, float x_right,
                             const char *text) {
  if (text)
    draw_at(centred(x_left, x_right, text), 0, r, g, b, a, text);
}

void text_draw_centered_shadow_rgba(float r, float g, float b, float a, float x_left, float x_right,
                                    const char *text) {
  if (text)
    draw_shadowed_at(centred(x_left, x_right, text), 0, r, g, b, a, text);
}

void text_draw_right_shadow_rgba(float r, float g, float b, float a, float x_right, const char *text) {
  if (text)
    draw_shadowed_at(x_right - text_width(text), 0, r, g, b, a, text);
}
