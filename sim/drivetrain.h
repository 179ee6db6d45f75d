// The engine, clutch, gearbox, chain and brakes.
#pragma once
#include "sim/bike.h"

float bike_get_rpm(const bike_record *bike);
float bike_engine_torque(const bike_record *bike);
void bike_step_drivetrain(bike_record *bike);
