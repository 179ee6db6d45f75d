#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/message_ring.h"
#include "sim/bike_info.h"

static const bike_info *row(const char *name) {
  const bike_info *r = bike_info_find(name);
  EXPECT_NE(r, nullptr) << name;
  return r;
}

// ---- Order, classes and part files of every row ---------------------------------

struct name_case {
  const char *name, *class_name, *model_stem, *texture;
};

static const name_case all_rows[BIKE_INFO_ROWS] = {
    {"crf450(2011)", "450f", "crf450", "@crf450.png"},
    {"kx450f(2011)", "450f", "kx450f", "@kx450f.png"},
    {"rmz450(2011)", "450f", "rmz450", "@rmz450.png"},
    {"yz450f(2011)", "450f", "yz450f", "@yz450f.png"},
    {"450sxf(2011)", "450f", "450sxf", "@450sxf.png"},
    {"350sxf(2011)", "450f", "350sxf", "@350sxf.png"},
    {"250sx(2012)", "250", "250sx", "@250sx.png"},
    {"cr250(2007)", "250", "cr250", "@cr250.png"},
    {"kx250(2006)", "250", "kx250", "@kx250.png"},
    {"rm250(2008)", "250", "rm250", "@rm250.png"},
    {"yz250(2012)", "250", "yz250", "@yz250.png"},
    {"crf250(2009)", "250f", "crf250", "@crf250.png"},
    {"kx250f(2009)", "250f", "kx250f", "@kx250f.png"},
    {"rmz250(2009)", "250f", "rmz250", "@rmz250.png"},
    {"yz250f(2009)", "250f", "yz250f", "@yz250f.png"},
    {"crf250(2008)", "250f", "crf250", "@crf250.png"},
    {"kx250f(2008)", "250f", "kx250f", "@kx250f.png"},
    {"rmz250(2008)", "250f", "rmz250", "@rmz250.png"},
    {"yz250f(2008)", "250f", "yz250f", "@yz250f.png"},
    {"cr125", "125", "cr125", "@cr125.png"},
    {"kx125", "125", "kx125", "@kx125.png"},
    {"rm125", "125", "rm125", "@rm125.png"},
    {"yz125", "125", "yz125", "@yz125.png"},
    {"125sx", "125", "125sx", "@125sx.png"},
    {"crf250(2007)", "250f", "crf250", "@crf250.png"},
    {"kx250f(2007)", "250f", "kx250f", "@kx250f.png"},
    {"rmz250(2007)", "250f", "rmz250", "@rmz250.png"},
    {"yz250f(2007)", "250f", "yz250f", "@yz250f.png"},
    {"yz250f_se(2006)", "250f", "yz250f", "@yz250f_se.png"},
    {"rs50cr", "50", "cr125", "@cr125.png"},
    {"rs50kx", "50", "kx125", "@kx125.png"},
    {"rs50rm", "50", "rm125", "@rm125.png"},
    {"rs50yz", "50", "yz125", "@yz125.png"},
};

TEST(BikeInfo, RowsInTableOrderWithClassAndModelFiles) {
  ASSERT_EQ(bike_info_count(), BIKE_INFO_ROWS);
  EXPECT_EQ(bike_info_row(-1), nullptr);
  EXPECT_EQ(bike_info_row(BIKE_INFO_ROWS), nullptr);
  for (int i = 0; i < BIKE_INFO_ROWS; i++) {
    const name_case &c = all_rows[i];
    const bike_info *r = bike_info_row(i);
    ASSERT_NE(r, nullptr);
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(r->name, c.name);
    EXPECT_STREQ(r->class_name, c.class_name);
    EXPECT_EQ(bike_info_find(c.name), r);
    std::string s = std::string("@") + c.model_stem;
    EXPECT_EQ(r->files.frame_model, s + "_frame.rq");
    EXPECT_EQ(r->files.fork_upper_model, s + "_fork_upper.rq");
    EXPECT_EQ(r->files.fork_lower_model, s + "_fork_lower.rq");
    EXPECT_EQ(r->files.swingarm_model, s + "_swingarm.rq");
    EXPECT_EQ(r->files.side_plates_model, s + "_side_plates.rq");
    EXPECT_EQ(r->files.front_plate_model, s + "_front_plate.rq");
    EXPECT_STREQ(r->files.bike_texture, c.texture);
  }
}

