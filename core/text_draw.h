// Text drawn with OpenGL in the main font at the current modelview origin:
// the first line spans y 0..1, one unit per line height, and each line
// after it lies one unit lower. Colours (0..1) modulate the white glyphs;
// blending is source alpha over one minus source alpha. Nothing is drawn for
// empty or blank text, or while the main font has no texture.
#pragma once

void text_draw_rgba(float r, float g, float b, float a, const char *text);
void text_draw(const char *text); // opaque white
// Black at alpha a/2 moved by (1/16, -1/16) first, then the text.
void text_draw_shadow_rgba(float r, float g, float b, float a, const char *text);
void text_draw_shadow(const char *text); // white on a shadow of alpha 0.5
// Centred between x left and x right; right-aligned to end at x right.
void text_draw_centered_rgba(float r, float g, float b, float a, float x_left, float x_right,
                             const char *text);
void text_draw_centered_shadow_rgba(float r, float g, float b, float a, float x_left, float x_right,
                                    const char *text);
void text_draw_right_shadow_rgba(float r, float g, float b, float a, float x_right, const char *text);
