// The timing gates, flaggers, lighting and minimap of the generated tracks,
// all from the track design.
#pragma once
#include <string>
#include <vector>

#include "tools/datagen/track_design.h"

// A gate across the course at a distance along the centre line.
struct gate_place {
  float at;
  float radius;
  bool timed;
};
// The checkpoints in riding order: the holeshot (untimed, first lap only)
// when the design has one, the timed gates, and last the finish line at the
// start line. Gates after jumps come first in the choice; no gate's circle
// reaches another stretch of the course, timed gates are at least
// GATE_MIN_APART ft apart.
constexpr float GATE_MIN_APART = 150; // two seconds and more at racing speed
constexpr float GATE_MARGIN = 4;      // ft beyond the track's edge
std::vector<gate_place> track_gate_places(const track_design &d);

std::string timing_gates_text(const track_design &d, const track_terrain &t);
std::string flaggers_text(const track_design &d);
std::string lighting_text(const track_design &d);
// 256 x 256 RGBA: the course from above, row 0 at z = 0, clear elsewhere.
std::string minimap_png(const track_design &d);

int write_track_timing(const std::string &folder, const track_design &d, const track_terrain &t);