// ---- Per-row values -----------------------------------------------------------

struct row_case {
  const char *name;
  float frame_mass, fork_mass, fork_spring_min, fork_spring_max, fork_rebound;
  float swingarm_mass, shock_spring_min, shock_spring_max, shock_rebound;
  float primary, front_teeth, rear_teeth, gears[6], inertia, clutch_spring, clutch_damping;
  float downshift, upshift, max_rpm, rider_mass;
};

// A few rows of each class, chosen where a row departs from the one above it.
static const row_case row_cases[] = {
    {"crf450(2011)", 4.735f, 0.703125f, 376.303f, 913.878f, 32, 0.5025f, 2486.29f, 5174.16f, 650,
     2.73913f, 13, 48, {1.8f, 1.47059f, 1.23529f, 1.05f, 0.909091f, -1}, 0.0088501f, 7500, 0.75f,
     6000, 10500, 12000, 5.46875f},
    {"450sxf(2011)", 4.735f, 0.703125f, 376.303f, 913.878f, 32, 0.5025f, 2486.29f, 5174.16f, 650,
     2.55172f, 14, 52, {2.125f, 1.63158f, 1.3f, 1.08696f, 0.923077f, -1}, 0.0088501f, 7500, 0.75f,
     6000, 10500, 12000, 5.46875f},
    {"350sxf(2011)", 4.735f, 0.703125f, 376.303f, 913.878f, 32, 0.5025f, 2486.29f, 5174.16f, 650,
     3.04167f, 14, 50, {2, 1.625f, 1.33333f, 1.14286f, 0.954545f, -1}, 0.00683594f, 7500, 0.75f,
     6000, 10500, 12000, 5.46875f},
    {"250sx(2012)", 4.36562f, 0.75375f, 322.545f, 860.12f, 30, 0.589375f, 2083.1f, 4770.98f, 600,
     2.76923f, 13, 48, {2, 1.6f, 1.33333f, 1.14286f, 0.954545f, -1}, 0.00683594f, 7500, 0.75f,
     6000, 9000, 10500, 5.46875f},
    {"kx250(2006)", 4.36562f, 0.75375f, 322.545f, 860.12f, 30, 0.589375f, 2083.1f, 4770.98f, 600,
     3, 13, 51, {1.8f, 1.4375f, 1.17647f, 1, 0.869565f, -1}, 0.00683594f, 7500, 0.75f,
     6000, 9000, 10500, 5.46875f},
    {"yz250(2012)", 4.36562f, 0.75375f, 322.545f, 860.12f, 30, 0.589375f, 2083.1f, 4770.98f, 600,
     3, 14, 50, {1.92857f, 1.53333f, 1.27778f, 1.09091f, 0.952381f, -1}, 0.00683594f, 7500, 0.75f,
     6000, 9000, 10500, 5.46875f},
    {"crf250(2009)", 4.24f, 0.703125f, 335.984f, 873.56f, 30, 0.504375f, 2217.5f, 4905.37f, 600,
     3.16667f, 13, 51, {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, -1}, 0.00488281f, 7500, 0.75f,
     8000, 12500, 13250, 4.6875f},
    {"rmz250(2008)", 4.24f, 0.703125f, 335.984f, 873.56f, 30, 0.504375f, 2217.5f, 4905.37f, 600,
     3.21053f, 13, 48, {2.15385f, 1.76471f, 1.47059f, 1.2381f, 1.09091f, -1}, 0.00488281f, 7500, 0.75f,
     8000, 12500, 13250, 4.6875f},
    {"kx250f(2007)", 4.24f, 0.703125f, 335.984f, 873.56f, 30, 0.504375f, 2217.5f, 4905.37f, 600,
     3.35f, 13, 48, {2.14286f, 1.78571f, 1.44444f, 1.2f, 1.05263f, -1}, 0.00488281f, 7500, 0.75f,
     8000, 12500, 13250, 4.6875f},
    {"yz250f_se(2006)", 4.24f, 0.703125f, 335.984f, 873.56f, 30, 0.504375f, 2217.5f, 4905.37f, 600,
     3.35294f, 13, 48, {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, -1}, 0.00488281f, 7500, 0.75f,
     8000, 12500, 13250, 4.6875f},
    {"cr125", 3.65375f, 0.739688f, 322.545f, 860.12f, 30, 0.541875f, 1814.32f, 4502.19f, 600,
     3.15f, 13, 52, {2.35714f, 1.86667f, 1.57895f, 1.29412f, 1.13333f, -1}, 0.00488281f, 7500, 0.75f,
     9400, 12000, 12750, 4.6875f},
    {"kx125", 3.65375f, 0.739688f, 322.545f, 860.12f, 30, 0.541875f, 1814.32f, 4502.19f, 600,
     3.2f, 13, 51, {2.38462f, 1.85714f, 1.52941f, 1.29412f, 1.125f, 1}, 0.00488281f, 7500, 0.75f,
     9400, 12000, 12750, 4.6875f},
    {"rm125", 3.65375f, 0.739688f, 322.545f, 860.12f, 30, 0.541875f, 1814.32f, 4502.19f, 600,
     3.36842f, 12, 50, {2.07143f, 1.6875f, 1.44444f, 1.2f, 1.05263f, 0.95f}, 0.00488281f, 7500, 0.75f,
     9400, 12000, 13750, 4.6875f},
    {"125sx", 3.65375f, 0.739688f, 322.545f, 860.12f, 30, 0.541875f, 1814.32f, 4502.19f, 600,
     3.04348f, 13, 50, {2.46154f, 2, 1.64706f, 1.4f, 1.21053f, 1.09091f}, 0.00488281f, 7500, 0.75f,
     9400, 12000, 12750, 4.6875f},
    {"rs50kx", 3.34125f, 0.739688f, 309.106f, 846.681f, 30, 0.541875f, 1814.32f, 4502.19f, 600,
     3.71429f, 12, 55, {3.09091f, 2, 1.5f, 1.2f, 1.04545f, 0.956522f}, 0.00119358f, 1200, 1,
     9400, 12000, 12750, 4.6875f},
    {"rs50rm", 3.34125f, 0.739688f, 309.106f, 846.681f, 30, 0.541875f, 1814.32f, 4502.19f, 600,
     3.71429f, 12, 55, {3.09091f, 2, 1.5f, 1.2f, 1.04545f, 0.956522f}, 0.00119358f, 1200, 1,
     9400, 12000, 13750, 4.6875f},
};

