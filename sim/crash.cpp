// Crashes: when the rider comes off, the tethers that keep him near the bike,
// the countdown back to the seat, and the rider's feet.
#include "sim/crash.h"

#include <cmath>

#include "sim/race_state.h"
#include "sim/bike_bodies.h"
#include "sim/physics_world.h"
#include "core/maths.h"
#include "track/terrain.h"

enum { CRASH_TICKS = 512 };

static void body_point(dBodyID b, const float local[3], float out[3]) {
  dVector3 w;
  dBodyGetRelPointPos(b, local[0], local[1], local[2], w);
  body_vector(out, w);
}


// The mount is detached, not destroyed, since bike_step_crash_state attaches the same joint again
// when the countdown ends. crash_feet holds left position, left velocity, right position and right
// velocity, in world axes.
void bike_start_crash(bike_record *bike) {
  dJointAttach(bike->joints[JOINT_RIDER_MOUNT], nullptr, nullptr);
  float *left = bike->crash_feet[0], *right = bike->crash_feet[2];
  // Must run before crash_timer is set: at 512 ticks rider_foot_positions would return the old
  // crash_feet instead of the pose the feet are leaving.
  rider_foot_positions(bike, left, nullptr, right, nullptr);
  body_point_velocity(bike->bodies[BODY_RIDER], left, bike->crash_feet[1]);
  body_point_velocity(bike->bodies[BODY_RIDER], right, bike->crash_feet[3]);
  bike->crash_timer = CRASH_TICKS;
}

// Measures the rider against the frame's velocity at his own centre, so turning along with the
// bike does not count as coming apart. A negative protection timer rules out ejection; a positive
// one does not.
void bike_check_ejection(bike_record *bike) {
  if (bike->crash_timer != 0 || bike->protection_timer < 0)
    return;
  dBodyID rider = bike->bodies[BODY_RIDER];
  float v[3], p[3], fv[3];
  body_vector(v, dBodyGetLinearVel(rider));
  body_vector(p, dBodyGetPosition(rider));
  body_point_velocity(bike->bodies[BODY_FRAME], p, fv);
  float dv[3] = {v[0] - fv[0], v[1] - fv[1], v[2] - fv[2]};
  // This slot still holds the velocity of four ticks ago, hence the 0.25 in the mean acceleration.
  const float *old = bike->rider_velocity_ring[race_state.current_tick & 3];
  float a[3];
  for (int k = 0; k < 3; k++)
    a[k] = (v[k] - old[k]) * (0.25f / BIKE_DT);
  a[1] += 32;
  // Squared limits: 31 * 31 = 961 for the speed apart, and 1376 * 1376 = 1893376 for the
  // acceleration, 43 times the 32 that offsets gravity above.
  if (dot3(dv, dv) > 961 || dot3(a, a) > 1893376)
    bike_start_crash(bike);
}

