/*
 * Checks how a bike is assembled from its model row in the physics library: masses, joints,
 * contacts, reset, whole-bike moves, free fall and attached parts. Most tests run on the shared
 * fixture, which opens a fresh world, frees the bikes handed out by make() and only then destroys
 * the world. Expected values are mostly read from the bike's own info row or worked out by hand,
 * then compared with what the library reports for the bodies and joints. The tests for the tagged
 * model name and for the log use no fixture, and the log test starts and closes the physics
 * library itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/file_index.h"
#include "core/model.h"
#include "core/shape.h"
#include "core/texture.h"
#include "physics_fixture.h"
#include "platform/log.h"
#include "sim/bike.h"
#include "test_support.h"

// Compares a body's position with three floats of a row. The library may hold its numbers in
// double, so the match is to 1e-6 rather than exact.
static void expect_at(dBodyID b, const float *p, const char *what) {
  const dReal *q = dBodyGetPosition(b);
  for (int k = 0; k < 3; k++)
    EXPECT_NEAR(q[k], p[k], 1e-6) << what << " axis " << k;
}

// The library stores a rotation as three rows of four numbers, the fourth being padding, so
// element (i, j) sits at 4 * i + j and the padding is never read.
static void expect_identity(dBodyID b, const char *what) {
  const dReal *r = dBodyGetRotation(b);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      EXPECT_NEAR(r[4 * i + j], i == j ? 1 : 0, 1e-9) << what;
}

using BikeBuild = PhysicsWorld;

// The rider's mass is split: two thirds ride rigidly with the frame and one third is a body of its
// own, so the two shares add up to the whole rider. The fork's mass, in contrast, is given in full
// to both the upper and the lower body and so counts twice in the total.
TEST_F(BikeBuild, BodiesInOrderAtRestWithTheirMasses) {
  bike_record *bike = make();
  const bike_info *row = bike_info_find("crf450(2011)");
  ASSERT_STREQ(bike->info.name, "crf450(2011)");
  // Entries follow the order of the body indices, because the loop below pairs entry i with
  // bodies[i]. Reordering the body constants means reordering this table too.
  struct expected {
    const float *position;
    double mass;
  } bodies[BIKE_BODIES] = {
      {row->frame_position, row->frame_mass + row->rider_mass * 2 / 3},
      {row->front_wheel.axle, row->front_wheel.hub_mass + row->front_wheel.rim_mass},
      {row->rear_wheel.axle, row->rear_wheel.hub_mass + row->rear_wheel.rim_mass},
      {row->steering_head, row->fork_mass},
      {row->fork_lower_position, row->fork_mass},
      {row->swingarm_position, 2 * row->swingarm_mass}, // two arms of the full mass each
      {row->rider_position, row->rider_mass / 3},
  };
  for (int i = 0; i < BIKE_BODIES; i++) {
    std::string what = "body " + std::to_string(i);
    expect_at(bike->bodies[i], bodies[i].position, what.c_str());
    expect_identity(bike->bodies[i], what.c_str());
    dMass m;
    dBodyGetMass(bike->bodies[i], &m);
    EXPECT_NEAR(m.mass, bodies[i].mass, 1e-5) << what;
    // The library takes a body's position to be its centre of mass, so a mass model built off
    // centre has to be shifted back before it is given to the body.
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(m.c[k], 0, 1e-9) << what; // centred on the body origin
  }
  // 4.735 + 5.46875 + 0.5625 + 0.78125 + 2 * 0.703125 + 2 * 0.5025
  EXPECT_NEAR(bike->total_mass, 13.95875, 1e-4);
  // Mode 1 makes the library integrate a rotation as a finite turn, which costs more but stays
  // accurate for a body that spins far in one step. The wheels need that; the frame keeps the
  // cheaper default, mode 0.
  EXPECT_EQ(dBodyGetFiniteRotationMode(bike->bodies[BODY_FRONT_WHEEL]), 1);
  EXPECT_EQ(dBodyGetFiniteRotationMode(bike->bodies[BODY_REAR_WHEEL]), 1);
  EXPECT_EQ(dBodyGetFiniteRotationMode(bike->bodies[BODY_FRAME]), 0);
}

// The wheel is modelled as a solid sphere for the hub plus the rim's mass spread round a circle of
// ring_radius. The three terms below rebuild its inertia from the textbook formulas.
TEST_F(BikeBuild, WheelMassIsAHubAndARingAboutTheAxle) {
  bike_record *bike = make();
  const bike_wheel_info &w = bike->info.front_wheel;
  dMass m;
  dBodyGetMass(bike->bodies[BODY_FRONT_WHEEL], &m);
  // A solid sphere has 2/5 m r^2 about any axis through its centre, so the hub adds the same
  // amount to all three diagonal entries.
  double hub = 0.4 * w.hub_mass * w.hub_radius * w.hub_radius;
  double rim_own = 0.4 * w.rim_mass * w.tyre_radius * w.tyre_radius;
  // Mass on a circle is at the full radius from the axle, giving m R^2 there. About a diameter the
  // squared distance averages half of that, hence ring / 2 for y and z below.
  double ring = w.rim_mass * w.ring_radius * w.ring_radius;
  EXPECT_NEAR(m.I[0], hub + rim_own + ring, 1e-5);     // about the axle
  EXPECT_NEAR(m.I[5], hub + rim_own + ring / 2, 1e-5); // y
  EXPECT_NEAR(m.I[10], hub + rim_own + ring / 2, 1e-5); // z
  // Entry 6 is the y-z product of inertia. It vanishes when the ring's mass is spread evenly; a
  // gap or a lump would show here and make a spinning wheel wobble.
  EXPECT_NEAR(m.I[6], 0, 1e-6);
}

TEST_F(BikeBuild, ForkAndSwingArmMassesLeanWithTheirParts) {
  bike_record *bike = make();
  dMass fork, arm;
  dBodyGetMass(bike->bodies[BODY_FORK_UPPER], &fork);
  dBodyGetMass(bike->bodies[BODY_SWINGARM], &arm);
  // The fork legs' tops lie behind their bottoms (larger z), the arm falls
  // from the pivot toward the rear axle: their y-z products of inertia have
  // opposite signs. The arm is long along z.
  EXPECT_LT(fork.I[6], -1e-4);
  // The off-diagonal entry is minus the sum of m * y * z. Where height and z grow together, as in
  // the fork, it is negative; where height falls as z grows, as in the arm, it is positive.
  EXPECT_GT(arm.I[6], 1e-4);
  // The inertia about x holds y^2 + z^2 and the one about y holds x^2 + z^2, so this says the fork
  // reaches further in height than in width. The next check compares z with y for the arm in the
  // same way.
  EXPECT_GT(fork.I[0], fork.I[5]);
  EXPECT_GT(arm.I[5], arm.I[10]);
  // Both fork bodies carry the same model.
  dMass lower;
  dBodyGetMass(bike->bodies[BODY_FORK_LOWER], &lower);
  for (int i = 0; i < 12; i++)
    EXPECT_DOUBLE_EQ(lower.I[i], fork.I[i]);
}

// Read back in the built pose, before any step, so anchors and axes are still exactly where the
// row puts them.
TEST_F(BikeBuild, JointsInOrderWithAnchorsAxesAndLimits) {
  bike_record *bike = make();
  const bike_info *row = &bike->info;
  dBodyID *b = bike->bodies;
  // The order of the two bodies matters as well as the pair: swapping them reverses the sign of
  // the joint's angle or position, and the one-sided stops checked further down would then allow
  // travel the wrong way.
  struct expected {
    int type;
    dBodyID first, second;
  } joints[BIKE_JOINTS] = {
      {dJointTypeHinge, b[BODY_FORK_LOWER], b[BODY_FRONT_WHEEL]},
      {dJointTypeHinge, b[BODY_SWINGARM], b[BODY_REAR_WHEEL]},
      {dJointTypeHinge, b[BODY_FORK_UPPER], b[BODY_FRAME]},
      {dJointTypeSlider, b[BODY_FORK_UPPER], b[BODY_FORK_LOWER]},
      {dJointTypeHinge, b[BODY_SWINGARM], b[BODY_FRAME]},
      {dJointTypeHinge2, b[BODY_RIDER], b[BODY_FRAME]},
  };
  for (int i = 0; i < BIKE_JOINTS; i++) {
    dJointID j = bike->joints[i];
    EXPECT_EQ((int)dJointGetType(j), joints[i].type) << i;
    EXPECT_EQ(dJointGetBody(j, 0), joints[i].first) << i;
    EXPECT_EQ(dJointGetBody(j, 1), joints[i].second) << i;
    // The library writes a joint's forces through this pointer during a step, so joint i must
    // point at entry i of the record's own array for later readers to find the right joint.
    EXPECT_EQ(dJointGetFeedback(j), &bike->joint_feedback[i]) << i;
  }

  auto expect_vec = [](const dReal *v, float x, float y, float z, const char *what) {
    EXPECT_NEAR(v[0], x, 1e-5) << what;
    EXPECT_NEAR(v[1], y, 1e-5) << what;
    EXPECT_NEAR(v[2], z, 1e-5) << what;
  };
  dVector3 v;
  const float *fa = row->front_wheel.axle, *ra = row->rear_wheel.axle;
  dJointGetHingeAnchor(bike->joints[JOINT_FRONT_AXLE], v);
  expect_vec(v, fa[0], fa[1], fa[2], "front axle anchor");
  dJointGetHingeAxis(bike->joints[JOINT_FRONT_AXLE], v);
  expect_vec(v, 1, 0, 0, "front axle axis");
  dJointGetHingeAnchor(bike->joints[JOINT_REAR_AXLE], v);
  expect_vec(v, ra[0], ra[1], ra[2], "rear axle anchor");
  dJointGetHingeAnchor(bike->joints[JOINT_SWINGARM_PIVOT], v);
  expect_vec(v, row->pivot[0], row->pivot[1], row->pivot[2], "pivot");

  // The unit vector from the lower fork up to the steering head. Steering hinge and fork slider
  // must share it, so that the fork slides along the very line it turns about.
  float s[3];
  for (int k = 0; k < 3; k++)
    s[k] = row->steering_head[k] - row->fork_lower_position[k];
  float len = sqrtf(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  dJointGetHingeAnchor(bike->joints[JOINT_STEERING], v);
  expect_vec(v, row->steering_head[0], row->steering_head[1], row->steering_head[2], "head");
  dJointGetHingeAxis(bike->joints[JOINT_STEERING], v);
  expect_vec(v, s[0] / len, s[1] / len, s[2] / len, "steering axis");
  dJointGetSliderAxis(bike->joints[JOINT_FORK_SLIDER], v);
  expect_vec(v, s[0] / len, s[1] / len, s[2] / len, "fork axis");

  // The mount is anchored at the rider's height but far ahead, at z = -50. Turning about the x
  // axis there carries the rider along so wide an arc that small movements are nearly straight up
  // and down.
  dJointGetHinge2Anchor(bike->joints[JOINT_RIDER_MOUNT], v);
  expect_vec(v, 0, row->rider_position[1], -50, "rider mount anchor");
  dJointGetHinge2Axis1(bike->joints[JOINT_RIDER_MOUNT], v);
  expect_vec(v, 0, (float)M_SQRT1_2, (float)M_SQRT1_2, "rider mount axis 1");
  dJointGetHinge2Axis2(bike->joints[JOINT_RIDER_MOUNT], v);
  expect_vec(v, 1, 0, 0, "rider mount axis 2");

  EXPECT_NEAR(dJointGetHingeParam(bike->joints[JOINT_STEERING], dParamLoStop), -M_PI / 4, 1e-6);
  EXPECT_NEAR(dJointGetHingeParam(bike->joints[JOINT_STEERING], dParamHiStop), M_PI / 4, 1e-6);
  // Position 0 is the built pose, so the slider may only go from there to -fork_travel: the bike
  // is built at one end of its suspension travel. The swing arm's stops below follow the same
  // rule, as an angle.
  EXPECT_NEAR(dJointGetSliderParam(bike->joints[JOINT_FORK_SLIDER], dParamLoStop),
              -row->fork_travel, 1e-6);
  EXPECT_EQ(dJointGetSliderParam(bike->joints[JOINT_FORK_SLIDER], dParamHiStop), 0);
  EXPECT_EQ(dJointGetSliderParam(bike->joints[JOINT_FORK_SLIDER], dParamBounce), 0);
  EXPECT_NEAR(dJointGetHingeParam(bike->joints[JOINT_SWINGARM_PIVOT], dParamLoStop),
              -row->swingarm_travel, 1e-6);
  EXPECT_EQ(dJointGetHingeParam(bike->joints[JOINT_SWINGARM_PIVOT], dParamHiStop), 0);
  // Equal stops of 0 lock the tilted first axis, which leaves the rider only the turn about the
  // second axis, x.
  EXPECT_EQ(dJointGetHinge2Param(bike->joints[JOINT_RIDER_MOUNT], dParamLoStop), 0);
  EXPECT_EQ(dJointGetHinge2Param(bike->joints[JOINT_RIDER_MOUNT], dParamHiStop), 0);
  // No stops on the axles.
  EXPECT_TRUE(std::isinf(dJointGetHingeParam(bike->joints[JOINT_FRONT_AXLE], dParamHiStop)));
}

TEST_F(BikeBuild, RecordDefaultsWheelContactsAndNumber) {
  bike_record *bike = make("rm125", "123456789");
  EXPECT_STREQ(bike->number, "1234567"); // at most 7 characters
  EXPECT_EQ(bike->slot, 3);
  EXPECT_FLOAT_EQ(bike->engine_inertia, bike->info.engine_inertia);
  // The quotient of two tooth counts, about 4.17; the float literal keeps it from being cut to 4
  // by integer division.
  EXPECT_FLOAT_EQ(bike->final_drive, 50.0f / 12);
  EXPECT_FLOAT_EQ(bike->fork_spring, (bike->info.fork_spring_min + bike->info.fork_spring_max) / 2);
  EXPECT_FLOAT_EQ(bike->shock_rebound, bike->info.shock_rebound_base);
  EXPECT_FLOAT_EQ(bike->fork_air_gap, bike->info.fork_oil_gap_min);
  EXPECT_FLOAT_EQ(bike->max_dab_speed, 30);
  // 0.0872665 radians is 5 degrees.
  EXPECT_NEAR(bike->restricted_lock, 0.0872665, 1e-6);
  EXPECT_EQ(bike->options, OPTION_STEER_IN_AIR | OPTION_STOPPIE_GUARD | OPTION_FRONT_ANTILOCK);

  // Parallel arrays, front wheel first, so that one loop can check a contact against its own row
  // data and body. A depth of 0 means the tyre touches nothing yet.
  const wheel_contact *c[2] = {&bike->front_contact, &bike->rear_contact};
  const bike_wheel_info *w[2] = {&bike->info.front_wheel, &bike->info.rear_wheel};
  dBodyID body[2] = {bike->bodies[BODY_FRONT_WHEEL], bike->bodies[BODY_REAR_WHEEL]};
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(c[i]->body, body[i]);
    EXPECT_EQ(c[i]->axle[0], 1);
    EXPECT_EQ(c[i]->axle[1], 0);
    EXPECT_EQ(c[i]->axle[2], 0);
    EXPECT_EQ(c[i]->ring_radius, w[i]->ring_radius);
    EXPECT_EQ(c[i]->tyre_radius, w[i]->tyre_radius);
    EXPECT_EQ(c[i]->depth, 0);
  }
  // Of the drawing side only the number plate is made, as pixels for the
  // texture manager to hand out and upload where something draws.
  EXPECT_NE(bike->parts.number_plate_texture, 0u);
  // Cleared with memset so that padding bytes are zero too, since memcmp below compares the raw
  // bytes. A single other part being set makes it fail, so this check needs the game's data to be
  // off the search path.
  bike_parts none;
  memset(&none, 0, sizeof none);
  none.number_plate_texture = bike->parts.number_plate_texture;
  EXPECT_EQ(memcmp(&bike->parts, &none, sizeof none), 0);
}

// A model name that is in no row yields a complete bike from another row instead of a null
// pointer, and a null number becomes an empty one.
TEST_F(BikeBuild, UnknownModelFallsBackAndIsStillBuilt) {
  bike_record *bike = make("tt999", nullptr);
  EXPECT_STREQ(bike->info.name, "crf250(2009)");
  EXPECT_STREQ(bike->number, "");
  EXPECT_NE(bike->bodies[BODY_RIDER], nullptr);
}

// Each kind of state is first given a value a fresh bike would not have, so a field that the reset
// forgets shows up below.
TEST_F(BikeBuild, ResetRestoresThePoseAndClearsRaceState) {
  bike_record *bike = make();
  bike_rotate(bike, 0, 0, 1, 1.2f);
  bike_move(bike, 10, 3, -4);
  for (int i = 0; i < BIKE_BODIES; i++)
    dBodySetLinearVel(bike->bodies[i], 1, 2, 3);
  // Attaching to two null bodies takes the joint out of action, leaving the rider loose. The reset
  // has to join rider and frame again, in that order.
  dJointAttach(bike->joints[JOINT_RIDER_MOUNT], nullptr, nullptr); // as in a crash
  bike->gear = 3;
  bike->clutch_input = 1;
  bike->throttle_input = 0.5f;
  bike->crash_timer = 100;
  bike->last_hit_tick = 55;
  bike->land_damping_state = 3;
  bike->robot_target = 9;
  bike->finished = bike->stopped = 1;
  int32_t tick = 12;
  dyn_array_append(&bike->gate_ticks, &tick);
  bike->joint_feedback[2].f1[0] = 5;
  bike->erosion_ring[7].x = 1;
  bike->erosion_write = 8;

  bike_reset(bike);
  const float *rest[BIKE_BODIES] = {bike->info.frame_position,      bike->info.front_wheel.axle,
                                    bike->info.rear_wheel.axle,     bike->info.steering_head,
                                    bike->info.fork_lower_position, bike->info.swingarm_position,
                                    bike->info.rider_position};
  for (int i = 0; i < BIKE_BODIES; i++) {
    expect_at(bike->bodies[i], rest[i], "after reset");
    expect_identity(bike->bodies[i], "after reset");
    EXPECT_EQ(dBodyGetLinearVel(bike->bodies[i])[1], 0);
    for (int k = 0; k < 3; k++)
      EXPECT_FLOAT_EQ(bike->previous_positions[i][k], rest[i][k]);
  }
  EXPECT_EQ(dJointGetBody(bike->joints[JOINT_RIDER_MOUNT], 0), bike->bodies[BODY_RIDER]);
  EXPECT_EQ(dJointGetBody(bike->joints[JOINT_RIDER_MOUNT], 1), bike->bodies[BODY_FRAME]);
  EXPECT_EQ(bike->gear, 0);
  EXPECT_EQ(bike->clutch_input, 0); // disengaged until the controls set it
  EXPECT_EQ(bike->throttle_input, 0);
  EXPECT_EQ(bike->crash_timer, 0);
  // Not everything goes back to zero: -1 stands for no hit, as 0 is itself a valid tick. In the
  // same way the landing damping state restarts at 1 and the lean limit tick lies far before any
  // race tick.
  EXPECT_EQ(bike->last_hit_tick, -1);
  EXPECT_EQ(bike->land_damping_state, 1);
  EXPECT_EQ(bike->robot_target, 0);
  EXPECT_EQ(bike->robot_lean_limit_tick, -1000000);
  EXPECT_EQ(bike->finished, 0);
  EXPECT_EQ(bike->stopped, 0);
  EXPECT_EQ(bike->gate_ticks.count, 0);
  EXPECT_EQ(bike->joint_feedback[2].f1[0], 0);
  EXPECT_EQ(bike->erosion_ring[7].x, 0);
  EXPECT_EQ(bike->erosion_write, 0);
  // Settings survive a reset.
  EXPECT_EQ(bike->roll_damping, 60);
}

// The two halves of a whole-bike turn behave differently: the orientation is set outright, while
// the positions are turned from wherever they are. Calling it twice therefore adds up for the
// positions only.
TEST_F(BikeBuild, RotateReplacesRotationsAndTurnsPositionsAboutTheOrigin) {
  bike_record *bike = make();
  // Leaves tilted positions for the reset to undo. If it did not, the rear wheel's position would
  // come out wrong at the end.
  bike_rotate(bike, 1, 0, 0, 0.7f); // not the rest orientation any more
  bike_reset(bike);
  bike_rotate(bike, 0, 1, 0, (float)M_PI / 2);
  bike_rotate(bike, 0, 1, 0, (float)M_PI / 2); // replaces: a quarter turn in all
  dMatrix3 quarter;
  dRFromAxisAndAngle(quarter, 0, 1, 0, M_PI / 2);
  const dReal *r = dBodyGetRotation(bike->bodies[BODY_SWINGARM]);
  for (int i = 0; i < 12; i++)
    if (i % 4 != 3) {
      EXPECT_NEAR(r[i], quarter[i], 1e-6);
    }
  // Positions are turned each time: two quarter turns about y negate x and z.
  const float *p = bike->info.rear_wheel.axle;
  // A quarter turn about y takes (x, z) to (z, -x); the second one takes that to (-x, -z), and y
  // stays as it was.
  const dReal *q = dBodyGetPosition(bike->bodies[BODY_REAR_WHEEL]);
  EXPECT_NEAR(q[0], -p[0], 1e-5);
  EXPECT_NEAR(q[1], p[1], 1e-5);
  EXPECT_NEAR(q[2], -p[2], 1e-5);

  bike_move(bike, 1, -2, 3);
  q = dBodyGetPosition(bike->bodies[BODY_REAR_WHEEL]);
  EXPECT_NEAR(q[0], -p[0] + 1, 1e-5);
  EXPECT_NEAR(q[1], p[1] - 2, 1e-5);
  EXPECT_NEAR(q[2], -p[2] + 3, 1e-5);
}

// The library skips disabled bodies when it steps, so a bike stands still only if none of its
// seven bodies is left enabled.
TEST_F(BikeBuild, DisableAndEnableEveryBody) {
  bike_record *bike = make();
  bike_disable(bike);
  for (int i = 0; i < BIKE_BODIES; i++)
    EXPECT_FALSE(dBodyIsEnabled(bike->bodies[i]));
  bike_enable(bike);
  for (int i = 0; i < BIKE_BODIES; i++)
    EXPECT_TRUE(dBodyIsEnabled(bike->bodies[i]));
}

// No contacts yet: the bike falls freely, its joints holding it together.
TEST_F(BikeBuild, FallsFreelyUnderGravityWithoutDisplay) {
  // Two different models share the world, the second moved 10 ft aside, so that both are stepped
  // together.
  bike_record *a = make("crf450(2011)");
  bike_record *b = make("rs50yz");
  bike_move(b, 10, 0, 0);
  float start[BIKE_BODIES][3];
  for (int i = 0; i < BIKE_BODIES; i++)
    memcpy(start[i], a->previous_positions[i], sizeof start[i]);
  const int ticks = 64; // half a second
  for (int t = 0; t < ticks; t++) {
    dWorldStep(physics_world(), 1.0 / 128);
    dJointGroupEmpty(physics_contact_group());
  }
  // The stepper takes the velocity first: the drop is a sum of ticks.
  double dt = 1.0 / 128, time = ticks * dt, drop = 32 * dt * dt * ticks * (ticks + 1) / 2;
  // With 64 ticks the sum is 32 / 128^2 * 64 * 65 / 2 = 4.0625 ft, a little over the 4 ft of the
  // smooth formula, and the speed reaches 32 * 0.5 = 16 ft/s. The speed is checked on both bikes:
  // any joint pulling its bodies out of place would make some of them faster or slower.
  for (bike_record *bike : {a, b})
    for (int i = 0; i < BIKE_BODIES; i++) {
      const dReal *p = dBodyGetPosition(bike->bodies[i]);
      const dReal *v = dBodyGetLinearVel(bike->bodies[i]);
      for (int k = 0; k < 3; k++) {
        ASSERT_TRUE(std::isfinite(p[k]) && std::isfinite(v[k])) << "body " << i;
      }
      EXPECT_NEAR(v[1], -32 * time, 1e-6) << "body " << i;
    }
  // Start positions were saved for the first bike alone, so only its drop is measured. x and z
  // must not drift either.
  for (int i = 0; i < BIKE_BODIES; i++) {
    const dReal *p = dBodyGetPosition(a->bodies[i]);
    EXPECT_NEAR(p[0], start[i][0], 1e-3) << i;
    EXPECT_NEAR(p[1], start[i][1] - drop, 1e-3) << i;
    EXPECT_NEAR(p[2], start[i][2], 1e-3) << i;
  }
  // The joints carried forces (a body had to be held), read back as feedback.
  EXPECT_TRUE(std::isfinite(a->joint_feedback[JOINT_RIDER_MOUNT].f1[1]));
}

// The tag goes in front of the model's extension, which is then replaced by the one asked for.
// Only the texture's base name counts, so dashes in a folder name are ignored; it needs two
// dashes, and further ones are ignored. A model without a dot in its own base name is refused,
// even if a folder has one.
TEST(BikeTaggedModelName, TakesTheTagBetweenTheTexturesFirstTwoDashes) {
  struct Case {
    const char *model, *texture, *extension, *result; // null result: none
  } cases[] = {
      {"@crf450_frame.rq", "@crf450-custom-red.png", ".rq", "@crf450_frame-custom.rq"},
      {"@crf450_frame.rq", "@crf450-custom-red.png", ".foo", "@crf450_frame-custom.foo"},
      {"@crf450_frame.rq", "tracks/x/crf450-team-a-b.png", ".rq", "@crf450_frame-team.rq"},
      {"@crf450_frame.rq", "@a-b-/c.png", ".rq", nullptr}, // base name "c.png"
      {"@crf450_frame.rq", "@crf450-custom.png", ".rq", nullptr},
      {"@crf450_frame.rq", "@crf450.png", ".rq", nullptr},
      {"@crf450_frame", "@crf450-custom-red.png", ".rq", nullptr},
      {"@bikes.v2/frame", "@crf450-custom-red.png", ".rq", nullptr},
      {"@crf450_frame.rq", nullptr, ".rq", nullptr},
  };
  for (const Case &c : cases) {
    // Filled beforehand, so a call that reports success without writing a name fails the
    // comparison.
    char out[64] = "untouched";
    int ok = bike_tagged_model_name(out, sizeof out, c.model, c.texture, c.extension);
    EXPECT_EQ(ok, c.result != nullptr) << c.model << " " << (c.texture ? c.texture : "null");
    if (c.result) {
      EXPECT_STREQ(out, c.result);
    }
  }
  // The result would be "@crf450_frame-custom.rq", 23 characters and a terminator. In a buffer of
  // 8 the call must return 0 rather than hand back a shortened name.
  char small[8];
  EXPECT_EQ(bike_tagged_model_name(small, sizeof small, "@crf450_frame.rq", "@a-custom-b.png", ".rq"), 0);
}

// A plain TEST, because the log has to be started before physics_init() here, while the fixture
// would already have initialised the library. The log is closed before its file is read, and reset
// on both sides so that no state passes between tests.
TEST(PhysicsLibrary, ItsMessagesGoToTheLog) {
  temp_folder dir;
  unsetenv("RAVN_LOGFILE");
  ravn_log_reset();
  ravn_log_start((dir / "log.txt").c_str());
  physics_init();
  dMessage(17, "odd value %d", 42);
  physics_close();
  ravn_close_log();
  EXPECT_NE(read_file(dir / "log.txt").find("physics message 17: odd value 42"), std::string::npos);
  ravn_log_reset();
}

// With the game's data tree on the search path every shape, model and texture
// the row names is attached (shapes as private copies); without it the bike is
// built all the same, with its parts absent.
TEST_F(PhysicsWorld, PartsOfTheRowAreAttachedWhenTheDataIsThere) {
  // The user's data folder is pointed at an empty temporary one, so files installed on the machine
  // cannot change the result. The file layer is reset after the variables are set, so that it
  // looks at the new paths.
  temp_folder home;
  setenv("XDG_DATA_HOME", home.path.c_str(), 1);
  setenv("QV_HOME", QV_DATA_DIR, 1);
  file_layer_reset();
  bike_record *a = make(), *b = make();
  const bike_parts &p = a->parts;
  // Untyped pointers let shapes and models of different types go through one loop.
  const void *parts[] = {p.frame_shape,     p.fork_upper_shape,  p.fork_lower_shape,   p.swingarm_shape,
                         p.rider_shape,     p.front_wheel_shape, p.rear_wheel_shape,   p.frame_model,
                         p.side_plates_model, p.fork_upper_model, p.front_plate_model, p.fork_lower_model,
                         p.swingarm_model,  p.front_wheel_model, p.rear_wheel_model,   p.rider_plate_model,
                         p.rider_body_model, p.rider_body_fp_model, p.head_model};
  for (const void *part : parts)
    EXPECT_NE(part, nullptr);
  EXPECT_NE(a->parts.front_wheel_shape, b->parts.front_wheel_shape);
  EXPECT_EQ(a->parts.frame_model, b->parts.frame_model); // models are shared
  EXPECT_STREQ(texture_name(p.bike_texture), "@crf450.png");
  EXPECT_STREQ(texture_name(p.wheel_texture), "@wheels.png");
  EXPECT_NE(p.rider_texture, 0u);
  EXPECT_NE(p.head_texture, 0u);

  // A chosen texture that does not exist falls back to the row's own.
  bike_record *c = bikes.emplace_back(bike_create("crf450(2011)", 1, "9", nullptr, nullptr, "@nope.png", nullptr));
  EXPECT_EQ(c->parts.bike_texture, p.bike_texture);
  EXPECT_EQ(c->parts.frame_model, p.frame_model);

  // Names a folder inside the temporary one that was never made. Resetting the file layer is not
  // enough: shapes, models and textures loaded above are cached and would be found again, so those
  // caches are emptied as well before the bare bike is built.
  setenv("QV_HOME", (home.path + "empty").c_str(), 1);
  file_layer_reset();
  shape_cache_reset();
  model_reset();
  texture_reset();
  bike_record *bare = make();
  EXPECT_EQ(bare->parts.frame_shape, nullptr);
  EXPECT_EQ(bare->parts.rear_wheel_shape, nullptr);
  EXPECT_EQ(bare->parts.frame_model, nullptr);
  EXPECT_EQ(bare->parts.bike_texture, 0u);
  file_layer_reset();
}