TEST(BikeInfo, PerRowMassesSuspensionGearingAndShiftPoints) {
  for (const row_case &c : row_cases) {
    SCOPED_TRACE(c.name);
    const bike_info *r = row(c.name);
    ASSERT_NE(r, nullptr);
    EXPECT_FLOAT_EQ(r->frame_mass, c.frame_mass);
    EXPECT_FLOAT_EQ(r->fork_mass, c.fork_mass);
    EXPECT_FLOAT_EQ(r->fork_spring_min, c.fork_spring_min);
    EXPECT_FLOAT_EQ(r->fork_spring_max, c.fork_spring_max);
    EXPECT_FLOAT_EQ(r->fork_rebound_base, c.fork_rebound);
    EXPECT_FLOAT_EQ(r->swingarm_mass, c.swingarm_mass);
    EXPECT_FLOAT_EQ(r->shock_spring_min, c.shock_spring_min);
    EXPECT_FLOAT_EQ(r->shock_spring_max, c.shock_spring_max);
    EXPECT_FLOAT_EQ(r->shock_rebound_base, c.shock_rebound);
    EXPECT_FLOAT_EQ(r->primary_ratio, c.primary);
    EXPECT_FLOAT_EQ(r->front_sprocket, c.front_teeth);
    EXPECT_FLOAT_EQ(r->rear_sprocket, c.rear_teeth);
    for (int g = 0; g < BIKE_GEARS; g++)
      EXPECT_FLOAT_EQ(r->gear_ratios[g], c.gears[g]) << "gear " << g + 1;
    EXPECT_FLOAT_EQ(r->engine_inertia, c.inertia);
    EXPECT_FLOAT_EQ(r->clutch_spring, c.clutch_spring);
    EXPECT_FLOAT_EQ(r->clutch_damping, c.clutch_damping);
    EXPECT_FLOAT_EQ(r->downshift_rpm, c.downshift);
    EXPECT_FLOAT_EQ(r->upshift_rpm, c.upshift);
    EXPECT_FLOAT_EQ(r->max_rpm, c.max_rpm);
    EXPECT_FLOAT_EQ(r->rider_mass, c.rider_mass);
  }
}

