// Game controllers through the SDL joystick API, as input devices of the
// window. The options "dinput" (default on) and "dinputsticksonly" choose
// whether controllers are used; SDL offers only joysticks either way.
#pragma once

struct ravn_window;

// Adds every attached joystick and defines the standard aliases; 0 when
// joysticks are switched off or SDL's joystick support cannot start.
int ravn_joystick_roll_call(ravn_window *window);
