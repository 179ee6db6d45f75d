// One tick of one bike: the control inputs and the bike's state turned into
// forces, torques, motor settings and one-step joints for the next world
// step, and the crash rules. Each stage lives in a file of its own (dab,
// suspension, steering, drivetrain, crash), called here in turn.
#pragma once
#include "sim/bike.h"

void bike_step(bike_record *bike, int active);
