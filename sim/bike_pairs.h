// The offline pair loop of the world tick: every pair of simulated bikes,
// culled by their bounds before any shape test.
#pragma once

struct bike_record;

// bikes_collide(list[i], list[j], 0) for every i < j in list order, made
// only for the pairs whose bounds meet. Each bike's bounds and part poses are
// taken once; a sweep along x finds the pairs whose bounds can meet at all.
void bikes_collide_all(bike_record *const list[], int n);
