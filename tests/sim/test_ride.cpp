// The bike riding on flat ground through the ride harness.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "sim/race_state.h"
#include "sim/bike_controls.h"
#include "sim/bike_bodies.h"
#include "sim/bike_step.h"
#include "sim/terrain_contacts.h"
#include "sim/physics_world.h"
#include "physics_fixture.h"
#include "tools/ride/ride.h"

// Rides a bike on flat ground with scripted commands and checks the physics that comes out:
// suspension load, gearing, braking, crashes, dabbing and repeatability. A fixture test calls
// start() before anything else, since that fills the ride pointer which the speed helper and
// TearDown use. It then fills in a command, advances the ride at 128 ticks a second and reads the
// bike record or its ODE bodies and joints. Tests that compare whole runs start and end their own
// rides in helper functions, and the last two call geometry and contact functions directly with
// hand-made values.
struct Ride : ::testing::Test {
  ride *r = nullptr;
  void start(const char *model = "crf450(2011)") {
    r = ride_start(model);
    set_direct_options(r->bike);
  }
  void TearDown() override { ride_end(r); }
  float speed() { return ride_forward_speed(r); }
};

TEST_F(Ride, SettlesInsideItsTravelCarryingItsWeight) {
  start();
  bike_command idle = ride_idle_command();
  ride_run(r, &idle, 512);
  bike_record *b = r->bike;
  // The slider position and hinge angle are negated because both joints read negative as the
  // suspension compresses, so fork and arm grow from zero at full extension.
  float fork = -(float)dJointGetSliderPosition(b->joints[JOINT_FORK_SLIDER]);
  float arm = -(float)dJointGetHingeAngle(b->joints[JOINT_SWINGARM_PIVOT]);
  EXPECT_GT(fork, 0);
  EXPECT_LT(fork, b->info.fork_travel);
  EXPECT_GT(arm, 0);
  EXPECT_LT(arm, b->info.swingarm_travel);
  // At rest the ground's vertical push on the two wheels must equal the weight, mass times 32
  // ft/s^2, here within 1%.
  double load = b->front_contact.feedback.f1[1] + b->rear_contact.feedback.f1[1];
  EXPECT_NEAR(load, 32 * b->total_mass, 0.01 * 32 * b->total_mass);
  EXPECT_FALSE(bike_has_non_finite_state(b));
}

// Road speed at the rev limit in the highest gear with a non-zero ratio. Rpm becomes rad/s, is
// divided by the whole reduction and multiplied by the rear wheel's outer radius: 12000 rpm
// through a reduction of 10 on a 1 ft radius gives about 126 ft/s.
static float top_speed(const bike_record *b) {
  int top = 0;
  for (int g = 0; g < BIKE_GEARS; g++)
    if (b->info.gear_ratios[g] > 0)
      top = g;
  float n = b->info.primary_ratio * b->info.gear_ratios[top] * b->final_drive;
  return b->info.max_rpm * 2 * 3.14159265f / 60 / n *
         (b->info.rear_wheel.ring_radius + b->info.rear_wheel.tyre_radius);
}

TEST_F(Ride, FullThrottleShiftsUpAndStaysUnderTheGearingLimit) {
  start();
  bike_set_auto_shift(r->bike, 1);
  bike_command c = ride_idle_command();
  c.throttle = 1;
  float limit = top_speed(r->bike), fastest = 0;
  int highest = 0;
  for (int t = 0; t < 20 * 128; t++) {
    ride_tick(r, &c);
    fastest = fmaxf(fastest, speed());
    highest = std::max(highest, bike_get_gear(r->bike));
  }
  EXPECT_GE(highest, 3);
  EXPECT_GT(fastest, 60);
  // The 2% allows for small overshoots past the rev limit or a little tyre slip.
  EXPECT_LT(fastest, limit * 1.02f);
}

static float distance_in(const char *model, int ticks) {
  ride *r = ride_start(model);
  set_direct_options(r->bike);
  bike_set_auto_shift(r->bike, 1);
  bike_command c = ride_idle_command();
  c.throttle = 1;
  float z0 = (float)dBodyGetPosition(r->bike->bodies[BODY_FRAME])[2];
  ride_run(r, &c, ticks);
  // The bike starts out facing negative z, so distance ridden is the start z minus the end z.
  float d = z0 - (float)dBodyGetPosition(r->bike->bodies[BODY_FRAME])[2];
  ride_end(r);
  return d;
}

