// Dab, automatic foot-down and walking backwards.
#pragma once
#include "sim/bike.h"

void bike_step_walk_or_foot_down(bike_record *bike);
void bike_step_dab(bike_record *bike);
