// Steering torque with its speed lock and the stability aids, the arcade
// control and the steering damping.
#include "sim/steering.h"

#include <cmath>

#include "sim/bike_bodies.h"
#include "sim/units.h"
#include "core/maths.h"
#include "track/terrain.h"

static void steering_axis_rest(const bike_info *info, float a[3]) {
  static const float up[3] = {0, 1, 0};
  sub3(a, info->steering_head, info->fork_lower_position);
  normalise3(a, up);
}

void bike_apply_steering_torque(bike_record *bike, float torque) {
  float a[3];
  steering_axis_rest(&bike->info, a);
  dVector3 w;
  dBodyVectorToWorld(bike->bodies[BODY_FRAME], a[0], a[1], a[2], w);
  dBodyAddTorque(bike->bodies[BODY_FRONT_WHEEL], torque * w[0], torque * w[1], torque * w[2]);
  dBodyAddTorque(bike->bodies[BODY_FRAME], -torque * w[0], -torque * w[1], -torque * w[2]);
}

float bike_get_steering_angle(const bike_record *bike) {
  float a[3];
  steering_axis_rest(&bike->info, a);
  const dReal *v = dBodyGetLinearVel(bike->bodies[BODY_FRONT_WHEEL]);
  dVector3 local;
  dBodyVectorFromWorld(bike->bodies[BODY_FORK_UPPER], v[0], v[1], v[2], local);
  float vx = (float)local[0];
  float g = (float)local[1] * -a[2] + (float)local[2] * a[1];
  if (vx * vx + g * g <= 1)
    return 0;
  return -atan2f(vx, -g);
}

static float dead_band(float x, float band) {
  if (x >= band)
    return x - band;
  if (x <= -band)
    return x + band;
  return 0;
}

// The arcade steering servo turns the handlebars toward a target angle at a
// rate that grows with the error, and ignores small errors so that the bars
// do not hunt about the target.
constexpr float SERVO_MAX_ERROR = 0.25f;            // rad; farther off is chased no faster
constexpr float SERVO_DEAD_BAND = 1.0f / 32;        // rad
constexpr float SERVO_RATE_PER_ERROR = 8;           // wanted hinge rate, rad/s per rad of error
constexpr float SERVO_RATE_DEAD_BAND = 1.0f / 2400; // rad/s
constexpr float SERVO_MAX_COMMAND = 2.0f / 3;       // of the steering strength

float bike_steering_servo(const bike_record *bike, float target) {
  dJointID j = bike->joints[JOINT_STEERING];
  float angle = (float)dJointGetHingeAngle(j), rate = (float)dJointGetHingeAngleRate(j);
  float error =
      dead_band(clampf(target - angle, -SERVO_MAX_ERROR, SERVO_MAX_ERROR), SERVO_DEAD_BAND);
  float rate_error = dead_band(SERVO_RATE_PER_ERROR * error - rate, SERVO_RATE_DEAD_BAND);
  return clampf(0.5f * rate_error, -SERVO_MAX_COMMAND, SERVO_MAX_COMMAND);
}

void bike_apply_steering_damping(dBodyID wheel, dBodyID other, float gain) {
  const dReal *w = dBodyGetAngularVel(wheel);
  const dReal *r = dBodyGetRotation(wheel);
  float x[3] = {(float)r[0], (float)r[4], (float)r[8]};
  float om[3] = {(float)w[0], (float)w[1], (float)w[2]};
  float along = x[0] * om[0] + x[1] * om[1] + x[2] * om[2];
  float t[3];
  for (int k = 0; k < 3; k++)
    t[k] = gain * (x[k] * along - om[k]);
  dBodyAddTorque(wheel, t[0], t[1], t[2]);
  dBodyAddTorque(other, -t[0], -t[1], -t[2]);
}

