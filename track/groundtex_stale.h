// Which ground textures are out of date: the stamps of the cache's blocks
// and ring squares and the dirty bits of the low-detail shading textures.
// Plain bookkeeping on the terrain record; the drawing side reads it.
#pragma once
#include "track/terrain.h"

enum {
  GROUNDTEX_LOW_DETAIL_PIECE = 448, // samples per low-detail texture, plus margins
  GROUNDTEX_LOW_DETAIL_MARGIN = 32,
  GROUNDTEX_LOW_DETAIL_MAX = 512,
};

// Declares stale what shows samples x0..x1 x z0..z1: blocks and ring slots
// that are clean take the current frame as their stamp.
void groundtex_stamp_region(terrain *t, int x0, int z0, int x1, int z1);
// Samples x0..x1 x z0..z1 (inclusive) changed their shading.
void groundtex_dirty_region(terrain *t, int x0, int z0, int x1, int z1);
