/*
 * Holds the one shared counter record, zeroed before main runs.
 */
#include "core/render_stats.h"

render_stats_record render_stats;
