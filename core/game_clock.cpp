/*
 * Holds the one shared time value, which starts at zero.
 */
#include "core/game_clock.h"

double game_clock;
