#include "sim/terrain_contacts.h"

#include <cmath>

#include "sim/bike_step.h"
#include "sim/physics_world.h"

static float clampf(float x, float lo, float hi) { return x < lo ? lo : x > hi ? hi : x; }
static float dot3(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
static void cross3(float *o, const float *a, const float *b) {
  float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
  o[0] = x;
  o[1] = y;
  o[2] = z;
}

float surface_friction(const surface_tables *s, float sq) {
  int i = 0;
  while (i < SURFACE_POINTS && s->friction_speed[i] != 0 &&
         !(sq < s->friction_speed[i] * s->friction_speed[i]))
    i++;
  if (i == 0)
    return s->friction_coef[0];
  if (i == SURFACE_POINTS || s->friction_speed[i] == 0)
    return s->friction_coef[i - 1];
  float a = s->friction_speed[i - 1] * s->friction_speed[i - 1];
  float b = s->friction_speed[i] * s->friction_speed[i];
  float t = clampf((sq - a) / (b - a), 0, 1);
  return s->friction_coef[i - 1] + (s->friction_coef[i] - s->friction_coef[i - 1]) * t;
}

void surface_rolling(const surface_tables *s, float sp, float out[2]) {
  int i = 0;
  while (i < SURFACE_POINTS && s->roll_speed[i] != 0 && !(sp < s->roll_speed[i]))
    i++;
  if (i == 0 || i == SURFACE_POINTS || s->roll_speed[i] == 0) {
    int j = i == 0 ? 0 : i - 1;
    out[0] = s->roll_coef[j][0];
    out[1] = s->roll_coef[j][1];
    return;
  }
  float t = clampf((sp - s->roll_speed[i - 1]) / (s->roll_speed[i] - s->roll_speed[i - 1]), 0, 1);
  for (int k = 0; k < 2; k++)
    out[k] = s->roll_coef[i - 1][k] + (s->roll_coef[i][k] - s->roll_coef[i - 1][k]) * t;
}

void tyre_softness(float depth, float tyre_radius, float *k, float *c) {
  float x = tyre_radius > 0 ? fminf(depth / tyre_radius, 1) : 1;
  float x3 = x * x * x;
  *k = 24000 * x3 + 1000;
  *c = 2300 * x3 + 200;
}

void wheel_lowest_direction(const float axle[3], const float n[3], float out[3]) {
  float t[3];
  cross3(t, n, axle);
  cross3(out, t, axle);
  if (dot3(out, n) > 0)
    for (int k = 0; k < 3; k++)
      out[k] = -out[k];
  float len = sqrtf(dot3(out, out));
  if (len < 1e-6f) {
    // Axle along the normal: the ring lies flat and every point is lowest.
    float trial[3] = {fabsf(axle[0]) < 0.9f ? 1.0f : 0.0f, fabsf(axle[0]) < 0.9f ? 0.0f : 1.0f, 0};
    float along = dot3(trial, axle);
    for (int k = 0; k < 3; k++)
      out[k] = trial[k] - along * axle[k];
    len = sqrtf(dot3(out, out));
  }
  for (int k = 0; k < 3; k++)
    out[k] /= len;
}

void wheel_contact_make_joint(wheel_contact *wc, const float point[3], const float normal[3],
                              float depth, const surface_tables *surface, float grip) {
  dBodyID body = wc->body;
  dVector3 pv;
  dBodyGetPointVel(body, point[0], point[1], point[2], pv);
  for (int k = 0; k < 3; k++) {
    wc->point[k] = point[k];
    wc->point_velocity[k] = (float)pv[k];
    wc->normal[k] = normal[k];
  }
  wc->depth = depth;
  const float *v = wc->point_velocity;

  dContact c = {};
  c.surface.mu = surface_friction(surface, dot3(v, v)) * grip;
  float k, d;
  tyre_softness(depth, wc->tyre_radius, &k, &d);
  float compression = wc->tyre_radius > 0 ? fminf(depth / wc->tyre_radius, 1) : 1;
  c.surface.soft_erp = BIKE_DT * k / (BIKE_DT * k + d);
  c.surface.soft_cfm = 1 / (BIKE_DT * k + d);
  // The library's symbolic "approximate friction" also turns on rolling
  // friction; only the two tangent directions are meant.
  c.surface.mode = dContactApprox1_1 | dContactApprox1_2 | dContactSoftERP | dContactSoftCFM;
  float f[3];
  cross3(f, normal, v);
  if (dot3(f, f) < 1.0f / 1024) {
    dVector3 axle;
    dBodyVectorToWorld(body, wc->axle[0], wc->axle[1], wc->axle[2], axle);
    float a[3] = {(float)axle[0], (float)axle[1], (float)axle[2]};
    cross3(f, normal, a);
  }
  float fl = dot3(f, f);
  if (fl > 0) {
    fl = sqrtf(fl);
    for (int i = 0; i < 3; i++)
      c.fdir1[i] = f[i] / fl;
    c.surface.mode |= dContactFDir1;
  }
  for (int i = 0; i < 3; i++) {
    c.geom.pos[i] = point[i];
    c.geom.normal[i] = normal[i];
  }
  c.geom.depth = depth;
  dJointID j = dJointCreateContact(physics_world(), physics_contact_group(), &c);
  dJointAttach(j, body, nullptr);
  dJointSetFeedback(j, &wc->feedback);

  const dReal *lv = dBodyGetLinearVel(body);
  float u[3] = {(float)lv[0], (float)lv[1], (float)lv[2]};
  float along = dot3(u, normal);
  for (int i = 0; i < 3; i++)
    u[i] -= along * normal[i];
  float sp = sqrtf(dot3(u, u));
  float ab[2];
  surface_rolling(surface, sp, ab);
  if (sp > 1)
    for (float &x : u)
      x /= sp;
  float s = -(ab[0] + (ab[1] - ab[0]) * compression);
  dBodyAddForce(body, s * u[0], s * u[1], s * u[2]);
}
