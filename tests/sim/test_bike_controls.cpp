/*
 * Exercises how a bike record takes input and setup: commands are clamped and partly blocked
 * during a crash, shifts act once per press, and tuning values are held to ranges or scaled from
 * the model's own figures. The tests get their bikes from the fixture's make(), call the setters
 * directly and read the results back, without stepping the physics world. The finish test also
 * depends on global state: finish_race must fill the race, track and leader slot before
 * bike_check_finished is asked, while cross supplies each bike's gate ticks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics_fixture.h"
#include "sim/bike_command.h"
#include "sim/bike_controls.h"
#include "sim/gates.h"
#include "sim/race_state.h"
#include "track/loaded_track.h"

using BikeControls = PhysicsWorld;

// Table-driven through member pointers: each row pairs a command field with the record field it
// ends up in, so a new input needs only a new row. A row with crash_gated set must read 0 while
// crash_timer is running; the others keep working through a crash.
TEST_F(BikeControls, CommandInputsAreClampedAndSomeAreZeroWhileCrashed) {
  struct Case {
    const char *name;
    float bike_command::*command;
    float bike_record::*field;
    float lo, hi;
    bool crash_gated;
  } cases[] = {
      {"throttle", &bike_command::throttle, &bike_record::throttle_input, 0, 1, true},
      {"clutch", &bike_command::clutch, &bike_record::clutch_input, 0, 1, false},
      {"front brake", &bike_command::front_brake, &bike_record::front_brake_input, 0, 1, false},
      {"rear brake", &bike_command::rear_brake, &bike_record::rear_brake_input, 0, 1, false},
      {"steer", &bike_command::steer, &bike_record::steer_input, -1, 1, false},
      {"dab", &bike_command::dab_input, &bike_record::dab_input, 0, 1, true},
      {"back up", &bike_command::back_up, &bike_record::back_up_input, 0, 1, true},
      {"lean", &bike_command::lean, &bike_record::lean_input, -1, 1, true},
  };
  bike_record *bike = make();
  // Starts from a zeroed command, so only the input under test is non-zero.
  auto apply = [&](const Case &c, float x) {
    bike_command command = {};
    command.*c.command = x;
    bike_apply_command(bike, command);
    return bike->*c.field;
  };
  for (const Case &c : cases) {
    bike->crash_timer = 0;
    EXPECT_EQ(apply(c, 5), c.hi) << c.name;
    EXPECT_EQ(apply(c, -5), c.lo) << c.name;
    EXPECT_EQ(apply(c, 0.25f), 0.25f) << c.name;
    // 0.75 lies inside every row's range, so a reading of 0 can only come from the crash gate and
    // not from clamping.
    bike->crash_timer = 10;
    EXPECT_EQ(apply(c, 0.75f), c.crash_gated ? 0 : 0.75f) << c.name << " while crashed";
  }
}

TEST_F(BikeControls, TheCurrentCommandAppliedAgainChangesNothing) {
  bike_record *bike = make();
  bike_set_gear(bike, 2);
  // The values are all inside their ranges, so clamping alters none of them. The shift of 1 takes
  // the bike from gear 2 to 3 and is remembered in last_shift.
  bike_apply_command(bike, {.steer = -0.5f, .throttle = 0.75f, .front_brake = 0.25f, .rear_brake = 1,
                            .clutch = 0.5f, .lean = 0.125f, .dab_input = 1, .back_up = 0.375f, .shift = 1});
  auto inputs = [&] {
    return std::vector<float>{bike->steer_input, bike->throttle_input, bike->front_brake_input,
                              bike->rear_brake_input, bike->clutch_input, bike->lean_input,
                              bike->dab_input, bike->back_up_input, (float)bike->gear,
                              (float)bike->last_shift};
  };
  std::vector<float> before = inputs();
  // The command read back carries the held shift as well. It equals last_shift, so it counts as
  // the same press and the gear stays at 3.
  bike_apply_command(bike, bike_current_command(bike));
  EXPECT_EQ(inputs(), before);
  EXPECT_EQ(bike->gear, 3); // the held shift changed gear once
}

// An infinite bound in the table marks an end that is not clamped; there the extreme value must
// come back unchanged.
TEST_F(BikeControls, HandlingSettersClampToTheirRanges) {
  struct Case {
    const char *name;
    void (*set)(bike_record *, float);
    float (*get)(const bike_record *);
    float lo, hi;
  } cases[] = {
      {"roll damping", bike_set_roll_damping, bike_get_roll_damping, 0, 200},
      {"leveling", bike_set_leveling, bike_get_leveling, 0, 200},
      {"roll limit factor", bike_set_roll_limit_factor, bike_get_roll_limit_factor, 0, 64},
      {"roll limit angle", bike_set_roll_limit_angle, bike_get_roll_limit_angle, 0, (float)M_PI},
      {"steering damping", bike_set_steering_damping, bike_get_steering_damping, 0, 100},
      {"steering strength", bike_set_steering_strength, bike_get_steering_strength, 0, 200},
      {"max steering force", bike_set_max_steering_force, bike_get_max_steering_force, 0, 1000},
      {"direct steering", bike_set_direct_steering, bike_get_direct_steering, 0, 1},
      {"slow damping speed", bike_set_slow_damping_speed, bike_get_slow_damping_speed, 0, 100},
      {"slow damping factor", bike_set_slow_damping_factor, bike_get_slow_damping_factor, 1, 10},
      {"land falloff", bike_set_land_damping_falloff, bike_get_land_damping_falloff, 0, 1},
      {"land factor", bike_set_land_damping_factor, bike_get_land_damping_factor, 1, 3},
      {"auto clutch", bike_set_auto_clutch_rpms, bike_get_auto_clutch_rpms, 0, 5000},
      {"brake", bike_set_brake_torque, bike_get_brake_torque, 0, 500},
      {"rear brake", bike_set_rear_brake_torque, bike_get_rear_brake_torque, 0, 500},
      {"max dab speed", bike_set_max_dab_speed, bike_get_max_dab_speed, 7, 30},
      {"full lock speed", bike_set_full_lock_speed, bike_get_full_lock_speed, 1, INFINITY},
      {"restricted speed", bike_set_restricted_lock_speed, bike_get_restricted_lock_speed, 1, INFINITY},
      {"restricted lock", bike_set_restricted_lock, bike_get_restricted_lock, -INFINITY, INFINITY},
  };
  bike_record *bike = make();
  for (const Case &c : cases) {
    c.set(bike, -1e6f);
    EXPECT_EQ(c.get(bike), std::isinf(c.lo) ? -1e6f : c.lo) << c.name;
    c.set(bike, 1e6f);
    EXPECT_EQ(c.get(bike), std::isinf(c.hi) ? 1e6f : c.hi) << c.name;
    // 2 is an ordinary value for many rows but is still clamped where the range excludes it: max
    // dab speed reads back 7, direct steering 1.
    c.set(bike, 2);
    EXPECT_EQ(c.get(bike), fminf(fmaxf(2, c.lo), c.hi)) << c.name;
  }
}

TEST_F(BikeControls, OptionBitsTakeTheLowestBitsOfTheirArguments) {
  bike_record *bike = make();
  bike->options = 0;
  bike_set_arcade(bike, 3);
  bike_set_auto_dab(bike, 2); // lowest bit 0
  bike_set_stop_wheelies(bike, 6); // lowest two bits: 2, the stoppie guard
  EXPECT_EQ(bike->options, OPTION_ARCADE | OPTION_STOPPIE_GUARD);
  EXPECT_EQ(bike_get_stop_wheelies(bike), 2);
  EXPECT_EQ(bike_get_arcade(bike), 1);
  EXPECT_EQ(bike_get_auto_dab(bike), 0);
  bike_set_front_antilock(bike, 1);
  bike_set_rear_antilock(bike, 1);
  bike_set_auto_shift(bike, 1);
  bike_set_option_bit0(bike, 1);
  bike_set_stop_wheelies(bike, 3);
  // Seven bits are now set: arcade, both stop-wheelies bits, both antilocks, auto shift and bit 0.
  // Auto dab stays off from the call above.
  EXPECT_EQ(bike->options, 0xBF);
  bike_set_stop_wheelies(bike, 0);
  bike_set_arcade(bike, 0);
  // Going from 0xBF to 0x39 drops 0x86, which is three bits: arcade and the two stop-wheelies
  // bits. The setters must leave their neighbours alone.
  EXPECT_EQ(bike->options, 0x39);
  EXPECT_EQ(bike_get_front_antilock(bike) + bike_get_rear_antilock(bike) +
                bike_get_auto_shift(bike) + bike_get_option_bit0(bike),
            4);
}

TEST_F(BikeControls, HeldShiftShiftsOnceAndMissingGearsAreSkipped) {
  bike_record *bike = make("crf450(2011)"); // five gears
  // Three calls with no release between them are one press, so the gear goes from 0 to 1 only.
  bike_shift_gear(bike, 1);
  bike_shift_gear(bike, 1);
  bike_shift_gear(bike, 1);
  EXPECT_EQ(bike->gear, 1);
  // The release comes first because last_shift is still 1 from the press above. Ten presses are
  // more than the gears left, so the surplus must stop at index 4.
  for (int i = 0; i < 10; i++) {
    bike_shift_gear(bike, 0);
    bike_shift_gear(bike, 1);
  }
  EXPECT_EQ(bike->gear, 4); // fifth, there is no sixth
  bike_shift_gear(bike, 0);
  bike_shift_gear(bike, -1);
  EXPECT_EQ(bike->gear, 3);
  bike_shift_gear(bike, 0);
  bike_shift_gear(bike, 2); // not a shift input
  EXPECT_EQ(bike->gear, 3);
  EXPECT_EQ(bike->last_shift, 0);
  bike->crash_timer = 5;
  // A press during a crash is not recorded either: last_shift stays 0, so the same press counts as
  // new once the crash is over.
  bike_shift_gear(bike, -1);
  EXPECT_EQ(bike->gear, 3);
  EXPECT_EQ(bike->last_shift, 0);
  bike->crash_timer = 0;
  for (int i = 0; i < 10; i++) {
    bike_shift_gear(bike, -1);
    bike_shift_gear(bike, 0);
  }
  EXPECT_EQ(bike->gear, 0);

  // Setting a gear directly clamps to the gears the model has, so 9 gives index 4 here and 5 on
  // the six-speed bike below.
  bike_set_gear(bike, 9);
  EXPECT_EQ(bike->gear, 4);
  bike_set_gear(bike, -3);
  EXPECT_EQ(bike->gear, 0);
  bike_record *six = make("rs50yz");
  bike_set_gear(six, 9);
  EXPECT_EQ(six->gear, 5);
}

TEST_F(BikeControls, GearingSuspensionAndRiderMount) {
  bike_record *bike = make("crf450(2011)"); // 13/48 teeth
  // The arguments are changes in teeth, front then rear: 13 + 1 and 48 - 2 give 46/14.
  bike_set_sprockets(bike, 1, -2);
  EXPECT_FLOAT_EQ(bike->final_drive, 46.0f / 14);
  // Changes count from the stock teeth and not from the previous call, so the rear is back at 48.
  // The front would be 13 - 20 = -7 and is held at 3.
  bike_set_sprockets(bike, -20, 0); // never fewer than 3 teeth
  EXPECT_FLOAT_EQ(bike->final_drive, 48.0f / 3);

  const bike_info &row = bike->info;
  // Damping settings multiply the base figure and are limited to 0 to 2, so 3 doubles the rebound.
  // Spring, preload and air gap run from 0 to 1 between the model's two limits: -1 gives the
  // minimum, 0.5 the midpoint.
  bike_set_fork(bike, 0.5f, 3, -1, 1, 0.5f);
  EXPECT_FLOAT_EQ(bike->fork_compression, row.fork_compression_base * 0.5f);
  EXPECT_FLOAT_EQ(bike->fork_rebound, row.fork_rebound_base * 2);
  EXPECT_FLOAT_EQ(bike->fork_spring, row.fork_spring_min);
  EXPECT_FLOAT_EQ(bike->fork_preload, row.fork_preload_max);
  EXPECT_FLOAT_EQ(bike->fork_air_gap, (row.fork_oil_gap_min + row.fork_oil_gap_max) / 2);
  bike_set_shock(bike, 1, -1, 2, 0);
  EXPECT_FLOAT_EQ(bike->shock_compression, row.shock_compression_base);
  EXPECT_FLOAT_EQ(bike->shock_rebound, 0);
  EXPECT_FLOAT_EQ(bike->shock_spring, row.shock_spring_max);
  EXPECT_FLOAT_EQ(bike->shock_preload, row.shock_preload_min);

  bike_set_rider_springs(bike, 2, 0.25f);
  bike_set_rider_dampings(bike, -1, 0.75f);
  EXPECT_EQ(bike->rider_yspring, 1);
  EXPECT_EQ(bike->rider_zspring, 0.25f);
  EXPECT_EQ(bike->rider_ydamping, 0);
  EXPECT_EQ(bike->rider_zdamping, 0.75f);

  float total = bike->total_mass;
  // Half of the rider's mass moves to the frame body. The distribution only shares mass between
  // the two bodies, so total_mass must stay exactly equal.
  bike_set_rider_mass_distribution(bike, 0.5f);
  EXPECT_NEAR(body_mass(bike->bodies[BODY_FRAME]), row.frame_mass + row.rider_mass / 2, 1e-5);
  EXPECT_NEAR(body_mass(bike->bodies[BODY_RIDER]), row.rider_mass / 2, 1e-5);
  EXPECT_EQ(bike->total_mass, total);
}

TEST_F(BikeControls, ReadBacks) {
  bike_record *bike = make("kx125", "42");
  EXPECT_STREQ(bike_get_model_name(bike), "kx125");
  EXPECT_STREQ(bike_get_class(bike), "125");
  EXPECT_STREQ(bike_get_number(bike), "42");
  EXPECT_EQ(bike_get_max_rpm(bike), bike->info.max_rpm);
  EXPECT_EQ(bike_get_frame_body(bike), bike->bodies[BODY_FRAME]);
  EXPECT_EQ(bike_get_rider_body(bike), bike->bodies[BODY_RIDER]);

  int32_t tick = 900;
  dyn_array_append(&bike->gate_ticks, &tick);
  EXPECT_EQ(bike_get_gate_tick(bike, 0), 900);
  // An index outside the recorded gates, on either side, reads as -1 and not as a tick.
  EXPECT_EQ(bike_get_gate_tick(bike, 1), -1);
  EXPECT_EQ(bike_get_gate_tick(bike, -1), -1);

  bike->stopped = 1;
  EXPECT_TRUE(bike_is_stopped_before_finish(bike));
  bike->finished = 1;
  EXPECT_FALSE(bike_is_stopped_before_finish(bike));

  // 22 ft/s forward is 15 mph; turned half round, forward is +z.
  dBodySetLinearVel(bike->bodies[BODY_FRAME], 3, 1, -22);
  EXPECT_NEAR(bike_get_forward_speed_mph(bike), 15, 1e-4);
  bike_rotate(bike, 0, 1, 0, (float)M_PI);
  // The velocity keeps its world direction while the bike turns under it, so the same motion now
  // counts as backwards. The sideways 3 and vertical 1 do not contribute.
  EXPECT_NEAR(bike_get_forward_speed_mph(bike), -15, 1e-4);
}

// Appends to the gates already recorded, so a later call continues the same ride. gates_crossed is
// kept equal to the length of the list.
static void cross(bike_record *b, std::initializer_list<int> ticks) {
  for (int t : ticks) {
    int32_t v = t;
    dyn_array_append(&b->gate_ticks, &v);
  }
  b->gates_crossed = b->gate_ticks.count;
}

// The race's laps and leader as the finish test reads them.
static void finish_race(int final_lap, int first_lap_gates, int gates_per_lap, bike_record *leader) {
  // Resetting comes first so that the values set below survive it.
  race_state_reset();
  race_state.final_lap = final_lap;
  loaded_track.first_lap_count = first_lap_gates;
  loaded_track.normal_lap_count = gates_per_lap;
  // The leader is found through the first live order entry and rider slot 0. A null leader leaves
  // the order empty.
  rider_slots.slot[0].bike = leader;
  race_state.live_order[0] = {0, 0, 0};
  race_state.live_order_count = leader ? 1 : 0;
}

// A bike finishes when its last lap-completing gate was crossed later than the leader crossed the
// final gate. With 2 + 2 * 3 gates the laps end at indexes 1, 4 and 7.
TEST_F(BikeControls, FinishCountsFromTheLeadersFinalGate) {
  // Two gates on the first lap, three on each later lap, three laps: the
  // final gate is index 7.
  bike_record *leader = make(), *rider = make(), *lapped = make();
  finish_race(3, 2, 3, leader);
  cross(leader, {10, 20, 30, 40, 50, 60, 70, 80});
  // The leader is done, but this rider has crossed no gate and so has completed no lap.
  EXPECT_EQ(bike_check_finished(rider), 0);
  cross(leader, {90}); // more than 7 gates: the leader's tick at gate 7 is 80
  cross(rider, {11, 21, 31, 41, 51}); // last lap-completing gate: index 4 at 51
  // The rider's last completed lap ended at 51, before the leader's 80, so the rider is still
  // racing.
  EXPECT_EQ(bike_check_finished(rider), 0);
  cross(lapped, {12, 22, 32, 42, 52, 62, 72, 85}); // gate 7 at 85
  EXPECT_EQ(bike_check_finished(lapped), 1);
  lapped->gate_ticks.count = 0; // latched
  EXPECT_EQ(bike_check_finished(lapped), 1);
  EXPECT_EQ(lapped->finished, 1);

  // A leader whose final-gate tick is unknown finishes nobody.
  *dyn_array_item<int32_t>(&leader->gate_ticks, 7) = -1;
  // The rider's 51 is greater than -1, so a plain comparison of ticks would wrongly finish this
  // bike; the unknown tick needs its own check.
  EXPECT_EQ(bike_check_finished(rider), 0);
  // While the final lap is not fixed nobody finishes.
  *dyn_array_item<int32_t>(&leader->gate_ticks, 7) = 80;
  finish_race(RACE_LAP_NOT_FIXED, 2, 3, leader);
  EXPECT_EQ(bike_check_finished(rider), 0);

  // A track of one lap only (no gates per lap) does not divide by zero.
  finish_race(1, 2, 0, leader);
  bike_record *other = make();
  // The only lap ends at gate index 2 - 1 = 1. This bike crossed it at 25, after the leader's 20,
  // so it has finished.
  cross(other, {15, 25, 35});
  *dyn_array_item<int32_t>(&leader->gate_ticks, 1) = 20;
  EXPECT_EQ(bike_check_finished(other), 1);
  finish_race(3, 2, 3, nullptr);
  EXPECT_EQ(bike_check_finished(rider), 0);
  rider_slots.slot[0].bike = nullptr;
}
