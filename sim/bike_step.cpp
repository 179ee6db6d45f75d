/*
 * Runs one bike through one tick: an inactive bike only has its forces cleared, an active one
 * passes through crash checks, controls, suspension, steering, drivetrain and dab in a fixed
 * order. The stages work on the shared record: dab and brake inputs are copied to step_ fields,
 * which the foot-down stage may override before later stages run. The rider's velocity is stored
 * last, for the ejection check four ticks on.
 */
#include "sim/bike_step.h"

#include <cmath>

#include "platform/log.h"
#include "sim/bike_bodies.h"
#include "sim/crash.h"
#include "sim/dab.h"
#include "sim/drivetrain.h"
#include "sim/race_state.h"
#include "sim/steering.h"
#include "sim/suspension.h"

#ifndef NDEBUG
// A broken body poisons the whole world step, so say which bike it was.
static void check_bike_state(const bike_record *bike) {
  static int reports;
  if (reports >= 16 || !bike_has_non_finite_state(bike))
    return;
  reports++;
  ravn_log("bike %s (%s) has a non-finite body state at tick %d\n", bike->number,
           bike->info.name, race_state.current_tick);
  for (int i = 0; i < BIKE_BODIES; i++) {
    const dReal *p = dBodyGetPosition(bike->bodies[i]);
    const dReal *v = dBodyGetLinearVel(bike->bodies[i]);
    ravn_log("  body %d at (%g %g %g) moving (%g %g %g)\n", i, p[0], p[1], p[2], v[0], v[1], v[2]);
  }
}
#endif

// Moves the timer one tick toward 0 from either sign; values within 1 snap to exactly 0, so
// fractions cannot overshoot.
static void step_protection_timer(bike_record *bike) {
  float &t = bike->protection_timer;
  if (t >= -1 && t <= 1)
    t = 0;
  else if (t > 1)
    t -= 1;
  else
    t += 1;
}

void bike_step(bike_record *bike, int active) {
#ifndef NDEBUG
  check_bike_state(bike);
#endif
  if (!bike->stopped && race_state.start_tick * BIKE_DT + 2 < race_state.current_tick * BIKE_DT &&
      bike_speed(bike) < BIKE_SLOW_SPEED)
    bike->stopped = 1;
  if (!active) {
    for (int i = 0; i < BIKE_BODIES; i++) {
      dBodySetForce(bike->bodies[i], 0, 0, 0);
      dBodySetTorque(bike->bodies[i], 0, 0, 0);
    }
    return;
  }
  step_protection_timer(bike);
  // Comes before the crash step, so a crash begun here is stepped in this same tick with its full
  // count.
  bike_check_ejection(bike);
  if (bike->crash_timer > 0)
    bike_step_crash_state(bike);

  bike->step_dab = bike->dab_input;
  bike->step_front_brake = bike->front_brake_input;
  bike->step_rear_brake = bike->rear_brake_input;
  bike_step_walk_or_foot_down(bike);
  bike_step_rider_mount(bike);
  bike_step_suspension(bike);
  bike_step_steering(bike);
  bike_step_drivetrain(bike);
  bike_apply_steering_damping(bike->bodies[BODY_FRONT_WHEEL], bike->bodies[BODY_FRAME],
                              bike->steering_damping);
  bike_cancel_joint_drift(bike);
  bike_step_dab(bike);

  bike_step_crashed_legs(bike);
  const dReal *v = dBodyGetLinearVel(bike->bodies[BODY_RIDER]);
  // Overwrites the oldest of four slots, which the ejection check has already read this tick.
  float *ring = bike->rider_velocity_ring[race_state.current_tick & 3];
  for (int k = 0; k < 3; k++)
    ring[k] = (float)v[k];
}
