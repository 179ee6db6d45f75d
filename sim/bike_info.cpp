/*
 * Builds the table of bike models and answers lookups in it. build_row joins shared geometry,
 * class values, model values, torque curves and part file names into one row. rows() does this for
 * the whole table on the first call that needs it; later calls get pointers into the same constant
 * table, so callers may keep them and must not free them. bike_info_lookup falls back to a similar
 * model where bike_info_find gives null. The unit functions turn a 0..1 setting into the figure it
 * selects in a given row.
 */
#include "sim/bike_info.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/message_ring.h"
#include "core/maths.h"

// The x gap between 0.556 and 1.456 is 0.9, the upper_arm length in fill_shared, and the y gap
// between -0.88 and -2.208 is 1.328, the thigh length. Change these numbers together, or the pose
// and the limb lengths no longer agree.
const float bike_skin_bind_pose[BIKE_SKIN_POINTS][3] = {
    {-1.456f, 0.875f, 0.01f}, {1.456f, 0.875f, 0.01f},  {-0.556f, 0.875f, 0.01f},
    {0.556f, 0.875f, 0.01f},  {-0.269f, -2.208f, 0.01f}, {0.269f, -2.208f, 0.01f},
    {-0.269f, -0.88f, 0.01f}, {0.269f, -0.88f, 0.01f},  {0.0f, -0.88f, 0.01f},
};

// ---- Torque curves ----------------------------------------------------------
// Point i of a curve is at i*500 rpm.

// An open-throttle curve from 0 rpm up to and including its zero point; the
// class tail follows it.
struct curve_start {
  // Not owned: it points into a static array, which must outlive the first use of the table.
  const float *values;
  // Includes the closing zero, so count - 1 is the point where torque reaches 0: point 24, or
  // 12000 rpm, for crf450_open.
  int count;
};
// Needs the array itself. Given a pointer, sizeof would measure the pointer and the count would be
// wrong.
#define CURVE_START(a) {a, (int)(sizeof(a) / sizeof(a[0]))}

// The highest value, 34.6, is at point 13, which is 6500 rpm as in the crf450(2011) row. The other
// 450f rows are shaped from these numbers, so an edit here changes their curves too.
static const float crf450_open[] = {
    5, 5, 5, 5, 5, 8, 11, 14.1f, 22.2f, 22.5f, 28.1f, 32.7f, 33.5f, 34.6f,
    34, 33.2f, 32.2f, 31.1f, 29.3f, 27.3f, 26.2f, 24.7f, 22, 20, 0,
};
// Torque dips at point 9 (21.8254 after 22.4528) before it climbs to 32.8432 at point 15, so a
// search for the peak must not stop at the first fall.
static const float cr250_open[] = {
    5, 5, 5, 5, 7.5f, 12.5f, 17.507f, 20.5583f, 22.4528f, 21.8254f, 25.7354f,
    28.0749f, 28.624f, 30.139f, 31.5877f, 32.8432f, 30.7905f, 27.8671f, 22.9926f,
    17.0279f, 9.4013f, 0,
};
// The 250f rows of other years are shaped from this curve as well, each with its own peak and fall
// end.
static const float crf250_2009_open[] = {
    5, 5, 5, 5, 5, 6.4f, 7.9f, 9.4f, 10.8f, 12.3f, 13.8f, 15.3f, 16.3f, 17.76f, 19.1f,
    19.9f, 20.27f, 20.39f, 20.23f, 19.99f, 19.21f, 18.69f, 18.23f, 17.21f, 16.61f,
    15.92f, 15.21f, 13.97f, 0,
};
static const float cr125_open[] = {
    5, 5, 5, 5, 5, 5.7f, 6.4f, 7.2f, 7.9f, 8.6f, 9.4538f, 10.2177f, 10.3292f, 10.6658f,
    11.4046f, 12.465f, 13.2616f, 14.1498f, 14.7643f, 15.8116f, 15.9664f, 15.9064f,
    15.7563f, 15.117f, 12.7364f, 2.1008f, 0,
};
static const float rs50_open[] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1.1008f, 1.9099f, 1.7507f, 2.02f, 2.1008f, 2.3109f,
    2.823f, 3.5838f, 4.1433f, 4.3123f, 3.729f, 3.6014f, 3.772f, 3.5623f, 2.6698f,
    1.6807f, 0.808f, 0,
};

static const curve_start crf450_curve = CURVE_START(crf450_open);
static const curve_start cr250_curve = CURVE_START(cr250_open);
static const curve_start crf250_2009_curve = CURVE_START(crf250_2009_open);
static const curve_start cr125_curve = CURVE_START(cr125_open);
static const curve_start rs50_curve = CURVE_START(rs50_open);

// Two-stroke closed-throttle torque up to 11000 rpm; beyond it both kinds of
// engine lose 1 ft-lbf every second point.
static const float two_stroke_closed_start[] = {
    2, 2, 1, 0, -1, -1.2f, -1.4f, -1.6f, -1.8f, -2, -2.25f, -2.5f,
    -2.75f, -3, -3.33f, -3.67f, -4, -5, -6, -7, -8, -9, -10,
};

enum closed_kind { CLOSED_FOUR_STROKE, CLOSED_TWO_STROKE, CLOSED_HALF_TWO_STROKE };
// The two step kinds are counted back from the last point, the two pair kinds forward from point
// 26. A different BIKE_TORQUE_POINTS would move the first two along the rpm axis and leave the
// others where they are.
enum tail_kind { TAIL_WHOLE_STEPS, TAIL_HALF_STEPS, TAIL_PAIRS, TAIL_HALF_PAIRS };

