// The "flaggers" file of a track: the start flagger, the finish flagger and
// the line flaggers by the gates, each a billboard with its pictures.
#pragma once

// Flaggers by the course beyond this are skipped.
enum { LINE_FLAGGERS_MAX = 256 };

// Start and finish flagger back to none (billboard -1, no pictures).
void flaggers_reset();
// Reads the file (a data name); the checkpoints must be loaded first.
void flaggers_read(const char *name);
// The line-flagger list, empty.
void line_flaggers_create();
void line_flaggers_free();
