// The track's statues (a lit pass with normal and specular maps, then the
// sky's reflection added on top) and its lens flares, tested against the
// finished frame one pixel each.
#pragma once
#include "track/loaded_track.h"
#include "track/track_objects.h"

// The window the frame is drawn into, in pixels; the frame loop sets it.
extern int render_window_width, render_window_height;

// A depth-buffer value of the near 0.25 / far 5000 projection as the distance
// along the view axis past the near plane, 0 at the near and 1 at the far plane.
float depth_buffer_to_linear(float z);

// "Model Geometric Detail" 10 and below culls statues farther than 20 D^2 feet.
int statue_in_detail_range(const statue &s, const float eye[3], int detail);
// Turns a camera-facing statue towards the eye once the eye is far enough;
// an eye straight above it keeps the last rotation.
void statue_face_eye(statue &s, const float eye[3]);

void draw_statue(statue &s, const float eye[3], int reflection_pass);
void draw_statues(const float eye[3]);

// Where a flare falls on the plane z = -1 and the pixel to test; 0 when it is
// outside the view (or level with the eye plane). width, height: the window.
int flare_locate(const flare &f, const float eye[3], const float rotation[9], float tan_x,
                 float tan_y, int width, int height, float screen[2], int pixel[2], float *cz);
// The fade towards the window's edges.
float flare_edge_fade(const float screen[2], float tan_x, float tan_y);
// The read-back pixel lets the flare through: bright in all three channels
// and nothing in front of it.
int flare_unblocked(const flare &f, const unsigned char rgb[3], float depth, float cz);

// With the modelview at identity and the depth test always passing.
void draw_lens_flares(const float eye[3], const float rotation[9]);
