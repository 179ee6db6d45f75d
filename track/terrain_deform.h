// Smooth circular raising and lowering of the terrain, as erosion digs and piles.
#pragma once
#include "track/terrain.h"

// Raises the heights around world point (x, z) by up to amount feet (negative
// lowers), falling smoothly to nothing at radius feet; relights what it
// touched. The heights stay as they are while deform_lock is set.
void terrain_deform(terrain *t, float x, float z, float radius, float amount);
