/*
 * Checks the setup table from its initial records through to the bike that rides with them. Text
 * goes in through setup_set_value, which finds the record by key and changes its slider, choice or
 * text; setup_apply_to_bike then converts the live records to the bike's units and writes them
 * into a bike_record. The Stability preset sits between the two: it rewrites several sliders and
 * touches no bike itself, so it must run before the apply. The records are shared by all tests
 * here, which is why each test calls setup_reset before relying on them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/file_index.h"
#include "physics_fixture.h"
#include "test_support.h"
#include "sim/bike_controls.h"
#include "sim/bike_setup.h"

// For keys with a slider only: the pointer is followed unchecked, so a misspelt key or one of
// another kind crashes the test instead of failing it. choice() below has the same rule for choice
// records.
static double value(const char *key) { return setup_find(key)->slider->value; }
static const char *choice(const char *key) { return widget_choice_name(setup_find(key)->choice); }

TEST(BikeSetup, InitialValues) {
  setup_reset();
  // setup_at gives null past the last record, which ends the count. Adding a key or a bike means
  // changing the expected numbers here.
  int count = 0;
  while (setup_at(count))
    count++;
  EXPECT_EQ(count, 52);
  EXPECT_STREQ(choice("bike"), "450sxf(2011)");
  EXPECT_EQ(setup_find("bike")->choice->count, 33);
  EXPECT_STREQ(setup_find("name")->text->text, "Rookie Rider");
  EXPECT_STREQ(setup_find("number")->text->text, "999");
  EXPECT_STREQ(choice("bike_texture"), "default");
  EXPECT_STREQ(choice("arcade"), "Yes");
  EXPECT_STREQ(choice("front_brake"), "Antilock");
  EXPECT_STREQ(choice("stop_wheelies"), "No");
  // Stability stands at 100 while restricted_lock is 7.5, not the 5 that preset would set: a reset
  // restores the records without applying the preset.
  EXPECT_EQ(value("stability"), 100);
  EXPECT_EQ(value("restricted_lock"), 7.5);
  EXPECT_EQ(value("rider_mass_distribution"), 0.33);
  // The std::string on one side makes this a comparison of text; two plain char pointers would be
  // compared by address.
  EXPECT_EQ(setup_find("sticky_dab")->choice->label, std::string("Sticky Sit/Dab"));
}

// The presets are not a straight line between 0 and 100. Restricted lock is already down from 45
// to 30 at 10 percent and ends at 5, and a roll limit factor of 0 at one end and 32 at the other
// gives 21 in the middle. A percentage of 150 gives the same roll damping as 100.
TEST(BikeSetup, StabilityPresets) {
  struct Case {
    int percent;
    const char *key;
    double expected;
  } cases[] = {
      {100, "direct_steering", 0}, {100, "roll_damping", 80},   {100, "roll_limit_factor", 32},
      {100, "roll_limit_angle", 35}, {100, "restricted_lock", 5}, {0, "roll_limit_factor", 0},
      {0, "roll_limit_angle", 90},   {0, "restricted_lock", 45}, {0, "land_damping_factor", 1},
      {50, "roll_damping", 65},      {50, "slow_damping_factor", 1.75}, {50, "roll_limit_factor", 21},
      {10, "restricted_lock", 30},   {10, "land_damping_falloff", 0.0625}, {90, "direct_steering", 0.5},
      {150, "roll_damping", 80},     {-20, "roll_damping", 40},  {30, "leveling", 20},
  };
  for (const Case &c : cases) {
    // A fresh table for each case, so the value read back can come only from this percentage and
    // not from the one before.
    setup_reset();
    setup_apply_stability(c.percent);
    EXPECT_NEAR(value(c.key), c.expected, 1e-9) << c.percent << "% " << c.key;
  }
}

TEST(BikeSetup, KeysSetTheirRecordsFromText) {
  // The result tells whether the key exists, not whether the text was accepted: "abc" for
  // roll_damping returns 1 and changes nothing. The checked key may differ from the key set,
  // because stability shows its effect in other sliders.
  struct Case {
    const char *key, *text;
    int result;
    const char *check_key;
    const char *expected; // option name or text for choices and texts, number for sliders
  } cases[] = {
      {"no_such_key", "1", 0, nullptr, nullptr},
      {"Roll_Damping", "1", 0, nullptr, nullptr}, // keys match exactly
      {"roll_damping", "33", 1, "roll_damping", "33"},
      {"roll_damping", " 12.5xyz", 1, "roll_damping", "12.5"},
      {"roll_damping", "150", 1, "roll_damping", "100"}, // the record's range
      {"roll_damping", "abc", 1, "roll_damping", "60"},  // unchanged, still a setup key
      {"roll_damping", "nan", 1, "roll_damping", "60"},  // not a number: unchanged
      {"roll_damping", "-inf", 1, "roll_damping", "60"},
      {"stability", "nan", 1, "roll_damping", "80"},
      {"rider_mass_distribution", "0.1", 1, "rider_mass_distribution", "0.33"},
      {"front_sprocket_adjustment", "-1", 1, "front_sprocket_adjustment", "-1"},
      {"stop_wheelies", "Front Only", 1, "stop_wheelies", "Front Only"},
      {"stop_wheelies", "front only", 1, "stop_wheelies", "No"},
      {"rear_brake", "Antilock", 1, "rear_brake", "Antilock"},
      {"name", "A name far longer than the sixty-three characters a rider name can hold",
       1, "name", "A name far longer than the sixty-three characters a rider name "},
      {"number", "12345", 1, "number", "123"},
      {"bike", "kx250f", 1, "bike", "kx250f(2008)"}, // the old short names of four rows
      {"bike", "crf250", 1, "bike", "crf250(2008)"},
      {"bike", "rmz250", 1, "bike", "rmz250(2008)"},
      {"bike", "yz250f", 1, "bike", "yz250f(2008)"},
      {"bike", "yz250f(2009)", 1, "bike", "yz250f(2009)"},
      {"bike", "nonesuch", 1, "bike", "450sxf(2011)"},
      {"wheel_texture", "default", 1, "wheel_texture", "default"},
      {"stability", "0", 1, "roll_limit_angle", "90"},
      {"stability", "50.9", 1, "roll_damping", "65"}, // truncated to 50
      {"stability", "x", 1, "roll_damping", "80"},    // stays 100 and is applied
  };
  for (const Case &c : cases) {
    setup_reset();
    // A known start value for the cases that must leave the slider alone. It also differs from the
    // 80 of Stability 100, so "stability" with unreadable text shows that the preset is applied
    // again even though its own value stays.
    setup_find("roll_damping")->slider->value = 60;
    EXPECT_EQ(setup_set_value(c.key, c.text), c.result) << c.key << "=" << c.text;
    // Unknown keys have no record to look at, so the result alone is checked.
    if (!c.check_key)
      continue;
    const setup_key *s = setup_find(c.check_key);
    // Tests which kind of record the key has: the slider and text pointers are tried first, and a
    // record with neither is read as a choice.
    if (s->slider)
      EXPECT_NEAR(s->slider->value, std::stod(c.expected), 1e-6) << c.key << "=" << c.text;
    else if (s->text)
      EXPECT_STREQ(s->text->text, c.expected) << c.key;
    else
      EXPECT_STREQ(choice(c.check_key), c.expected) << c.key << "=" << c.text;
  }
}

TEST(BikeSetup, ChoosingABikeResetsItsGraphics) {
  // Static because the option record keeps a pointer to this array; a local one would be gone
  // after the test while the shared record still pointed to it.
  static const char *const graphics[] = {"default", "red", "blue"};
  setup_reset();
  choice_option *g = setup_find("bike_texture")->choice;
  g->options = graphics;
  g->count = 3;
  EXPECT_EQ(setup_set_value("bike_texture", "blue"), 1);
  EXPECT_STREQ(choice("bike_texture"), "blue");
  // The short name is turned into a full one by the setup, and choosing the bike moves the
  // graphics from "blue" back to the default, since the old choice belonged to another bike.
  EXPECT_EQ(setup_set_value("bike", "kx250f"), 1);
  EXPECT_STREQ(choice("bike"), "kx250f(2008)");
  EXPECT_STREQ(choice("bike_texture"), "default");
}

// The Bike Graphics list is rebuilt from the data files for the chosen model.
TEST(BikeSetup, ChoosingABikeListsItsOwnGraphics) {
  // An empty folder stands in for the user's data directory, so graphics installed on the machine
  // cannot add to the count. The paths must be set before a bike is chosen, as that is when the
  // list is built.
  temp_folder home;
  setenv("XDG_DATA_HOME", home.path.c_str(), 1);
  setenv("QV_HOME", QV_DATA_DIR, 1);
  file_layer_reset();
  setup_reset();
  EXPECT_EQ(setup_set_value("bike", "crf450(2011)"), 1);
  choice_option *g = setup_find("bike_texture")->choice;
  // Fatal, because the lines below index into the options.
  ASSERT_EQ(g->count, 3);
  EXPECT_STREQ(g->options[0], "default");
  EXPECT_STREQ(g->options[1], "alt1");
  // The default has no file of its own and gives null, so callers must handle null before using
  // the path.
  EXPECT_EQ(setup_texture_path("bike_texture"), nullptr);
  EXPECT_EQ(setup_set_value("bike_texture", "alt2"), 1);
  EXPECT_EQ(g->current, 2);
  EXPECT_STREQ(setup_texture_path("bike_texture"), "@crf450-alt2.png");
  EXPECT_EQ(setup_set_value("bike", "yz250f_se(2006)"), 1);
  // The same record is rebuilt in place: the selection drops from 2 to 0, and g stays usable for
  // the new bike's list.
  EXPECT_EQ(g->current, 0);
  EXPECT_EQ(setup_set_value("bike_texture", "alt1"), 1);
  // The texture name drops the year but keeps "_se", unlike the bike's model files.
  EXPECT_STREQ(setup_texture_path("bike_texture"), "@yz250f_se-alt1.png");
  file_layer_reset();
}

using BikeSetupApply = PhysicsWorld;

TEST_F(BikeSetupApply, RecordsReachTheBikeConverted) {
  setup_reset();
  bike_record *bike = make("crf450(2011)");
  // A reference into the bike itself, so the expected values follow the row this bike was made
  // from.
  const bike_info &row = bike->info;
  // Clears the bits the bike was made with, leaving only those the setup turns on. Steering in the
  // air is therefore absent from the expected options below, though a bike that already has it
  // keeps it.
  bike->options = 0;
  setup_apply_to_bike(bike);
  // Initial records
  EXPECT_FLOAT_EQ(bike->roll_limit_angle, (float)M_PI / 4);
  EXPECT_NEAR(bike->restricted_lock, 7.5 * M_PI / 180, 1e-6);
  EXPECT_NEAR(bike->max_dab_speed, 29.3333, 1e-3); // 20 mph
  // An untouched damping adjustment leaves the row's base value, 0 halves it and 100 doubles it.
  // Springs instead run between the row's minimum and maximum, so their untouched setting is the
  // midpoint.
  EXPECT_FLOAT_EQ(bike->fork_compression, row.fork_compression_base);
  EXPECT_FLOAT_EQ(bike->fork_spring, (row.fork_spring_min + row.fork_spring_max) / 2);
  EXPECT_FLOAT_EQ(bike->slow_damping_speed, 40);
  EXPECT_EQ(bike->options, OPTION_ARCADE | OPTION_FRONT_ANTILOCK | OPTION_AUTO_SHIFT | OPTION_AUTO_DAB);
  // The rider's mass is shared between two bodies: 0.33 of it stays on the rider, and the rest is
  // carried by the frame.
  EXPECT_NEAR(body_mass(bike->bodies[BODY_RIDER]), 0.33 * row.rider_mass, 1e-5);

  struct Case {
    const char *key, *text;
    // A pointer to a member lets one loop check a different field in each case. The expected
    // values are in the bike's units: 5 mph becomes 5 * 88 / 60 = 7.3333 ft/s, 180 degrees becomes
    // pi, and a damping of 30 becomes 0.3. Two more rear teeth give a final drive of 50 / 13.
    float bike_record::*field;
    float expected;
  } cases[] = {
      {"fork_compression_adjustment", "0", &bike_record::fork_compression, row.fork_compression_base / 2},
      {"fork_rebound_adjustment", "100", &bike_record::fork_rebound, row.fork_rebound_base * 2},
      {"shock_compression_adjustment", "100", &bike_record::shock_compression, row.shock_compression_base * 2},
      {"shock_rebound_adjustment", "0", &bike_record::shock_rebound, row.shock_rebound_base / 2},
      {"fork_oil_level_adjustment", "100", &bike_record::fork_air_gap, row.fork_oil_gap_max},
      {"shock_preload_adjustment", "0", &bike_record::shock_preload, row.shock_preload_min},
      {"rear_sprocket_adjustment", "2", &bike_record::final_drive, 50.0f / 13},
      {"max_dab_speed", "5", &bike_record::max_dab_speed, 7.3333333f},
      {"roll_limit_angle", "180", &bike_record::roll_limit_angle, (float)M_PI},
      {"rider_zdamping", "30", &bike_record::rider_zdamping, 0.3f},
      {"auto_clutch_rpms", "1200", &bike_record::auto_clutch_rpms, 1200},
      {"steering_strength", "99", &bike_record::steering_strength, 99},
  };
  for (const Case &c : cases) {
    // The reset undoes the previous case's change in the table, and the apply then writes the
    // other fields back as well, so one bike can serve all cases.
    setup_reset();
    ASSERT_EQ(setup_set_value(c.key, c.text), 1);
    setup_apply_to_bike(bike);
    EXPECT_NEAR(bike->*c.field, c.expected, 1e-4) << c.key << "=" << c.text;
  }

  setup_reset();
  setup_set_value("stop_wheelies", "Yes");
  setup_set_value("arcade", "No");
  setup_set_value("rear_brake", "Antilock");
  setup_set_value("rider_mass_distribution", "0.5");
  setup_apply_to_bike(bike);
  EXPECT_EQ(bike_get_stop_wheelies(bike), 3);
  EXPECT_EQ(bike_get_arcade(bike), 0);
  EXPECT_EQ(bike_get_rear_antilock(bike), 1);
  EXPECT_NEAR(body_mass(bike->bodies[BODY_FRAME]), row.frame_mass + row.rider_mass / 2, 1e-5);
  // Going from "Yes" (3) to "Front Only" (2) on the same bike shows that an apply also clears bits
  // an earlier one had set.
  setup_set_value("stop_wheelies", "Front Only");
  setup_apply_to_bike(bike);
  EXPECT_EQ(bike_get_stop_wheelies(bike), 2);
}

// The three handling tables side by side: what a robot (a bare bike), an
// untouched setup and a new player (the setup after start-up's Stability 100)
// ride. Angles in degrees, speeds in ft/s.
TEST_F(BikeSetupApply, WhatARobotAnUntouchedSetupAndANewPlayerRide) {
  struct Case {
    const char *what;
    float bike_record::*field;
    float robot, untouched, player;
  } cases[] = {
      {"leveling", &bike_record::leveling, 20, 20, 20},
      {"roll damping", &bike_record::roll_damping, 60, 60, 80},
      {"roll limit factor", &bike_record::roll_limit_factor, 10, 10, 32},
      {"roll limit angle", &bike_record::roll_limit_angle, 45, 45, 35},
      {"steering damping", &bike_record::steering_damping, 45, 45, 45},
      {"steering strength", &bike_record::steering_strength, 75, 75, 75},
      {"max steering force", &bike_record::max_steering_force, 400, 400, 400},
      {"direct steering", &bike_record::direct_steering, 1, 1, 0},
      {"slow damping speed", &bike_record::slow_damping_speed, 0, 40, 40},
      {"slow damping factor", &bike_record::slow_damping_factor, 1, 2, 2},
      {"landing damping falloff", &bike_record::land_damping_falloff, 0.25f, 0.25f, 0.25f},
      {"landing damping factor", &bike_record::land_damping_factor, 2, 2, 2},
      {"auto clutch rpms", &bike_record::auto_clutch_rpms, 5000, 5000, 5000},
      {"front braking torque", &bike_record::brake_torque, 250, 250, 250},
      {"rear braking torque", &bike_record::rear_brake_torque, 250, 250, 250},
      {"max dab speed", &bike_record::max_dab_speed, 30, 88.0f / 3, 88.0f / 3},
      {"full lock speed", &bike_record::full_lock_speed, 10, 10, 10},
      {"restricted lock speed", &bike_record::restricted_lock_speed, 50, 50, 50},
      {"restricted lock", &bike_record::restricted_lock, 5, 7.5f, 5},
  };
  setup_reset();
  // Three bikes of one model, so whatever differs between them comes from the settings and not
  // from the row.
  bike_record *robot = make("rm125"), *untouched = make("rm125"), *player = make("rm125");
  setup_apply_defaults(untouched);
  // The preset has to run before the apply, because it only changes the setup's sliders. Swapped,
  // the player would ride with roll damping 60 and restricted lock 7.5 instead of 80 and 5.
  setup_apply_stability((int)setup_find("stability")->slider->value);
  setup_apply_to_bike(player);
  for (const Case &c : cases) {
    // The bike stores these two fields in radians, while the table above lists degrees; the other
    // fields are compared as they are. For example, 0.1309 * 180 / pi gives 7.5.
    bool angle = c.field == &bike_record::roll_limit_angle || c.field == &bike_record::restricted_lock;
    float scale = angle ? (float)(180 / M_PI) : 1;
    EXPECT_NEAR(robot->*c.field * scale, c.robot, 1e-4) << c.what;
    EXPECT_NEAR(untouched->*c.field * scale, c.untouched, 1e-4) << c.what;
    EXPECT_NEAR(player->*c.field * scale, c.player, 1e-4) << c.what;
  }
  // Against the bare bike, the applied setup drops the stoppie guard, adds arcade, automatic
  // shifting and automatic dabbing, and leaves steering in the air as it was.
  EXPECT_EQ(robot->options, OPTION_STEER_IN_AIR | OPTION_STOPPIE_GUARD | OPTION_FRONT_ANTILOCK);
  EXPECT_EQ(player->options, OPTION_STEER_IN_AIR | OPTION_ARCADE | OPTION_FRONT_ANTILOCK |
                                 OPTION_AUTO_SHIFT | OPTION_AUTO_DAB);
}

// The setup defaults are the setup table's initial records, not the live ones
// a player may have changed, and they match what applying a fresh setup gives.
TEST_F(BikeSetupApply, SetupDefaultsAreTheTablesInitialRecords) {
  setup_reset();
  // Both live records are moved off their initial values, so a version of setup_apply_defaults
  // that read them would give 13 and no arcade bit.
  setup_set_value("roll_damping", "13");
  setup_set_value("arcade", "No");
  bike_record *fresh = make("rm125");
  setup_apply_defaults(fresh);
  EXPECT_FLOAT_EQ(fresh->roll_damping, 60);
  EXPECT_FLOAT_EQ(fresh->slow_damping_speed, 40);
  EXPECT_FLOAT_EQ(fresh->slow_damping_factor, 2);
  EXPECT_NEAR(fresh->restricted_lock, 7.5 * M_PI / 180, 1e-6);
  EXPECT_EQ(fresh->options, OPTION_STEER_IN_AIR | OPTION_ARCADE | OPTION_FRONT_ANTILOCK |
                                OPTION_AUTO_SHIFT | OPTION_AUTO_DAB);

  // Puts the live records back to their initial values; only then must the apply path and the
  // defaults path agree.
  setup_reset();
  bike_record *applied = make("rm125");
  // A tuning field that the setup writes belongs in this list, otherwise the comparison below does
  // not cover it.
  float bike_record::*fields[] = {
      &bike_record::final_drive,       &bike_record::fork_compression,
      &bike_record::fork_rebound,      &bike_record::fork_spring,
      &bike_record::fork_preload,      &bike_record::fork_air_gap,
      &bike_record::shock_compression, &bike_record::shock_rebound,
      &bike_record::shock_spring,      &bike_record::shock_preload,
      &bike_record::rider_yspring,     &bike_record::rider_ydamping,
      &bike_record::rider_zspring,     &bike_record::rider_zdamping,
      &bike_record::roll_damping,      &bike_record::leveling,
      &bike_record::roll_limit_factor, &bike_record::roll_limit_angle,
      &bike_record::steering_damping,  &bike_record::steering_strength,
      &bike_record::max_steering_force, &bike_record::direct_steering,
      &bike_record::slow_damping_speed, &bike_record::slow_damping_factor,
      &bike_record::land_damping_falloff, &bike_record::land_damping_factor,
      &bike_record::auto_clutch_rpms,  &bike_record::brake_torque,
      &bike_record::rear_brake_torque, &bike_record::max_dab_speed,
      &bike_record::full_lock_speed,   &bike_record::restricted_lock_speed,
      &bike_record::restricted_lock,
  };
  // -1 marks a field as unwritten: if the apply skips one, it keeps -1 and differs from the fresh
  // bike.
  for (float bike_record::*f : fields)
    applied->*f = -1;
  // Starts from bits the apply must clear, the stoppie guard and rear antilock, beside one it must
  // keep, steering in the air.
  applied->options = OPTION_STEER_IN_AIR | OPTION_STOPPIE_GUARD | OPTION_REAR_ANTILOCK;
  // Moves the mass away from the initial 0.33, so that the two body masses match at the end only
  // if the apply sets the share again.
  bike_set_rider_mass_distribution(applied, 0.5f);
  setup_apply_to_bike(applied);
  // Exact equality without a tolerance: both paths have to convert a record to the very same
  // float, not just to a near one.
  for (size_t i = 0; i < sizeof fields / sizeof fields[0]; i++)
    EXPECT_EQ(fresh->*fields[i], applied->*fields[i]) << "field " << i;
  EXPECT_EQ(fresh->options, applied->options);
  EXPECT_EQ(body_mass(fresh->bodies[BODY_RIDER]), body_mass(applied->bodies[BODY_RIDER]));
  EXPECT_EQ(body_mass(fresh->bodies[BODY_FRAME]), body_mass(applied->bodies[BODY_FRAME]));
}
