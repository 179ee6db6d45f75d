// The simulation's fixed step, gravity and unit conversions: one definition
// of each, which every layer above derives from.
#pragma once

constexpr int RACE_TICKS_PER_SECOND = 128;
// One tick in seconds, as a double for clocks and as a float for the bike's
// arithmetic; both exact, 1/128 being a power of two.
constexpr double TICK_SECONDS = 1.0 / RACE_TICKS_PER_SECOND;
constexpr float BIKE_DT = (float)TICK_SECONDS;

constexpr float GRAVITY = 32; // ft/s^2, straight down the world's y axis

// 60 mph is 88 ft/s.
inline float mph_from_feet_per_second(float v) { return v * 15 / 22; }
inline float feet_per_second_from_mph(float v) { return v * 22 / 15; }
