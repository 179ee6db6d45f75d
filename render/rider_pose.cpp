/*
 * Turns the simulated rider and fork bodies into a drawable skeleton. The pose input is filled
 * from a view first; the arm, leg and head functions then work from that input and write separate
 * results, so their order is free. Shoulders, hips and neck ride on the rider body and the grips
 * on the fork, which leaves elbows and knees to be solved by two-bone inverse kinematics before
 * the bone frames are built from cross products.
 */
#include "render/rider_pose.h"

#include <GL/gl.h>
#include <cmath>

#include "sim/bike_info.h"
#include "core/maths.h"

// Shortest reach beyond |a - b|, ft: a limb folded flat has no bend plane.
constexpr float IK_MIN_SLACK = 1e-3f;
// An arm or leg never straightens fully.
constexpr float IK_MAX_REACH = 0.95f;
// Below this the head follows the body's heading more than the travel, ft/s.
constexpr float HEAD_FOLLOW_SPEED = 32;

static const float world_up[3] = {0, 1, 0};

// The rotation is stored by rows, so its columns are the body's right, up and rear axes in world
// space. Gathering the result in v first lets local and out be the same array, as the elbow and
// knee hints need.
void body_transform_vector(const body_transform *t, const float local[3], float out[3]) {
  const float *R = t->rotation;
  float v[3];
  for (int i = 0; i < 3; i++)
    v[i] = R[3 * i] * local[0] + R[3 * i + 1] * local[1] + R[3 * i + 2] * local[2];
  copy3(out, v);
}

void body_transform_point(const body_transform *t, const float local[3], float out[3]) {
  float v[3];
  body_transform_vector(t, local, v);
  for (int i = 0; i < 3; i++)
    out[i] = t->position[i] + v[i];
}

static void axis_of(const body_transform *t, int k, float out[3]) {
  for (int i = 0; i < 3; i++)
    out[i] = t->rotation[3 * i + k];
}

void rider_pose_input_of(const rider_view *view, rider_pose_input *out) {
  out->info = view->info;
  out->rider = view->bodies[BODY_RIDER];
  out->frame = view->bodies[BODY_FRAME];
  out->fork_upper = view->bodies[BODY_FORK_UPPER];
  copy3(out->rider_velocity, view->rider_velocity);
  out->throttle = view->throttle;
  for (int side = 0; side < 2; side++) {
    copy3(out->feet[side], view->feet[side]);
    out->down[side] = view->feet_down[side];
  }
}

void gl_push_transform(const body_transform *t) {
  const float *R = t->rotation;
  // OpenGL takes the columns one after another, so the rotation is transposed here. The matrix
  // stays pushed until the caller pops it.
  float m[16] = {R[0], R[3], R[6], 0, R[1], R[4], R[7], 0, R[2], R[5], R[8], 0,
                 t->position[0], t->position[1], t->position[2], 1};
  glPushMatrix();
  glMultMatrixf(m);
}

// A unit vector perpendicular to n, for when the wanted one degenerates.
static void any_perpendicular(const float n[3], float out[3]) {
  float ax = fabsf(n[0]), ay = fabsf(n[1]), az = fabsf(n[2]);
  float e[3] = {0, 0, 0};
  // Crossing with the axis n leans on least keeps the product well away from zero: n = (0, 1, 0)
  // picks x and gives (0, 0, -1).
  e[ax <= ay && ax <= az ? 0 : ay <= az ? 1 : 2] = 1;
  cross3(out, n, e);
  normalise3(out, world_up);
}

// unit(a x b), or a unit vector perpendicular to `keep` when a and b are
// parallel, so that a frame built on `keep` stays orthonormal.
static void unit_cross(float out[3], const float a[3], const float b[3], const float keep[3]) {
  float c[3];
  cross3(c, a, b);
  float l = sqrtf(dot3(c, c));
  if (l > 1e-6f && std::isfinite(l)) {
    for (int k = 0; k < 3; k++)
      out[k] = c[k] / l;
    return;
  }
  any_perpendicular(keep, out);
}

static void unit_diff(float out[3], const float a[3], const float b[3], const float fallback[3]) {
  sub3(out, a, b);
  normalise3(out, fallback);
}

void solve_two_bone_ik(const float root[3], float a, const float target[3], float b,
                       const float hint[3], float joint[3]) {
  float n[3], toward_hint[3];
  sub3(n, target, root);
  sub3(toward_hint, hint, root);
  float D = sqrtf(dot3(n, n));
  if (D > 1e-6f) {
    for (int k = 0; k < 3; k++)
      n[k] /= D;
  } else {
    // Target on the root: bend toward the hint, else straight down.
    static const float down[3] = {0, -1, 0};
    copy3(n, toward_hint);
    normalise3(n, down);
  }
  float lo = fabsf(a - b) + IK_MIN_SLACK, hi = IK_MAX_REACH * (a + b);
  // A target out of range is solved as if it lay at the limit on the same line, so the distance
  // from joint to target need not equal b then.
  D = D < lo ? lo : D;
  D = D > hi ? hi : D;
  // By the law of cosines, x is how far along the line to the target the joint sits and h how far
  // off it. With a = b = 1 and D = 1.2, x is 0.6 and h is 0.8.
  float x = (D * D + a * a - b * b) / (2 * D);
  float h = sqrtf(fmaxf(0, a * a - x * x));
  float p[3];
  madd3(p, toward_hint, n, -dot3(toward_hint, n));
  float pl = sqrtf(dot3(p, p));
  if (pl > 1e-6f && std::isfinite(pl)) {
    for (int k = 0; k < 3; k++)
      p[k] /= pl;
  } else {
    any_perpendicular(n, p);
  }
  for (int k = 0; k < 3; k++)
    joint[k] = root[k] + n[k] * x + p[k] * h;
}

