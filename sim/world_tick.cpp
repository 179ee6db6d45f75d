#include "sim/world_tick.h"

#include <cmath>
#include <cstring>

#include "core/heap_sort.h"
#include "core/message_ring.h"
#include "platform/log.h"
#include "sim/autopilot.h"
#include "sim/bike.h"
#include "sim/bike_command.h"
#include "sim/bike_collisions.h"
#include "sim/bike_pairs.h"
#include "sim/bike_state.h"
#include "sim/bike_bodies.h"
#include "sim/bike_step.h"
#include "sim/erosion.h"
#include "sim/gates.h"
#include "sim/line_store.h"
#include "sim/physics_world.h"
#include "sim/race_order.h"
#include "sim/race_state.h"
#include "sim/roost.h"
#include "sim/state_history.h"
#include "track/loaded_track.h"
#include "track/statues.h"
#include "track/terrain.h"
#include "track/track_objects.h"

world_tick_hooks world_hooks = {};
void (*world_tick_phase_mark)(world_tick_phase phase);

// A remote bike extrapolated from an old state moves at most this far ahead.
constexpr int MAX_EXTRAPOLATED_TICKS = 64;
// Warm-up shows the remote riders this far in the past.
constexpr int WARM_UP_STATE_DELAY = 127;
// ft^2: moving 3 ft off the grid before the gate drops is a false start.
constexpr float FALSE_START_DISTANCE_SQUARED = 9;
constexpr float FALSE_START_PENALTY_SECONDS = 15;
// The start-gate bars: they drop for 10 s after the start, a drop takes 1/8 s,
// and a raised bar stands 3 pi / 16 rad up.
constexpr float START_BAR_SECONDS = 10;
constexpr float START_BAR_DROP_PER_TICK = 8 * BIKE_DT;
constexpr float START_BAR_RAISED_ANGLE = 0.5890486f;
// Online, every 512th tick refreshes the race results.
constexpr int RESULTS_REFRESH_TICKS = 512;

// Bikes found with non-finite bodies, by slot, and this tick's flags.
static const bike_record *reported_broken[MAX_RIDER_SLOTS];
static bool broken[MAX_RIDER_SLOTS];

// Every slot from here on is empty. No slot is filled during a tick, so the
// tick's loops over the slots stop here: a field of one bike would otherwise
// look through all of them several times a tick.
static int slots_end = MAX_RIDER_SLOTS;

static void find_slots_end() {
  int end = 0;
  for (int s = 0; s < MAX_RIDER_SLOTS; s++)
    if (rider_slots.slot[s].bike)
      end = s + 1;
  slots_end = end;
}

void world_tick_reset() {
  memset(reported_broken, 0, sizeof reported_broken);
  memset(broken, 0, sizeof broken);
}

int bike_compare_speed(const void *a, const void *b) {
  float sa = bike_speed(*(bike_record *const *)a), sb = bike_speed(*(bike_record *const *)b);
  return sa < sb ? 1 : sa > sb ? -1 : 0;
}

static bool online() { return race_client.online != 0; }

static void phase(world_tick_phase p) {
  if (world_tick_phase_mark)
    world_tick_phase_mark(p);
}

static bike_record *local_bike() {
  int s = race_client.local_slot;
  return s >= 0 && s < MAX_RIDER_SLOTS ? rider_slots.slot[s].bike : nullptr;
}

// A bike whose bodies went non-finite is logged once, frozen (the physics
// library's step stops the program on a body that is not finite) and left
// out of every contact and the roost, so its NaN reaches no other bike. Once
// something puts it right again it takes part as before.
static void find_broken_bikes() {
  for (int s = 0; s < slots_end; s++) {
    rider_slot &slot = rider_slots.slot[s];
    broken[s] = slot.bike && bike_has_non_finite_state(slot.bike);
    if (broken[s]) {
      bike_disable(slot.bike);
      if (reported_broken[s] != slot.bike)
        ravn_log("bike %s in slot %d has non-finite bodies; frozen and left out of contacts and roost\n",
                 slot.bike->number, s);
      reported_broken[s] = slot.bike;
    } else if (slot.bike && reported_broken[s] == slot.bike) {
      reported_broken[s] = nullptr;
      if (!(online() && slot.kind == RIDER_STATE_DRIVEN))
        bike_enable(slot.bike);
    }
  }
}

// The laps of the player and the ghost before this tick, for the time trial.
static int time_trial_laps[2];
static void remember_time_trial_laps() {
  for (int s = 0; s < 2; s++)
    time_trial_laps[s] = rider_slots.slot[s].bike ? bike_get_lap(rider_slots.slot[s].bike) : 0;
}

