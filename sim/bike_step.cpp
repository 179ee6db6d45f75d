#include "sim/bike_step.h"

#include <cmath>

#include "platform/log.h"
#include "sim/race_state.h"
#include "sim/physics_world.h"
#include "sim/sim_math.h"
#include "track/terrain.h"

float bike_terrain_height_at(float x, float z) {
  const terrain *t = terrain_instance();
  return t->heights ? terrain_height_at(t, x, z) : -1e9f;
}

float body_roll_angle(dBodyID body) {
  const dReal *r = dBodyGetRotation(body);
  // Columns of the rotation: world up is column 1, world forward minus column 2.
  float u[3] = {(float)r[1], (float)r[5], (float)r[9]};
  float fx = -(float)r[2], fz = -(float)r[10];
  float h = fx * fx + fz * fz;
  if (!(h > 1e-12f))
    return 0;
  h = sqrtf(h);
  float o = (u[0] * -fz + u[2] * fx) / h;
  o = fminf(fmaxf(o, -1), 1);
  return acosf(o) - PI / 2;
}

void body_apply_horizontal_drag(dBodyID body, float strength, const float target[3]) {
  const dReal *v = dBodyGetLinearVel(body);
  float dv[3] = {(float)v[0] - target[0], (float)v[1] - target[1], (float)v[2] - target[2]};
  float sq = dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2];
  if (sq < 1.0f / 16)
    return;
  float len = sqrtf(sq);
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

void bodies_soft_push(dBodyID a, dBodyID b, const float pos[3], const float normal[3],
                      float depth, float erp, float cfm) {
  dContact c = {};
  c.surface.mode = dContactSoftERP | dContactSoftCFM;
  c.surface.mu = 0;
  c.surface.soft_erp = erp;
  c.surface.soft_cfm = cfm;
  for (int k = 0; k < 3; k++) {
    c.geom.pos[k] = pos[k];
    c.geom.normal[k] = normal[k];
  }
  c.geom.depth = depth;
  dJointID j = dJointCreateContact(physics_world(), physics_contact_group(), &c);
  dJointAttach(j, a, b);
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
    if (!finite_all(dBodyGetPosition(b), 3) || !finite_all(dBodyGetRotation(b), 12) ||
        !finite_all(dBodyGetLinearVel(b), 3) || !finite_all(dBodyGetAngularVel(b), 3))
      return 1;
  }
  return 0;
}

#ifndef NDEBUG
// A broken body poisons the whole world step, so say which bike it was.
static void check_bike_state(const bike_record *bike) {
  static int reports;
  if (reports >= 16 || !bike_has_non_finite_state(bike))
    return;
  reports++;
  ravn_log("bike %s (%s) has a non-finite body state at tick %d\n", bike->number,
           bike->info.name, race_state.current_tick);
  for (int i = 0; i < BIKE_BODIES; i++) {
    const dReal *p = dBodyGetPosition(bike->bodies[i]);
    const dReal *v = dBodyGetLinearVel(bike->bodies[i]);
    ravn_log("  body %d at (%g %g %g) moving (%g %g %g)\n", i, p[0], p[1], p[2], v[0], v[1], v[2]);
  }
}
#endif

static void step_protection_timer(bike_record *bike) {
  float &t = bike->protection_timer;
  if (t >= -1 && t <= 1)
    t = 0;
  else if (t > 1)
    t -= 1;
  else
    t += 1;
}

void bike_step(bike_record *bike, int active) {
#ifndef NDEBUG
  check_bike_state(bike);
#endif
  if (!bike->stopped && race_state.start_tick * BIKE_DT + 2 < race_state.current_tick * BIKE_DT &&
      bike_speed(bike) < BIKE_SLOW_SPEED)
    bike->stopped = 1;
  if (!active) {
    for (int i = 0; i < BIKE_BODIES; i++) {
      dBodySetForce(bike->bodies[i], 0, 0, 0);
      dBodySetTorque(bike->bodies[i], 0, 0, 0);
    }
    return;
  }
  step_protection_timer(bike);
  bike_check_ejection(bike);
  if (bike->crash_timer > 0)
    bike_step_crash_state(bike);

  bike->step_dab = bike->dab_input;
  bike->step_front_brake = bike->front_brake_input;
  bike->step_rear_brake = bike->rear_brake_input;
  bike_step_walk_or_foot_down(bike);
  bike_step_rider_mount(bike);
  bike_step_suspension(bike);
  bike_step_steering(bike);
  bike_step_drivetrain(bike);
  bike_apply_steering_damping(bike->bodies[BODY_FRONT_WHEEL], bike->bodies[BODY_FRAME],
                              bike->steering_damping);
  bike_cancel_joint_drift(bike);
  bike_step_dab(bike);

  bike_step_crashed_legs(bike);
  const dReal *v = dBodyGetLinearVel(bike->bodies[BODY_RIDER]);
  float *ring = bike->rider_velocity_ring[race_state.current_tick & 3];
  for (int k = 0; k < 3; k++)
    ring[k] = (float)v[k];
}