// The axes are stored one after another, the transpose of the layout in body_transform and in
// rider_head_pose's rotation.
static void set_bone(rider_bones *bones, int i, const float pivot[3], const float X[3],
                     const float Y[3], const float Z[3]) {
  copy3(bones->positions + 3 * i, pivot);
  float *R = bones->rotations + 9 * i;
  copy3(R, X);
  copy3(R + 3, Y);
  copy3(R + 6, Z);
}

// The rider-body vector from the hip line to the shoulder line.
static void spine_of(const rider_pose_input *in, float s[3]) {
  const bike_rider_figure *f = &in->info->rider_figure;
  // Leaving x at 0 keeps the spine square to the body's right axis, so the pelvis frame needs no
  // further correction.
  float local[3] = {0, f->left_shoulder[1] - f->left_hip[1], f->left_shoulder[2] - f->left_hip[2]};
  body_transform_vector(&in->rider, local, s);
}

void rider_arm_pose(const rider_pose_input *in, float elbows[2][3], float shoulders[2][3],
                    rider_bones *bones) {
  const bike_rider_figure *f = &in->info->rider_figure;
  float s[3], *SL = shoulders[0], *SR = shoulders[1], GL[3], GR[3], r[3], g[3];
  spine_of(in, s);
  body_transform_point(&in->rider, f->left_shoulder, SL);
  body_transform_point(&in->rider, f->right_shoulder, SR);
  body_transform_point(&in->fork_upper, f->left_grip, GL);
  body_transform_point(&in->fork_upper, f->right_grip, GR);
  sub3(r, SR, SL);
  sub3(g, GR, GL);

  const float *sl = f->left_shoulder, *sr = f->right_shoulder;
  // Each elbow is drawn outward, down and back, and further down on the side of the lower
  // shoulder: with the right one 0.2 ft above the left, the left hint drops 1.5 * 0.2 + 1 = 1.3
  // ft. Throttle lowers only the right hint.
  float hint_l[3] = {sl[0] - 0.5f, sl[1] - (1.5f * fmaxf(0, r[1]) + 1), sl[2] + 2};
  float hint_r[3] = {sr[0] + 0.5f,
                     sr[1] - (0.125f * in->throttle + 1.5f * fmaxf(0, -r[1]) + 0.9f), sr[2] + 2};
  body_transform_point(&in->rider, hint_l, hint_l);
  body_transform_point(&in->rider, hint_r, hint_r);
  madd3(hint_l, hint_l, g, -1);
  madd3(hint_r, hint_r, g, 1);
  float *EL = elbows[0], *ER = elbows[1];
  solve_two_bone_ik(SL, f->upper_arm, GL, f->forearm, hint_l, EL);
  solve_two_bone_ik(SR, f->upper_arm, GR, f->forearm, hint_r, ER);

  // Arms lie along x: the left arm's x points inward (to the shoulder),
  // the right arm's outward, as in the bind pose.
  float right_axis[3], X[3], Y[3], Z[3], neg_g[3];
  axis_of(&in->rider, 0, right_axis);
  unit_diff(X, SL, EL, right_axis);
  unit_cross(Z, X, s, X);
  cross3(Y, Z, X);
  set_bone(bones, 2, SL, X, Y, Z);
  unit_diff(X, ER, SR, right_axis);
  unit_cross(Z, X, s, X);
  cross3(Y, Z, X);
  set_bone(bones, 3, SR, X, Y, Z);
  unit_diff(X, EL, GL, right_axis);
  for (int k = 0; k < 3; k++)
    neg_g[k] = -g[k];
  // The left forearm's x runs from grip back to elbow, so g is reversed to keep Y upward as on the
  // right: with the bar along x and the forearm along z, (-1, 0, 0) x (0, 0, 1) = (0, 1, 0).
  unit_cross(Y, neg_g, X, X);
  cross3(Z, X, Y);
  set_bone(bones, 0, EL, X, Y, Z);
  // The mirror of the left rule, so that the frame stays right-handed.
  unit_diff(X, GR, ER, right_axis);
  unit_cross(Y, g, X, X);
  cross3(Z, X, Y);
  set_bone(bones, 1, ER, X, Y, Z);
}