static void move_received_bikes() {
  for (int s = 0; s < slots_end; s++) {
    rider_slot &slot = rider_slots.slot[s];
    if (!slot.bike || slot.kind != RIDER_STATE_DRIVEN)
      continue;
    if (race_client.grid_position == NO_RIDER_SLOT) {
      uint8_t state[BIKE_STATE_BYTES];
      rider_history_state_at(s, state, race_state.current_tick - WARM_UP_STATE_DELAY);
      bike_state_unpack(slot.bike, state, BIKE_STATE_VERSION, 1);
    } else {
      int n = race_state.current_tick - race_client.newest_state_tick[s];
      if (n > 0)
        bike_extrapolate(slot.bike, n < MAX_EXTRAPOLATED_TICKS ? n : MAX_EXTRAPOLATED_TICKS);
    }
  }
}

// The world step must not change how state-driven bikes move: their
// velocities come from the records.
static void keep_state_driven_velocities(void (*keep)(bike_record *)) {
  for (int s = 0; s < slots_end; s++) {
    rider_slot &slot = rider_slots.slot[s];
    if (slot.bike && slot.kind == RIDER_STATE_DRIVEN)
      keep(slot.bike);
  }
}

static int simulated_bikes(bike_record *out[]) {
  int n = 0;
  for (int s = 0; s < slots_end; s++) {
    const rider_slot &slot = rider_slots.slot[s];
    if (slot.bike && slot.kind != RIDER_STATE_DRIVEN && !broken[s])
      out[n++] = slot.bike;
  }
  heap_sort(out, n, sizeof out[0], bike_compare_speed);
  return n;
}

int world_simulated_bikes(bike_record *out[]) {
  find_slots_end();
  find_broken_bikes();
  return simulated_bikes(out);
}

static void collide_offline() {
  for (int s = 0; s < slots_end; s++) {
    rider_slot &slot = rider_slots.slot[s];
    if (!slot.bike || broken[s])
      continue;
    if (slot.kind == RIDER_STATE_DRIVEN)
      bike_pre_collide_hook(slot.bike);
    else
      bike_collide_track(slot.bike);
  }
  phase(TICK_PHASE_PAIRS);
  bike_record *list[MAX_RIDER_SLOTS];
  int n = simulated_bikes(list);
  bikes_collide_all(list, n);
}

static void collide_online() {
  bike_record *local = local_bike();
  bool local_off = local && rider_off_course(local);
  bike_record *list[MAX_RIDER_SLOTS];
  int n = 0;
  for (int s = 0; s < slots_end; s++) {
    rider_slot &slot = rider_slots.slot[s];
    if (!slot.bike || slot.kind != RIDER_STATE_DRIVEN || broken[s])
      continue;
    if (local) {
      float age = (float)(race_state.current_tick - race_client.newest_state_tick[s]) * BIKE_DT;
      if (!(age < 1) || (rider_off_course(slot.bike) && !local_off))
        continue;
    }
    list[n++] = slot.bike;
    bike_pre_collide_hook(slot.bike);
  }
  if (!local || broken[race_client.local_slot])
    return;
  bike_collide_track(local);
  phase(TICK_PHASE_PAIRS);
  // Warm-up: riders pass through each other.
  if (race_client.grid_position == NO_RIDER_SLOT)
    return;
  heap_sort(list, n, sizeof list[0], bike_compare_speed);
  for (int i = 0; i < n; i++)
    bikes_collide(local, list[i], 1);
}

// The first emitter turns with the tick, so no slot is always served first
// from the particle pool.
static void emit_roost() {
  int slots[MAX_RIDER_SLOTS], n = 0;
  for (int s = 0; s < slots_end; s++)
    if (rider_slots.slot[s].bike && !broken[s])
      slots[n++] = s;
  if (n == 0)
    return;
  int first = race_state.current_tick % n;
  if (first < 0)
    first += n;
  for (int i = 0; i < n; i++) {
    const rider_slot &slot = rider_slots.slot[slots[(first + i) % n]];
    bike_emit_roost(slot.bike, slot.kind != RIDER_STATE_DRIVEN);
  }
}

// Online, moving off the grid before the gate drops holds the bike on its
// brakes until 15 s after the start: while the hold runs the local rider's
// command is overridden. True when it was.
static bool false_start_filter(bike_command *c) {
  int &hold = race_state.false_start_hold;
  if (hold <= 0)
    return false;
  hold--;
  c->front_brake = 1;
  c->rear_brake = 1;
  c->back_up = 0;
  c->clutch = 0;
  c->throttle = 0;
  c->dab_input = 1;
  c->dab_while_crashed = 1;
  return true;
}

// Looked at after the world step, on a tick the hold did not already cover.
static void false_start_check(const bike_record *bike) {
  if (race_state.current_tick > race_state.start_tick)
    return;
  const dReal *p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
  const float *s = race_state.start_position;
  float dx = (float)p[0] - s[0], dy = (float)p[1] - s[1], dz = (float)p[2] - s[2];
  if (dx * dx + dy * dy + dz * dz >= FALSE_START_DISTANCE_SQUARED) {
    race_state.false_start_hold = (int)(FALSE_START_PENALTY_SECONDS * RACE_TICKS_PER_SECOND) +
                                  (race_state.start_tick - race_state.current_tick);
    console_print("15 second false start penalty");
  }
}

