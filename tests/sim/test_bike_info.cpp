/*
 * Checks the built-in bike table row by row, then the functions that look rows up by name and turn
 * setup adjustments into metric figures. Most tests walk the rows by index and put the row's name
 * in a scoped trace, so a failure tells which bike is wrong. The helpers near the top rebuild file
 * stems from names, and top_gear and peak_point read the two arrays whose useful part has to be
 * searched for. Units matter in the arithmetic: wheel sizes are taken as feet, and torque points
 * lie 500 rpm apart.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/message_ring.h"
#include "sim/bike_info.h"

// Fetches a row that a test needs by name. It uses EXPECT because gtest's fatal ASSERT only works
// in functions returning void, so a wrong name is reported here and null is still returned; pass
// only names the table holds.
static const bike_info *row(const char *name) {
  const bike_info *r = bike_info_find(name);
  EXPECT_NE(r, nullptr) << name;
  return r;
}

// ---- Rules every row keeps ----------------------------------------------------

// The model files' stem: the name without its year; an rs50 row borrows the
// 125 of its maker and yz250f_se(2006) the yz250f models.
static std::string model_stem(const std::string &name) {
  // With no '(' in the name, find gives npos and substr keeps the whole name, so "cr125" passes
  // through while "crf450(2011)" becomes "crf450".
  std::string s = name.substr(0, name.find('('));
  // rfind with position 0 can only match at the start, which makes it a prefix test. "rs50kx"
  // leaves "kx" after four characters and becomes "kx125".
  if (s.rfind("rs50", 0) == 0)
    return s.substr(4) + "125";
  // The size test has to come first: size() is unsigned, so subtracting 3 from a shorter name
  // would wrap to a huge position and compare would throw. "yz250f_se" is cut to "yz250f".
  if (s.size() > 3 && s.compare(s.size() - 3, 3, "_se") == 0)
    s.resize(s.size() - 3);
  return s;
}

// Differs from model_stem only in keeping "_se": yz250f_se(2006) shares the yz250f models but has
// a yz250f_se texture. An rs50 row still borrows the 125's stem, so "rs50kx" gives "kx125" here
// too.
static std::string texture_stem(const std::string &name) {
  std::string s = name.substr(0, name.find('('));
  return s.rfind("rs50", 0) == 0 ? model_stem(name) : s;
}

TEST(BikeInfo, EveryRowFoundByItsNameWithItsOwnModelFiles) {
  // Fatal on purpose, since the loops below run to BIKE_INFO_ROWS and mean nothing if the table
  // holds another number of rows.
  ASSERT_EQ(bike_info_count(), BIKE_INFO_ROWS);
  // An index just outside either end must give null rather than a neighbouring row.
  EXPECT_EQ(bike_info_row(-1), nullptr);
  EXPECT_EQ(bike_info_row(BIKE_INFO_ROWS), nullptr);
  for (int i = 0; i < BIKE_INFO_ROWS; i++) {
    const bike_info *r = bike_info_row(i);
    ASSERT_NE(r, nullptr);
    SCOPED_TRACE(r->name);
    // Compares addresses, not contents, so two rows with the same name fail: a search by name can
    // return only one of them, and the other no longer finds itself.
    EXPECT_EQ(bike_info_find(r->name), r);
    EXPECT_EQ(bike_info_lookup(r->name), r);
    std::string c = r->class_name;
    // A new class has to be added here and also to the speed ranges in the gearing test, which
    // fails for a class it does not know.
    EXPECT_TRUE(c == "450f" || c == "250f" || c == "250" || c == "125" || c == "50");
    std::string s = "@" + model_stem(r->name);
    // The right side is a std::string, so these lines compare text and not pointers.
    EXPECT_EQ(r->files.frame_model, s + "_frame.rq");
    EXPECT_EQ(r->files.fork_upper_model, s + "_fork_upper.rq");
    EXPECT_EQ(r->files.fork_lower_model, s + "_fork_lower.rq");
    EXPECT_EQ(r->files.swingarm_model, s + "_swingarm.rq");
    EXPECT_EQ(r->files.side_plates_model, s + "_side_plates.rq");
    EXPECT_EQ(r->files.front_plate_model, s + "_front_plate.rq");
    EXPECT_EQ(r->files.bike_texture, "@" + texture_stem(r->name) + ".png");
  }
}

TEST(BikeInfo, MassesInertiasAndSuspensionRangesArePhysical) {
  for (int i = 0; i < BIKE_INFO_ROWS; i++) {
    const bike_info *r = bike_info_row(i);
    SCOPED_TRACE(r->name);
    // The braced list needs a single element type, so each value put in it must be a float; add a
    // new mass here and it is checked for all rows.
    for (float m : {r->frame_mass, r->fork_mass, r->swingarm_mass, r->rider_mass,
                    r->front_wheel.rim_mass, r->front_wheel.hub_mass, r->rear_wheel.rim_mass,
                    r->rear_wheel.hub_mass, r->engine_inertia})
      EXPECT_GT(m, 0);
    for (float v : {r->frame_box[0], r->frame_box[1], r->frame_box[2], r->fork_length,
                    r->fork_travel, r->swingarm_travel, r->front_wheel.ring_radius,
                    r->front_wheel.tyre_radius, r->rear_wheel.ring_radius,
                    r->rear_wheel.tyre_radius, r->clutch_spring, r->clutch_damping})
      EXPECT_GT(v, 0);
    // Spring ranges must have real width, or the setup slider would change nothing. Preload below
    // may have equal ends, so it is tested with LE.
    EXPECT_LT(r->fork_spring_min, r->fork_spring_max);
    EXPECT_LT(r->shock_spring_min, r->shock_spring_max);
    EXPECT_LE(r->fork_preload_min, r->fork_preload_max);
    EXPECT_LE(r->shock_preload_min, r->shock_preload_max);
    EXPECT_GT(r->fork_spring_min, 0);
    EXPECT_GT(r->shock_spring_min, 0);
    // The front axle is ahead of the rear one: the bike faces -z.
    EXPECT_LT(r->front_wheel.axle[2], r->rear_wheel.axle[2]);
    EXPECT_LT(r->rider_line_min, r->rider_line_max);
  }
}

// Every row but its name, class, masses, springs, gearing, engine and files
// is the same bike: a row that drifts from the others is a typing fault.
TEST(BikeInfo, SharedGeometryAndRiderFigureAreTheSameInEveryRow) {
  const bike_info *first = bike_info_row(0);
  // Compares raw bytes, which is stricter than comparing floats: 0 and -0 are equal as numbers but
  // differ here.
  auto same = [](const void *a, const void *b, size_t n) { return memcmp(a, b, n) == 0; };
  // Starts at 1 because row 0 is the reference; if row 0 itself is wrong, the other rows are the
  // ones reported.
  for (int i = 1; i < BIKE_INFO_ROWS; i++) {
    const bike_info *r = bike_info_row(i);
    SCOPED_TRACE(r->name);
    EXPECT_TRUE(same(&r->front_wheel, &first->front_wheel, sizeof r->front_wheel));
    EXPECT_TRUE(same(&r->rear_wheel, &first->rear_wheel, sizeof r->rear_wheel));
    EXPECT_TRUE(same(r->frame_position, first->frame_position, sizeof r->frame_position));
    EXPECT_TRUE(same(r->frame_box, first->frame_box, sizeof r->frame_box));
    EXPECT_TRUE(same(r->steering_head, first->steering_head, sizeof r->steering_head));
    EXPECT_TRUE(same(r->pivot, first->pivot, sizeof r->pivot));
    EXPECT_TRUE(same(r->rider_position, first->rider_position, sizeof r->rider_position));
    EXPECT_TRUE(same(&r->rider_figure, &first->rider_figure, sizeof r->rider_figure));
    EXPECT_EQ(r->fork_travel, first->fork_travel);
    EXPECT_EQ(r->swingarm_travel, first->swingarm_travel);
    EXPECT_STREQ(r->files.frame_shape, first->files.frame_shape);
    EXPECT_STREQ(r->files.rider_body_model, first->files.rider_body_model);
    EXPECT_EQ(r->skin_bind_pose, bike_skin_bind_pose);
  }
}

// ---- Gearing and engine ------------------------------------------------------------

static float top_gear(const bike_info *r) {
  // Walks up the gears until the first ratio that is not above 0, which marks the end of the
  // gearbox. Ratios 2.0, 1.5, 1.2, 0 give 1.2; a row without a first gear gives 0.
  float top = 0;
  for (int g = 0; g < BIKE_GEARS && r->gear_ratios[g] > 0; g++)
    top = r->gear_ratios[g];
  return top;
}

// Top speed at the rev limit in top gear: the class's gearing must land in
// the range of real bikes of that size.
TEST(BikeInfo, GearingAndMaximumRpmGiveATopSpeedInTheClassRange) {
  static const struct {
    const char *class_name;
    float low_mph, high_mph;
  } ranges[] = {{"450f", 85, 110}, {"250", 75, 90}, {"250f", 72, 88}, {"125", 65, 85}, {"50", 55, 70}};
  for (int i = 0; i < BIKE_INFO_ROWS; i++) {
    const bike_info *r = bike_info_row(i);
    SCOPED_TRACE(r->name);
    int gears = 0;
    while (gears < BIKE_GEARS && r->gear_ratios[gears] > 0)
      gears++;
    // The count stops at the first unused slot, so a hole in the middle of the ratios shows up
    // either as too few gears here or as a positive ratio after the hole in the next loop.
    EXPECT_GE(gears, 5);
    for (int g = gears; g < BIKE_GEARS; g++)
      EXPECT_LE(r->gear_ratios[g], 0) << "a missing gear below gear " << g + 1;
    // Strictly falling ratios make the last used one the fastest gear, which the speed sum below
    // relies on when it calls top_gear.
    for (int g = 1; g < gears; g++)
      EXPECT_LT(r->gear_ratios[g], r->gear_ratios[g - 1]) << "gear " << g + 1;
    EXPECT_EQ(bike_info_front_sprocket(r), r->front_sprocket);
    EXPECT_EQ(bike_info_rear_sprocket(r), r->rear_sprocket);
    // Sprocket teeth are stored as floats, and equality with floor lets only whole numbers
    // through.
    EXPECT_EQ(r->front_sprocket, std::floor(r->front_sprocket));
    EXPECT_EQ(r->rear_sprocket, std::floor(r->rear_sprocket));
    // The shift points must keep this order, with a gap between them. The curve's last point must
    // lie beyond maximum rpm, so that a lookup at the limit still has a point above it.
    EXPECT_LT(r->downshift_rpm, r->upshift_rpm);
    EXPECT_LT(r->upshift_rpm, r->max_rpm);
    EXPECT_LT(r->max_rpm, 500.0f * (BIKE_TORQUE_POINTS - 1));

    // Engine turns for one turn of the rear wheel: the three reductions multiplied, with the rear
    // sprocket over the front one.
    double final_ratio = r->primary_ratio * top_gear(r) * r->rear_sprocket / r->front_sprocket;
    // The tyre's own radius is added to that of the ring it sits on, giving the distance from axle
    // to ground in feet.
    double rolling_radius = r->rear_wheel.ring_radius + r->rear_wheel.tyre_radius;
    double feet_per_second = r->max_rpm / final_ratio * 2 * M_PI * rolling_radius / 60;
    // From feet per second to miles per hour: 88 ft/s * 3600 / 5280 is 60 mph.
    double mph = feet_per_second * 3600 / 5280;
    // Without this flag a class missing from the ranges would skip both speed checks and pass
    // unnoticed.
    bool found = false;
    for (const auto &c : ranges)
      if (strcmp(c.class_name, r->class_name) == 0) {
        found = true;
        EXPECT_GE(mph, c.low_mph);
        EXPECT_LE(mph, c.high_mph);
      }
    EXPECT_TRUE(found) << r->class_name;
  }
}

// Index of the highest point; multiply by 500 for its rpm. The strict comparison keeps the first
// of equal values, so 10, 20, 20 gives 1, and the caller's check then fails on the twin at 2.
static int peak_point(const float *curve) {
  int peak = 0;
  for (int i = 1; i < BIKE_TORQUE_POINTS; i++)
    if (curve[i] > curve[peak])
      peak = i;
  return peak;
}

// The open-throttle curve: one highest point in the upper half of the rev
// range, pulling from idle through the upshift rpm, and once it has reached 0 it never climbs back (the tail is
// engine braking).
TEST(BikeInfo, EveryOpenThrottleCurvePeaksOnceAndPullsUpToTheUpshift) {
  for (int i = 0; i < BIKE_INFO_ROWS; i++) {
    const bike_info *r = bike_info_row(i);
    SCOPED_TRACE(r->name);
    const float *t = r->open_throttle_torque;
    int peak = peak_point(t);
    for (int k = 0; k < BIKE_TORQUE_POINTS; k++)
      if (k != peak) {
        EXPECT_LT(t[k], t[peak]) << "at " << k * 500 << " rpm";
      }
    // Dirt-bike engines pull hardest high in their range, below the upshift.
    EXPECT_GE(peak * 500.0f, r->max_rpm / 2);
    EXPECT_LT(peak * 500.0f, r->upshift_rpm);
    for (int k = 0; k * 500.0f <= r->upshift_rpm; k++)
      EXPECT_GT(t[k], 0) << "at " << k * 500 << " rpm";
    // Index of the first point that no longer pulls. From there on the curve may only stay level
    // or fall, and never rise above 0.
    int zero = 0;
    while (zero < BIKE_TORQUE_POINTS && t[zero] > 0)
      zero++;
    ASSERT_LT(zero, BIKE_TORQUE_POINTS);
    for (int k = zero + 1; k < BIKE_TORQUE_POINTS; k++) {
      EXPECT_LE(t[k], t[k - 1]) << "at " << k * 500 << " rpm";
      EXPECT_LE(t[k], 0) << "at " << k * 500 << " rpm";
    }
    // The tail must end below 0: a curve that merely rested at 0 would pass the loop above yet
    // give no engine braking.
    EXPECT_LT(t[BIKE_TORQUE_POINTS - 1], 0);
  }
  // Rows that share a curve.
  for (const char *name : {"rs50kx", "rs50rm", "rs50yz"})
    EXPECT_EQ(0, memcmp(row(name)->open_throttle_torque, row("rs50cr")->open_throttle_torque,
                        sizeof(float) * BIKE_TORQUE_POINTS))
        << name;
  EXPECT_EQ(0, memcmp(row("yz250f_se(2006)")->open_throttle_torque,
                      row("yz250f(2007)")->open_throttle_torque, sizeof(float) * BIKE_TORQUE_POINTS));
}

// Closed throttle: the same engine braking for every row of a class, never
// rising with rpm; the 50s brake half as hard as the two-strokes beyond idle.
TEST(BikeInfo, ClosedThrottleCurveFallsAndIsSharedByTheClass) {
  // Reference for the 50 class below, whose curve is checked against this one point by point.
  const bike_info *two_stroke = row("cr125");
  for (int i = 0; i < BIKE_INFO_ROWS; i++) {
    const bike_info *r = bike_info_row(i);
    SCOPED_TRACE(r->name);
    const float *t = r->closed_throttle_torque;
    for (int k = 1; k < BIKE_TORQUE_POINTS; k++)
      EXPECT_LE(t[k], t[k - 1]) << "at " << k * 500 << " rpm";
    EXPECT_GT(t[0], 0);
    EXPECT_LT(t[BIKE_TORQUE_POINTS - 1], 0);
    // Comparing with the first earlier row of the class is enough, since the rows between were
    // already matched to that same one; hence the break. The first row of a class finds no partner
    // and is skipped.
    for (int j = 0; j < i; j++)
      if (strcmp(bike_info_row(j)->class_name, r->class_name) == 0) {
        EXPECT_EQ(0, memcmp(t, bike_info_row(j)->closed_throttle_torque,
                            sizeof(float) * BIKE_TORQUE_POINTS))
            << "differs from " << bike_info_row(j)->name;
        break;
      }
    if (strcmp(r->class_name, "50") == 0) {
      // Points 0 to 3, that is 0 to 1500 rpm, equal the reference; from 2000 rpm on the value is
      // half of it.
      for (int k = 0; k < BIKE_TORQUE_POINTS; k++)
        EXPECT_FLOAT_EQ(t[k], k < 4 ? two_stroke->closed_throttle_torque[k]
                                    : 0.5f * two_stroke->closed_throttle_torque[k]);
    }
  }
}

// ---- Lookup ----------------------------------------------------------------------

TEST(BikeInfo, FindGivesOnlyExactNames) {
  // Pins cr125 to index 19, so inserting or moving a row before it means changing this number.
  EXPECT_EQ(bike_info_find("cr125"), bike_info_row(19));
  EXPECT_EQ(bike_info_find("kx125(2003)"), nullptr);
  EXPECT_EQ(bike_info_find("crf250"), nullptr); // the old short names are the setup's business
  EXPECT_EQ(bike_info_find("CR125"), nullptr);
  EXPECT_EQ(bike_info_find(""), nullptr);
}

struct lookup_case {
  const char *requested, *chosen, *console_line; // null: nothing printed
};

TEST(BikeInfo, LookupFallsBackToTheClassAndSaysSo) {
  // Both unknown names containing 125 end at cr125 and the other unknown ones at crf250(2009). The
  // message shows at most 20 characters of the request: the 28-character name is printed as
  // "a_very_long_model_na".
  static const lookup_case cases[] = {
      {"yz250f_se(2006)", "yz250f_se(2006)", nullptr},
      {"rs50rm", "rs50rm", nullptr},
      {"kx125(2003)", "cr125", "bike info for 'kx125(2003)' not found using 'cr125' instead"},
      {"rs125", "cr125", "bike info for 'rs125' not found using 'cr125' instead"},
      {"cr500(2001)", "crf250(2009)",
       "bike info for 'cr500(2001)' not found using 'crf250(2009)' instead"},
      {"crf250", "crf250(2009)", "bike info for 'crf250' not found using 'crf250(2009)' instead"},
      {"", "crf250(2009)", "bike info for '' not found using 'crf250(2009)' instead"},
      {"a_very_long_model_name(1999)", "crf250(2009)",
       "bike info for 'a_very_long_model_na' not found using 'crf250(2009)' instead"},
  };
  for (const lookup_case &c : cases) {
    SCOPED_TRACE(c.requested);
    message_ring_clear();
    const bike_info *r = bike_info_lookup(c.requested);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, c.chosen);
    // The same address as find gives: lookup hands out the table's row and not a copy.
    EXPECT_EQ(r, bike_info_find(c.chosen));
    if (c.console_line) {
      EXPECT_EQ(message_ring_get()->write_position, 1);
      EXPECT_STREQ(message_ring_line(0), c.console_line);
    } else {
      EXPECT_EQ(message_ring_get()->write_position, 0);
    }
  }
}

// ---- Setup-screen conversions --------------------------------------------------------

struct conversion_case {
  const char *what;
  // The conversions share this signature, so a single table can drive them all.
  float (*convert)(const bike_info *, float);
  const char *row;
  float x, expected;
};

TEST(BikeInfo, SetupScreenConversionsClampTheAdjustment) {
  // The adjustment x runs from 0 to 1, and values outside behave like the nearer end: for cr125,
  // 1.5 gives the 6.7 of x = 1 and -0.2 the 2.7 of x = 0. Between them the change is linear, so
  // 0.5 gives 4.7. The oil level runs the other way, falling from 127.001 to 76.2 mm as x rises.
  static const conversion_case cases[] = {
      // spring rates of both legs come out per leg, in round metric figures
      {"fork spring", bike_info_fork_spring_rate_kgmm, "crf450(2011)", 0, 0.28f},
      {"fork spring", bike_info_fork_spring_rate_kgmm, "crf450(2011)", 0.5f, 0.48f},
      {"fork spring", bike_info_fork_spring_rate_kgmm, "crf450(2011)", 1, 0.68f},
      {"fork spring", bike_info_fork_spring_rate_kgmm, "crf450(2011)", 1.5f, 0.68f},
      {"fork spring", bike_info_fork_spring_rate_kgmm, "crf450(2011)", -0.2f, 0.28f},
      {"fork spring", bike_info_fork_spring_rate_kgmm, "crf250(2008)", 0, 0.25f},
      {"fork spring", bike_info_fork_spring_rate_kgmm, "rs50cr", 1, 0.63f},
      {"shock spring", bike_info_shock_spring_rate_kgmm, "250sx(2012)", 0, 3.1f},
      {"shock spring", bike_info_shock_spring_rate_kgmm, "250sx(2012)", 1, 7.1f},
      {"shock spring", bike_info_shock_spring_rate_kgmm, "cr125", 0.5f, 4.7f},
      {"shock spring", bike_info_shock_spring_rate_kgmm, "cr125", 1.5f, 6.7f},
      {"shock spring", bike_info_shock_spring_rate_kgmm, "cr125", -0.2f, 2.7f},
      {"fork preload", bike_info_fork_preload_mm, "kx125", 0, 0},
      {"fork preload", bike_info_fork_preload_mm, "kx125", 1, 25.399f},
      {"fork preload", bike_info_fork_preload_mm, "kx125", 1.5f, 25.399f},
      {"fork preload", bike_info_fork_preload_mm, "kx125", -0.2f, 0},
      {"oil level", bike_info_fork_oil_level_mm, "yz125", 0, 127.001f},
      {"oil level", bike_info_fork_oil_level_mm, "yz125", 0.5f, 101.6005f},
      {"oil level", bike_info_fork_oil_level_mm, "yz125", 1, 76.2f},
      {"oil level", bike_info_fork_oil_level_mm, "yz125", 1.5f, 76.2f},
      {"oil level", bike_info_fork_oil_level_mm, "yz125", -0.2f, 127.001f},
      {"shock preload", bike_info_shock_preload_mm, "rm250(2008)", 0.5f, 4.191f},
      {"shock preload", bike_info_shock_preload_mm, "rm250(2008)", 1.5f, 8.382f},
      {"shock preload", bike_info_shock_preload_mm, "rm250(2008)", -0.2f, 0},
  };
  for (const conversion_case &c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + c.row + " at " + std::to_string(c.x));
    // The tolerance grows with the expected value, because float error does: about 0.0013 at
    // 127.001 mm, and still 1e-5 where 0 is expected.
    EXPECT_NEAR(c.convert(row(c.row), c.x), c.expected, 1e-5f * (1 + c.expected));
  }
}
