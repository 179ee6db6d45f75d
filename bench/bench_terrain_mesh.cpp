// The outdoor track's terrain on llvmpipe: a frame of the mesh along the
// course, the load's error pass, one composed ground texture by each method,
// and the first frame after a load. The frame budget is 16.7 ms at 60 Hz.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cpu.h"
#include "core/file_index.h"
#include "core/gl_caps.h"
#include "core/projection.h"
#include "core/texture.h"
#include "core/texture_upload.h"
#include "platform/window.h"
#include "render/terrain_draw.h"
#include "tools/datagen/track_design.h"
#include "track/decals.h"
#include "render/groundtex_cache.h"
#include "render/groundtex_compose.h"
#include "track/terrain_mesh.h"

namespace {

// The benchmarks here share one window, one terrain instance and a few global switches. Each opens
// the context, loads the terrain and frees it again; those that draw also write the camera into
// the terrain before terrain_draw. The fan hook, immediate mode and MMX flag are put back after
// use, because later benchmarks run in the same process.
ravn_window *window;

// Later calls find the window and return at once. After a failure it stays null, so the next
// benchmark tries again; the caller must return on false, as the state is already marked as
// skipped.
bool open_context(benchmark::State &state) {
  if (!window) {
    setenv("QV_HOME", QV_DATA_DIR, 1);
    file_layer_reset();
    window = ravn_open_gl_window("Quorvel bench", 640, 480, 32, 8, 16, 0, 0);
    if (!window) {
      state.SkipWithError("no window (run under a display or xvfb-run)");
      return false;
    }
    gl_init_extensions();
    terrain_render_install();
    texture_gl_begin();
  }
  return true;
}

// The settings are written before the load so that it runs with them. Detail is inverted: 50 gives
// 0.0025 and 90 about 0.0014.
terrain *load(int method, int dim, float ground_detail) {
  terrain_settings.ground_texture_size = dim;
  terrain_settings.terrain_detail = 0.125f / ground_detail;
  terrain *t = terrain_instance();
  terrain_load(t, "@rabbithill", method);
  return t;
}

// Expects a unit view that is not vertical: straight up or down leaves right with zero length to
// divide by.
void look(const float eye[3], const float view[3]) {
  float back[3] = {-view[0], -view[1], -view[2]};
  float right[3] = {-back[2], 0, back[0]};
  float len = std::hypot(right[0], right[2]);
  right[0] /= len, right[2] /= len;
  float up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                 back[0] * right[1] - back[1] * right[0]};
  // OpenGL reads the array column by column, so the three axes become the rows of the matrix.
  float m[16] = {right[0], up[0], back[0], 0, right[1], up[1], back[1], 0, right[2], up[2], back[2], 0, 0, 0, 0, 1};
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(m);
  // Applied after the rotation is loaded, so vertices are first moved relative to the eye and then
  // rotated.
  glTranslatef(-eye[0], -eye[1], -eye[2]);
}

struct path_point {
  float eye[3], view[3];
};

std::vector<path_point> course(const terrain *t) {
  std::vector<path_point> path;
  for (const centre_sample &c : track_centre_line(track_design_outdoor(), 40)) {
    path_point p = {{c.x, terrain_height_at(t, c.x, c.z) + 6, c.z}, {c.dx, -0.15f, c.dz}};
    // With a unit (dx, dz) the length is about 1.011, and the view points some 8.5 degrees down.
    float len = std::sqrt(c.dx * c.dx + 0.15f * 0.15f + c.dz * c.dz);
    for (float &v : p.view)
      v /= len;
    path.push_back(p);
  }
  return path;
}

int frame_fans, frame_triangles;
void count_fan(const terrain *, const terrain_fan *f) {
  frame_fans++;
  // A fan of n vertices makes n - 2 triangles: 10 vertices give 8.
  frame_triangles += f->count - 2;
}

// Args: Ground Geometric Detail, immediate mode. CPU time of terrain_draw
// (cache settled, composing excluded), and fans and triangles per frame.
void terrain_draw_frame(benchmark::State &state) {
  if (!open_context(state))
    return;
  terrain *t = load(1, 64, (float)state.range(0));
  terrain_immediate_mode = (int)state.range(1);
  std::vector<path_point> path = course(t);
  long fans = 0, triangles = 0;
  terrain_fan_capture = count_fan;
  // One untimed lap counts the fans, so the means don't depend on how many iterations the timed
  // loop gets.
  for (const path_point &p : path) {
    memcpy(t->camera_position, p.eye, sizeof p.eye);
    memcpy(t->view_direction, p.view, sizeof p.view);
    frame_fans = frame_triangles = 0;
    terrain_draw(t);
    fans += frame_fans, triangles += frame_triangles;
  }
  // With the hook left in place, the timed frames would count fans instead of drawing them.
  terrain_fan_capture = nullptr;
  for (int k = 0; k < 200; k++)
    groundtex_update_cache(t);
  glViewport(0, 0, 640, 480);
  set_projection(640, 480, 70);
  // The loop never clears depth; with the test off, depths from one frame can't reject the next
  // one's fragments.
  glDisable(GL_DEPTH_TEST);
  size_t i = 0;
  for (auto _ : state) {
    const path_point &p = path[i++ % path.size()];
    memcpy(t->camera_position, p.eye, sizeof p.eye);
    memcpy(t->view_direction, p.view, sizeof p.view);
    look(p.eye, p.view);
    terrain_draw(t);
    glFinish();
  }
  state.counters["fans"] = (double)fans / path.size();
  state.counters["triangles"] = (double)triangles / path.size();
  terrain_immediate_mode = 0;
  terrain_free(t);
}
// Process CPU time is measured because llvmpipe also rasterises on threads of its own, which the
// main thread's clock would miss.
BENCHMARK(terrain_draw_frame)
    ->ArgsProduct({{50, 70, 90}, {0, 1}})
    ->ArgNames({"detail", "immediate"})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The mesh's own CPU work per frame: activity, culling and fans, with the