// Torque at point i with the throttle shut; negative values brake the engine. Integer division
// gives each value to two points: a four-stroke has -1 at points 4 and 5 and -2 at 6. The
// two-stroke table ends with -10 at point 22, where the formula also gives -(20 / 2) = -10, so the
// two parts meet without a jump.
static float closed_torque(closed_kind kind, int i) {
  static const float four_stroke_start[] = {2, 2, 1, 0};
  if (kind == CLOSED_FOUR_STROKE)
    return i < 4 ? four_stroke_start[i] : (float)(-((i - 2) / 2));
  float v = i < 23 ? two_stroke_closed_start[i] : (float)(-((i - 2) / 2));
  // The halved kind keeps 2, 2, 1, 0 at points 0 to 3 and is cut only from point 4, where torque
  // turns negative: -1 becomes -0.5.
  return kind == CLOSED_HALF_TWO_STROKE && i >= 4 ? v * 0.5f : v;
}

// The part of an open-throttle curve past its zero point.
static float tail_torque(tail_kind kind, int i) {
  int last = BIKE_TORQUE_POINTS - 1;
  switch (kind) {
  case TAIL_WHOLE_STEPS: return -34.0f + (float)(last - i);      // to -34
  case TAIL_HALF_STEPS: return -23.5f + 0.5f * (float)(last - i); // to -23.5
  // The first tail point of cr125 is 27, where -(1 / 2) is 0 in integer division; 28 and 29 give
  // -1, and 30 gives -2.
  case TAIL_PAIRS: return (float)(-((i - 26) / 2));               // to -11, -11
  case TAIL_HALF_PAIRS: return 0.5f * (float)(-((i - 26) / 2));  // to -5.5, -5.5
  }
  // Reached only with a value outside the enum.
  return 0;
}

// ---- Source rows --------------------------------------------------------------

struct class_source {
  // Also the text that bike_info_lookup searches for its fallback, so renaming a class changes
  // which row an unknown bike gets.
  const char *class_name;
  // A spring's min and max are what settings 0 and 1 select. The rebound base is multiplied by a
  // factor of 0 to 2 in bike_set_fork, so it is the damping at factor 1.
  float frame_mass, fork_mass, fork_spring_min, fork_spring_max, fork_rebound_base;
  float swingarm_mass, shock_spring_min, shock_spring_max, shock_rebound_base;
  float clutch_spring, clutch_damping, rider_mass;
  closed_kind closed;
  tail_kind tail;
  // The class's measured open-throttle curve that the others are shaped
  // after, and the last point of the start that every row of the class shares.
  const curve_start *shape;
  // For 450f it is 6, so every row of that class starts with 5, 5, 5, 5, 5, 8, 11 up to 3000 rpm,
  // and a model's own shape begins at point 7.
  int shared_start_end;
};

// The spring ends are round figures in metric units: the fork runs from 0.28 to 0.68 kgf/mm for
// each leg, the shock from 3.7 to 7.7 kgf/mm.
static const class_source class_450f = {
    .class_name = "450f", .frame_mass = 4.735f,
    .fork_mass = 0.703125f, .fork_spring_min = 376.303f, .fork_spring_max = 913.878f, .fork_rebound_base = 32,
    .swingarm_mass = 0.5025f, .shock_spring_min = 2486.29f, .shock_spring_max = 5174.16f, .shock_rebound_base = 650,
    .clutch_spring = 7500, .clutch_damping = 0.75f, .rider_mass = 5.46875f,
    .closed = CLOSED_FOUR_STROKE, .tail = TAIL_WHOLE_STEPS, .shape = &crf450_curve, .shared_start_end = 6};
// The class name "250" does not contain "250f", so the fallback search passes over these rows. A
// search for "250" would match both classes.
static const class_source class_250 = {
    .class_name = "250", .frame_mass = 4.36562f,
    .fork_mass = 0.75375f, .fork_spring_min = 322.545f, .fork_spring_max = 860.12f, .fork_rebound_base = 30,
    .swingarm_mass = 0.589375f, .shock_spring_min = 2083.1f, .shock_spring_max = 4770.98f, .shock_rebound_base = 600,
    .clutch_spring = 7500, .clutch_damping = 0.75f, .rider_mass = 5.46875f,
    .closed = CLOSED_TWO_STROKE, .tail = TAIL_HALF_STEPS, .shape = &cr250_curve, .shared_start_end = 4};
static const class_source class_250f = {
    .class_name = "250f", .frame_mass = 4.24f,
    .fork_mass = 0.703125f, .fork_spring_min = 335.984f, .fork_spring_max = 873.56f, .fork_rebound_base = 30,
    .swingarm_mass = 0.504375f, .shock_spring_min = 2217.5f, .shock_spring_max = 4905.37f, .shock_rebound_base = 600,
    .clutch_spring = 7500, .clutch_damping = 0.75f, .rider_mass = 4.6875f,
    .closed = CLOSED_FOUR_STROKE, .tail = TAIL_HALF_STEPS, .shape = &crf250_2009_curve, .shared_start_end = 4};
static const class_source class_125 = {
    .class_name = "125", .frame_mass = 3.65375f,
    .fork_mass = 0.739688f, .fork_spring_min = 322.545f, .fork_spring_max = 860.12f, .fork_rebound_base = 30,
    .swingarm_mass = 0.541875f, .shock_spring_min = 1814.32f, .shock_spring_max = 4502.19f, .shock_rebound_base = 600,
    .clutch_spring = 7500, .clutch_damping = 0.75f, .rider_mass = 4.6875f,
    .closed = CLOSED_TWO_STROKE, .tail = TAIL_PAIRS, .shape = &cr125_curve, .shared_start_end = 4};
