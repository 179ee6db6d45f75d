// The game clock in seconds, advanced once per frame by the frame loop; the
// clock of status-message expiry, network timers and demo and race-start timing.
#pragma once

extern double game_clock;
