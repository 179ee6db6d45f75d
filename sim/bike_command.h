// One tick's inputs of one rider. The player's input, the robots, the
// harnesses (and demos and the network) all produce a bike_command, and
// bike_apply_command is the one place where they reach the bike.
#pragma once

struct bike_record;

struct bike_command {
  float steer = 0;       // -1..1, positive turns the handlebars left
  float throttle = 0;    // 0..1
  float front_brake = 0; // 0..1
  float rear_brake = 0;  // 0..1
  float clutch = 0;      // 0..1, 1 = engaged
  float lean = 0;        // -1..1, positive = weight back
  float dab_input = 0;   // 0..1, sit/dab
  float back_up = 0;     // 0..1
  int shift = 0;         // -1, 0, +1 this tick; a held shift changes gear once
  // 1: sit/dab is stored even while crashed. A robot keeps its foot down
  // through a crash when it launches, waits at its line's end or rides slowly
  // back to it, and so does the false-start hold.
  int dab_while_crashed = 0;
};

// Stores the command in the bike's inputs, each clamped to its range;
// throttle, sit/dab (unless dab_while_crashed), back-up and lean store 0 and
// the shift is ignored while the rider is crashed.
void bike_apply_command(bike_record *bike, const bike_command &command);

// Called every tick with the shift control (-1, 0, +1): a held input shifts
// once. Gears the model lacks are skipped downwards.
void bike_shift_gear(bike_record *bike, int d);
void bike_set_gear(bike_record *bike, int gear);

// The inputs the bike holds now (the shift the one last seen, sit/dab kept
// through a crash): where a producer starts from when it changes only some of
// them. Applied again it changes nothing unless the rider has crashed since.
bike_command bike_current_command(const bike_record *bike);