static const class_source class_50 = {
    .class_name = "50", .frame_mass = 3.34125f,
    .fork_mass = 0.739688f, .fork_spring_min = 309.106f, .fork_spring_max = 846.681f, .fork_rebound_base = 30,
    .swingarm_mass = 0.541875f, .shock_spring_min = 1814.32f, .shock_spring_max = 4502.19f, .shock_rebound_base = 600,
    .clutch_spring = 1200, .clutch_damping = 1, .rider_mass = 4.6875f,
    .closed = CLOSED_HALF_TWO_STROKE, .tail = TAIL_HALF_PAIRS, .shape = &rs50_curve, .shared_start_end = 9};

struct shift_points {
  float downshift_rpm, upshift_rpm, max_rpm;
};

struct model_source {
  // bike_info_find compares the whole key, year included: "crf250" alone finds no row.
  const char *name;
  const class_source *cls;
  // There are two stems because rows can share part models without sharing the texture:
  // yz250f_se(2006) uses the yz250f parts with a texture of its own. The rs50 rows borrow both
  // from the 125s.
  const char *model_stem, *texture_stem; // part files "@<model_stem>_frame.rq", "@<texture_stem>.png"
  float primary, front_teeth, rear_teeth;
  // A ratio of -1 marks a gear the bike lacks. The gear code in sim/bike_command.cpp steps down
  // past any ratio that is not above 0.
  float gears[BIKE_GEARS];
  float inertia;
  shift_points shift;
  // Open-throttle outline: the peak, and where the fall after it ends (at 0
  // ft-lbf but for rm125); then the class tail.
  float peak;
  // Both are divided by 500 as integers to give curve points, so they should be multiples of 500:
  // 6500 is point 13, and 6700 would land on the same point. The peak has to lie past the class's
  // shared start, and the fall end past the peak.
  int peak_rpm, fall_end_rpm;
  // rm125 still has 4.2795 at 13500 rpm, point 27; its class tail goes on with -1 at point 28.
  float fall_end_value = 0;
  // When set, build_row copies the curve whole and does not read the four outline values above.
  const curve_start *curve = nullptr; // the measured curve, or null to shape one from the outline
};

// Gear sets several models share.
#define GEARS_CRF450 {1.8f, 1.47059f, 1.23529f, 1.05f, 0.909091f, -1}
// Used by yz450f(2011) and yz250(2012), so a change here reaches two classes.
#define GEARS_YZ {1.92857f, 1.53333f, 1.27778f, 1.09091f, 0.952381f, -1}
#define GEARS_CR250 {1.8f, 1.47059f, 1.21053f, 1, 0.869565f, -1}
// The yz250f rows use this set as well as the crf250 ones.
#define GEARS_CRF250 {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, -1}
#define GEARS_KX250F {2.14286f, 1.78571f, 1.44444f, 1.2f, 1.05263f, -1}
#define GEARS_RMZ250 {2.15385f, 1.76471f, 1.47059f, 1.2381f, 1.09091f, -1}
#define GEARS_RS50 {3.09091f, 2, 1.5f, 1.2f, 1.04545f, 0.956522f}

#define SHIFT_450F {.downshift_rpm = 6000, .upshift_rpm = 10500, .max_rpm = 12000}
#define SHIFT_250 {.downshift_rpm = 6000, .upshift_rpm = 9000, .max_rpm = 10500}
#define SHIFT_250F {.downshift_rpm = 8000, .upshift_rpm = 12500, .max_rpm = 13250}
// The rs50 rows use these points too, except rs50rm, which takes SHIFT_125_LONG as rm125 does.
#define SHIFT_125 {.downshift_rpm = 9400, .upshift_rpm = 12000, .max_rpm = 12750}
#define SHIFT_125_LONG {.downshift_rpm = 9400, .upshift_rpm = 12000, .max_rpm = 13750}