static void expect_point(const float *p, float x, float y, float z) {
  EXPECT_FLOAT_EQ(p[0], x);
  EXPECT_FLOAT_EQ(p[1], y);
  EXPECT_FLOAT_EQ(p[2], z);
}

TEST(BikeInfo, SharedGeometryFilesAndRiderFigureInEveryRow) {
  static const float bind[9][3] = {
      {-1.456f, 0.875f, 0.01f}, {1.456f, 0.875f, 0.01f},   {-0.556f, 0.875f, 0.01f},
      {0.556f, 0.875f, 0.01f},  {-0.269f, -2.208f, 0.01f}, {0.269f, -2.208f, 0.01f},
      {-0.269f, -0.88f, 0.01f}, {0.269f, -0.88f, 0.01f},   {0, -0.88f, 0.01f}};
  for (int i = 0; i < BIKE_INFO_ROWS; i++) {
    const bike_info *r = bike_info_row(i);
    SCOPED_TRACE(r->name);
    expect_point(r->front_wheel.axle, 0, 1.09f, 1.11f);
    EXPECT_FLOAT_EQ(r->front_wheel.ring_radius, 0.83333f);
    EXPECT_FLOAT_EQ(r->front_wheel.tyre_radius, 0.33333f);
    EXPECT_FLOAT_EQ(r->front_wheel.rim_mass, 0.40625f);
    EXPECT_FLOAT_EQ(r->front_wheel.hub_radius, 0.5f);
    EXPECT_FLOAT_EQ(r->front_wheel.hub_mass, 0.15625f);
    expect_point(r->rear_wheel.axle, 0, 1.04f, 6.0f);
    EXPECT_FLOAT_EQ(r->rear_wheel.ring_radius, 0.75f);
    EXPECT_FLOAT_EQ(r->rear_wheel.tyre_radius, 0.33333f);
    EXPECT_FLOAT_EQ(r->rear_wheel.rim_mass, 0.46875f);
    EXPECT_FLOAT_EQ(r->rear_wheel.hub_radius, 0.5f);
    EXPECT_FLOAT_EQ(r->rear_wheel.hub_mass, 0.3125f);
    expect_point(r->frame_position, 0, 1.98f, 3.6f);
    expect_point(r->frame_box, 0.83333f, 1.66667f, 1.66667f);
    expect_point(r->steering_head, 0, 2.9f, 2.16f);
    expect_point(r->swingarm_position, 0, 1.34f, 4.99f);
    expect_point(r->pivot, 0, 1.58f, 4.17f);
    expect_point(r->fork_lower_position, 0, 1.77f, 1.59f);
    EXPECT_FLOAT_EQ(r->fork_spacing, 0.83333f);
    EXPECT_FLOAT_EQ(r->fork_length, 3.0f);
    EXPECT_FLOAT_EQ(r->fork_preload_min, 0);
    EXPECT_FLOAT_EQ(r->fork_preload_max, 0.08333f);
    EXPECT_FLOAT_EQ(r->fork_oil_gap_min, 0.41667f);
    EXPECT_FLOAT_EQ(r->fork_oil_gap_max, 0.25f);
    EXPECT_FLOAT_EQ(r->fork_compression_base, 60);
    EXPECT_FLOAT_EQ(r->fork_travel, 1.0f);
    EXPECT_FLOAT_EQ(r->shock_preload_min, 0);
    EXPECT_FLOAT_EQ(r->shock_preload_max, 0.0275f);
    EXPECT_FLOAT_EQ(r->shock_compression_base, 800);
    EXPECT_FLOAT_EQ(r->swingarm_travel, 0.55f);
    EXPECT_FLOAT_EQ(r->shock_leverage_extended, 0.61538f);
    EXPECT_FLOAT_EQ(r->shock_leverage_compressed, 0.61538f);
    expect_point(r->rider_line_direction, 0, 0.08333f, 0.08333f);
    EXPECT_FLOAT_EQ(r->rider_line_min, -0.66667f);
    EXPECT_FLOAT_EQ(r->rider_line_max, 0.5f);
    expect_point(r->rider_position, 0, 4.5f, 4.12f);

    const bike_rider_figure &f = r->rider_figure;
    expect_point(f.neck, 0, 0.808383f, -0.943369f);
    expect_point(f.left_shoulder, -0.556f, 0.580375f, -0.654514f);
    expect_point(f.right_shoulder, 0.556f, 0.580375f, -0.654514f);
    expect_point(f.left_hip, -0.269f, -0.570887f, 0.670607f);
    expect_point(f.right_hip, 0.269f, -0.570887f, 0.670607f);
    expect_point(f.left_grip, -1.097f, 1.145f, 0.753f);
    expect_point(f.right_grip, 1.097f, 1.145f, 0.753f);
    expect_point(f.left_peg, -0.6f, -0.557f, 0.584f);
    expect_point(f.right_peg, 0.6f, -0.557f, 0.584f);
    EXPECT_FLOAT_EQ(f.upper_arm, 0.9f);
    EXPECT_FLOAT_EQ(f.forearm, 1.15f);
    EXPECT_FLOAT_EQ(f.thigh, 1.328f);
    EXPECT_FLOAT_EQ(f.shin, 1.701f);
    ASSERT_EQ(r->skin_bind_pose, bike_skin_bind_pose);
    for (int k = 0; k < BIKE_SKIN_POINTS; k++)
      expect_point(r->skin_bind_pose[k], bind[k][0], bind[k][1], bind[k][2]);

    const bike_part_files &p = r->files;
    EXPECT_STREQ(p.frame_shape, "@generic_frame.shp");
    EXPECT_STREQ(p.fork_upper_shape, "@generic_fork_upper.shp");
    EXPECT_STREQ(p.fork_lower_shape, "@generic_fork_lower.shp");
    EXPECT_STREQ(p.swingarm_shape, "@generic_swingarm.shp");
    EXPECT_STREQ(p.front_wheel_shape, "@front_wheel.shp");
    EXPECT_STREQ(p.rear_wheel_shape, "@rear_wheel.shp");
    EXPECT_STREQ(p.rider_shape, "@generic_rider.shp");
    EXPECT_STREQ(p.front_wheel_model, "@front_wheel.rq");
    EXPECT_STREQ(p.rear_wheel_model, "@rear_wheel.rq");
    EXPECT_STREQ(p.wheel_texture, "@wheels.png");
    EXPECT_STREQ(p.head_model, "@rider_head.rq");
    EXPECT_STREQ(p.head_texture, "@rider_head.png");
    EXPECT_STREQ(p.rider_body_model, "@rider_body.rq");
    EXPECT_STREQ(p.rider_body_fp_model, "@rider_body_fp.rq");
    EXPECT_STREQ(p.rider_texture, "@rider_body.png");
    EXPECT_STREQ(p.rider_plate_model, "@rider_plate.rq");
  }
}