void rider_leg_pose(const rider_pose_input *in, float knees[2][3], float hips[2][3],
                    rider_bones *bones) {
  const bike_rider_figure *f = &in->info->rider_figure;
  float *HL = hips[0], *HR = hips[1], k[3];
  body_transform_point(&in->rider, f->left_hip, HL);
  body_transform_point(&in->rider, f->right_hip, HR);
  sub3(k, HR, HL);
  float up[3];
  axis_of(&in->rider, 1, up);
  const float *hip_local[2] = {f->left_hip, f->right_hip};
  for (int side = 0; side < 2; side++) {
    const float *H = hips[side], *F = in->feet[side], *hl = hip_local[side];
    float *K = knees[side];
    float hint[3] = {hl[0] + (side ? 0.5f : -0.5f), hl[1], hl[2] - 2};
    body_transform_point(&in->rider, hint, hint);
    solve_two_bone_ik(H, f->thigh, F, f->shin, hint, K);

    float X[3], Y[3], Z[3];
    unit_diff(Y, H, K, up);
    unit_cross(Z, k, Y, Y);
    cross3(X, Y, Z);
    set_bone(bones, 6 + side, H, X, Y, Z);

    float hk[3], fk[3], m[3], ref[3];
    unit_diff(Y, K, F, up);
    sub3(hk, H, K);
    sub3(fk, F, K);
    cross3(m, hk, fk);
    copy3(ref, k);
    // m is the normal of the knee's bend plane and vanishes as the leg straightens, so a nearly
    // straight leg takes its twist from the hip line alone. Otherwise w = 0 keeps the hip line and
    // w = 1 turns the shin into the bend plane.
    if (dot3(m, m) >= 0.001f) {
      float w = in->down[side];
      for (int i = 0; i < 3; i++)
        ref[i] = k[i] + (m[i] - k[i]) * w;
    }
    unit_cross(Z, ref, Y, Y);
    cross3(X, Y, Z);
    set_bone(bones, 4 + side, K, X, Y, Z);
  }
  float pelvis_local[3] = {0, f->left_hip[1], f->left_hip[2]}, pivot[3], X[3], Y[3], Z[3];
  body_transform_point(&in->rider, pelvis_local, pivot);
  spine_of(in, Y);
  normalise3(Y, up);
  axis_of(&in->rider, 0, X);
  cross3(Z, X, Y);
  set_bone(bones, 8, pivot, X, Y, Z);
}

// Moves p toward c until it lies within r of it.
static void pull_within(float p[3], const float c[3], float r) {
  float d[3];
  sub3(d, p, c);
  float l = sqrtf(dot3(d, d));
  if (l > r)
    madd3(p, c, d, r / l);
}

void rider_head_pose(const rider_pose_input *in, float position[3], float rotation[9]) {
  body_transform_point(&in->rider, in->info->rider_figure.neck, position);
  float x[3], u[3], b[3], v[3];
  axis_of(&in->rider, 0, x);
  axis_of(&in->rider, 1, u);
  axis_of(&in->rider, 2, b);
  copy3(v, in->rider_velocity);
  float vb = dot3(v, b);
  // The rearward part of the velocity is taken out, so rolling backward does not turn the head
  // around.
  if (vb >= 0)
    madd3(v, v, b, -vb);
  float bv[3];
  sub3(bv, b, v);
  float lbv = sqrtf(dot3(bv, bv));
  float l[3] = {bv[0], 0, bv[2]};
  // Scaling v by t meets the full b - v without a jump at the threshold, where t is 1.
  if (lbv < HEAD_FOLLOW_SPEED) {
    float t = lbv / HEAD_FOLLOW_SPEED;
    l[0] = b[0] - v[0] * t;
    l[2] = b[2] - v[2] * t;
  }
  float L = sqrtf(l[0] * l[0] + l[2] * l[2]);
  // Raising this rearward axis tips the face down, less so with speed: L = 30 gives 5.25 + 7.5 =
  // 12.75, a slope of 0.425, while from 60 on fmaxf leaves a slope of 0.25.
  float fwd[3] = {l[0], fmaxf(0, (60 - L) * L * 0.0058333334f) + 0.25f * L, l[2]};
  normalise3(fwd, b);

  float q1[3], q2[3];
  for (int k = 0; k < 3; k++) {
    q1[k] = 1.5f * u[k] - b[k];
    q2[k] = 1.5f * u[k] + b[k];
  }
  normalise3(q1, world_up);
  normalise3(q2, world_up);
  float up[3];
  copy3(up, world_up);
  pull_within(up, q1, 0.5f);

  float z[3];
  // Tripling the part along q1 before the pull and removing two thirds of it afterwards makes the
  // limit three times tighter that way, 0.25 against 0.75 across it. Where nothing is pulled, a
  // part of 0.3 becomes 0.9 and then 0.3 again.
  madd3(z, fwd, q1, 2 * dot3(fwd, q1));
  pull_within(z, q2, 0.75f);
  madd3(z, z, q1, -(2.0f / 3) * dot3(z, q1));

  float hx[3], hy[3];
  normalise3(z, b);
  unit_cross(hx, up, z, z);
  unit_cross(hy, z, hx, z);
  for (int i = 0; i < 3; i++) {
    rotation[3 * i] = hx[i];
    rotation[3 * i + 1] = hy[i];
    rotation[3 * i + 2] = z[i];
  }
}
