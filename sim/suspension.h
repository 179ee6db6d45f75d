// The suspension springs and dampers and the rider's soft mount on the frame.
#pragma once
#include "sim/bike.h"

void bike_step_rider_mount(bike_record *bike);
void bike_step_suspension(bike_record *bike);
void bike_cancel_joint_drift(bike_record *bike);
float fork_force(const bike_record *bike, float x, float v);       // x compression, v slider rate
float shock_force(const bike_record *bike, float theta, float omega); // pivot angle and rate