// ---- Torque curves ---------------------------------------------------------------

// Appends count points from `first`, each `step` lower than the last, every
// value `repeat` times.
static void falling(std::vector<float> &v, float first, float step, int count, int repeat = 1) {
  for (int i = 0; i < count; i++)
    for (int k = 0; k < repeat; k++)
      v.push_back(first - step * i);
}

static void expect_curve(const float *curve, const std::vector<float> &expected) {
  ASSERT_EQ(expected.size(), (size_t)BIKE_TORQUE_POINTS);
  for (int i = 0; i < BIKE_TORQUE_POINTS; i++)
    EXPECT_FLOAT_EQ(curve[i], expected[i]) << "at " << i * 500 << " rpm";
}

TEST(BikeInfo, ClosedThrottleCurveOfEachClass) {
  std::vector<float> four = {2, 2, 1, 0};
  falling(four, -1, 1, 23, 2);
  std::vector<float> two = {2, 2, 1, 0, -1, -1.2f, -1.4f, -1.6f, -1.8f, -2, -2.25f, -2.5f,
                            -2.75f, -3, -3.33f, -3.67f, -4, -5, -6, -7, -8, -9, -10, -10};
  falling(two, -11, 1, 13, 2);
  std::vector<float> fifty = two;
  for (size_t i = 4; i < fifty.size(); i++)
    fifty[i] *= 0.5f;
  EXPECT_FLOAT_EQ(fifty.back(), -11.5f);

  for (int i = 0; i < BIKE_INFO_ROWS; i++) {
    const bike_info *r = bike_info_row(i);
    SCOPED_TRACE(r->name);
    std::string c = r->class_name;
    expect_curve(r->closed_throttle_torque,
                 c == "450f" || c == "250f" ? four : c == "50" ? fifty : two);
  }
}

