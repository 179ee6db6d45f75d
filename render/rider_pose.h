// The drawn rider's pose: head, arms and legs placed by two-bone inverse
// kinematics on the rider, frame and fork bodies, and the nine bone frames
// of the skinned rider model. Pure functions of body transforms: nothing
// here reads the GL state or writes the simulation.
#pragma once
#include "sim/rider_view.h"

struct bike_info;

enum { RIDER_BONES = 9 };

// What the pose is built from, taken from a rider's view.
struct rider_pose_input {
  const bike_info *info;
  body_transform rider, frame, fork_upper;
  float rider_velocity[3];
  float throttle;
  float feet[2][3]; // left, right
  float down[2];    // how far each foot is down, 0..1
};

// Bone frames in the skinned model's order (left forearm, right forearm,
// left upper arm, right upper arm, left shin, right shin, left thigh, right
// thigh, pelvis): each a pivot and the bone's x, y and z axes as the rows
// of a row-major 3x3.
struct rider_bones {
  float positions[RIDER_BONES * 3];
  float rotations[RIDER_BONES * 9];
};

// world = position + R local, and the vector form without the position.
void body_transform_point(const body_transform *t, const float local[3], float out[3]);
void body_transform_vector(const body_transform *t, const float local[3], float out[3]);
// Bodies, throttle and feet of the view.
void rider_pose_input_of(const rider_view *view, rider_pose_input *out);

// Pushes the GL matrix, translates to the body and turns by its rotation.
void gl_push_transform(const body_transform *t);

// The middle joint of a two-bone limb from root to target with bone lengths
// a and b, bending toward hint. The reach is kept within |a - b| and 0.95 of
// a + b, so the result is finite for any finite input.
void solve_two_bone_ik(const float root[3], float a, const float target[3], float b,
                       const float hint[3], float joint[3]);

// Elbows and shoulders (left, right) and bones 0 to 3.
void rider_arm_pose(const rider_pose_input *in, float elbows[2][3], float shoulders[2][3],
                    rider_bones *bones);
// Knees and hips (left, right) and bones 4 to 8.
void rider_leg_pose(const rider_pose_input *in, float knees[2][3], float hips[2][3],
                    rider_bones *bones);
// Head position and orientation (row-major, columns the head's axes; the
// head looks along minus its z axis).
void rider_head_pose(const rider_pose_input *in, float position[3], float rotation[9]);
