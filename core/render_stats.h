// Per-frame drawing counters, shown by the HUD's status column. The frame
// renderer clears its own at the start of each frame; the terrain keeps the
// ground counters.
#pragma once

struct render_stats_record {
  int ground_polygons, decals; // the terrain's
  int model_polygons;
  int model_vertices; // not shown
  int billboards;
  int texture_changes; // every texture bind the renderers make
  int shader_changes;
};
extern render_stats_record render_stats;