TEST(BikeInfo, MeasuredOpenThrottleCurves) {
  std::vector<float> crf450 = {5, 5, 5, 5, 5, 8, 11, 14.1f, 22.2f, 22.5f, 28.1f, 32.7f, 33.5f,
                               34.6f, 34, 33.2f, 32.2f, 31.1f, 29.3f, 27.3f, 26.2f, 24.7f, 22,
                               20, 0};
  falling(crf450, -10, 1, 25);
  std::vector<float> cr250 = {5, 5, 5, 5, 7.5f, 12.5f, 17.507f, 20.5583f, 22.4528f, 21.8254f,
                              25.7354f, 28.0749f, 28.624f, 30.139f, 31.5877f, 32.8432f,
                              30.7905f, 27.8671f, 22.9926f, 17.0279f, 9.4013f, 0};
  falling(cr250, -10, 0.5f, 28);
  std::vector<float> crf250 = {5, 5, 5, 5, 5, 6.4f, 7.9f, 9.4f, 10.8f, 12.3f, 13.8f, 15.3f,
                               16.3f, 17.76f, 19.1f, 19.9f, 20.27f, 20.39f, 20.23f, 19.99f,
                               19.21f, 18.69f, 18.23f, 17.21f, 16.61f, 15.92f, 15.21f, 13.97f, 0};
  falling(crf250, -13.5f, 0.5f, 21);
  std::vector<float> cr125 = {5, 5, 5, 5, 5, 5.7f, 6.4f, 7.2f, 7.9f, 8.6f, 9.4538f, 10.2177f,
                              10.3292f, 10.6658f, 11.4046f, 12.465f, 13.2616f, 14.1498f,
                              14.7643f, 15.8116f, 15.9664f, 15.9064f, 15.7563f, 15.117f,
                              12.7364f, 2.1008f, 0, 0};
  falling(cr125, -1, 1, 11, 2);
  std::vector<float> rs50(10, 1.0f);
  rs50.insert(rs50.end(), {1.1008f, 1.9099f, 1.7507f, 2.02f, 2.1008f, 2.3109f, 2.823f, 3.5838f,
                           4.1433f, 4.3123f, 3.729f, 3.6014f, 3.772f, 3.5623f, 2.6698f, 1.6807f,
                           0.808f, 0});
  falling(rs50, -0.5f, 0.5f, 11, 2);

  {
    SCOPED_TRACE("crf450(2011)");
    expect_curve(row("crf450(2011)")->open_throttle_torque, crf450);
  }
  {
    SCOPED_TRACE("cr250(2007)");
    expect_curve(row("cr250(2007)")->open_throttle_torque, cr250);
  }
  {
    SCOPED_TRACE("crf250(2009)");
    expect_curve(row("crf250(2009)")->open_throttle_torque, crf250);
  }
  {
    SCOPED_TRACE("cr125");
    expect_curve(row("cr125")->open_throttle_torque, cr125);
  }
  for (const char *name : {"rs50cr", "rs50kx", "rs50rm", "rs50yz"}) {
    SCOPED_TRACE(name);
    expect_curve(row(name)->open_throttle_torque, rs50);
  }
  EXPECT_EQ(0, memcmp(row("yz250f_se(2006)")->open_throttle_torque,
                      row("yz250f(2007)")->open_throttle_torque, sizeof(float) * BIKE_TORQUE_POINTS));
}

