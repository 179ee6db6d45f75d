// Engine, clutch, gearbox, chain and brakes.
#include "sim/drivetrain.h"

#include <cmath>

#include "sim/race_state.h"
#include "sim/bike_bodies.h"
#include "core/maths.h"


// Engine and wheel speeds are kept in rad/s; the torque curves and the shift
// points are in revolutions per minute.
constexpr float RPM_PER_RAD_PER_S = 60 / (2 * PI);

float bike_get_rpm(const bike_record *bike) { return bike->engine_speed * RPM_PER_RAD_PER_S; }

float bike_engine_torque(const bike_record *bike) {
  const bike_info *info = &bike->info;
  // The curves hold a point every 500 rpm, so 5250 rpm gives x = 10.5, halfway between points 10
  // and 11. Speeds outside the table take its first or last point.
  float x = clampf(bike_get_rpm(bike) * 0.002f, 0, BIKE_TORQUE_POINTS - 1);
  // Only NaN differs from itself; it must not reach the cast to an index below.
  if (!(x == x))
    x = 0;
  int i = (int)floorf(x);
  int j = i + 1 > BIKE_TORQUE_POINTS - 1 ? BIKE_TORQUE_POINTS - 1 : i + 1;
  float t = x - (float)i;
  const float *tc = info->closed_throttle_torque, *to = info->open_throttle_torque;
  float closed = tc[i] + (tc[j] - tc[i]) * t;
  float open = to[i] + (to[j] - to[i]) * t;
  float torque = closed + (open - closed) * bike->throttle_input;
  // With the front wheel up and the rear one down, positive torque is withheld unless the frame
  // already turns about its local x axis at -1/32 rad/s or below. Negative torque passes
  // untouched.
  if ((bike->options & OPTION_WHEELIE_GUARD) && bike->front_contact.depth <= 0 &&
      bike->rear_contact.depth > 0 && torque > 0) {
    float w[3];
    body_local_angular_velocity(bike->bodies[BODY_FRAME], w);
    if (w[0] > -1.0f / 32)
      return 0;
  }
  return torque;
}

// One turn is enough because the hinge angle and the stored windup both lie within -PI..PI, so
// their difference stays within 2 PI.
static float wrap_once(float a) {
  if (a > PI)
    return a - 2 * PI;
  if (a < -PI)
    return a + 2 * PI;
  return a;
}

static void auto_shift(bike_record *bike, float rear_rate, float overall) {
  const bike_info *info = &bike->info;
  if (!(bike->options & OPTION_AUTO_SHIFT) ||
      !(dJointGetHingeAngle(bike->joints[JOINT_SWINGARM_PIVOT]) < -0.01) ||
      race_state.current_tick % 32 != 0)
    return;
  const float *slip = bike->rear_contact.point_velocity;
  if (bike->rear_contact.depth > 0 && dot3(slip, slip) > 4)
    return;
  // The engine speed the wheel implies through the current gear, so a slipping clutch does not
  // sway the shift.
  float wheel_rpm = overall * rear_rate * RPM_PER_RAD_PER_S;
  int gear = bike->gear;
  if (wheel_rpm < info->downshift_rpm)
    gear--;
  else if (wheel_rpm > info->upshift_rpm)
    gear++;
  else
    return;
  gear = gear < 0 ? 0 : gear > BIKE_GEARS - 1 ? BIKE_GEARS - 1 : gear;
  // Falls back over gears the model lacks: an upshift from the highest real gear lands on it
  // again.
  while (gear > 0 && info->gear_ratios[gear] <= 0)
    gear--;
  bike->gear = gear;
}

// A hinge motor with target speed 0 resists rotation with at most this torque; 0 releases the
// wheel.
static void set_brake(dJointID axle, float torque) {
  dJointSetHingeParam(axle, dParamVel, 0);
  dJointSetHingeParam(axle, dParamFMax, torque);
}

