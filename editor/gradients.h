// Gradients: a line on the ground from a start to an end point with a height
// profile along it, which the gradient brushes paint into the terrain. They
// live only in the track folder's "edinfo" file.
#pragma once
#include <cstdint>

#include "core/dyn_array.h"

enum { GRADIENT_LINE = 0, GRADIENT_CURVE = 1 };

struct gradient_point {
  float distance, height;
};

struct gradient {
  float x0, z0, x1, z1;
  dyn_array points; // gradient_point, sorted by distance, 0 at the start
  dyn_array types;  // uint8_t per point: the type of the segment it starts
};

// The editor's selected gradient, or null.
gradient *gradient_selected();

// The profile of g (which has points) at distance u, held beyond its ends.
float gradient_profile_value(const gradient *g, float u);
// The tangent slope at point i: a Curve next to a Line takes the Line's.
float gradient_point_slope(const gradient *g, int i);
// Segment i at t in 0..1 as a cubic with the points' slopes as tangents.
float gradient_hermite(const gradient *g, int i, float t);
// The slope of segment i; 0 for a segment of no width.
float gradient_segment_slope(const gradient *g, int i);
// The profile across the line (linear) or round the start point and along
// the line behind it (radial); 0 for null or a gradient without points.
float gradient_linear_value(const gradient *g, float x, float z);
float gradient_radial_value(const gradient *g, float x, float z);
float gradient_length(const gradient *g);

// The panel's gradient operations, on the selected gradient.
void gradient_new();
void gradient_reset_profile();
void gradient_copy();
void gradient_set_from_terrain();
void gradient_segment_type_changed();
void gradient_placement_press();
void gradient_placement_drag();
void gradient_placement_release();
void gradient_edit_press();
void gradient_edit_drag();

// Appends a point; 0 when the arrays cannot grow.
int gradient_add_point(gradient *g, float distance, float height, int type);
// A new empty gradient at the end of the list, selected; null when the list
// cannot grow.
gradient *gradient_append(float x0, float z0, float x1, float z1);
void gradients_free();

// Reads the track folder's "edinfo" into the gradient list; a missing file
// leaves it empty.
void edinfo_load(const char *folder);
// Writes the list as "edinfo" in the folder (through a temporary file); 0
// with a console line when it cannot.
int edinfo_save();