// fans counted instead of drawn.
void terrain_mesh_walk(benchmark::State &state) {
  if (!open_context(state))
    return;
  terrain *t = load(1, 64, (float)state.range(0));
  std::vector<path_point> path = course(t);
  terrain_fan_capture = count_fan;
  size_t i = 0;
  for (auto _ : state) {
    const path_point &p = path[i++ % path.size()];
    memcpy(t->camera_position, p.eye, sizeof p.eye);
    memcpy(t->view_direction, p.view, sizeof p.view);
    terrain_draw(t);
  }
  terrain_fan_capture = nullptr;
  terrain_free(t);
}
BENCHMARK(terrain_mesh_walk)->Arg(50)->Arg(70)->Arg(90)->ArgName("detail")->Unit(benchmark::kMillisecond);

void load_error_pass(benchmark::State &state) {
  if (!open_context(state))
    return;
  terrain *t = load(1, 64, 70);
  for (auto _ : state) {
    // The progress fields are rewound so that each iteration repeats the pass from its start
    // instead of resuming after the last one.
    t->recompute_version = 0;
    t->recompute_level = t->levels;
    t->recompute_row = t->recompute_column = t->recompute_half_done = t->recompute_scan_line = 0;
    t->recompute_deviation = 0;
    terrain_update_errors(t, 2147483647);
  }
  terrain_free(t);
}
BENCHMARK(load_error_pass)->Unit(benchmark::kMillisecond);

// Args: method (4 = software with the fast spans), D, extra decals over the
// block. One 64 x 64-cell block texture composed per iteration.
void compose_block(benchmark::State &state) {
  if (!open_context(state))
    return;
  int method = (int)state.range(0), D = (int)state.range(1), extra = (int)state.range(2);
  terrain *t = load(method == 4 ? 1 : method, D, 70);
  // A load can settle on another size than the one asked for; its time would then be reported
  // under the wrong D.
  if (t->texture_dim != D) {
    state.SkipWithError("size not available for this method");
    terrain_free(t);
    return;
  }
  cpu_has_mmx = method == 4;
  // Decals over block (3, 4): the track's own are left out, the extra ones
  // copy the first decal's image.
  decal first = *decal_at(t, 0);
  // The names are separate allocations, so they are freed before the count drops to 0 and the
  // records are lost.
  for (int k = 0; k < t->decals.count; k++)
    free(decal_at(t, k)->name);
  t->decals.count = 0;
  for (int k = 0; k < extra; k++) {
    decal d = first;
    // The copied pointer refers to a name freed above, so no copy may keep it.
    d.name = nullptr;
    // Blocks are 256 wide, and the decals stand ten to a row, 24 apart: k = 13 lands at x = 852, z
    // = 1060. The hundredth is offset by 228 both ways, still inside the block.
    d.x = 3 * 256 + 12 + (k % 10) * 24, d.z = 4 * 256 + 12 + (k / 10) * 24;
    d.angle = 0.3f * k, d.size = 20, d.aspect = 1;
    d.sin_angle = std::sin(d.angle), d.cos_angle = std::cos(d.angle);
    dyn_array_append(&t->decals, &d);
  }
  // The grid still describes the old decals until it is rebuilt from the changed list.
  decal_grid_rebuild(t);
  // Row 4, column 3 of eight blocks per row: the block that holds the decals, whose first cell is
  // (192, 256).
  texture_id texture = t->block_textures[4 * 8 + 3];
  for (auto _ : state) {
    groundtex_render_texture(t, texture, 3 * 64, 4 * 64, 64);
    glFinish();
  }
  cpu_has_mmx = 0;
  terrain_free(t);
}
BENCHMARK(compose_block)
    ->ArgsProduct({{1, 4, 2, 3}, {64, 128, 256}, {0, 10, 100}})
    ->Args({3, 512, 10})
    ->Args({3, 1024, 10})
    ->ArgNames({"method", "D", "decals"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Load, the first cache update (every block) and the first frame; the
// ground textures' memory as a counter.
void first_frame(benchmark::State &state) {
  if (!open_context(state))
    return;
  int method = (int)state.range(0);
  long long memory = 0;
  for (auto _ : state) {
    // Zeroed before the load, so the figure read after it covers this load alone and not earlier
    // iterations.
    texture_memory_used = 0;
    terrain *t = load(method, 256, 70);
    memory = texture_memory_used;
    t->camera_position[0] = 650, t->camera_position[1] = 60, t->camera_position[2] = 1400;
    t->view_direction[0] = 1;
    groundtex_update_cache(t);
    look(t->camera_position, t->view_direction);
    terrain_draw(t);
    glFinish();
    // Freeing is needed before the next iteration loads the same instance, but is no part of the
    // first frame's time.
    state.PauseTiming();
    terrain_free(t);
    state.ResumeTiming();
  }
  state.counters["texture_MiB"] = (double)memory / (1 << 20);
}
BENCHMARK(first_frame)->Arg(1)->Arg(3)->ArgName("method")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