TEST(RideCompare, A450OutAcceleratesA125) {
  EXPECT_GT(distance_in("crf450(2011)", 8 * 128), distance_in("cr125", 8 * 128) * 1.05f);
}

TEST_F(Ride, AntilockBrakingStopsWithoutLockingTheFront) {
  start();
  bike_set_auto_shift(r->bike, 1);
  bike_command c = ride_idle_command();
  c.throttle = 1;
  ride_run(r, &c, 5 * 128);
  // Without real speed to lose, the stop and lock checks below would prove little.
  ASSERT_GT(speed(), 40);
  c = ride_idle_command();
  c.front_brake = c.rear_brake = 1;
  c.clutch = 0;
  int stopped_at = -1, locked = 0;
  float radius = r->bike->info.front_wheel.ring_radius + r->bike->info.front_wheel.tyre_radius;
  for (int t = 0; t < 10 * 128 && stopped_at < 0; t++) {
    ride_tick(r, &c);
    // Rim speed is wheel radius times axle rate, which matches road speed when the tyre rolls
    // freely. A tick counts as locked when the rim turns at under half the bike's speed, such as
    // below 20 ft/s at 40. Under 10 ft/s nothing is counted, and the total covers the whole stop
    // rather than one unbroken lock.
    float rim = radius * (float)dJointGetHingeAngleRate(r->bike->joints[JOINT_FRONT_AXLE]);
    if (speed() > 10 && rim < 0.5f * speed())
      locked++;
    if (fabsf(speed()) < 0.5f)
      stopped_at = t;
  }
  EXPECT_GE(stopped_at, 0);
  EXPECT_LT(locked, 16); // a lock is let go within a few ticks
}

TEST_F(Ride, AHighDropThrowsTheRiderOffAndTheTimerPutsHimBack) {
  start();
  ride_place(r, 40);
  bike_command idle = ride_idle_command();
  int crashed = 0;
  for (int t = 0; t < 4 * 128; t++) {
    ride_tick(r, &idle);
    // The crash is collected over all the ticks, so it counts whenever in the four seconds the
    // timer starts.
    crashed |= r->bike->crash_timer > 0;
  }
  ASSERT_TRUE(crashed);
  // A thrown rider shows as a mount joint with no first body. The timer must still be holding him
  // off when the four seconds end, and ten more seconds must bring it to zero and attach him
  // again.
  EXPECT_EQ(dJointGetBody(r->bike->joints[JOINT_RIDER_MOUNT], 0), nullptr);
  ride_run(r, &idle, 10 * 128);
  EXPECT_EQ(r->bike->crash_timer, 0);
  EXPECT_EQ(dJointGetBody(r->bike->joints[JOINT_RIDER_MOUNT], 0), r->bike->bodies[BODY_RIDER]);
}

TEST_F(Ride, AShortDropIsNoCrash) {
  start();
  ride_place(r, 1);
  bike_command idle = ride_idle_command();
  ride_run(r, &idle, 256);
  EXPECT_EQ(r->bike->crash_timer, 0);
  EXPECT_GT(r->bike->front_contact.depth, 0);
}

TEST_F(Ride, AtWalkingPaceTheRiderDabsAndWalksBackwards) {
  start();
  bike_set_auto_dab(r->bike, 1);
  bike_command c = ride_idle_command();
  c.throttle = 0;
  ride_run(r, &c, 256);
  EXPECT_GT(r->bike->dab_leg, 0.5f);
  EXPECT_LT(fabsf(body_roll_angle(r->bike->bodies[BODY_FRAME])), 0.2f);
  const dReal *p = dBodyGetPosition(r->bike->bodies[BODY_FRAME]);
  // The z is copied to a float because ODE's position pointer shows the body's live state and
  // would move with the bike.
  float z0 = (float)p[2];
  c.back_up = 1;
  float slowest = 0;
  for (int t = 0; t < 3 * 128; t++) {
    ride_tick(r, &c);
    slowest = fminf(slowest, speed());
  }
  EXPECT_GT((float)dBodyGetPosition(r->bike->bodies[BODY_FRAME])[2] - z0, 2); // moved back
  // Backward speed is negative, so the lowest value seen is the fastest backward walk, held under
  // 5.5 ft/s.
  EXPECT_GT(slowest, -5.5f);
  // The walk's raised dab and brakes lasted one tick only.
  EXPECT_EQ(r->bike->dab_input, 0);
  EXPECT_EQ(r->bike->front_brake_input, 0);
}

