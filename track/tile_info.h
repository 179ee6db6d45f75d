// Tile types: how each kind of ground looks, grips, rolls, sprays and erodes.
#pragma once
#include "core/stream.h"
#include "track/terrain.h"

enum {
  EROSION_DEPTH, EROSION_LOWER, EROSION_UPPER, EROSION_DISPLACEMENT,
  EROSION_RADIUS, EROSION_MAX_SLOPE, EROSION_OFF_SPEED, EROSION_ON_SPEED,
};

// Reads a whole "tileinfo" file into the tables; never fails (bad lines are
// warned about and skipped). Sets tile_count and the transition codes.
int tileinfo_load(terrain *t, stream *s);
// The older "texturelist" form.
int texturelist_load(terrain *t, stream *s);

// Transition code of a tile named name among count short names: the tile
// types it blends and its corner flags; -1 when its first part names no tile,
// -256 when its second part names none.
int tile_transition_code(const char *name, const char *const *names, int count);

// Friction coefficient of tile type tile at a squared speed.
float tile_friction(const terrain *t, int tile, float squared_speed);
// Rolling-resistance pair of tile type tile at a speed.
void tile_rolling_resistance(const terrain *t, int tile, float speed, float out[2]);

// The roost slot defaults (kind 0, texture "@roost.png").
roost_type roost_type_default();

