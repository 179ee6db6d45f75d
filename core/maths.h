// The small maths every part of the program shares: one definition of each,
// so that the copies cannot drift apart.
#pragma once
#include <cmath>

constexpr float PI = 3.14159265358979f;
constexpr float DEGREES = PI / 180; // radians per degree

inline float clampf(float x, float lo, float hi) { return x < lo ? lo : x > hi ? hi : x; }
inline double clampd(double x, double lo, double hi) { return x < lo ? lo : x > hi ? hi : x; }
inline int clampi(int x, int lo, int hi) { return x < lo ? lo : x > hi ? hi : x; }

inline float dot3(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// o may be a or b.
inline void cross3(float *o, const float *a, const float *b) {
  float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
  o[0] = x;
  o[1] = y;
  o[2] = z;
}

inline void sub3(float *o, const float *a, const float *b) {
  for (int k = 0; k < 3; k++)
    o[k] = a[k] - b[k];
}

// o = a + b * s
inline void madd3(float *o, const float *a, const float *b, float s) {
  for (int k = 0; k < 3; k++)
    o[k] = a[k] + b[k] * s;
}

inline void copy3(float *o, const float *a) {
  for (int k = 0; k < 3; k++)
    o[k] = a[k];
}

// Scales to unit length; a zero (or non-finite) vector becomes the fallback.
inline void normalise3(float *v, const float *fallback) {
  float l = sqrtf(dot3(v, v));
  if (!(l > 0) || !std::isfinite(l)) {
    copy3(v, fallback);
    return;
  }
  for (int k = 0; k < 3; k++)
    v[k] /= l;
}

// Scales to unit length; a zero vector stays as it is.
inline void normalise3(float *v) {
  float l = sqrtf(dot3(v, v));
  if (l > 0)
    for (int k = 0; k < 3; k++)
      v[k] /= l;
}

// clamp((v - lo) / (hi - lo), 0, 1); an empty range is a step at lo and a NaN
// gives 0, so equal bounds never divide 0 by 0.
inline float ramp_fraction(float v, float lo, float hi) {
  if (hi == lo)
    return v >= lo ? 1.0f : 0.0f;
  float f = (v - lo) / (hi - lo);
  return f > 0 ? (f < 1 ? f : 1) : 0;
}