// One-sided, like a rope: nothing happens until the points are further apart than length. With
// length 0, coincident points return early too, so the normal is never a zero vector.
void joint_soft_distance_limit(dBodyID a, const float pa_local[3], dBodyID b,
                               const float pb_local[3], float length) {
  float pa[3], pb[3];
  body_point(a, pa_local, pa);
  body_point(b, pb_local, pb);
  float d[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
  float sq = dot3(d, d);
  if (sq <= length * length)
    return;
  const float k = 5000, c = 500;
  // The normal is the separation itself: the pull grows with the stretch.
  contact_joint_add(a, b, pa, d, sqrtf(sq) - length, CONTACT_FRICTIONLESS, 0, soft_erp_cfm(k, c));
}

static void rest_offset(const bike_info *info, float out[3]) {
  for (int k = 0; k < 3; k++)
    out[k] = info->rider_position[k] - info->frame_position[k];
}

// Draws the rider back to his seat pose. Three points not in one line are tied, so closing the
// tethers brings his rotation as well as his position into line with the frame.
void bike_crash_tethers(bike_record *bike) {
  const bike_info *info = &bike->info;
  dBodyID frame = bike->bodies[BODY_FRAME], rider = bike->bodies[BODY_RIDER];
  // The slack shrinks from 5 at 512 ticks through 2.5 at 320 to 0 at 128 and below.
  float length = 5 * clampf((bike->crash_timer - 128) / 384.0f, 0, 1);
  float r0[3];
  rest_offset(info, r0);
  static const float offsets[3][3] = {{0, 0, 0}, {-5, 10, 0}, {5, 10, 0}};
  for (const float *o : offsets) {
    float pf[3] = {r0[0] + o[0], r0[1] + o[1], r0[2] + o[2]};
    joint_soft_distance_limit(frame, pf, rider, o, length);
  }
  if (bike->crash_timer > 319)
    return;
  int left = body_roll_angle(frame) < 0;
  const float *peg = left ? info->rider_figure.left_peg : info->rider_figure.right_peg;
  float *foot = bike->crash_feet[left ? 0 : 2], *vel = bike->crash_feet[left ? 1 : 3];
  float local[3] = {peg[0], peg[1] + 3, peg[2] + 1}, target[3];
  body_point(frame, local, target);
  float e[3];
  for (int k = 0; k < 3; k++)
    e[k] = 32 * (target[k] - foot[k]);
  float sq = dot3(e, e);
  if (!(sq > 0))
    return;
  // Caps the foot's speed at 4. At 1/32 or more from the target it moves at 4; at 1/64, e is 0.5
  // long and the speed 2, so it slows as it arrives.
  if (sq > 1)
    for (float &x : e)
      x /= sqrtf(sq);
  for (int k = 0; k < 3; k++)
    vel[k] = 4 * e[k];
}

// The countdown advances only in ticks where the rider moves slower than 2 (squared, 4). While he
// is faster the timer stands still and he is held to the grips at arm's length.
void bike_step_crash_state(bike_record *bike) {
  const bike_info *info = &bike->info;
  const bike_rider_figure *fig = &info->rider_figure;
  dBodyID rider = bike->bodies[BODY_RIDER], fork = bike->bodies[BODY_FORK_UPPER];
  float v[3];
  body_vector(v, dBodyGetLinearVel(rider));
  if (dot3(v, v) >= 4) {
    float arm = 0.875f * (fig->upper_arm + fig->forearm);
    joint_soft_distance_limit(rider, fig->left_shoulder, fork, fig->left_grip, arm);
    joint_soft_distance_limit(rider, fig->right_shoulder, fork, fig->right_grip, arm);
    // The timer keeps its starting value until the first slow tick, so this extra pelvis tether
    // acts only in the first tumble.
    if (bike->crash_timer == CRASH_TICKS) {
      float pelvis[3] = {0, fig->left_hip[1], fig->left_hip[2]};
      float behind[3] = {0, fig->left_grip[1], fig->left_grip[2] + 10};
      joint_soft_distance_limit(rider, pelvis, fork, behind, 8);
    }
  } else {
    bike->crash_timer--;
  }
  if (bike->crash_timer < CRASH_TICKS)
    bike_crash_tethers(bike);
  if (bike->crash_timer == 0) {
    dBodyID frame = bike->bodies[BODY_FRAME];
    float r0[3], p[3];
    rest_offset(info, r0);
    body_point(frame, r0, p);
    // The pose is set before attaching, so the mount joins bodies that already line up.
    dBodySetPosition(rider, p[0], p[1], p[2]);
    dBodySetRotation(rider, dBodyGetRotation(frame));
    dJointAttach(bike->joints[JOINT_RIDER_MOUNT], rider, frame);
  }
}

// Cuts an overlong limb back along its own line and gives the point the anchor's speed along that
// line, leaving sideways motion alone. With length 3, a point 4 away moves to 3; its outward speed
// of 5 becomes 1 if the anchor's is 1.
void limb_constrain_distance(dBodyID body, const float anchor[3], float length, float point[3],
                             float velocity[3]) {
  float d[3] = {point[0] - anchor[0], point[1] - anchor[1], point[2] - anchor[2]};
  float len = sqrtf(dot3(d, d));
  if (len < length || !(len > 0))
    return;
  float n[3] = {d[0] / len, d[1] / len, d[2] / len}, va[3];
  body_point_velocity(body, anchor, va);
  float nv = n[0] * velocity[0] + n[1] * velocity[1] + n[2] * velocity[2];
  float na = n[0] * va[0] + n[1] * va[1] + n[2] * va[2];
  for (int k = 0; k < 3; k++) {
    point[k] = anchor[k] + length * n[k];
    velocity[k] += n[k] * (na - nv);
  }
}

// Keeps the point on the side of the plane through q that n faces. n must have unit length,
// because r is used directly as a distance.
void limb_constrain_plane(dBodyID body, const float q[3], const float n[3], float point[3],
                          float velocity[3]) {
  float r = n[0] * (point[0] - q[0]) + n[1] * (point[1] - q[1]) + n[2] * (point[2] - q[2]);
  if (r >= 0)
    return;
  for (int k = 0; k < 3; k++)
    point[k] -= r * n[k];
  float vp[3];
  body_point_velocity(body, point, vp);
  float nv = n[0] * velocity[0] + n[1] * velocity[1] + n[2] * velocity[2];
  float np = n[0] * vp[0] + n[1] * vp[1] + n[2] * vp[2];
  for (int k = 0; k < 3; k++)
    velocity[k] += n[k] * (np - nv);
}

void bike_step_crashed_legs(bike_record *bike) {
  // Runs for uncrashed bikes too. bike_step_dab adds 8 per second just before, so a dabbing leg
  // gains a net 4 per second until it nears 1.
  bike->dab_leg = fmaxf(0, bike->dab_leg - 4 * BIKE_DT);
  if (bike->crash_timer <= 0)
    return;
  const bike_rider_figure *fig = &bike->info.rider_figure;
  dBodyID rider = bike->bodies[BODY_RIDER];
  const dReal *r = dBodyGetRotation(rider);
  float down[3] = {-(float)r[1], -(float)r[5], -(float)r[9]};
  float left_hip[3], plane_point[3];
  body_point(rider, fig->left_hip, left_hip);
  // The plane lies 1 below the left hip along the rider's own down axis; keeping both feet beyond
  // it stops the legs folding up past the hips.
  for (int k = 0; k < 3; k++)
    plane_point[k] = left_hip[k] + down[k];
  for (int side = 0; side < 2; side++) {
    float *p = bike->crash_feet[2 * side], *v = bike->crash_feet[2 * side + 1];
    for (int k = 0; k < 3; k++)
      p[k] += v[k] * BIKE_DT;
    v[1] -= GRAVITY * BIKE_DT;
    float ground = terrain_ground_height(p[0], p[2]);
    if (p[1] < ground + 0.25f) {
      p[1] = ground + 0.25f;
      v[0] = v[1] = v[2] = 0;
    }
    for (int k = 0; k < 3; k++)
      v[k] *= 0.9375f;
    float hip[3];
    body_point(rider, side ? fig->right_hip : fig->left_hip, hip);
    // The leg limits follow the ground clamp, so they win where the two disagree.
    limb_constrain_distance(rider, hip, fig->thigh + fig->shin, p, v);
    limb_constrain_plane(rider, plane_point, down, p, v);
  }
}

void rider_foot_positions(const bike_record *bike, float left[3], float *left_down,
                          float right[3], float *right_down) {
  const bike_info *info = &bike->info;
  const bike_rider_figure *fig = &info->rider_figure;
  dBodyID frame = bike->bodies[BODY_FRAME], rider = bike->bodies[BODY_RIDER];
  float lp[3] = {fig->left_peg[0], fig->left_peg[1], fig->left_peg[2]};
  float rp[3] = {fig->right_peg[0], fig->right_peg[1], fig->right_peg[2]};
  int crashed = bike->crash_timer > 0;
  if (crashed) {
    // From 128 ticks up the pegs are shifted 0.5 outward, 1.75 up and 1 back. At 64 the shifts are
    // 0, 1.75 and 0.67, so the feet come in before they sink.
    float t = clampf((float)bike->crash_timer, 1, 128) / 128;
    float a = 0.5f * clampf(2 * t - 1, 0, 1), b = clampf(2 * t, 0, 1), c = clampf(4 * t / 3, 0, 1);
    lp[0] -= a;
    rp[0] += a;
    lp[1] += 1.75f * b;
    rp[1] += 1.75f * b;
    lp[2] += c;
    rp[2] += c;
  }
  body_point(frame, lp, left);
  body_point(frame, rp, right);
  float ld = 0, rd = 0;
  if (bike->dab_leg != 0 && bike->crash_timer < 128) {
    float h1[3], h2[3];
    body_point(rider, fig->left_hip, h1);
    body_point(rider, fig->right_hip, h2);
    float h[3] = {h2[0] - h1[0], h2[1] - h1[1], h2[2] - h1[2]};
    const dReal *r = dBodyGetRotation(frame);
    float f[3] = {-(float)r[2], -(float)r[6], -(float)r[10]}, v[3];
    body_vector(v, dBodyGetLinearVel(frame));
    float roll = body_roll_angle(frame);
    float q = clampf((f[0] * v[0] + f[1] * v[1] + f[2] * v[2]) / 15, 0, 1);
    float k = clampf(fabsf(roll) * 4 / PI, 0, 1);
    // With a lean of 45 degrees or more the foot lands 0.625 behind the hip line at rest and 2.5
    // ahead of it at 15 ft/s; upright, the reach is 0.
    float reach = (1.25f * q - 0.25f) * k * 2.5f;
    auto place = [&](const float *hip, float side, float w, float *foot) {
      float p[3];
      for (int i = 0; i < 3; i++)
        p[i] = hip[i] + h[i] * side + f[i] * reach;
      float g[3] = {p[0], terrain_ground_height(p[0], p[2]) + 0.125f, p[2]};
      for (int i = 0; i < 3; i++)
        foot[i] += (g[i] - foot[i]) * w;
    };
    if (roll > -0.1f) {
      ld = 1 - clampf(2.5f * (roll + 0.5f), 0, 1) * (1 - bike->dab_leg);
      place(h1, 0.5f * k - 0.5f, ld, left);
    }
    if (roll < 0.1f) {
      rd = 1 - clampf(-2.5f * (roll - 0.5f), 0, 1) * (1 - bike->dab_leg);
      place(h2, 0.5f - 0.5f * k, rd, right);
    }
  }
  if (crashed) {
    // The simulated feet have full weight down to 128 ticks, half at 96 and 1/128 from 64 on,
    // which hands the feet back to the pegs smoothly.
    float t2 = clampf(2.0f * bike->crash_timer - 128, 1, 128) / 128;
    for (int i = 0; i < 3; i++) {
      left[i] += (bike->crash_feet[0][i] - left[i]) * t2;
      right[i] += (bike->crash_feet[2][i] - right[i]) * t2;
    }
    ld = rd = 1;
  }
  if (left_down)
    *left_down = ld;
  if (right_down)
    *right_down = rd;
}
