// The robots' racing lines drawn into the world (with "--super-debug"): what
// the robots of the first lap can choose from.
#pragma once

// Every stored line of the first-lap sections as a white strip, fading with
// the distance from the eye. The modelview holds the world transform.
void draw_racing_lines(const float eye[3]);
