// The editor: a snapshot and an undo of the heights and shading at 513 and
// 1025 samples a side; a Smooth step of disc radius 32 over a 257 x 257
// sample window and a tile step over a 128-cell radius (both come four times
// a second while the button is held); its whole frame at 1280x720 on the outdoor track
// (L = 9) with 500 statues and the software ground textures; and the eight
// ground-texture updates of that frame alone; the scene export of that track;
// one tick of a statue drag among 2000 statues, the statue grid rebuilt.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "core/dyn_array.h"
#include "core/file_index.h"
#include "core/gl_caps.h"
#include "core/memory.h"
#include "core/projection.h"
#include "core/settings.h"
#include "core/texture.h"
#include "core/texture_upload.h"
#include "editor/brushes.h"
#include "editor/editor.h"
#include "editor/pov_export.h"
#include "platform/events.h"
#include "platform/window.h"
#include "render/groundtex_cache.h"
#include "render/statue_draw.h"
#include "render/terrain_draw.h"
#include "track/loaded_track.h"
#include "track/statue_grid.h"
#include "track/statues.h"
#include "track/terrain.h"
#include "track/track_list.h"
#include "track/track_load.h"
#include "track/track_objects.h"

static const int frame_width = 1280, frame_height = 720;

// A flat terrain record of L levels with its shading, not from files.
static terrain *plain_terrain(int levels) {
  terrain *t = terrain_instance();
  memset(t, 0, sizeof *t);
  t->levels = levels;
  t->samples = (2 << levels) + 1;
  t->spacing = 2;
  t->world_size = (float)(t->samples - 1) * t->spacing;
  size_t n = (size_t)t->samples * t->samples;
  t->heights = (float *)xmalloc(n * sizeof(float));
  t->shading = (uint8_t *)xmalloc(n * 3);
  for (size_t k = 0; k < n; k++)
    t->heights[k] = (float)(k % 97);
  memset(t->shading, 128, n * 3);
  return t;
}

static void free_plain(terrain *t) {
  editor_stop();
  free(t->heights);
  free(t->shading);
  memset(t, 0, sizeof *t);
}

static void BM_EditorSnapshot(benchmark::State &state) {
  terrain *t = plain_terrain((int)state.range(0));
  editor_start(t);
  for (auto _ : state) {
    t->heights[7] += 1;
    editor.dirty = 1;
    editor_snapshot_if_dirty();
  }
  state.counters["samples"] = t->samples;
  free_plain(t);
}
BENCHMARK(BM_EditorSnapshot)->Arg(8)->Arg(9)->Unit(benchmark::kMillisecond);

// Each undo follows an edit, so that there is always a level to go back to.
static void BM_EditorEditAndUndo(benchmark::State &state) {
  terrain *t = plain_terrain((int)state.range(0));
  editor_start(t);
  for (auto _ : state) {
    t->heights[7] += 1;
    editor.dirty = 1;
    editor_undo();
  }
  state.counters["samples"] = t->samples;
  free_plain(t);
}
BENCHMARK(BM_EditorEditAndUndo)->Arg(8)->Arg(9)->Unit(benchmark::kMillisecond);

// The mouse on the terrain's middle, the brush radius `feet` at Zoom 0.
static void brush_at_middle(terrain *t, float feet) {
  widget_window_width = frame_width;
  widget_window_height = frame_height;
  editor_widgets.zoom.value = 0;
  editor.view_x = editor.view_z = t->world_size / 2;
  widget_mouse_x = frame_width / 2;
  widget_mouse_y = frame_height / 2;
  editor_widgets.radius.value = feet / editor_feet_per_pixel();
}

static void BM_EditorSmooth(benchmark::State &state) {
  terrain *t = plain_terrain(9);
  editor_start(t);
  brush_at_middle(t, 128 * t->spacing);
  editor_widgets.strength.value = 5; // q = 32 samples
  editor_widgets.focus.value = 0.5;
  editor.mode = EDIT_SMOOTH;
  for (auto _ : state) {
    editor.ticks = 0;
    editor_brush_step();
  }
  free_plain(t);
}
BENCHMARK(BM_EditorSmooth)->Unit(benchmark::kMillisecond);

// Plain tiles 0 and 1 and the blends of 0 with 1 at every corner set.
static void BM_EditorTilePaint(benchmark::State &state) {
  terrain *t = plain_terrain(9);
  int S = 1 << t->levels;
  t->tile_size = 2 * t->spacing;
  t->tilemap = (uint8_t *)xmalloc((size_t)S * S);
  memset(t->tilemap, 0, (size_t)S * S);
  t->transition_codes[0] = 0;
  t->transition_codes[1] = 1 << 16 | 1 << 8;
  for (int m = 1; m < 15; m++)
    t->transition_codes[m + 1] = 1 << 8 | m;
  t->tile_count = 16;
  editor_start(t);
  // One cell a pixel (a zoom below 0), so that the largest brush, 128
  // pixels, spans 128 cells.
  brush_at_middle(t, 0);
  editor_widgets.zoom.value = log2(t->world_size / (t->tile_size * frame_height));
  editor_widgets.radius.value = 128;
  editor_widgets.tile.value = 1;
  editor.mode = EDIT_TILEMAP;
  int step = 0;
  for (auto _ : state) {
    memset(t->tilemap, step++ & 1, (size_t)S * S); // a fresh field each time
    editor.ticks = 0;
    editor_tile_step();
  }
  state.counters["radius_cells"] = editor_widgets.radius.value * editor_feet_per_pixel() / t->tile_size;
  free(t->tilemap);
  t->tilemap = nullptr;
  free_plain(t);
}
BENCHMARK(BM_EditorTilePaint)->Unit(benchmark::kMillisecond);

