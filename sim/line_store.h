// The robots' racing-line store: recorded section lines with how robots fared
// on them, the offer of riders' paths, credit and blame from robots, chains
// of connected lines and lap plans, and the lines files of the track folder.
#pragma once
#include <cstdint>

#include "track/racing_line.h"

struct bike_record;
struct stream;

constexpr int LINE_FIVE_SECONDS = 640;         // ticks: the penalty a crash weighs
constexpr int64_t LINE_UNREACHED = 100000000;  // chain cost of a line nothing reaches
constexpr int LINE_NO_PREDECESSOR = LINES_PER_SECTION;
constexpr int LINE_FILE_POINTS_MAX = 65536;    // points of one line in a lines file
// Points a lines file may give one section: the race start's prune tests
// every pair of a section's lines segment by segment, and within this it
// stays a fraction of a second (a real section holds a few thousand).
constexpr int SECTION_POINTS_MAX = 16384;

// "--learn": race starts and the exit save the store.
extern int racing_lines_learning;

int line_store_exists();
// The store section of an unfolded timed section (later laps fold onto the
// first normal lap).
int line_store_fold(int section);
// The LINES_PER_SECTION slots of a store section.
racing_line *line_store_section(int section);

int64_t racing_line_expected_time(const racing_line *l);
int line_store_choose_victim(int section);
// Cost of a line in chains of plan type 0..3, ticks.
int64_t racing_line_cost(const racing_line *l, int type);
// Whether line m can follow line l: it starts on the arc that ends l.
int racing_lines_connect(const racing_line *l, const racing_line *m);
// Chains over sections a .. a + b - 1 into their successors. costs holds
// LINES_PER_SECTION^2 entries [l0 * 45 + m]; predecessors (b - 1) * 45^2
// entries [(N - a - 1) * 45^2 + l0 * 45 + m], LINE_NO_PREDECESSOR = none.
void line_store_connect_sections(uint8_t *predecessors, int64_t *costs, int a, int b, int type);
// The cheapest chain cost from each line of the section over 8 sections in
// plan type `type`; shared by every robot picking there until the store changes.
void line_store_chain_minima(int section, int type, int64_t out[LINES_PER_SECTION]);
constexpr int LINE_PICK_SECTIONS = 8;
// Every change of the lines or their statistics calls it (the chain cache
// then recomputes).
void line_store_changed();
void line_store_plan_lap(int *plan, int type);
void line_store_plan_laps();

// Reads one line's statistics and points into slot (null: read and drop). A
// malformed line is skipped with its points and leaves the slot as it was;
// 0 once the file has ended.
int racing_line_read(stream *s, racing_line *slot);
// The store as text; 0 when a write failed.
int racing_lines_write(stream *s);
// Writes the skill's lines file into the track folder when learning; 0 when
// that write failed.
int racing_lines_save(const char *skill_file);
// Reads the skill's lines file into the (empty) store; 0 when there is none
// or it is for another number of sections.
int racing_lines_load(const char *skill_file);
// The same for a file name of the file layer.
int racing_lines_load_file(const char *name);
// Thins nearly full first-lap sections before a race.
void line_store_prune();
void line_store_empty();

// The race start's two halves: before the track is (re)loaded the store of
// the previous race is saved and emptied; after it, the new skill's file is
// read, pruned and planned. The caller shows "Remembering lines..." and
// "Analyzing lines..." on the loading screen around them.
void line_store_remember();
void line_store_prepare(const char *skill_file);

// Per tick for each timed rider: the gate update (sim/gates.h), the race
// results after a crossing (sim/race_order.h) and what the racing lines
// learn from it. A rider's path is sampled and, at a timed
// gate, offered to the store; a robot credits or blames the lines it used,
// and its stops and crashes blame them.
void bike_update_gates_and_lines(bike_record *bike);

// Those calls at a timed gate crossed at position j: a rider's offer of the
// section before the one just completed, and a robot's credit or blame of the
// lines it used; a robot's stop or crash.
void line_store_offer(bike_record *bike, int j);
void line_store_credit_or_blame(bike_record *bike, int j);
void line_store_robot_stopped(bike_record *bike);
