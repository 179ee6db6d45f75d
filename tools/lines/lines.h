// The robots' racing lines of the generated tracks, made by the game's own
// code: a rider steered along a line planned from the course description
// rides three laps, and the store keeps what the gate code offers it.
#pragma once
#include <string>

#include "tools/datagen/track_design.h"

struct line_skill {
  const char *file;  // "lines_expert"
  float top_speed;   // ft/s
  float grip;        // of the speed through a turn: v^2 * curvature / 32
  float feature_speed; // ft/s over jumps (whoops two fifths slower)
};
constexpr int LINE_SKILLS = 3;
extern const line_skill line_skills[LINE_SKILLS];

// Loads the track of the design from the data tree (QV_HOME), rides the
// planner and leaves the store filled. An empty string when it went well,
// else what went wrong. lap_ticks gets the planned lap's mean ticks.
std::string lines_record(const track_design &d, const line_skill &skill, int *lap_ticks);
// Writes the store (while the track of lines_record is loaded) as folder/file,
// a plain path; 0 when that fails.
int lines_save(const char *folder, const char *file);
// Ends what lines_record began.
void lines_record_end();
