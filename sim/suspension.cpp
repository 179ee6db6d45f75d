// The rider mount springs, the fork and shock force laws and the cancelling
// of the net push that the joints' softness would give the bike.
#include "sim/suspension.h"

#include <cmath>

#include "sim/race_state.h"
#include "sim/physics_world.h"
#include "core/maths.h"

// Every rider-mount rate is scaled by the rider's weight over 150 lbf.
static float rider_weight_scale(const bike_record *bike) {
  // A mass of 4.6875 weighs 150 and gives a scale of exactly 1.
  return 32 * bike->info.rider_mass / 150;
}

// Builds the spring as a frictionless contact between rider and frame. A contact pushes only along
// its normal, so a negative error flips the axis and keeps the depth positive: -0.2 becomes depth
// 0.2 the other way.
static void soft_spring(bike_record *bike, const float axis[3], float error, float k, float c) {
  dBodyID rider = bike->bodies[BODY_RIDER];
  const dReal *p = dBodyGetPosition(rider);
  float pos[3] = {(float)p[0], (float)p[1], (float)p[2]};
  float sign = error >= 0 ? 1.0f : -1.0f;
  float n[3] = {sign * axis[0], sign * axis[1], sign * axis[2]};
  contact_joint_add(rider, bike->bodies[BODY_FRAME], pos, n, fabsf(error), CONTACT_FRICTIONLESS, 0,
                    soft_erp_cfm(k, c));
}

void bike_step_rider_mount(bike_record *bike) {
  const bike_info *info = &bike->info;
  dBodyID frame = bike->bodies[BODY_FRAME];
  const dReal *r = dBodyGetRotation(frame);
  // ODE stores rotations as rows of four, so these strides pick out columns: the frame's own axes
  // in world space.
  float up[3] = {(float)r[1], (float)r[5], (float)r[9]};
  float back[3] = {(float)r[2], (float)r[6], (float)r[10]};
  dVector3 spot;
  dBodyGetRelPointPos(frame, info->rider_position[0] - info->frame_position[0],
                      info->rider_position[1] - info->frame_position[1],
                      info->rider_position[2] - info->frame_position[2], spot);
  const dReal *rp = dBodyGetPosition(bike->bodies[BODY_RIDER]);
  float d[3] = {(float)(spot[0] - rp[0]), (float)(spot[1] - rp[1]), (float)(spot[2] - rp[2])};
  float du = dot3(d, up), db = dot3(d, back);
  float s = bike->step_dab, w = rider_weight_scale(bike);
  // d runs from rider to rest spot, so a positive error pushes the rider along the axis. With du 0
  // and lean_input 0.3 the target is -0.3, and the rider settles 0.3 towards back.
  float e = db - clampf((0.5f + 0.5f * s) * du - bike->lean_input, -0.75f, 0.75f);
  // Balances at du -0.125 with s 0, slightly above the spot, and at du 0.375 with s 1, below it.
  float h = du + 0.125f - 0.5f * s;

  float k, c;
  if (db >= -0.75f && db < 0.75f) {
    k = (fabsf(e) * 100 + bike->rider_zspring * 600) * w;
    c = 0;
  } else {
    // Outside the normal range stiff rates act as a bump stop, whatever the rider settings.
    k = c = 2500 * w;
  }
  if (k > 0)
    soft_spring(bike, back, e, k, c);

  if (du >= -0.75f && du <= 0.5f) {
    k = bike->rider_yspring * 400 * w;
    c = bike->rider_ydamping * 100 * w;
  } else {
    k = c = 2500 * w;
  }
  if (k + c > 0)
    soft_spring(bike, up, h, k, c);

  dJointID mount = bike->joints[JOINT_RIDER_MOUNT];
  // With no error correction the suspension axis acts as a pure damper of rate 1 / CFM;
  // soft_spring supplies the stiffness.
  dJointSetHinge2Param(mount, dParamSuspensionERP, 0);
  // Softer than this, the library's solver fails on the mount ("LCP internal
  // error") and drops every joint force of the bike, wheel contacts included,
  // for as long as the bike is airborne.
  float cfm = fminf(1 / ((bike->rider_zdamping * 30 + 5) * w), 0.01f);
  dJointSetHinge2Param(mount, dParamSuspensionCFM, cfm);
}

// The air above the fork oil is a spring: atmospheric pressure (14.696 psi)
// on the two fork tubes (48 mm across, 5.611 sq in together), compressed
// adiabatically.
constexpr float FORK_AIR_FORCE = 82.4616928100586f; // lbf
constexpr float AIR_ADIABATIC_EXPONENT = 1.4f;