// One row per body: 3 position values, 4 quaternion, 3 linear velocity, 3 angular velocity, then 3
// drivetrain values. These fill all 16 places, which the bytewise comparison depends on, as an
// unset one would hold garbage.
struct body_snapshot {
  dReal v[BIKE_BODIES][16];
};

static body_snapshot scripted_ride() {
  ride *r = ride_start("yz250(2012)");
  set_direct_options(r->bike);
  bike_set_auto_shift(r->bike, 1);
  bike_command c = ride_idle_command();
  for (int t = 0; t < 900; t++) {
    // The inputs overlap on purpose of coverage: lean in ticks 201 to 259, steer in 301 to 399,
    // both under full throttle, then coasting from 600 and front brake from 701.
    c.throttle = t < 600 ? 1 : 0;
    c.steer = t > 300 && t < 400 ? 0.3f : 0;
    c.front_brake = t > 700 ? 1 : 0;
    c.lean = t > 200 && t < 260 ? 1 : 0;
    ride_tick(r, &c);
  }
  body_snapshot s;
  for (int i = 0; i < BIKE_BODIES; i++) {
    dBodyID b = r->bike->bodies[i];
    memcpy(s.v[i], dBodyGetPosition(b), 3 * sizeof(dReal));
    memcpy(s.v[i] + 3, dBodyGetQuaternion(b), 4 * sizeof(dReal));
    memcpy(s.v[i] + 7, dBodyGetLinearVel(b), 3 * sizeof(dReal));
    memcpy(s.v[i] + 10, dBodyGetAngularVel(b), 3 * sizeof(dReal));
    s.v[i][13] = r->bike->engine_speed;
    s.v[i][14] = r->bike->clutch_windup;
    s.v[i][15] = r->bike->gear;
  }
  ride_end(r);
  return s;
}

TEST(RideRepeat, TheSameInputsGiveIdenticalStates) {
  body_snapshot a = scripted_ride(), b = scripted_ride();
  // Comparing bytes is stricter than comparing values, since even 0 and -0 would differ.
  EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
}

TEST_F(Ride, DegenerateGearingAndInertiaStayFinite) {
  start();
  bike_record *b = r->bike;
  // Zero ratios and zero inertia turn an unguarded division by them into infinity or NaN, which
  // would then spread through the bodies.
  for (float &g : b->info.gear_ratios)
    g = 0;
  b->engine_inertia = 0;
  bike_command c = ride_idle_command();
  c.throttle = 1;
  ride_run(r, &c, 256);
  EXPECT_FALSE(bike_has_non_finite_state(b));
  EXPECT_TRUE(std::isfinite(b->engine_speed));
  EXPECT_TRUE(std::isfinite(b->clutch_windup));
}

TEST_F(Ride, InactiveBikeLatchesStoppedButGetsNoForces) {
  start();
  bike_record *b = r->bike;
  // With the start at tick 0, tick 300 is past the two-second mark of 256 and latches the stopped
  // flag even though the bike is stepped as inactive. Tick 256 itself, tried below, must not.
  race_state.current_tick = 300;
  race_state.start_tick = 0;
  bike_step(b, 0);
  EXPECT_EQ(b->stopped, 1);
  for (int i = 0; i < BIKE_BODIES; i++) {
    const dReal *f = dBodyGetForce(b->bodies[i]), *t = dBodyGetTorque(b->bodies[i]);
    // Squares cannot cancel each other, so a zero sum means every force and torque component is
    // zero.
    EXPECT_EQ(f[0] * f[0] + f[1] * f[1] + f[2] * f[2] + t[0] * t[0] + t[1] * t[1] + t[2] * t[2], 0);
  }
  b->stopped = 0;
  race_state.current_tick = 256;
  race_state.start_tick = 0; // not yet past 2 s after the start
  bike_step(b, 0);
  EXPECT_EQ(b->stopped, 0);
}

