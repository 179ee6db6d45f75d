// The pictures every track shares, as loose files at the data root: the sky
// set, the lens-flare elements, the flaggers and the starting gate.
#pragma once
#include <string>

// The sun the shared sky is lit by: that of the generated designs.
void track_sky_sun(float sun[3]);
// The colour of the sky looking along dir, with the sun towards sun (both unit).
void sky_colour(const float dir[3], const float sun[3], unsigned char rgb[3]);
// The world direction of pixel (x, y) of a sky face (0 n, 1 e, 2 s, 3 w, 4 up)
// of side n, seen from inside with the image's top row at the top.
void sky_face_direction(int face, int x, int y, int n, float dir[3]);
int write_track_pictures(const std::string &root);
