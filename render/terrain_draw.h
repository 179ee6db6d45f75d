// Drawing the level-of-detail terrain mesh: the active quadtree nodes as
// triangle fans textured by the ground-texture cache, the per-frame upkeep
// of the errors and low-detail shading, and the terrain's set-up in OpenGL
// that a terrain load and free ask for.
#pragma once
#include "track/terrain.h"

// "--novertexarrays": fans go out through glBegin/glEnd.
extern int terrain_immediate_mode;

// Fills terrain_hooks with the OpenGL set-up of the ground textures; the
// game calls it at start-up, before any track loads.
void terrain_render_install();

// Draws the whole terrain from camera_position and view_direction.
void terrain_draw(terrain *t);

void terrain_upkeep_step(terrain *t);
void terrain_upkeep_full(terrain *t);

// Turns on the loaded track's fog (exponential, its density and colour).
void terrain_fog_enable();

// One fan as terrain_draw emits it: the centre, then the ring points.
struct terrain_fan {
  int count;
  float position[10][3];
  float texcoord[10][2];
  texture_id texture;
  int level; // 0..5 ring level, 6 block texture
};
// When set, every fan goes here instead of OpenGL and terrain_draw makes no
// GL call at all (tests capture the mesh this way).
extern void (*terrain_fan_capture)(const terrain *t, const terrain_fan *fan);
// Fans drawn vertex by vertex and as arrays since the start (tests).
extern long terrain_immediate_fans, terrain_array_fans;