struct outline_case {
  const char *name;
  float peak;
  int peak_rpm, zero_rpm; // zero_rpm 0: the curve never touches 0
  float first_tail;       // the point after the zero point
};

static const outline_case outlines[BIKE_INFO_ROWS] = {
    {"crf450(2011)", 34.6f, 6500, 12000, -10},  {"kx450f(2011)", 35.8f, 6500, 12000, -10},
    {"rmz450(2011)", 36.1f, 7000, 12000, -10},  {"yz450f(2011)", 33, 7000, 12000, -10},
    {"450sxf(2011)", 35.4f, 7500, 12500, -11},  {"350sxf(2011)", 27.7f, 8000, 12000, -10},
    {"250sx(2012)", 32.5828f, 8000, 10500, -10}, {"cr250(2007)", 32.8432f, 7500, 10500, -10},
    {"kx250(2006)", 32.0729f, 7500, 10500, -10}, {"rm250(2008)", 31.5127f, 7500, 10500, -10},
    {"yz250(2012)", 29.902f, 7500, 10500, -10},  {"crf250(2009)", 20.39f, 8500, 14000, -13.5f},
    {"kx250f(2009)", 19.79f, 8000, 14000, -13.5f}, {"rmz250(2009)", 20.24f, 8500, 14000, -13.5f},
    {"yz250f(2009)", 20.07f, 8500, 14000, -13.5f}, {"crf250(2008)", 19.1f, 9500, 13500, -13},
    {"kx250f(2008)", 19, 8500, 13500, -13},     {"rmz250(2008)", 19.3f, 8500, 13500, -13},
    {"yz250f(2008)", 19, 8500, 13500, -13},     {"cr125", 15.9664f, 10000, 13000, 0},
    {"kx125", 16.8068f, 9500, 13000, 0},        {"rm125", 16.5066f, 10500, 0, 0},
    {"yz125", 15.8614f, 10000, 13000, 0},       {"125sx", 17.407f, 10500, 13000, 0},
    {"crf250(2007)", 19, 8000, 13500, -13},     {"kx250f(2007)", 19.6f, 8000, 13500, -13},
    {"rmz250(2007)", 19.9f, 8000, 13500, -13},  {"yz250f(2007)", 18.3f, 8000, 13500, -13},
    {"yz250f_se(2006)", 18.3f, 8000, 13500, -13}, {"rs50cr", 4.3123f, 9500, 13500, -0.5f},
    {"rs50kx", 4.3123f, 9500, 13500, -0.5f},    {"rs50rm", 4.3123f, 9500, 13500, -0.5f},
    {"rs50yz", 4.3123f, 9500, 13500, -0.5f},
};

