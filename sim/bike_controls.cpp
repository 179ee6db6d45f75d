/*
 * Writes a bike's setup into its record and reads it back: packed option bits, clamped handling
 * values, and gearing, fork and shock numbers worked out from the model's row. It also reads live
 * state such as the frame's speed, and decides when a bike has finished by comparing gate ticks
 * with the race leader's. The sprocket, fork and shock setters read b->info, so the row has to be
 * in the record before they run.
 */
#include "sim/bike_controls.h"

#include <cmath>

#include "sim/gates.h"
#include "sim/race_state.h"
#include "core/maths.h"
#include "track/loaded_track.h"

// The shifted value is cut with the mask, so extra bits can't spill into neighbouring options. For
// a one-bit option only the lowest bit counts: an argument of 2 clears it.
static void set_bits(bike_record *b, int mask, int shift, int value) {
  b->options = (uint8_t)((b->options & ~mask) | ((value << shift) & mask));
}

void bike_set_option_bit0(bike_record *b, int on) { set_bits(b, OPTION_STEER_IN_AIR, 0, on); }
void bike_set_stop_wheelies(bike_record *b, int bits) {
  set_bits(b, OPTION_WHEELIE_GUARD | OPTION_STOPPIE_GUARD, 1, bits);
}
void bike_set_front_antilock(bike_record *b, int on) { set_bits(b, OPTION_FRONT_ANTILOCK, 3, on); }
void bike_set_rear_antilock(bike_record *b, int on) { set_bits(b, OPTION_REAR_ANTILOCK, 4, on); }
void bike_set_auto_shift(bike_record *b, int on) { set_bits(b, OPTION_AUTO_SHIFT, 5, on); }
void bike_set_auto_dab(bike_record *b, int on) { set_bits(b, OPTION_AUTO_DAB, 6, on); }
void bike_set_arcade(bike_record *b, int on) { set_bits(b, OPTION_ARCADE, 7, on); }
int bike_get_option_bit0(const bike_record *b) { return b->options & 1; }
int bike_get_stop_wheelies(const bike_record *b) { return (b->options >> 1) & 3; }
int bike_get_front_antilock(const bike_record *b) { return (b->options >> 3) & 1; }
int bike_get_rear_antilock(const bike_record *b) { return (b->options >> 4) & 1; }
int bike_get_auto_shift(const bike_record *b) { return (b->options >> 5) & 1; }
int bike_get_auto_dab(const bike_record *b) { return (b->options >> 6) & 1; }
int bike_get_arcade(const bike_record *b) { return (b->options >> 7) & 1; }

// Makes a setter and a getter for one field. The setter clamps silently, so a value may read back
// changed: 250 stored as roll_damping reads 200. An INFINITY limit leaves only the lower bound.
#define HANDLING(field, lo, hi)                                                                \
  void bike_set_##field(bike_record *b, float x) { b->field = clampf(x, lo, hi); }             \
  float bike_get_##field(const bike_record *b) { return b->field; }

HANDLING(roll_damping, 0, 200)
HANDLING(leveling, 0, 200)
HANDLING(roll_limit_factor, 0, 64)
HANDLING(roll_limit_angle, 0, PI)
HANDLING(steering_damping, 0, 100)
HANDLING(steering_strength, 0, 200)
HANDLING(max_steering_force, 0, 1000)
HANDLING(direct_steering, 0, 1)
HANDLING(slow_damping_speed, 0, 100)
HANDLING(slow_damping_factor, 1, 10)
HANDLING(land_damping_falloff, 0, 1)
HANDLING(land_damping_factor, 1, 3)
HANDLING(auto_clutch_rpms, 0, 5000)
HANDLING(brake_torque, 0, 500)
HANDLING(rear_brake_torque, 0, 500)
HANDLING(max_dab_speed, 7, BIKE_DAB_BASE_SPEED + 15)
HANDLING(full_lock_speed, 1, INFINITY)
HANDLING(restricted_lock_speed, 1, INFINITY)
#undef HANDLING

void bike_set_restricted_lock(bike_record *b, float x) { b->restricted_lock = x; }
float bike_get_restricted_lock(const bike_record *b) { return b->restricted_lock; }

// Each sprocket is held at 3 teeth or more after its adjustment, so the divisor can't reach zero.
// A 13/48 row with a rear adjustment of 2 gives 50 / 13, about 3.85.
void bike_set_sprockets(bike_record *b, float front_adjustment, float rear_adjustment) {
  b->final_drive = fmaxf(3, b->info.rear_sprocket + rear_adjustment) /
                   fmaxf(3, b->info.front_sprocket + front_adjustment);
}

// first may be the larger end. The fork's oil gap runs from 0.41667 down to 0.25, so an oil level
// of 0.5 gives about 0.333.
static float within(float first, float second, float x) {
  return first + clampf(x, 0, 1) * (second - first);
}

