// The loading screen: shown while a track loads or a race is set up, and as
// the empty camera view.
#pragma once
#include "core/texture_upload.h"

// The title picture, loaded at start-up ("!@title.ppm"); 0 draws a white square.
extern texture_id loading_screen_title;

// The text in the build corner.
extern const char LOADING_SCREEN_BUILD[];

// Draws on the projection set_projection left: black, the title in the middle,
// the message (logged when not empty) at the top left and the build text at
// the bottom right. The caller begins and ends the frame.
void draw_loading_screen(const char *message);
