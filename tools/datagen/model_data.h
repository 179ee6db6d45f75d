// The procedural RQ models: every part file the bike table names, the rider
// and the starting gate, the bike parts and the rider each with coarser
// "_lod<N>" levels for 8 to 128 ft.
#pragma once
#include <string>
#include <vector>

#include "tools/datagen/archive_writer.h"

// Distinct model stems of the bike table, in table order ("crf450", ...).
std::vector<std::string> bike_model_stems();

// Every model file, by the name it has in the data tree ("crf450_frame.rq").
std::vector<archive_member> model_archive_members();
// The archive "models.saf" in folder.
int write_model_archive(const std::string &folder);