// v is positive while the fork extends, hence rebound damping for v >= 0 and the minus sign on the
// damping term.
float fork_force(const bike_record *bike, float x, float v) {
  float travel = bike->info.fork_travel, gap = bike->fork_air_gap;
  if (x < 0 || !(travel > 0))
    return 0;
  float xc = clampf(x, 0, travel);
  // An air gap of 0 would make the air spring infinite at full compression.
  float room = fmaxf(travel + gap - xc, 1e-6f);
  // Zero at x 0, where the ratio is 1. With a gap equal to the travel, full compression doubles
  // the pressure ratio's base and gives about 135 lbf.
  float air = FORK_AIR_FORCE * (powf((travel + gap) / room, AIR_ADIABATIC_EXPONENT) - 1);
  float damping = v >= 0 ? bike->fork_rebound : bike->fork_compression;
  float f = air + bike->fork_spring * (bike->fork_preload + x) - v * damping;
  // Fades in over the first 1/32 of travel, so preload does not switch on with a jump.
  return f * fminf(32 * x / travel, 1);
}

float shock_force(const bike_record *bike, float theta, float omega) {
  const bike_info *info = &bike->info;
  float a = info->swingarm_travel;
  if (!(a > 0))
    return 0;
  float c = -theta / a;
  float le = info->shock_leverage_extended, lc = info->shock_leverage_compressed;
  float lever = le + (lc - le) * c / a;
  float s = le * c + 0.5f * (lc - le) * c * c / a;
  float damping = omega >= 0 ? bike->shock_rebound : bike->shock_compression;
  // The lever counts once for the spring, turning force into torque, and twice for the damper, as
  // it also turns pivot rate into shock speed: lever 2, damping 10 and omega -1 add 40.
  return (bike->shock_spring * (s + bike->shock_preload) * lever - omega * damping * lever * lever) *
         clampf(32 * c, 0, 1);
}

void bike_step_suspension(bike_record *bike) {
  dJointID fork = bike->joints[JOINT_FORK_SLIDER];
  float x = -(float)dJointGetSliderPosition(fork);
  float f = fork_force(bike, x, (float)dJointGetSliderPositionRate(fork));
  // The joint motor serves as a force source: an unreachable speed makes it push with its full
  // FMax. A negative force, as when rebound damping outweighs the spring, becomes a brake towards
  // speed 0, which cannot reverse the motion.
  dJointSetSliderParam(fork, dParamVel, f >= 0 ? 100 : 0);
  dJointSetSliderParam(fork, dParamFMax, fabsf(f));

  dJointID pivot = bike->joints[JOINT_SWINGARM_PIVOT];
  f = shock_force(bike, (float)dJointGetHingeAngle(pivot), (float)dJointGetHingeAngleRate(pivot));
  dJointSetHingeParam(pivot, dParamVel, f >= 0 ? 100 : 0);
  dJointSetHingeParam(pivot, dParamFMax, fabsf(f));
}

// Sums the joint forces recorded by the last world step, which would cancel in pairs if ideal, and
// applies the opposite of what remains to the frame.
void bike_cancel_joint_drift(bike_record *bike) {
  if (race_state.current_tick <= 1 || bike->crash_timer > 0)
    return;
  const dReal *pf = dBodyGetPosition(bike->bodies[BODY_FRAME]);
  float force[3] = {0, 0, 0}, torque[3] = {0, 0, 0};
  for (int i = 0; i < BIKE_JOINTS; i++) {
    dJointID j = bike->joints[i];
    dBodyID b1 = dJointGetBody(j, 0), b2 = dJointGetBody(j, 1);
    // Leaving here applies nothing at all, since the totals reach the frame only after the loop.
    if (!b1 || !b2)
      return;
    const dJointFeedback *fb = &bike->joint_feedback[i];
    const dReal *p1 = dBodyGetPosition(b1), *p2 = dBodyGetPosition(b2);
    float r1[3], r2[3];
    for (int k = 0; k < 3; k++) {
      // Arms are taken from the frame's position because the correcting force acts there.
      r1[k] = (float)(p1[k] - pf[k]);
      r2[k] = (float)(p2[k] - pf[k]);
      force[k] += (float)fb->f1[k] + (float)fb->f2[k];
      torque[k] += (float)fb->t1[k] + (float)fb->t2[k];
    }
    float f1[3] = {(float)fb->f1[0], (float)fb->f1[1], (float)fb->f1[2]};
    float f2[3] = {(float)fb->f2[0], (float)fb->f2[1], (float)fb->f2[2]};
    for (int k = 0; k < 3; k++) {
      int a = (k + 1) % 3, b = (k + 2) % 3;
      // Adds r x f for both bodies; k 0 uses components 1 and 2.
      torque[k] += r1[a] * f1[b] - r1[b] * f1[a] + r2[a] * f2[b] - r2[b] * f2[a];
    }
  }
  dBodyID frame = bike->bodies[BODY_FRAME];
  dBodyAddForce(frame, -force[0], -force[1], -force[2]);
  dBodyAddTorque(frame, -torque[0], -torque[1], -torque[2]);
}
