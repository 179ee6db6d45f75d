// The race results beyond the live order: the halfway and final laps of a
// timed race, the done test, the final order with the cut-track penalties,
// "@results.txt", and the hand-over to the points series.
#pragma once

struct bike_record;
struct stream;

// Completed laps for g gates crossed on the loaded track.
int race_laps_for_gates(int g);
// Ticks a rider gained by missing gates, charged against the field's mean
// over the stretch plus one second.
int bike_cut_track_penalty(const bike_record *bike);
// The best lap among 2 .. completed laps (0 below two laps).
int bike_best_lap(const bike_record *bike);

// What update_race_results does after the live order; race_results_install
// puts it in the sim's hook.
void race_results_after_order();
void race_results_install();

// The results file of the final order to s; 0 when a write failed.
int race_results_write(stream *s);
