// The points series of the generated tracks: text ".series" files.
#pragma once
#include <string>

// Two opponents over three events, the last closing the only round.
std::string series_short_text();
// Fifteen opponents and twelve events, each a round of its own.
std::string series_season_text();
// Both, as "short.series" and "season.series" in folder (ending in "/").
int write_series(const std::string &folder);
