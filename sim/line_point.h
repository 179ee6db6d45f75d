// One point of a rider's path or racing line (kept with the track's store).
#pragma once
#include "track/racing_line.h"
