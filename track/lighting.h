// The track's light: sun, sun colour, ambient and global ambient colours;
// and the "lighting" file that sets them with the sky, the fog and the flares.
#pragma once

struct lighting_values {
  float sun[3];        // towards the sun; unit length once a track's lighting is read
  float sun_colour[3];
  float ambient[3];
  float global_ambient[3];
};

// The light of the loaded track.
extern lighting_values track_lighting;

// The built-in light, what a track without its own lighting gets.
lighting_values lighting_defaults();

// Flares in one file beyond this are dropped.
enum { LIGHTING_FLARES_MAX = 64 };

// Reads the file (a data name; missing: the defaults) into track_lighting
// and the loaded track's sky, environment texture, fog and flares. The sun
// always ends up of unit length, and sky faces the file does not name come
// from "@sky-n.ppm" ... "@sky-env.ppm".
void lighting_load(const char *name);
void lighting_free();
