// The robots' racing lines of the generated tracks, made by the game's own
// code: a rider steered along lines planned from the course description, in
// several lanes and at several paces, rides a first and a normal lap from
// each of several grid slots, and the store keeps what the gate code offers
// it; then robots race training laps on them and the store learns how they
// fared.
#pragma once
#include <string>
#include <vector>

#include "tools/datagen/track_design.h"

struct line_skill {
  const char *file;  // "lines_expert"
  float top_speed;    // ft/s
  float grip;         // of the speed through a turn: v^2 * curvature / 32
  float jump_speed;   // ft/s onto and over jumps
  float whoops_speed; // ft/s through whoops
};
constexpr int LINE_SKILLS = 3;
extern const line_skill line_skills[LINE_SKILLS];

struct lines_report {
  std::vector<int> pass_laps;             // each planner pass's normal lap, ticks (0: failed)
  std::vector<std::string> failed_passes; // planner passes that crashed or stalled
  int planned_sections = 0;               // sections in the first plan after training
};
// Loads the track of the design from the data tree (QV_HOME), rides the
// planner passes and the training races and leaves the store filled. An
// empty string when every section has a line that joins one of the next,
// else what went wrong.
std::string lines_record(const track_design &d, const line_skill &skill, lines_report *report);
// Writes the store (while the track of lines_record is loaded) as folder/file,
// a plain path; 0 when that fails.
int lines_save(const char *folder, const char *file);
// Ends what lines_record began.
void lines_record_end();