float steering_speed_lock(const bike_record *bike, float rim_speed) {
  float v = fmaxf(1, rim_speed);
  float vr = fmaxf(bike->full_lock_speed + 1, bike->restricted_lock_speed);
  float f = clampf((1 / v - 1 / vr) / (1 / bike->full_lock_speed - 1 / vr), 0, 1);
  return bike->restricted_lock + (PI / 4 - bike->restricted_lock) * f;
}

static float roll_rate(const bike_record *bike) {
  dBodyID frame = bike->bodies[BODY_FRAME];
  const dReal *w = dBodyGetAngularVel(frame), *r = dBodyGetRotation(frame);
  return (float)(w[0] * r[2] + w[1] * r[6] + w[2] * r[10]);
}

// ft/s: up to here the lean allowed grows from 0 to the roll limit, beyond it
// to a free lean at the dab speed limit.
constexpr float LEAN_WALKING_SPEED = 15;

// The lean the rider's steering may ask for at this speed: none at rest, free
// above the dab speed limit. (The foot-down push has its own, much steeper
// curve: righting_lean in dab.cpp.)
static float lean_steering_limit(const bike_record *bike, float speed) {
  float m = bike->max_dab_speed;
  if (speed <= 0)
    return 0;
  if (speed >= m)
    return 2 * PI;
  if (speed <= LEAN_WALKING_SPEED) {
    float q = 1 - speed * speed / (m * m);
    return (1 - q * q * q * q) * bike->roll_limit_angle;
  }
  const float walking2 = LEAN_WALKING_SPEED * LEAN_WALKING_SPEED;
  return bike->roll_limit_angle +
         (2 * PI - bike->roll_limit_angle) * clampf((speed * speed - walking2) / (m * m - walking2), 0, 1);
}

// Roll rates the lean-based steering may ask for, rad/s: righting the bike
// may be quick, going into a lean is slower so the rider is not thrown over.
constexpr float ROLL_RATE_TOWARD_UPRIGHT = 25 * PI / 8;
constexpr float ROLL_RATE_INTO_LEAN = 5 * PI / 4;
// Ft-lbf of stability torque left at the start of a head-on hit's protection
// (it shrinks to 0 over PROTECT_HEAD_ON_TICKS).
constexpr float STABILITY_LIMIT_AFTER_HIT = 200;
// The speed lock holds while the front wheel is within this of the ground
// (ft), and opens to the hinge's stop as the wheel lifts over it.
constexpr float LOCK_GROUND_CLEARANCE = 0.5f;
constexpr float LOCK_OPEN_PER_FOOT = 2;       // 1/ft: 1 / LOCK_GROUND_CLEARANCE
constexpr float STEERING_STOP_ANGLE = PI / 4; // rad: the steering hinge's own stop
// Past the lock the torque toward that side shrinks to nothing and then
// pushes back with up to a quarter of it, at 1/8 past the lock plus 0.015 rad.
constexpr float PUSH_BACK_LOCK_SCALE = 1.125f;
constexpr float PUSH_BACK_LOCK_OFFSET = 0.015f; // rad
constexpr float PUSH_BACK_SHARE = 0.25f;
constexpr float MIN_ROLLING_SPEED = 1;          // ft/s of rim speed: slower, no lock
// Slower than this front wheel rate (rad/s), or in the air, the handlebars
// are centred instead of stabilised.
constexpr float SLOW_WHEEL_RATE = PI / 4;
constexpr float CENTRING_GAIN = 50;             // ft-lbf per rad of handlebar angle
constexpr float LEAN_RATE_GAIN = 2.5f;          // 1/s: lean error into a wanted roll rate
constexpr float LEAN_RATE_ERROR_LIMIT = 0.125f; // rad/s corrected at once
constexpr float LEAN_COMMAND_GAIN = 4;          // of the steering strength per rad/s of rate error
constexpr float STEERING_TORQUE_SCALE = 1.5f;   // command and stability into ft-lbf at the bars

