/*
 * Takes one tick's command into the bike record, clamping each input and holding some at 0 while
 * the rider is crashed, and keeps the gear on a ratio the model has. Shifts are compared with
 * last_shift, so a 0 has to come between two shifts in the same direction.
 */
#include "sim/bike_command.h"

#include "sim/bike.h"
#include "core/maths.h"

static float crash_gated(const bike_record *bike, float x, float lo, float hi) {
  return bike->crash_timer > 0 ? 0 : clampf(x, lo, hi);
}

// Gears whose ratio is not positive do not exist on this model.
static void step_down_to_real_gear(bike_record *b) {
  // Gear 0 is kept whatever its ratio.
  while (b->gear > 0 && !(b->info.gear_ratios[b->gear] > 0))
    b->gear--;
}

void bike_shift_gear(bike_record *b, int d) {
  if (b->crash_timer > 0 || d == b->last_shift || d < -1 || d > 1)
    return;
  // A 0 is stored as well, which is what arms the next shift.
  b->last_shift = d;
  b->gear = (int)clampf((float)(b->gear + d), 0, BIKE_GEARS - 1);
  // A five-speed has ratio -1 after its fifth gear, so +1 from gear 4 reaches 5 and falls back to
  // 4.
  step_down_to_real_gear(b);
}

void bike_set_gear(bike_record *b, int gear) {
  b->gear = gear < 0 ? 0 : gear > BIKE_GEARS - 1 ? BIKE_GEARS - 1 : gear;
  step_down_to_real_gear(b);
}

void bike_apply_command(bike_record *b, const bike_command &c) {
  b->steer_input = clampf(c.steer, -1, 1);
  b->front_brake_input = clampf(c.front_brake, 0, 1);
  b->rear_brake_input = clampf(c.rear_brake, 0, 1);
  b->throttle_input = crash_gated(b, c.throttle, 0, 1);
  b->dab_input = c.dab_while_crashed ? clampf(c.dab_input, 0, 1) : crash_gated(b, c.dab_input, 0, 1);
  b->back_up_input = crash_gated(b, c.back_up, 0, 1);
  b->lean_input = crash_gated(b, c.lean, -1, 1);
  b->clutch_input = clampf(c.clutch, 0, 1);
  bike_shift_gear(b, c.shift);
}

bike_command bike_current_command(const bike_record *b) {
  return {.steer = b->steer_input,
          .throttle = b->throttle_input,
          .front_brake = b->front_brake_input,
          .rear_brake = b->rear_brake_input,
          .clutch = b->clutch_input,
          .lean = b->lean_input,
          .dab_input = b->dab_input,
          .back_up = b->back_up_input,
          .shift = b->last_shift,
          .dab_while_crashed = 1};
}
