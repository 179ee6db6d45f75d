// Timing gates, laps and the off-course test: which gates a rider has
// crossed and when, and what follows from that.
#pragma once

struct bike_record;

// Gate positions a list may reach: more than any race needs, and a bound on
// what the server may name.
constexpr int GATE_POSITIONS_MAX = 65536;

// Seconds a rider always has after its last gate, and the factor on the
// leader's time for the section, before it counts as off course. The server
// may change both; they return to these on disconnect.
constexpr float OFF_COURSE_BIAS_DEFAULT = 10.0f;
constexpr float OFF_COURSE_SCALE_DEFAULT = 1.5f;
extern float off_course_bias;
extern float off_course_scale;

// What one tick's gate update did, for the racing-line learning.
struct gate_crossing {
  int position;     // the gate position crossed, -1 none
  int gates_before; // gates crossed before this tick
  int expected;     // it was the next gate, not a skip or a re-crossing
  int was_stopped;  // the rider had stopped or crashed since its gate before
  int finished;     // the crossing finished the rider's race
};

// Whether the gates still time the rider: the track has gates and the rider
// has not finished.
int bike_gates_timed(const bike_record *bike);
// Per tick for each timed rider: records a crossing of the next gate (or of
// one up to two ahead, or of a missed one just behind), counts laps and
// decides the finish. The race order and the racing lines follow a crossing
// in bike_update_gates_and_lines (sim/line_store.h).
gate_crossing bike_update_gates(bike_record *bike);

int bike_get_gates_crossed(const bike_record *bike);
// The crossing tick of gate i, -1 when i is out of range.
int bike_get_gate_tick(const bike_record *bike, int i);
// Latches `finished` once the bike has completed a lap at or after the
// leader's crossing of the race's final gate (race_state's final lap, the
// loaded track's laps, the first rider of the live order).
int bike_check_finished(bike_record *bike);
// Stores tick at gate position k, growing the list with -1 entries; k
// outside 0 .. GATE_POSITIONS_MAX - 1 is refused.
void bike_set_gate_tick(bike_record *bike, int k, int tick);
// Winds the rider back (or on) to n gates crossed; n outside 0 ..
// GATE_POSITIONS_MAX - 1 is refused.
void bike_reset_gates(bike_record *bike, int n);
// Completed laps.
int bike_get_lap(const bike_record *bike);
// Seconds of lap m (1-based; m < 0: the last completed lap); 0 when unknown.
float bike_get_lap_time(const bike_record *bike, int m);
// Timed gates among positions 0 .. k - 1: the timed section a rider with k
// gates crossed is in.
int timed_gates_before(int k);
// The field's mean ticks from gate position start to end; 7680 (60 s) when
// no rider has a clean run over it.
int average_section_ticks(int start, int end);
int rider_off_course(const bike_record *bike);

// The gate sequence: the checkpoint entry of position k (with the untimed
// flag), and whether position k completes a lap.
int gate_entry_at(int k);
int gate_completes_lap(int k);
