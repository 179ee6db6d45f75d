// The statues and billboards of the generated tracks, placed beside the
// course from the track design, with the models, textures and shapes they
// name (loose files in the track's folder).
#pragma once
#include <string>

#include "tools/datagen/track_design.h"

std::string statues_text(const track_design &d);
std::string billboards_text(const track_design &d);
// "statues", "billboards" and what they name into the track folder (ending
// in "/"); nothing for a design without objects. 1 when all was written.
int write_track_objects(const std::string &folder, const track_design &d);