static bool editor_ready(benchmark::State &state) {
  if (editor.t)
    return true;
  setenv("QV_HOME", QV_DATA_DIR, 1);
  // A home folder of its own: the export writes into it.
  static char home[] = "/tmp/qv_bench_editor_XXXXXX";
  if (!mkdtemp(home)) {
    state.SkipWithError("no temporary home folder");
    return false;
  }
  setenv("XDG_DATA_HOME", home, 1);
  file_layer_reset();
  file_index_build();
  track_list_build(0);
  ravn_window *w = ravn_open_gl_window("Quorvel bench", frame_width, frame_height, 32, 8, 16, 0, 0);
  if (!w) {
    state.SkipWithError("no window (run under a display or xvfb-run)");
    return false;
  }
  gl_init_extensions();
  terrain_render_install();
  texture_gl_begin();
  render_window_width = widget_window_width = frame_width;
  render_window_height = widget_window_height = frame_height;
  terrain_settings.terrain_detail = 50;
  terrain_settings.ground_texture_size = 256;
  setting_render_texture.current = 0; // Software
  editor_install();
  track_settings.editor_mode = 1;
  track_set_folder("rabbithill");
  if (!track_load() || !editor.t) {
    state.SkipWithError("rabbithill did not load into the editor");
    return false;
  }
  // Copies of the track's own statues spread over the terrain, up to 500.
  dyn_array &list = track_objects.statues;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> where(100, editor.t->world_size - 100);
  for (int i = 0, own = list.count; own > 0 && list.count < 500; i++) {
    statue s = *dyn_array_item<statue>(&list, i % own);
    s.x = where(rng), s.z = where(rng);
    s.y = terrain_height_at(editor.t, s.x, s.z) + s.y_offset;
    dyn_array_append(&list, &s);
  }
  statue_grid_rebuild();
  set_projection((float)frame_width, (float)frame_height, 90);
  return true;
}

// The cursor sweeps across the view, so the ground textures round it change.
static void sweep_cursor(int frame) {
  widget_mouse_x = 300 + (frame * 37) % 900;
  widget_mouse_y = 100 + (frame * 23) % 500;
}

static void BM_EditorFrame(benchmark::State &state) {
  if (!editor_ready(state))
    return;
  editor.mode = (int)state.range(0);
  int frame = 0;
  for (auto _ : state) {
    sweep_cursor(frame++);
    editor_draw();
    glFinish();
  }
  state.counters["statues"] = track_objects.statues.count;
  state.counters["fps"] = benchmark::Counter((double)frame, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EditorFrame)->Arg(EDIT_RAISE)->Arg(EDIT_STATUES)->Unit(benchmark::kMillisecond);

static void BM_EditorGroundTextures(benchmark::State &state) {
  if (!editor_ready(state))
    return;
  terrain *t = editor.t;
  int frame = 0;
  for (auto _ : state) {
    sweep_cursor(frame++);
    float x, z;
    editor_screen_to_world(widget_mouse_x, widget_mouse_y, &x, &z);
    t->camera_position[0] = x, t->camera_position[2] = z;
    for (int k = 0; k < 8; k++)
      groundtex_update_cache(t);
    glFinish();
  }
}
BENCHMARK(BM_EditorGroundTextures)->Unit(benchmark::kMillisecond);

// The key "p" on Rabbit Hill with the 500 statues: "track.pov" written whole.
static void BM_EditorExportPov(benchmark::State &state) {
  if (!editor_ready(state))
    return;
  for (auto _ : state)
    if (!export_track_pov()) {
      state.SkipWithError("the export failed");
      return;
    }
  state.counters["statues"] = track_objects.statues.count;
}
BENCHMARK(BM_EditorExportPov)->Unit(benchmark::kMillisecond);

// One tick of dragging a hay bale in Statues mode on Rabbit Hill with 2000
// statues, each with its own shape: the statue stands on the ground at the
// cursor again and the whole grid is rebuilt. Runs last: the other
// benchmarks keep their 500 statues.
static void BM_EditorStatueDrag(benchmark::State &state) {
  if (!editor_ready(state))
    return;
  dyn_array &list = track_objects.statues;
  const int bale = track_objects.first_file_statue;
  const statue *s = dyn_array_item<statue>(&list, bale);
  std::string model = model_name(s->model), texture = texture_name(s->texture), shape = shape_get_name(s->shape);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> where(100, editor.t->world_size - 100);
  while (list.count < 2000)
    statue_add(where(rng), 0, where(rng), 0, model.c_str(), texture.c_str(), shape.c_str());
  statue_grid_rebuild();
  s = dyn_array_item<statue>(&list, bale);
  editor.mode = EDIT_STATUES;
  editor_widgets.zoom.value = 3;
  editor.view_x = s->x, editor.view_z = s->z;
  widget_mouse_x = frame_width / 2, widget_mouse_y = frame_height / 2;
  menu_keys[MENU_KEY_CURSOR_LEFT] = RAVN_MOUSE_LEFT;
  editor_handle_event(RAVN_MOUSE_LEFT, 1);
  if (editor.selected_statue != bale || editor.pick_state != 1) {
    state.SkipWithError("the press did not pick the bale");
    return;
  }
  int tick = 0;
  for (auto _ : state) {
    widget_mouse_x = frame_width / 2 + (tick++ % 64); // a pixel a tick
    editor_update();
  }
  editor_handle_event(RAVN_MOUSE_LEFT, 0);
  state.counters["statues"] = list.count;
}
BENCHMARK(BM_EditorStatueDrag)->Unit(benchmark::kMicrosecond);