// Table order matters: the fallback takes the first row of a class.
static const model_source model_sources[BIKE_INFO_ROWS] = {
    {.name = "crf450(2011)", .cls = &class_450f, .model_stem = "crf450", .texture_stem = "crf450",
     .primary = 2.73913f, .front_teeth = 13, .rear_teeth = 48,
     .gears = GEARS_CRF450, .inertia = 0.0088501f, .shift = SHIFT_450F,
     .peak = 34.6f, .peak_rpm = 6500, .fall_end_rpm = 12000, .curve = &crf450_curve},
    {.name = "kx450f(2011)", .cls = &class_450f, .model_stem = "kx450f", .texture_stem = "kx450f",
     .primary = 2.72727f, .front_teeth = 13, .rear_teeth = 50,
     .gears = {1.75f, 1.41176f, 1.1875f, 1, 0.875f, -1}, .inertia = 0.0088501f, .shift = SHIFT_450F,
     .peak = 35.8f, .peak_rpm = 6500, .fall_end_rpm = 12000},
    {.name = "rmz450(2011)", .cls = &class_450f, .model_stem = "rmz450", .texture_stem = "rmz450",
     .primary = 2.625f, .front_teeth = 13, .rear_teeth = 50,
     .gears = GEARS_CRF450, .inertia = 0.0088501f, .shift = SHIFT_450F,
     .peak = 36.1f, .peak_rpm = 7000, .fall_end_rpm = 12000},
    {.name = "yz450f(2011)", .cls = &class_450f, .model_stem = "yz450f", .texture_stem = "yz450f",
     .primary = 2.65217f, .front_teeth = 13, .rear_teeth = 48,
     .gears = GEARS_YZ, .inertia = 0.0088501f, .shift = SHIFT_450F,
     .peak = 33, .peak_rpm = 7000, .fall_end_rpm = 12000},
    {.name = "450sxf(2011)", .cls = &class_450f, .model_stem = "450sxf", .texture_stem = "450sxf",
     .primary = 2.55172f, .front_teeth = 14, .rear_teeth = 52,
     .gears = {2.125f, 1.63158f, 1.3f, 1.08696f, 0.923077f, -1}, .inertia = 0.0088501f, .shift = SHIFT_450F,
     .peak = 35.4f, .peak_rpm = 7500, .fall_end_rpm = 12500},
    {.name = "350sxf(2011)", .cls = &class_450f, .model_stem = "350sxf", .texture_stem = "350sxf",
     .primary = 3.04167f, .front_teeth = 14, .rear_teeth = 50,
     .gears = {2, 1.625f, 1.33333f, 1.14286f, 0.954545f, -1}, .inertia = 0.00683594f, .shift = SHIFT_450F,
     .peak = 27.7f, .peak_rpm = 8000, .fall_end_rpm = 12000},
    {.name = "250sx(2012)", .cls = &class_250, .model_stem = "250sx", .texture_stem = "250sx",
     .primary = 2.76923f, .front_teeth = 13, .rear_teeth = 48,
     .gears = {2, 1.6f, 1.33333f, 1.14286f, 0.954545f, -1}, .inertia = 0.00683594f, .shift = SHIFT_250,
     .peak = 32.5828f, .peak_rpm = 8000, .fall_end_rpm = 10500},
    {.name = "cr250(2007)", .cls = &class_250, .model_stem = "cr250", .texture_stem = "cr250",
     .primary = 3, .front_teeth = 13, .rear_teeth = 49,
     .gears = GEARS_CR250, .inertia = 0.00683594f, .shift = SHIFT_250,
     .peak = 32.8432f, .peak_rpm = 7500, .fall_end_rpm = 10500, .curve = &cr250_curve},
    {.name = "kx250(2006)", .cls = &class_250, .model_stem = "kx250", .texture_stem = "kx250",
     .primary = 3, .front_teeth = 13, .rear_teeth = 51,
     .gears = {1.8f, 1.4375f, 1.17647f, 1, 0.869565f, -1}, .inertia = 0.00683594f, .shift = SHIFT_250,
     .peak = 32.0729f, .peak_rpm = 7500, .fall_end_rpm = 10500},
    {.name = "rm250(2008)", .cls = &class_250, .model_stem = "rm250", .texture_stem = "rm250",
     .primary = 3, .front_teeth = 13, .rear_teeth = 50,
     .gears = GEARS_CR250, .inertia = 0.00683594f, .shift = SHIFT_250,
     .peak = 31.5127f, .peak_rpm = 7500, .fall_end_rpm = 10500},
    {.name = "yz250(2012)", .cls = &class_250, .model_stem = "yz250", .texture_stem = "yz250",
     .primary = 3, .front_teeth = 14, .rear_teeth = 50,
     .gears = GEARS_YZ, .inertia = 0.00683594f, .shift = SHIFT_250,
     .peak = 29.902f, .peak_rpm = 7500, .fall_end_rpm = 10500},
    {.name = "crf250(2009)", .cls = &class_250f, .model_stem = "crf250", .texture_stem = "crf250",
     .primary = 3.16667f, .front_teeth = 13, .rear_teeth = 51,
     .gears = GEARS_CRF250, .inertia = 0.00488281f, .shift = SHIFT_250F,
     .peak = 20.39f, .peak_rpm = 8500, .fall_end_rpm = 14000, .curve = &crf250_2009_curve},
    {.name = "kx250f(2009)", .cls = &class_250f, .model_stem = "kx250f", .texture_stem = "kx250f",
     .primary = 3.35f, .front_teeth = 13, .rear_teeth = 48,
     .gears = GEARS_KX250F, .inertia = 0.00488281f, .shift = SHIFT_250F,
     .peak = 19.79f, .peak_rpm = 8000, .fall_end_rpm = 14000},
    {.name = "rmz250(2009)", .cls = &class_250f, .model_stem = "rmz250", .texture_stem = "rmz250",
     .primary = 3.21053f, .front_teeth = 13, .rear_teeth = 48,
     .gears = GEARS_RMZ250, .inertia = 0.00488281f, .shift = SHIFT_250F,
     .peak = 20.24f, .peak_rpm = 8500, .fall_end_rpm = 14000},
    {.name = "yz250f(2009)", .cls = &class_250f, .model_stem = "yz250f", .texture_stem = "yz250f",
     .primary = 3.35294f, .front_teeth = 13, .rear_teeth = 48,
     .gears = GEARS_CRF250, .inertia = 0.00488281f, .shift = SHIFT_250F,
     .peak = 20.07f, .peak_rpm = 8500, .fall_end_rpm = 14000},
    {.name = "crf250(2008)", .cls = &class_250f, .model_stem = "crf250", .texture_stem = "crf250",
     .primary = 3.16667f, .front_teeth = 13, .rear_teeth = 51,
     .gears = GEARS_CRF250, .inertia = 0.00488281f, .shift = SHIFT_250F,
     .peak = 19.1f, .peak_rpm = 9500, .fall_end_rpm = 13500},
    {.name = "kx250f(2008)", .cls = &class_250f, .model_stem = "kx250f", .texture_stem = "kx250f",
     .primary = 3.35f, .front_teeth = 13, .rear_teeth = 48,
     .gears = GEARS_KX250F, .inertia = 0.00488281f, .shift = SHIFT_250F,
     .peak = 19, .peak_rpm = 8500, .fall_end_rpm = 13500},
    {.name = "rmz250(2008)", .cls = &class_250f, .model_stem = "rmz250", .texture_stem = "rmz250",
     .primary = 3.21053f, .front_teeth = 13, .rear_teeth = 48,
     .gears = GEARS_RMZ250, .inertia = 0.00488281f, .shift = SHIFT_250F,
     .peak = 19.3f, .peak_rpm = 8500, .fall_end_rpm = 13500},
    {.name = "yz250f(2008)", .cls = &class_250f, .model_stem = "yz250f", .texture_stem = "yz250f",
     .primary = 3.35294f, .front_teeth = 13, .rear_teeth = 48,
     .gears = GEARS_CRF250, .inertia = 0.00488281f, .shift = SHIFT_250F,
     .peak = 19, .peak_rpm = 8500, .fall_end_rpm = 13500},
    {.name = "cr125", .cls = &class_125, .model_stem = "cr125", .texture_stem = "cr125",
     .primary = 3.15f, .front_teeth = 13, .rear_teeth = 52,
     .gears = {2.35714f, 1.86667f, 1.57895f, 1.29412f, 1.13333f, -1}, .inertia = 0.00488281f, .shift = SHIFT_125,
     .peak = 15.9664f, .peak_rpm = 10000, .fall_end_rpm = 13000, .curve = &cr125_curve},
    {.name = "kx125", .cls = &class_125, .model_stem = "kx125", .texture_stem = "kx125",
     .primary = 3.2f, .front_teeth = 13, .rear_teeth = 51,
     .gears = {2.38462f, 1.85714f, 1.52941f, 1.29412f, 1.125f, 1}, .inertia = 0.00488281f, .shift = SHIFT_125,
     .peak = 16.8068f, .peak_rpm = 9500, .fall_end_rpm = 13000},
    {.name = "rm125", .cls = &class_125, .model_stem = "rm125", .texture_stem = "rm125",
     .primary = 3.36842f, .front_teeth = 12, .rear_teeth = 50,
     .gears = {2.07143f, 1.6875f, 1.44444f, 1.2f, 1.05263f, 0.95f}, .inertia = 0.00488281f, .shift = SHIFT_125_LONG,
     .peak = 16.5066f, .peak_rpm = 10500, .fall_end_rpm = 13500, .fall_end_value = 4.2795f},
    {.name = "yz125", .cls = &class_125, .model_stem = "yz125", .texture_stem = "yz125",
     .primary = 3.36842f, .front_teeth = 13, .rear_teeth = 48,
     .gears = {2.38462f, 1.93333f, 1.58824f, 1.35294f, 1.2f, 1.09524f}, .inertia = 0.00488281f, .shift = SHIFT_125,
     .peak = 15.8614f, .peak_rpm = 10000, .fall_end_rpm = 13000},
    {.name = "125sx", .cls = &class_125, .model_stem = "125sx", .texture_stem = "125sx",
     .primary = 3.04348f, .front_teeth = 13, .rear_teeth = 50,
     .gears = {2.46154f, 2, 1.64706f, 1.4f, 1.21053f, 1.09091f}, .inertia = 0.00488281f, .shift = SHIFT_125,
     .peak = 17.407f, .peak_rpm = 10500, .fall_end_rpm = 13000},
    {.name = "crf250(2007)", .cls = &class_250f, .model_stem = "crf250", .texture_stem = "crf250",
     .primary = 3.16667f, .front_teeth = 13, .rear_teeth = 51,
     .gears = GEARS_CRF250, .inertia = 0.00488281f, .shift = SHIFT_250F,
     .peak = 19, .peak_rpm = 8000, .fall_end_rpm = 13500},
    {.name = "kx250f(2007)", .cls = &class_250f, .model_stem = "kx250f", .texture_stem = "kx250f",
     .primary = 3.35f, .front_teeth = 13, .rear_teeth = 48,
     .gears = GEARS_KX250F, .inertia = 0.00488281f, .shift = SHIFT_250F,
     .peak = 19.6f, .peak_rpm = 8000, .fall_end_rpm = 13500},
    {.name = "rmz250(2007)", .cls = &class_250f, .model_stem = "rmz250", .texture_stem = "rmz250",
     .primary = 3.21053f, .front_teeth = 13, .rear_teeth = 48,
     .gears = GEARS_RMZ250, .inertia = 0.00488281f, .shift = SHIFT_250F,
     .peak = 19.9f, .peak_rpm = 8000, .fall_end_rpm = 13500},
    {.name = "yz250f(2007)", .cls = &class_250f, .model_stem = "yz250f", .texture_stem = "yz250f",
     .primary = 3.35294f, .front_teeth = 13, .rear_teeth = 48,
     .gears = GEARS_CRF250, .inertia = 0.00488281f, .shift = SHIFT_250F,
     .peak = 18.3f, .peak_rpm = 8000, .fall_end_rpm = 13500},
    {.name = "yz250f_se(2006)", .cls = &class_250f, .model_stem = "yz250f", .texture_stem = "yz250f_se",
     .primary = 3.35294f, .front_teeth = 13, .rear_teeth = 48,
     .gears = GEARS_CRF250, .inertia = 0.00488281f, .shift = SHIFT_250F,
     .peak = 18.3f, .peak_rpm = 8000, .fall_end_rpm = 13500},
    {.name = "rs50cr", .cls = &class_50, .model_stem = "cr125", .texture_stem = "cr125",
     .primary = 3.71429f, .front_teeth = 12, .rear_teeth = 55,
     .gears = GEARS_RS50, .inertia = 0.00119358f, .shift = SHIFT_125,
     .peak = 4.3123f, .peak_rpm = 9500, .fall_end_rpm = 13500, .curve = &rs50_curve},
    {.name = "rs50kx", .cls = &class_50, .model_stem = "kx125", .texture_stem = "kx125",
     .primary = 3.71429f, .front_teeth = 12, .rear_teeth = 55,
     .gears = GEARS_RS50, .inertia = 0.00119358f, .shift = SHIFT_125,
     .peak = 4.3123f, .peak_rpm = 9500, .fall_end_rpm = 13500, .curve = &rs50_curve},
    {.name = "rs50rm", .cls = &class_50, .model_stem = "rm125", .texture_stem = "rm125",
     .primary = 3.71429f, .front_teeth = 12, .rear_teeth = 55,
     .gears = GEARS_RS50, .inertia = 0.00119358f, .shift = SHIFT_125_LONG,
     .peak = 4.3123f, .peak_rpm = 9500, .fall_end_rpm = 13500, .curve = &rs50_curve},
    {.name = "rs50yz", .cls = &class_50, .model_stem = "yz125", .texture_stem = "yz125",
     .primary = 3.71429f, .front_teeth = 12, .rear_teeth = 55,
     .gears = GEARS_RS50, .inertia = 0.00119358f, .shift = SHIFT_125,
     .peak = 4.3123f, .peak_rpm = 9500, .fall_end_rpm = 13500, .curve = &rs50_curve},
};

