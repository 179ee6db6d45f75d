// Writes ".shp" collision shapes, and the shapes of the game's bikes, riders
// and starting gates.
#pragma once
#include <string>
#include <vector>

#include "core/shape.h"

// The text of a shape file: the sphere count, then one sphere a line (centre,
// radius, friction, spring, damping), each number in the fewest digits that
// read back as the same float.
std::string shape_bytes(const std::vector<sphere> &spheres);

struct shape_file {
  std::string name; // data name without the "@"
  std::vector<sphere> spheres;
};

// The shapes the bike table and the track loader name, in the local frames of
// their bodies (x right, y up, z backward, feet). The starting gate's bar is
// hinged at its origin and lies flat towards +z; the world tick raises it.
std::vector<shape_file> game_shapes();

// Every game shape as a loose file in folder (ending in "/"); 1 when written.
int write_game_shapes(const std::string &folder);
