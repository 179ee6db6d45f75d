// The track's light: sun, sun colour, ambient and global ambient colours.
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