// The commands of the local riders reach their bikes before anything of the
// tick looks at them. Returns whether the false-start hold overrode one.
static bool apply_local_commands(const bike_command *commands) {
  bool held = false;
  for (int s = 0; s < slots_end; s++) {
    rider_slot &slot = rider_slots.slot[s];
    if (!slot.bike || slot.kind != RIDER_LOCAL_HUMAN)
      continue;
    bike_command c = commands ? commands[s] : bike_current_command(slot.bike);
    bool filtered = online() && false_start_filter(&c);
    if (commands || filtered)
      bike_apply_command(slot.bike, c);
    held |= filtered;
  }
  return held;
}

static void step_riders(bool false_start_held) {
  for (int s = 0; s < slots_end; s++) {
    rider_slot &slot = rider_slots.slot[s];
    if (!slot.bike)
      continue;
    bike_command c;
    if (slot.kind == RIDER_ROBOT && autopilot_think(slot.bike, &c))
      bike_apply_command(slot.bike, c);
    if (online() && slot.kind == RIDER_STATE_DRIVEN)
      bike_disable(slot.bike);
    if (online() && slot.kind == RIDER_LOCAL_HUMAN && !false_start_held)
      false_start_check(slot.bike);
    bike_step(slot.bike, slot.kind != RIDER_STATE_DRIVEN);
    if (!online() || slot.kind == RIDER_LOCAL_HUMAN)
      bike_update_gates_and_lines(slot.bike);
  }
}

// The bar turned about the statue's x axis: T x R, R raising it by angle.
static void set_bar_rotation(statue *st, float state) {
  float t[9];
  terrain_aligned_orientation(t, st->x, st->z, st->heading);
  float a = state * START_BAR_RAISED_ANGLE, c = cosf(a), s = sinf(a);
  for (int row = 0; row < 3; row++) {
    const float *tr = t + 3 * row;
    float *out = st->rotation + 3 * row;
    out[0] = tr[0];
    out[1] = tr[1] * c - tr[2] * s;
    out[2] = tr[1] * s + tr[2] * c;
  }
}

static void lower_start_bars() {
  int now = race_state.current_tick, start = race_state.start_tick;
  if (!((float)now * BIKE_DT <= (float)start * BIKE_DT + START_BAR_SECONDS))
    return;
  int count = loaded_track.start_slot_count;
  if (count > TRACK_MAX_START_SLOTS)
    count = TRACK_MAX_START_SLOTS;
  for (int i = 0; i < count; i++) {
    float &bar = loaded_track.start_bars[i];
    statue *st = dyn_array_item<statue>(&track_objects.statues, loaded_track.start_statues[i]);
    if (loaded_track.start_statues[i] < 0 || !st || !(bar > 0))
      continue;
    // A bike leaning on the bar this tick holds it where it is.
    if (st->last_contact_tick == now)
      continue;
    if (now > start)
      bar = fmaxf(bar - START_BAR_DROP_PER_TICK, 0);
    set_bar_rotation(st, bar);
  }
}

void simulation_tick(const bike_command *commands) {
  find_slots_end();
  phase(TICK_PHASE_STATES);
  bool false_start_held = apply_local_commands(commands);
  if (online())
    move_received_bikes();
  if (race_state.practice)
    remember_time_trial_laps();

  phase(TICK_PHASE_TRACK_CONTACTS);
  find_broken_bikes();
  if (online())
    collide_online();
  else
    collide_offline();
  phase(TICK_PHASE_ROOST);
  emit_roost();

  phase(TICK_PHASE_WORLD_STEP);
  if (online())
    keep_state_driven_velocities(bike_save_velocities);
  dWorldStep(physics_world(), BIKE_DT);
  dJointGroupEmpty(physics_contact_group());
  if (online())
    keep_state_driven_velocities(bike_restore_velocities);

  phase(TICK_PHASE_EROSION);
  if (erosion_amount > 0)
    for (int s = 0; s < slots_end; s++) {
      rider_slot &slot = rider_slots.slot[s];
      if (slot.bike && slot.kind != RIDER_STATE_DRIVEN)
        bike_apply_erosion(slot.bike);
    }

  phase(TICK_PHASE_BIKE_STEPS);
  step_riders(false_start_held);
  phase(TICK_PHASE_PARTICLES);
  particles_update();
  phase(TICK_PHASE_TAIL);
  lower_start_bars();

  race_state.current_tick++;
  if (online() && race_state.current_tick % RESULTS_REFRESH_TICKS == RESULTS_REFRESH_TICKS - 1)
    update_race_results();
  if (world_hooks.demo_tick)
    world_hooks.demo_tick(time_trial_laps[0], time_trial_laps[1]);
  phase(TICK_PHASE_END);
}