// Arcade control: the frame is rolled toward a lean set by the steering
// input, faster with less roll damping, and the bars follow a servo.
constexpr float ARCADE_MAX_LEAN = PI / 4;       // rad at full steering input
constexpr float ARCADE_DAMPING_FROM = 40;       // roll damping where the slower roll begins
constexpr float ARCADE_DAMPING_SPAN = 0.025f;   // per unit of roll damping: slowest at 80
constexpr float ARCADE_ROLL_GAIN = 16;          // 1/s
constexpr float ARCADE_ROLL_ERROR_MAX = 0.0625f; // rad: farther off is rolled no faster
constexpr float ARCADE_ROLL_FORCE = 1000;       // the roll motor's most force
constexpr float ARCADE_BAR_PER_INPUT = 0.5f;    // rad the bars turn per unit of steering input
// Drag on a point 20 ft behind the frame keeps the bike running straight.
constexpr float ARCADE_TAIL_DISTANCE = 20;      // ft
constexpr double ARCADE_TAIL_DRAG = 0.25;       // lbf per ft/s

static void normal_steering(bike_record *bike) {
  const bike_info *info = &bike->info;
  float torque_max = bike->max_steering_force, torque_min = -torque_max;
  float command = bike->steering_strength * bike->steer_input * bike->direct_steering;
  float radius = info->front_wheel.ring_radius + info->front_wheel.tyre_radius;
  float wheel_rate = (float)dJointGetHingeAngleRate(bike->joints[JOINT_FRONT_AXLE]);
  float rim_speed = radius * wheel_rate;
  float lock = steering_speed_lock(bike, rim_speed);

  // Past the lock the torque toward that side shrinks and turns into a push
  // back; the lock opens to the hinge's own stop as the front wheel lifts.
  const dReal *fp = dBodyGetPosition(bike->bodies[BODY_FRONT_WHEEL]);
  float clearance = (float)fp[1] - terrain_ground_height((float)fp[0], (float)fp[2]) - radius;
  if (rim_speed > MIN_ROLLING_SPEED && clearance < LOCK_GROUND_CLEARANCE) {
    float lift = clampf(LOCK_OPEN_PER_FOOT * clearance, 0, 1);
    float open_lock = lock + (STEERING_STOP_ANGLE - lock) * lift;
    float push_back_at = PUSH_BACK_LOCK_SCALE * open_lock + PUSH_BACK_LOCK_OFFSET;
    float travel_angle = bike_get_steering_angle(bike);
    if (travel_angle > open_lock)
      torque_min *= (1 + PUSH_BACK_SHARE) *
                        clampf((travel_angle - push_back_at) / (open_lock - push_back_at), 0, 1) -
                    PUSH_BACK_SHARE;
    else if (travel_angle < -open_lock)
      torque_max *= (1 + PUSH_BACK_SHARE) *
                        clampf((travel_angle + push_back_at) / (push_back_at - open_lock), 0, 1) -
                    PUSH_BACK_SHARE;
  }

  float stability;
  if (bike->front_contact.depth <= 0 || wheel_rate <= SLOW_WHEEL_RATE) {
    // In the air or slow: centre the handlebars.
    bike->land_damping_state = bike->land_damping_factor;
    stability = -CENTRING_GAIN * (float)dJointGetHingeAngle(bike->joints[JOINT_STEERING]);
    if (!(bike->options & OPTION_STEER_IN_AIR))
      command = 0;
  } else {
    float roll_rate_now = roll_rate(bike);
    float damping = roll_rate_now * bike->roll_damping * bike->land_damping_state;
    if (bike->land_damping_state > 1) {
      if (bike->land_damping_falloff == 0)
        bike->land_damping_state = 1;
      else
        bike->land_damping_state =
            fmaxf(1, bike->land_damping_state -
                         (bike->land_damping_factor - 1) * BIKE_DT / bike->land_damping_falloff);
    }
    float roll = body_roll_angle(bike->bodies[BODY_FRAME]);
    float leveling = bike->leveling * roll;
    float speed = bike_speed(bike);
    if (speed < bike->slow_damping_speed) {
      float slow = bike->slow_damping_factor +
                   (1 - bike->slow_damping_factor) * clampf(speed / bike->slow_damping_speed, 0, 1);
      leveling *= slow;
      damping *= slow;
    }
    if ((roll_rate_now >= 0) == (roll >= 0) && fabsf(roll) > bike->roll_limit_angle)
      damping *= (fabsf(roll) - bike->roll_limit_angle) * bike->roll_limit_factor + 1;
    stability = damping + leveling;
    if (bike->direct_steering < 1) {
      float target_roll = -bike->steer_input * lean_steering_limit(bike, speed);
      float wanted_rate = LEAN_RATE_GAIN * (target_roll - roll);
      int toward_upright = (wanted_rate < 0 && roll >= 0) || (wanted_rate >= 0 && roll < 0);
      float rate_limit = toward_upright ? ROLL_RATE_TOWARD_UPRIGHT : ROLL_RATE_INTO_LEAN;
      wanted_rate = clampf(wanted_rate, -rate_limit, rate_limit);
      float rate_error = clampf(wanted_rate - roll_rate_now, -LEAN_RATE_ERROR_LIMIT, LEAN_RATE_ERROR_LIMIT);
      float lean_command = bike->steering_strength *
                           clampf(LEAN_COMMAND_GAIN * (roll_rate_now - wanted_rate + rate_error), -1, 1);
      command = lean_command + (command - lean_command) * bike->direct_steering;
    }
  }

  // After a bike-against-bike hit the aids fade, then push the other way.
  float protection = bike->protection_timer;
  if (protection > 0 && protection <= PROTECT_HEAD_ON_TICKS) {
    float limit =
        STABILITY_LIMIT_AFTER_HIT * (PROTECT_HEAD_ON_TICKS - protection) / PROTECT_HEAD_ON_TICKS;
    stability = clampf(stability, -limit, limit);
  } else if (protection > PROTECT_HEAD_ON_TICKS) {
    stability =
        -clampf((protection - PROTECT_HEAD_ON_TICKS) / PROTECT_REVERSE_TICKS, 0, 1) * stability;
  }
  bike_apply_steering_torque(bike,
                             clampf(STEERING_TORQUE_SCALE * (command + stability), torque_min, torque_max));
}

