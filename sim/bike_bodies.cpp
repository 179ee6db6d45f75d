/*
 * Reads lean, speed and velocities off ODE bodies in single precision, and pushes bodies with a
 * drag force or a one-step motor. The readers take their values straight from the body as it
 * stands, while forces and motors only show in its velocity after the next world step. body_vector
 * does the narrowing for the functions that fill a vector.
 */
#include "sim/bike_bodies.h"

#include <cmath>

#include "core/maths.h"
#include "sim/physics_world.h"

float body_roll_angle(dBodyID body) {
  const dReal *r = dBodyGetRotation(body);
  // Columns of the rotation: world up is column 1, world forward minus column 2.
  float u[3] = {(float)r[1], (float)r[5], (float)r[9]};
  float fx = -(float)r[2], fz = -(float)r[10];
  float h = fx * fx + fz * fz;
  if (!(h > 1e-12f))
    return 0;
  h = sqrtf(h);
  // (-fz, 0, fx) is the horizontal right of the nose, so o is how far the body's up points to the
  // right: o = -0.5 gives 120 - 90 = 30 degrees of left lean.
  float o = (u[0] * -fz + u[2] * fx) / h;
  o = fminf(fmaxf(o, -1), 1);
  return acosf(o) - PI / 2;
}

void body_local_angular_velocity(dBodyID body, float out[3]) {
  const dReal *w = dBodyGetAngularVel(body);
  dVector3 local;
  dBodyVectorFromWorld(body, w[0], w[1], w[2], local);
  body_vector(out, local);
}

void body_apply_horizontal_drag(dBodyID body, float strength, const float target[3]) {
  const dReal *v = dBodyGetLinearVel(body);
  float dv[3] = {(float)v[0] - target[0], (float)v[1] - target[1], (float)v[2] - target[2]};
  float sq = dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2];
  if (sq < 1.0f / 16)
    return;
  float len = sqrtf(sq);
  // Ramps from nothing at a difference of 0.25 to full strength at 1.5; 0.75 gives 0.4 of it. The
  // vertical difference counts towards the length but gets no force.
  float k = -strength * fminf(fmaxf((len - 0.25f) * 0.8f, 0), 1) / len;
  dBodyAddForce(body, k * dv[0], 0, k * dv[2]);
}

float bike_speed(const bike_record *bike) {
  const dReal *v = dBodyGetLinearVel(bike->bodies[BODY_FRAME]);
  float x = (float)v[0], y = (float)v[1], z = (float)v[2];
  return sqrtf(x * x + y * y + z * z);
}

void body_vector(float out[3], const dReal *v) {
  for (int k = 0; k < 3; k++)
    out[k] = (float)v[k];
}

void body_point_velocity(dBodyID body, const float p[3], float out[3]) {
  if (!body) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  dVector3 v;
  dBodyGetPointVel(body, p[0], p[1], p[2], v);
  body_vector(out, v);
}

void body_add_world_motor(dBodyID body, const float axis[3], float rate, float max_torque) {
  dJointID m = dJointCreateAMotor(physics_world(), physics_contact_group());
  dJointAttach(m, body, nullptr);
  dJointSetAMotorNumAxes(m, 1);
  dJointSetAMotorAxis(m, 0, 0, axis[0], axis[1], axis[2]);
  dJointSetAMotorParam(m, dParamVel, rate);
  dJointSetAMotorParam(m, dParamFMax, max_torque);
}

static int finite_all(const dReal *p, int n) {
  for (int i = 0; i < n; i++)
    if (!std::isfinite(p[i]))
      return 0;
  return 1;
}

int bike_has_non_finite_state(const bike_record *bike) {
  for (int i = 0; i < BIKE_BODIES; i++) {
    dBodyID b = bike->bodies[i];
    // Twelve values cover ODE's 3 by 4 rotation, its padding column included.
    if (!finite_all(dBodyGetPosition(b), 3) || !finite_all(dBodyGetRotation(b), 12) ||
        !finite_all(dBodyGetLinearVel(b), 3) || !finite_all(dBodyGetAngularVel(b), 3))
      return 1;
  }
  return 0;
}