// Every curve, measured or shaped: flat start, its peak where the outline
// puts it, positive up to the zero point and then the tail of its class.
TEST(BikeInfo, EveryOpenThrottleCurveFollowsItsOutline) {
  for (const outline_case &c : outlines) {
    SCOPED_TRACE(c.name);
    const bike_info *r = row(c.name);
    ASSERT_NE(r, nullptr);
    const float *t = r->open_throttle_torque;
    std::string cls = r->class_name;

    std::vector<float> start;
    if (cls == "50")
      start.assign(10, 1.0f);
    else if (cls == "250")
      start = {5, 5, 5, 5, 7.5f};
    else if (cls == "450f")
      start = {5, 5, 5, 5, 5, 8, 11};
    else
      start.assign(5, 5.0f);
    for (size_t i = 0; i < start.size(); i++)
      EXPECT_FLOAT_EQ(t[i], start[i]) << "start point " << i;

    int peak = c.peak_rpm / 500;
    EXPECT_FLOAT_EQ(t[peak], c.peak);
    for (int i = 0; i < BIKE_TORQUE_POINTS; i++) {
      if (i != peak) {
        EXPECT_LT(t[i], c.peak) << "at " << i * 500 << " rpm";
      }
    }

    int zero = c.zero_rpm ? c.zero_rpm / 500 : 27;
    for (int i = 0; i < zero; i++)
      EXPECT_GT(t[i], 0) << "at " << i * 500 << " rpm";
    if (c.zero_rpm == 0) { // rm125
      EXPECT_FLOAT_EQ(t[27], 4.2795f);
      EXPECT_FLOAT_EQ(t[28], -1);
    } else {
      EXPECT_EQ(t[zero], 0);
    }

    std::vector<float> tail;
    int after = zero + 1;
    if (cls == "450f")
      falling(tail, c.first_tail, 1, BIKE_TORQUE_POINTS - after);
    else if (cls == "250" || cls == "250f")
      falling(tail, c.first_tail, 0.5f, BIKE_TORQUE_POINTS - after);
    else { // pairs, with the second point of a pair at 0 ending the fall
      float step = cls == "50" ? 0.5f : 1;
      if (after == 26 + 1)
        tail.push_back(0);
      falling(tail, -step, step, 11, 2);
    }
    ASSERT_EQ(tail.size(), (size_t)(BIKE_TORQUE_POINTS - after));
    for (int i = after; i < BIKE_TORQUE_POINTS; i++)
      EXPECT_FLOAT_EQ(t[i], tail[i - after]) << "at " << i * 500 << " rpm";
  }
}

// ---- Lookup ----------------------------------------------------------------------

TEST(BikeInfo, FindGivesOnlyExactNames) {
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
  float (*convert)(const bike_info *, float);
  const char *row;
  float x, expected;
};

TEST(BikeInfo, SetupScreenConversionsClampTheAdjustment) {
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
    EXPECT_NEAR(c.convert(row(c.row), c.x), c.expected, 1e-5f * (1 + c.expected));
  }
}

TEST(BikeInfo, StockSprockets) {
  static const struct {
    const char *row;
    float front, rear;
  } cases[] = {{"450sxf(2011)", 14, 52}, {"cr250(2007)", 13, 49}, {"rm125", 12, 50},
               {"yz250f_se(2006)", 13, 48}, {"rs50yz", 12, 55}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(bike_info_front_sprocket(row(c.row)), c.front);
    EXPECT_EQ(bike_info_rear_sprocket(row(c.row)), c.rear);
  }
}
