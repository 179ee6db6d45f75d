// Billboards far to near: keys along the view axis, a byte-wise radix sort
// into the track's sort list, and a bounded look-ahead that pulls a later
// billboard of the same texture forward when that cannot change the picture.
#pragma once
#include "track/track_objects.h"

// Keys every drawable billboard (texture and alpha not 0), keeps those in
// front of the camera plane and sorts them farthest first into order[0..n-1],
// with -1 at order[n]; order holds 2 * count ints. The first particle_count
// billboards sort nearer by their width. Returns n.
int billboard_order(billboard *list, int count, int particle_count, int *order, const float eye[3],
                    const float rotation[9]);

// The horizontal right direction of the camera (x, z); 0 when it looks
// straight up or down.
int billboard_right(const float rotation[9], float right[2]);

// Reorders the sorted list in place with a look-ahead window; window <= 1
// leaves it as it is.
void billboard_batch(const billboard *list, int *order, const float eye[3], const float right[2],
                     int window);

// The whole pass on the loaded track's billboards: sort, batch, draw.
void draw_billboards(const float eye[3], const float rotation[9]);
