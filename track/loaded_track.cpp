/*
 * Defines the one loaded-track record that the other files share.
 */
#include "track/loaded_track.h"

loaded_track_record loaded_track;