// Works from the row and not from the current settings, so repeated calls don't add up.
void bike_set_fork(bike_record *b, float compression, float rebound, float spring,
                   float preload, float oil_level) {
  const bike_info *i = &b->info;
  b->fork_compression = i->fork_compression_base * clampf(compression, 0, 2);
  b->fork_rebound = i->fork_rebound_base * clampf(rebound, 0, 2);
  b->fork_spring = within(i->fork_spring_min, i->fork_spring_max, spring);
  b->fork_preload = within(i->fork_preload_min, i->fork_preload_max, preload);
  b->fork_air_gap = within(i->fork_oil_gap_min, i->fork_oil_gap_max, oil_level);
}

void bike_set_shock(bike_record *b, float compression, float rebound, float spring,
                    float preload) {
  const bike_info *i = &b->info;
  b->shock_compression = i->shock_compression_base * clampf(compression, 0, 2);
  b->shock_rebound = i->shock_rebound_base * clampf(rebound, 0, 2);
  b->shock_spring = within(i->shock_spring_min, i->shock_spring_max, spring);
  b->shock_preload = within(i->shock_preload_min, i->shock_preload_max, preload);
}

void bike_set_rider_springs(bike_record *b, float y, float z) {
  b->rider_yspring = clampf(y, 0, 1);
  b->rider_zspring = clampf(z, 0, 1);
}

void bike_set_rider_dampings(bike_record *b, float y, float z) {
  b->rider_ydamping = clampf(y, 0, 1);
  b->rider_zdamping = clampf(z, 0, 1);
}

// total_mass stays as built: the sum is the same.
void bike_set_rider_mass_distribution(bike_record *b, float x) {
  bike_set_frame_and_rider_mass(b, x);
}

dBodyID bike_get_frame_body(const bike_record *b) { return b->bodies[BODY_FRAME]; }
dBodyID bike_get_rider_body(const bike_record *b) { return b->bodies[BODY_RIDER]; }
int bike_get_gear(const bike_record *b) { return b->gear; }
float bike_get_throttle(const bike_record *b) { return b->throttle_input; }
float bike_get_clutch(const bike_record *b) { return b->clutch_input; }
const char *bike_get_model_name(const bike_record *b) { return b->info.name; }
const char *bike_get_class(const bike_record *b) { return b->info.class_name; }
const char *bike_get_bike_texture_name(const bike_record *b) { return texture_name(b->parts.bike_texture); }
const char *bike_get_number(const bike_record *b) { return b->number; }
float bike_get_max_rpm(const bike_record *b) { return b->info.max_rpm; }

int bike_is_stopped_before_finish(const bike_record *b) { return b->stopped != 0 && !b->finished; }

float bike_get_forward_speed_mph(const bike_record *b) {
  dBodyID frame = b->bodies[BODY_FRAME];
  // ODE stores a rotation as three rows of four values, hence the step of 4 between the indices
  // below.
  const dReal *r = dBodyGetRotation(frame), *v = dBodyGetLinearVel(frame);
  // Forward is minus the body's z axis, the rotation's third column.
  double forward_speed = -(r[2] * v[0] + r[6] * v[1] + r[10] * v[2]);
  return mph_from_feet_per_second((float)forward_speed);
}

// A bike is finished once it has completed a lap no earlier than the leader completed the final
// one, so riders who are laps down finish at their next lap end. The flag is kept, and later calls
// return at once.
int bike_check_finished(bike_record *bike) {
  if (bike->finished)
    return 1;
  if (race_state.live_order_count < 1)
    return 0;
  int leader_slot = race_state.live_order[0].slot;
  const bike_record *leader =
      leader_slot >= 0 && leader_slot < MAX_RIDER_SLOTS ? rider_slots.slot[leader_slot].bike : nullptr;
  if (!leader)
    return 0;
  int first = loaded_track.first_lap_count, per_lap = loaded_track.normal_lap_count;
  long long final_lap = race_state.final_lap;
  // Zero-based index of the gate that ends the final lap: with 10 gates in the first lap, 8 in
  // each later one and final_lap 3, it is 2 * 8 + 10 - 1 = 25. The long long keeps the product
  // from overflowing int.
  long long final_gate = final_lap ? (final_lap - 1) * per_lap + first - 1 : 0;
  if (leader->gates_crossed <= final_gate)
    return 0;
  int leader_tick = bike_get_gate_tick(leader, (int)final_gate);
  if (leader_tick == -1)
    return 0;
  // The bike's last lap-completing gate. A track without laps after the
  // first has only the first lap's last gate.
  int n = bike->gates_crossed, last_lap_gate;
  // With first 10, per_lap 8 and n 20, (20 - 10) / 8 is 1 and the gate is 9 + 8 = 17; the division
  // drops the two gates of the lap under way. The per_lap test must come before that division,
  // which would fail on 0.
  if (n < first)
    last_lap_gate = 0;
  else if (per_lap <= 0)
    last_lap_gate = first - 1;
  else
    last_lap_gate = first - 1 + per_lap * ((n - first) / per_lap);
  int tick = bike_get_gate_tick(bike, last_lap_gate);
  // Equal ticks count, which is how the leader itself finishes.
  if (leader_tick <= tick) {
    bike->finished = 1;
    return 1;
  }
  return 0;
}