// ---- Building the rows ----------------------------------------------------------

static void set3(float *v, float x, float y, float z) {
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

// Reads a curve between its points by linear interpolation; x is counted in points, not rpm, and
// must not be negative. At 6.5 the crf450 curve gives 11 + (14.1 - 11) * 0.5 = 12.55. From the
// last point on it returns the last value, which also keeps values[i + 1] inside the array.
static double curve_at(const curve_start *c, double x) {
  int i = (int)x;
  if (i >= c->count - 1)
    return c->values[c->count - 1];
  return c->values[i] + (c->values[i + 1] - c->values[i]) * (x - i);
}

// Four decimals is the finest step the measured tables use, so shaped curves get the same
// resolution.
static float round4(double v) { return (float)(std::round(v * 10000.0) / 10000.0); }

// The rise from the class's shared start to the peak and the fall from the
// peak to the fall end follow the class's measured curve, stretched to the
// model's rpm points and scaled to its torque.
static void shape_open_curve(const model_source *m, float *out) {
  // Points after the fall end are not written here; the caller adds the class tail. out needs room
  // up to fall_end_rpm / 500 at least.
  const curve_start *shape = m->cls->shape;
  int a = m->cls->shared_start_end;
  // The search covers the whole stretch from the shared start up to, but not including, the
  // closing zero. Among equal values the first wins.
  int shape_peak = a, shape_zero = shape->count - 1;
  for (int i = a; i < shape_zero; i++)
    if (shape->values[i] > shape->values[shape_peak])
      shape_peak = i;
  // base is the torque at the end of the shared start, and the loop below stores the same value in
  // out[a], so the rise begins without a step.
  double base = shape->values[a], shape_top = shape->values[shape_peak];
  int p = m->peak_rpm / 500, z = m->fall_end_rpm / 500;

  for (int i = 0; i <= a; i++)
    out[i] = shape->values[i];
  // For rmz450(2011), a is 6, p is 14 and the measured peak is at 13. Point 7 maps to x = 6 + 1/8
  // * 7 = 6.875, where the crf450 curve has 13.7125. Scaled from the range 11..34.6 to 11..36.1,
  // that gives 11 + 2.7125 * 25.1 / 23.6 = 13.8849.
  for (int i = a + 1; i < p; i++) {
    double x = a + (double)(i - a) / (p - a) * (shape_peak - a);
    out[i] = round4(base + (curve_at(shape, x) - base) * (m->peak - base) / (shape_top - base));
  }
  // Both loops stop short of p and z, so the peak and the fall end are stored exactly as the row
  // states them.
  out[p] = m->peak;
  // For the same bike z is 24, so point 15 maps to x = 13 + 1/10 * 11 = 14.1, where the curve has
  // 33.92; 33.92 / 34.6 * 36.1 gives 35.3905. With a fall_end_value above 0, only the part above
  // that value is scaled, so the fall runs down to it and not to 0.
  for (int i = p + 1; i < z; i++) {
    double x = shape_peak + (double)(i - p) / (z - p) * (shape_zero - shape_peak);
    out[i] = round4(m->fall_end_value + curve_at(shape, x) / shape_top * (m->peak - m->fall_end_value));
  }
  out[z] = m->fall_end_value;
}

// Sets what is the same in every row. Lengths are in feet, which the unit functions turn into mm
// with 304.8. z grows towards the rear, from 1.11 at the front axle to 6.0 at the rear one, in
// line with bike_get_forward_speed_mph, where forward is minus z.
static void fill_shared(bike_info *r) {
  set3(r->front_wheel.axle, 0, 1.09f, 1.11f);
  r->front_wheel.ring_radius = 0.83333f;
  r->front_wheel.tyre_radius = 0.33333f;
  r->front_wheel.rim_mass = 0.40625f;
  r->front_wheel.hub_radius = 0.5f;
  r->front_wheel.hub_mass = 0.15625f;
  set3(r->rear_wheel.axle, 0, 1.04f, 6.0f);
  r->rear_wheel.ring_radius = 0.75f;
  r->rear_wheel.tyre_radius = 0.33333f;
  r->rear_wheel.rim_mass = 0.46875f;
  r->rear_wheel.hub_radius = 0.5f;
  r->rear_wheel.hub_mass = 0.3125f;
  set3(r->frame_position, 0, 1.98f, 3.6f);
  set3(r->frame_box, 0.83333f, 1.66667f, 1.66667f);
  set3(r->steering_head, 0, 2.9f, 2.16f);
  set3(r->swingarm_position, 0, 1.34f, 4.99f);
  set3(r->pivot, 0, 1.58f, 4.17f);
  set3(r->fork_lower_position, 0, 1.77f, 1.59f);
  r->fork_spacing = 0.83333f;
  r->fork_length = 3.0f;
  r->fork_preload_min = 0;
  r->fork_preload_max = 0.08333f;
  // min and max name the ends of the setting, not of the value: the gap shrinks from 0.41667 at 0
  // to 0.25 at 1. Putting them in rising order would reverse the oil level setting.
  r->fork_oil_gap_min = 0.41667f;
  r->fork_oil_gap_max = 0.25f;
  r->fork_compression_base = 60;
  r->fork_travel = 1.0f;
  r->shock_preload_min = 0;
  r->shock_preload_max = 0.0275f;
  r->shock_compression_base = 800;
  r->swingarm_travel = 0.55f;
  r->shock_leverage_extended = 0.61538f;
  r->shock_leverage_compressed = 0.61538f;
  set3(r->rider_line_direction, 0, 0.08333f, 0.08333f);
  set3(r->rider_position, 0, 4.5f, 4.12f);
  r->rider_line_min = -0.66667f;
  r->rider_line_max = 0.5f;

  // Left and right points differ only in the sign of x, left being negative; keep each pair in
  // step when editing.
  bike_rider_figure *f = &r->rider_figure;
  set3(f->neck, 0, 0.808383f, -0.943369f);
  set3(f->left_shoulder, -0.556f, 0.580375f, -0.654514f);
  set3(f->right_shoulder, 0.556f, 0.580375f, -0.654514f);
  set3(f->left_hip, -0.269f, -0.570887f, 0.670607f);
  set3(f->right_hip, 0.269f, -0.570887f, 0.670607f);
  set3(f->left_grip, -1.097f, 1.145f, 0.753f);
  set3(f->right_grip, 1.097f, 1.145f, 0.753f);
  set3(f->left_peg, -0.6f, -0.557f, 0.584f);
  set3(f->right_peg, 0.6f, -0.557f, 0.584f);
  f->upper_arm = 0.9f;
  f->forearm = 1.15f;
  f->thigh = 1.328f;
  f->shin = 1.701f;
  // Only the pointer is stored, so all rows share one array.
  r->skin_bind_pose = bike_skin_bind_pose;
}

// field must be a char array, since sizeof of a pointer would give the wrong room. snprintf ends
// the text with a zero and cuts whatever does not fit, so the arrays have to be long enough for
// the longest stem.
#define SET_TEXT(field, ...) snprintf(field, sizeof field, __VA_ARGS__)

static void fill_files(bike_part_files *p, const char *s, const char *texture) {
  SET_TEXT(p->frame_model, "@%s_frame.rq", s);
  SET_TEXT(p->frame_shape, "@generic_frame.shp");
  SET_TEXT(p->bike_texture, "@%s.png", texture);
  SET_TEXT(p->fork_upper_model, "@%s_fork_upper.rq", s);
  SET_TEXT(p->fork_upper_shape, "@generic_fork_upper.shp");
  SET_TEXT(p->fork_lower_model, "@%s_fork_lower.rq", s);
  SET_TEXT(p->fork_lower_shape, "@generic_fork_lower.shp");
  SET_TEXT(p->swingarm_model, "@%s_swingarm.rq", s);
  SET_TEXT(p->swingarm_shape, "@generic_swingarm.shp");
  SET_TEXT(p->front_wheel_model, "@front_wheel.rq");
  SET_TEXT(p->front_wheel_shape, "@front_wheel.shp");
  SET_TEXT(p->rear_wheel_model, "@rear_wheel.rq");
  SET_TEXT(p->rear_wheel_shape, "@rear_wheel.shp");
  SET_TEXT(p->wheel_texture, "@wheels.png");
  SET_TEXT(p->head_model, "@rider_head.rq");
  SET_TEXT(p->head_texture, "@rider_head.png");
  SET_TEXT(p->rider_body_model, "@rider_body.rq");
  SET_TEXT(p->rider_body_fp_model, "@rider_body_fp.rq");
  SET_TEXT(p->rider_shape, "@generic_rider.shp");
  SET_TEXT(p->rider_texture, "@rider_body.png");
  SET_TEXT(p->side_plates_model, "@%s_side_plates.rq", s);
  SET_TEXT(p->front_plate_model, "@%s_front_plate.rq", s);
  SET_TEXT(p->rider_plate_model, "@rider_plate.rq");
}

static void build_row(const model_source *m, bike_info *r) {
  const class_source *c = m->cls;
  // Fields that nothing below sets read as zero. This has to stay ahead of fill_shared, or it
  // would wipe the geometry again.
  memset(r, 0, sizeof *r);
  fill_shared(r);
  SET_TEXT(r->name, "%s", m->name);
  SET_TEXT(r->class_name, "%s", c->class_name);
  r->frame_mass = c->frame_mass;
  r->fork_mass = c->fork_mass;
  r->fork_spring_min = c->fork_spring_min;
  r->fork_spring_max = c->fork_spring_max;
  r->fork_rebound_base = c->fork_rebound_base;
  r->swingarm_mass = c->swingarm_mass;
  r->shock_spring_min = c->shock_spring_min;
  r->shock_spring_max = c->shock_spring_max;
  r->shock_rebound_base = c->shock_rebound_base;
  r->clutch_spring = c->clutch_spring;
  r->clutch_damping = c->clutch_damping;
  r->rider_mass = c->rider_mass;

  r->primary_ratio = m->primary;
  r->front_sprocket = m->front_teeth;
  r->rear_sprocket = m->rear_teeth;
  memcpy(r->gear_ratios, m->gears, sizeof r->gear_ratios);
  r->engine_inertia = m->inertia;
  r->downshift_rpm = m->shift.downshift_rpm;
  r->upshift_rpm = m->shift.upshift_rpm;
  r->max_rpm = m->shift.max_rpm;

  // The last point the curve itself sets. For crf450(2011) both ways agree: 25 values less one,
  // and 12000 / 500, are 24.
  int fall_end;
  if (m->curve) {
    memcpy(r->open_throttle_torque, m->curve->values, m->curve->count * sizeof(float));
    fall_end = m->curve->count - 1;
  } else {
    shape_open_curve(m, r->open_throttle_torque);
    fall_end = m->fall_end_rpm / 500;
  }
  // Starts one past the fall end, so the curve's own end value stays in place.
  for (int i = fall_end + 1; i < BIKE_TORQUE_POINTS; i++)
    r->open_throttle_torque[i] = tail_torque(c->tail, i);
  for (int i = 0; i < BIKE_TORQUE_POINTS; i++)
    r->closed_throttle_torque[i] = closed_torque(c->closed, i);

  fill_files(&r->files, m->model_stem, m->texture_stem);
}

// An array can't be returned by value, but a struct holding one can, and build_table relies on
// that.
struct bike_table {
  bike_info rows[BIKE_INFO_ROWS];
};

// model_sources needs a full entry for each of the BIKE_INFO_ROWS rows. Leftover places would be
// zero-filled, and build_row would follow their null cls pointer.
static bike_table build_table() {
  bike_table t;
  for (int i = 0; i < BIKE_INFO_ROWS; i++)
    build_row(&model_sources[i], &t.rows[i]);
  return t;
}

// The local static is built on the first call, and C++ guarantees that this happens once even if
// threads call together. Row addresses stay the same until the program ends.
static const bike_info *rows() {
  static const bike_table table = build_table();
  return table.rows;
}

// ---- Interface ----------------------------------------------------------------------

int bike_info_count() { return BIKE_INFO_ROWS; }

// Indexes run from 0 to bike_info_count() - 1; any other gives null, so callers must test a number
// they did not check themselves.
const bike_info *bike_info_row(int index) {
  return index >= 0 && index < BIKE_INFO_ROWS ? &rows()[index] : nullptr;
}

// Exact and case-sensitive. A null or unknown name gives null, without a message or a substitute
// row.
const bike_info *bike_info_find(const char *name) {
  if (!name)
    return nullptr;
  for (int i = 0; i < BIKE_INFO_ROWS; i++)
    if (strcmp(rows()[i].name, name) == 0)
      return &rows()[i];
  return nullptr;
}

// Unlike bike_info_find this never returns null. An unknown "kx125x" contains "125" and gets
// cr125, while an unknown "rs50x" does not and gets crf250(2009).
const bike_info *bike_info_lookup(const char *name) {
  if (!name)
    name = "";
  const bike_info *found = bike_info_find(name);
  if (found)
    return found;

  // A bike of the same kind: the first 125 for a 125, else the first 250
  // four-stroke. Matched on the class so that "250f" finds the first row of
  // that class (no 250f model name holds "250f" before kx250f(2009)).
  const char *kind = strstr(name, "125") ? "125" : "250f";
  // Row 0 stands in if no class name matches, so found is set whatever the table holds.
  found = &rows()[0];
  for (int i = 0; i < BIKE_INFO_ROWS; i++)
    if (strstr(rows()[i].class_name, kind)) {
      found = &rows()[i];
      // Without this the last row of the class would win: yz250f_se(2006) instead of crf250(2009).
      break;
    }
  // Only the first 20 characters of the requested name are printed, which keeps the message short.
  console_printf("bike info for '%.20s' not found using '%.20s' instead", name, found->name);
  return found;
}

// The same rule as within in sim/bike_controls.cpp. The two must stay alike, or the figures given
// here would not match what bike_set_fork and bike_set_shock store for the same setting.
static float between(float first, float second, float x) {
  return first + clampf(x, 0, 1) * (second - first);
}

// lbf/ft of both fork legs to kgf/mm of one leg
float bike_info_fork_spring_rate_kgmm(const bike_info *row, float x) {
  // 0.45359237 kg per lb over 304.8 mm per ft is 0.00148816, halved for one leg. A 450f fork at x
  // = 0.5 has 645.09 lbf/ft, which gives 0.48 kgf/mm.
  return between(row->fork_spring_min, row->fork_spring_max, x) * 0.0007440819724087572f;
}

float bike_info_fork_preload_mm(const bike_info *row, float x) {
  // A setting of 1 selects 0.08333 ft, about 25.4 mm.
  return between(row->fork_preload_min, row->fork_preload_max, x) * 304.8f;
}

float bike_info_fork_oil_level_mm(const bike_info *row, float x) {
  // Falls as x rises: about 127 mm at 0 and 76.2 mm at 1, because the figure is the air gap.
  return between(row->fork_oil_gap_min, row->fork_oil_gap_max, x) * 304.8f;
}

float bike_info_shock_spring_rate_kgmm(const bike_info *row, float x) {
  // The factor is twice the fork's, since the rate is not split between two legs: 2486.29 lbf/ft
  // gives 3.7 kgf/mm.
  return between(row->shock_spring_min, row->shock_spring_max, x) * 0.0014881639448175144f;
}

float bike_info_shock_preload_mm(const bike_info *row, float x) {
  // A setting of 1 selects 0.0275 ft, about 8.4 mm.
  return between(row->shock_preload_min, row->shock_preload_max, x) * 304.8f;
}

// Teeth of the row itself, before the adjustment that bike_set_sprockets adds.
float bike_info_front_sprocket(const bike_info *row) { return row->front_sprocket; }

float bike_info_rear_sprocket(const bike_info *row) { return row->rear_sprocket; }
