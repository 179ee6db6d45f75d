// The ground decals of the generated tracks, placed from the track design:
// a chalk start line, tyre marks into each berm, mud patches and an infield
// logo, with their RGBA images (loose files in the track's folder).
#pragma once
#include <string>

#include "tools/datagen/track_design.h"

std::string decals_text(const track_design &d);
// "decals" and its images into the track folder (ending in "/"); nothing
// for a design without decals. 1 when all was written.
int write_track_decals(const std::string &folder, const track_design &d);