static void arcade_steering(bike_record *bike) {
  dBodyID frame = bike->bodies[BODY_FRAME];
  float roll = body_roll_angle(frame);
  float k = clampf((bike->roll_damping - ARCADE_DAMPING_FROM) * ARCADE_DAMPING_SPAN, 0, 1);
  float target = -ARCADE_MAX_LEAN * bike->steer_input;
  // From 1.5 times the gain at low roll damping down to 1 times it.
  float rate = (1.5f - 0.5f * k) * ARCADE_ROLL_GAIN * fminf(fabsf(roll - target), ARCADE_ROLL_ERROR_MAX);
  if (roll >= target)
    rate = -rate;
  const dReal *r = dBodyGetRotation(frame);
  float back[3] = {(float)r[2], (float)r[6], (float)r[10]};
  body_add_world_motor(frame, back, rate, ARCADE_ROLL_FORCE);
  float bars = bike_get_steering_angle(bike) - ARCADE_BAR_PER_INPUT * bike->steer_input;
  bike_apply_steering_torque(bike, bike_steering_servo(bike, bars) * bike->steering_strength);
  dVector3 v;
  dBodyGetRelPointVel(frame, 0, 0, ARCADE_TAIL_DISTANCE, v);
  dBodyAddForceAtRelPos(frame, -ARCADE_TAIL_DRAG * v[0], -ARCADE_TAIL_DRAG * v[1],
                        -ARCADE_TAIL_DRAG * v[2], 0, 0, ARCADE_TAIL_DISTANCE);
}

void bike_step_steering(bike_record *bike) {
  if (bike->crash_timer > 0)
    return;
  if (bike->options & OPTION_ARCADE)
    arcade_steering(bike);
  else
    normal_steering(bike);
}
