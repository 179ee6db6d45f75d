/*
 * Measures how far a bike has come along its own line and lowers the line's speeds after the
 * finish. Progress projects line points on the frame's forward axis, and the slowdown starts from
 * the point that progress gives. The last two functions are plane geometry on x and z and use no
 * bike.
 */
#include "sim/robot_line.h"

#include <cmath>

#include "sim/bike.h"
#include "sim/bike_bodies.h"
#include "core/maths.h"

constexpr float COLLINEAR_DET = 1e-6f;  // ft^2: below this three points make a straight line
constexpr float FAR_CENTRE = 1000000;   // ft: the centre of a straight line's "circle"
constexpr float FINISH_SPEED_SHARE = 0.25f; // of the line speed, at the own line's end after the finish

const line_point &robot_line_point(const bike_record *b, int k) {
  int n = b->robot_line.count;
  k = k < 0 ? 0 : k >= n ? n - 1 : k;
  return *dyn_array_item<line_point>(&b->robot_line, k);
}

void bike_frame_forward(const bike_record *b, float f[3]) {
  const dReal *R = dBodyGetRotation(b->bodies[BODY_FRAME]);
  // Elements 2, 6 and 10 are the body's z axis in ODE's three rows of four.
  f[0] = -(float)R[2];
  f[1] = -(float)R[6];
  f[2] = -(float)R[10];
}

void bike_frame_position(const bike_record *b, float F[3]) {
  body_vector(F, dBodyGetPosition(b->bodies[BODY_FRAME]));
}

static float ahead_of(const line_point &p, const float F[3], const float f[3]) {
  return (p.x - F[0]) * f[0] + (p.y - F[1]) * f[1] + (p.z - F[2]) * f[2];
}

float autopilot_line_progress(const bike_record *b) {
  int n = b->robot_line.count;
  if (n < 1)
    return 0;
  float F[3], f[3];
  bike_frame_position(b, F);
  bike_frame_forward(b, f);
  // Searching back from just before the target finds the latest passed point; a target of 0 skips
  // the loop and gives 0.
  int k = b->robot_target - 1;
  if (k > n - 1)
    k = n - 1;
  for (; k >= 0; k--) {
    float dk = ahead_of(robot_line_point(b, k), F, f);
    if (!(dk < 0))
      continue;
    // With point 4 3 ft behind and point 5 9 ft ahead, t is 3 / 12 and the result 5.25. Behind the
    // last point it is the count itself.
    float t = 0;
    if (k + 1 < n) {
      float dn = ahead_of(robot_line_point(b, k + 1), F, f);
      if (dn > 0)
        t = clampf(-dk / (dn - dk), 0, 1);
    }
    return (float)(k + 1) + t;
  }
  return 0; // no point behind the bike
}

void robot_line_slow_to_finish(bike_record *b) {
  int count = b->robot_line.count, p = (int)autopilot_line_progress(b);
  if (p < 0 || p >= count)
    return;
  // With 10 points and p = 6 the factors run 1, 0.8125, 0.625, 0.4375. The stored speeds are
  // changed in place, so a second call slows them further.
  for (int k = p; k < count; k++)
    dyn_array_item<line_point>(&b->robot_line, k)->speed *=
        (1 - FINISH_SPEED_SHARE) * (count - k) / (count - p) + FINISH_SPEED_SHARE;
}

void circle_center_xz(float out[3], const float a[3], const float b[3], const float c[3]) {
  float bx = b[0] - a[0], bz = b[2] - a[2], cx = c[0] - a[0], cz = c[2] - a[2];
  float det = bx * cz - bz * cx;
  out[1] = a[1];
  if (std::fabs(det) <= COLLINEAR_DET) {
    float len = std::sqrt(bx * bx + bz * bz);
    // The unit normal of a to b; when both coincide, the x axis stands in to avoid dividing by
    // zero.
    float px = len > 0 ? -bz / len : 1, pz = len > 0 ? bx / len : 0;
    out[0] = a[0] + bx / 2 + px * FAR_CENTRE;
    out[2] = a[2] + bz / 2 + pz * FAR_CENTRE;
    return;
  }
  float b2 = bx * bx + bz * bz, c2 = cx * cx + cz * cz;
  out[0] = a[0] + (cz * b2 - bz * c2) / (2 * det);
  out[2] = a[2] + (bx * c2 - cx * b2) / (2 * det);
}

int xz_points_straddle_line(const float a[3], const float b[3], const float c[3], const float d[3]) {
  float ex = b[0] - a[0], ez = b[2] - a[2];
  float sc = ex * (c[2] - a[2]) - ez * (c[0] - a[0]);
  float sd = ex * (d[2] - a[2]) - ez * (d[0] - a[0]);
  // A point exactly on the line counts with the positive side.
  return (sc >= 0) != (sd >= 0);
}
