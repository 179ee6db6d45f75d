// Erosion: the wheels' traction forces recorded as samples and, once the bike
// has moved on, dug out of the terrain and heaped where the tyre pushed.
#pragma once
#include "sim/bike.h"

// The "--erode" value, 0..100 (fractions count); erosion runs only while it is above 0.
extern float erosion_amount;

// One sample of this tick's contact force on the wheel into the bike's ring;
// samples too weak to move dirt are not kept.
void bike_record_wheel_slip(bike_record *bike, const wheel_contact *w);
// Records both wheels, then applies up to EROSION_SAMPLES_PER_TICK pending
// samples that lie 10 ft or more behind the bike.
void bike_apply_erosion(bike_record *bike);

enum { EROSION_SAMPLES_PER_TICK = 4 };
