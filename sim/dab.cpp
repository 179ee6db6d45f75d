// Foot down at low speed: walking the bike backwards, the automatic foot-down
// and the dab that holds a slow bike up.
#include "sim/dab.h"

#include <cmath>

#include "sim/race_state.h"
#include "sim/bike_bodies.h"
#include "sim/terrain_contacts.h"
#include "core/maths.h"

// Ticks at the start of a side hit's protection during which the rider may
// dab at any speed up to 75 ft/s, to catch a bike knocked over.
constexpr float DAB_AFTER_HIT_TICKS = 128;

// The dab limit, raised after a hard side hit so the rider can recover.
static float dab_speed_limit(const bike_record *bike) {
  float vd = bike->max_dab_speed;
  if (bike->protection_timer <= -(PROTECT_STRUCK_TICKS - DAB_AFTER_HIT_TICKS))
    vd = fmaxf(vd, 75);
  return vd;
}

static int both_wheels_down(const bike_record *bike) {
  return bike->front_contact.depth > 0 && bike->rear_contact.depth > 0;
}

static void walk_backwards(bike_record *bike) {
  int tick = race_state.current_tick, start = race_state.start_tick;
  float w = (1 - cosf(2 * PI * (float)(tick % 128) / 127)) / 2;
  // Before the gates drop the rider only shuffles back one second in four.
  if (tick < (start + 128) / 128 * 128 && (tick & 384) != 0)
    w = 0;
  bike->step_dab = bike->crash_timer > 0 ? 0 : 1;
  dBodyID frame = bike->bodies[BODY_FRAME];
  const dReal *r = dBodyGetRotation(frame);
  float target[3] = {4 * w * (float)r[2], 4 * w * (float)r[6], 4 * w * (float)r[10]};
  body_apply_horizontal_drag(frame, 2000, target);
  static const float up[3] = {0, 1, 0};
  body_add_world_motor(frame, up, -bike->steer_input * w * PI / 2, 2000);
}

static void automatic_foot_down(bike_record *bike, float speed) {
  float vd = dab_speed_limit(bike);
  float roll = body_roll_angle(bike->bodies[BODY_FRAME]);
  int released = bike->throttle_input == 0 || bike->clutch_input == 0;
  if (speed > vd || !(released || speed < BIKE_SLOW_SPEED || fabsf(roll) > PI / 16))
    return;
  float a = clampf((speed - vd) / (0 - vd), 0, 1);
  a = fmaxf(a, bike->step_dab);
  if (bike->crash_timer > 0)
    a = 0;
  bike->step_dab = clampf(a, 0, 1);
  if (speed < BIKE_SLOW_SPEED && released && both_wheels_down(bike)) {
    bike->step_front_brake = bike->step_rear_brake = 1;
    static const float still[3] = {0, 0, 0};
    body_apply_horizontal_drag(bike->bodies[BODY_FRAME], 1000, still);
  }
}

void bike_step_walk_or_foot_down(bike_record *bike) {
  float speed = bike_speed(bike);
  if (bike->back_up_input > 0 && speed < BIKE_SLOW_SPEED)
    walk_backwards(bike);
  else if (bike->options & OPTION_AUTO_DAB)
    automatic_foot_down(bike, speed);
}

// ft/s: up to here the righting lean grows from 0 to the roll limit, beyond
// it to a free lean at the dab speed limit.
constexpr float RIGHTING_WALKING_SPEED = 15;

// The lean past which a foot down pushes the bike upright, at this speed. It
// has the shape of the steering's lean limit (lean_steering_limit in
// steering.cpp) but reaches the roll limit far sooner (q^32, not q^4): a
// slow bike may lean well over on its foot before it is pushed back, while
// the rider's steering asks for little lean until the bike is under way.
static float righting_lean(const bike_record *bike, float speed) {
  float m = bike->max_dab_speed;
  if (speed <= 0)
    return 0;
  if (speed >= m)
    return 2 * PI;
  if (speed <= RIGHTING_WALKING_SPEED) {
    float q = 1 - speed * speed / (m * m);
    float p = q;
    for (int i = 0; i < 5; i++)
      p *= p; // q^32
    return (1 - p) * bike->roll_limit_angle;
  }
  const float walking2 = RIGHTING_WALKING_SPEED * RIGHTING_WALKING_SPEED;
  return bike->roll_limit_angle +
         (2 * PI - bike->roll_limit_angle) * clampf((speed * speed - walking2) / (m * m - walking2), 0, 1);
}

static void righting_push(bike_record *bike, float speed, float roll) {
  dBodyID frame = bike->bodies[BODY_FRAME];
  const dReal *w = dBodyGetAngularVel(frame), *r = dBodyGetRotation(frame);
  float wz = (float)(w[0] * r[2] + w[1] * r[6] + w[2] * r[10]);
  float f = roll < 0 ? PI / 8 : -PI / 8;
  if ((bike->options & OPTION_AUTO_DAB) && bike->protection_timer < 0)
    f *= 3;
  if (fabsf(roll) < PI / 16)
    f *= fabsf(roll) * 16 / PI;
  float g = 0;
  if (f > 0 && wz < f)
    g = -400;
  else if (f < 0 && wz > f)
    g = 400;
  if (fabsf(roll) < PI / 32)
    g *= fabsf(roll) * 32 / PI;
  if (bike->back_up_input < 0.125f) {
    float v = 1.25f * righting_lean(bike, speed);
    float k = clampf((fabsf(roll) - v) / 0.25f, 0, 1);
    float sigma = f >= 0 ? -1.0f : 1.0f;
    float j = clampf(2 * (sigma * bike->steer_input - 0.5f), 0, 1);
    g *= k + j * (1 - k);
  }
  if (g == 0)
    return;
  if (r[5] >= 0.707) {
    dBodyAddForceAtRelPos(frame, 0, fabsf(g) / 8, 0, 0, 4, 0);
    dBodyAddRelForceAtRelPos(frame, g, 0, 0, 0, 4, 0);
  } else {
    dBodyAddForceAtRelPos(frame, 0, fabsf(g), 0, 0, 4, 0);
  }
}

void bike_step_dab(bike_record *bike) {
  if (bike->crash_timer > 0) {
    bike->dab_leg = fminf(1, bike->dab_leg + 8 * BIKE_DT);
    return;
  }
  if (bike->step_dab == 0)
    return;
  if (bike->front_contact.depth <= 0) {
    const dReal *p = dBodyGetPosition(bike->bodies[BODY_RIDER]);
    float c[3] = {(float)p[0], (float)p[1], (float)p[2]}, point[3], normal[3], depth;
    if (!sphere_terrain_deepest(c, bike->info.rider_position[1] + 1, point, normal, &depth))
      return;
  }
  float speed = bike_speed(bike);
  if (speed > dab_speed_limit(bike))
    return;
  float roll = body_roll_angle(bike->bodies[BODY_FRAME]);
  if (speed > BIKE_DAB_BASE_SPEED && !(both_wheels_down(bike) && fabsf(roll) >= 0.5890486f))
    return;
  bike->dab_leg = fminf(1, bike->dab_leg + 8 * BIKE_DT);
  if ((bike->options & OPTION_ARCADE) || bike->protection_timer > 0)
    return;
  // Turning a stopped bike toward the course needs the timing gates and the
  // autopilot's target point; without them the push below rights the bike.
  righting_push(bike, speed, roll);
}