void bike_step_drivetrain(bike_record *bike) {
  const bike_info *info = &bike->info;
  dJointID rear_axle = bike->joints[JOINT_REAR_AXLE];
  float rear_rate = (float)dJointGetHingeAngleRate(rear_axle);
  float rear_angle = (float)dJointGetHingeAngle(rear_axle);
  float ratio = info->gear_ratios[bike->gear];
  auto_shift(bike, rear_rate, info->primary_ratio * ratio * bike->final_drive);
  // Read again because auto_shift may have changed the gear.
  ratio = info->gear_ratios[bike->gear];
  float overall = info->primary_ratio * ratio * bike->final_drive;

  float engine_torque = bike_engine_torque(bike);
  float rpm = bike_get_rpm(bike);
  float windup = wrap_once(bike->clutch_windup - rear_angle);
  float clutch = bike->clutch_input;
  // At low engine speed the clutch opens by itself: with auto_clutch_rpms at 1500, 2500 rpm allows
  // at most 0.5 and 1500 rpm or less nothing.
  if (rpm <= bike->auto_clutch_rpms + 2000)
    clutch = fminf(clutch, clampf((rpm - bike->auto_clutch_rpms) / 2000, 0, 1));

  // A gear the model lacks (ratio 0 or less) is neutral: nothing couples the
  // engine to the wheel, and nothing divides by the ratio.
  int in_gear = overall > 1e-6f && std::isfinite(overall);
  float transmitted = 0;
  if (in_gear) {
    float tau = info->clutch_spring * windup +
                clampf((bike->engine_speed - overall * rear_rate) * info->clutch_damping, -500, 500);
    // When the wheel drives the engine, the rider's own clutch setting holds, without the
    // automatic limit.
    if (tau < 0)
      clutch = bike->clutch_input;
    tau = clampf(tau, -1000000, 1000000);
    // The windup may reach 45 degrees at full clutch and less as it opens; beyond that the clutch
    // slips and the stored angle is dragged along with the wheel.
    float slip = clutch * PI / 4;
    if (windup > slip)
      bike->clutch_windup = rear_angle + slip;
    else if (windup < -slip)
      bike->clutch_windup = rear_angle - slip;
    transmitted = clutch * clutch * tau;
    dBodyAddRelTorque(bike->bodies[BODY_REAR_WHEEL], -transmitted, 0, 0);
    dBodyAddRelTorque(bike->bodies[BODY_FRAME], transmitted, 0, 0);
  }

  // Without inertia the engine has no speed of its own to integrate.
  if (bike->engine_inertia > 0) {
    float load = in_gear ? transmitted / overall : 0;
    bike->engine_speed += BIKE_DT * (engine_torque - load) / bike->engine_inertia;
    if (!std::isfinite(bike->engine_speed))
      bike->engine_speed = 0;
  }
  if (in_gear) {
    float w = bike->clutch_windup + BIKE_DT * bike->engine_speed / overall;
    if (std::isfinite(w)) {
      // Taking the remainder first keeps the loops below to 32 turns at most.
      if (fabsf(w) > 64 * PI)
        w = fmodf(w, 2 * PI);
      while (w > PI)
        w -= 2 * PI;
      while (w < -PI)
        w += 2 * PI;
      bike->clutch_windup = w;
    }
  }

  float front = bike->brake_torque * bike->step_front_brake;
  int front_down = bike->front_contact.depth > 0, rear_down = bike->rear_contact.depth > 0;
  const float *front_slip = bike->front_contact.point_velocity;
  const float *rear_slip = bike->rear_contact.point_velocity;
  // A contact point sliding faster than 2 (4 when squared) releases the brake entirely for this
  // step; a wheel in the air is still braked.
  if ((bike->options & OPTION_FRONT_ANTILOCK) && front_down && dot3(front_slip, front_slip) > 4)
    front = 0;
  if ((bike->options & OPTION_STOPPIE_GUARD) && front_down && !rear_down)
    front = 0;
  set_brake(bike->joints[JOINT_FRONT_AXLE], front);
  float rear = bike->rear_brake_torque * bike->step_rear_brake;
  if ((bike->options & OPTION_REAR_ANTILOCK) && rear_down && dot3(rear_slip, rear_slip) > 4)
    rear = 0;
  set_brake(rear_axle, rear);
}