TEST_F(Ride, ProtectionTimerMovesOneTickTowardZero) {
  start();
  // Values less than one tick from zero must land on it: 0.5 becomes 0, not -0.5, while -640
  // counts up to -639.
  const float cases[][2] = {{0.5f, 0}, {-0.5f, 0}, {192, 191}, {-640, -639}};
  for (const auto &k : cases) {
    r->bike->protection_timer = k[0];
    bike_step(r->bike, 1);
    EXPECT_EQ(r->bike->protection_timer, k[1]) << k[0];
  }
}

TEST(BikeGeometry, DegenerateDirectionsGiveFiniteResults) {
  physics_init();
  ASSERT_EQ(physics_world_create(), 1);
  dBodyID body = dBodyCreate(physics_world());
  dMatrix3 nose_up;
  // A quarter turn about x points the bike straight up, leaving no horizontal heading to measure
  // roll against, and the result must then be 0.
  dRFromAxisAndAngle(nose_up, 1, 0, 0, 3.14159265 / 2);
  dBodySetRotation(body, nose_up);
  float roll = body_roll_angle(body);
  EXPECT_TRUE(std::isfinite(roll));
  EXPECT_EQ(roll, 0);
  dRFromAxisAndAngle(nose_up, 0, 0, 1, 0.3);
  dBodySetRotation(body, nose_up);
  EXPECT_NEAR(body_roll_angle(body), 0.3f, 1e-5f);
  dBodyDestroy(body);
  physics_world_destroy();
  physics_close();

  const float up[3] = {0, 1, 0}, axle_up[3] = {0, 1, 0}, axle_level[3] = {1, 0, 0};
  float w[3];
  // With the axle parallel to up, no point of the wheel is lowest, so the result need only be a
  // horizontal unit vector. A level axle gives straight down.
  wheel_lowest_direction(axle_up, up, w);
  EXPECT_NEAR(w[0] * w[0] + w[1] * w[1] + w[2] * w[2], 1, 1e-6f);
  EXPECT_NEAR(w[1], 0, 1e-6f);
  wheel_lowest_direction(axle_level, up, w);
  EXPECT_NEAR(w[1], -1, 1e-6f);
}

TEST(TerrainContacts, SurfaceLookupsAndTyreSoftness) {
  // Friction takes the squared speed: 1 lies below 2 squared and gets the first coefficient, 100
  // lies beyond 4 squared and keeps the last one filled in, not the zeros after it.
  const float coef[8] = {1.0f, 0.5f}, fspeed[8] = {2, 4};
  const float roll[8][2] = {{2, 4}, {6, 8}};
  const float rspeed[8] = {1, 3};
  surface_tables s = {coef, fspeed, roll, rspeed};
  EXPECT_FLOAT_EQ(surface_friction(&s, 1), 1.0f);
  // Halfway between 2 and 4 ft/s in the square of the speed: 10 ft^2/s^2.
  EXPECT_FLOAT_EQ(surface_friction(&s, 10), 0.75f);
  EXPECT_FLOAT_EQ(surface_friction(&s, 100), 0.5f);
  const float one[8] = {0.8f}, none[8] = {0};
  surface_tables flat = {one, none, roll, none};
  EXPECT_FLOAT_EQ(surface_friction(&flat, 50), 0.8f);
  float ab[2];
  // Rolling values interpolate on plain speed: 2 is halfway between 1 and 3, giving 4 from 2 and
  // 6, and 6 from 4 and 8.
  surface_rolling(&s, 2, ab);
  EXPECT_FLOAT_EQ(ab[0], 4);
  EXPECT_FLOAT_EQ(ab[1], 6);
  float k, c;
  tyre_softness(0, 0.3f, &k, &c);
  EXPECT_EQ(k, 1000);
  EXPECT_EQ(c, 200);
  // Here 0.5 exceeds the second argument, 0.3, and the pair is at its stiff end, against the soft
  // end at 0.
  tyre_softness(0.5f, 0.3f, &k, &c);
  EXPECT_EQ(k, 25000);
  EXPECT_EQ(c, 2500);
}
