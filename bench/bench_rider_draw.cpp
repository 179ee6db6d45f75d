// Riders drawn at 1280x720 on the generated outdoor track: 40 bikes in rows
// on the start straight, all in view, with the HUD, shaders and reflections
// each on and off. Frame time (median and p95 against the 16.7 ms of 60 Hz),
// model triangles per frame, and per rider the draws and texture-set binds;
// the pose and the skinning on their own.
//
// The frame is the world renderer's (sky, riders, statues, billboards,
// flares); its terrain mesh is not in the tree yet, so ground polygons are 0.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/file_index.h"
#include "core/font.h"
#include "core/gl_caps.h"
#include "core/model.h"
#include "core/projection.h"
#include "core/render_camera.h"
#include "core/render_stats.h"
#include "core/shaders.h"
#include "core/texture.h"
#include "core/texture_upload.h"
#include "platform/window.h"
#include "render/bike_draw.h"
#include "render/hud.h"
#include "render/rider_pose.h"
#include "render/statue_draw.h"
#include "render/world_render.h"
#include "sim/race_state.h"
#include "sim/rider_view.h"
#include "tools/ride/ride.h"
#include "track/loaded_track.h"

namespace {

using bench_clock = std::chrono::steady_clock;
// Also the number of rider slots and running-order entries that grid fills, so both tables must
// have room for this many.
constexpr int RIDERS = 40;

// Bike 0 belongs to the ride, and the others are created here and kept in extra as well as bikes,
// so that end() can free exactly those. Both camera() and end() need a start() that returned true.
struct grid {
  ride *r = nullptr;
  std::vector<bike_record *> bikes, extra;
  // centre is summed up from zero, so start() is meant to run once per grid.
  float centre[3] = {0, 0, 0}, forward[2] = {0, -1};

  bool start() {
    setenv("QV_HOME", QV_DATA_DIR, 0);
    file_layer_reset();
    r = ride_start_track("crf450(2011)", "rabbithill");
    if (!r)
      return false;
    const dReal *p0 = dBodyGetPosition(r->bike->bodies[BODY_FRAME]);
    const dReal *m = dBodyGetRotation(r->bike->bodies[BODY_FRAME]);
    // ODE stores a rotation as three rows of four, so elements 2 and 10 are the x and z of the
    // body's own z axis. Forward is the opposite way: an unrotated bike has m[2] = 0 and m[10] =
    // 1, giving (0, -1).
    forward[0] = -(float)m[2];
    forward[1] = -(float)m[10];
    // Dropping the height component shortens the vector on a sloping bike; dividing by the length
    // makes it a unit vector again, so offsets along it stay in feet.
    float l = hypotf(forward[0], forward[1]);
    forward[0] /= l, forward[1] /= l;
    for (int i = 0; i < RIDERS; i++) {
      bike_record *b = r->bike;
      if (i > 0) {
        b = bike_create("crf450(2011)", i, "2", nullptr, nullptr, nullptr, nullptr);
        extra.push_back(b);
        rider_slots.slot[i] = {b, RIDER_ROBOT, 0};
      }
      // Rows of 8, 4 ft apart, 9 ft between rows, behind the first bike.
      float across = (float)(i % 8 - 3.5f) * 4, back = (float)(i / 8) * 9;
      // Sideways is forward turned a quarter, (-forward[1], forward[0]). With forward (0, -1),
      // rider 10 has across = (2 - 3.5) * 4 = -6 and back = 9, so x is 6 less than p0's and z is 9
      // more.
      float x = (float)p0[0] - forward[1] * across - forward[0] * back;
      float z = (float)p0[2] + forward[0] * across - forward[1] * back;
      ride_place_bike(b, x, z, atan2f(-forward[0], -forward[1]), 0);
      bikes.push_back(b);
      // Read after placing, because only x and z were chosen above and the height comes from the
      // placed body. Each bike adds a fortieth, which makes centre the mean.
      const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
      for (int k = 0; k < 3; k++)
        centre[k] += (float)p[k] / RIDERS;
    }
    // No race is ticking here to rank the riders, so the running order is filled in directly, bike
    // i in place i.
    race_state.live_order_count = RIDERS;
    for (int i = 0; i < RIDERS; i++)
      race_state.live_order[i] = {i, 0, -1};
    return true;
  }
  void end() {
    // Bike 0 is left to ride_end. The slots filled by start() are emptied too, so none keeps a
    // pointer to a freed bike.
    for (bike_record *b : extra)
      bike_free(b);
    for (int i = 1; i < RIDERS; i++)
      rider_slots.slot[i] = {};
    ride_end(r);
  }
  // From 30 ft ahead of the grid and 12 ft up, looking back along it.
  void camera(float eye_out[3], float rotation_out[9]) {
    float eye[3] = {centre[0] + forward[0] * 30, centre[1] + 12, centre[2] + forward[1] * 30};
    // The camera looks along its negative z axis, so its third axis points from the scene back to
    // the eye. Before scaling its length is sqrt(30 * 30 + 12 * 12), about 32.3.
    float back[3] = {eye[0] - centre[0], eye[1] - centre[1], eye[2] - centre[2]};
    float bl = sqrtf(back[0] * back[0] + back[1] * back[1] + back[2] * back[2]);
    for (float &v : back)
      v /= bl;
    // The cross product of world up and back, which keeps the horizon level. For forward (0, -1)
    // the eye looks towards +z and right comes out as (-1, 0, 0).
    float right[3] = {back[2], 0, -back[0]}, rl = hypotf(right[0], right[2]);
    right[0] /= rl, right[2] /= rl;
    float up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                   back[0] * right[1] - back[1] * right[0]};
    // The axes go in as columns of a row-major matrix: right, up, back.
    for (int k = 0; k < 3; k++) {
      eye_out[k] = eye[k];
      rotation_out[3 * k] = right[k];
      rotation_out[3 * k + 1] = up[k];
      rotation_out[3 * k + 2] = back[k];
    }
  }
};

double percentile(std::vector<double> v, double q) {
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  // Rounds to the nearest rank: 60 samples give index 30 for the median and 56 for q = 0.95 (56.05
  // + 0.5, cut down). The minimum keeps q = 1 on the last sample.
  return v[(size_t)std::min<double>(v.size() - 1, q * (v.size() - 1) + 0.5)];
}

// Each argument pair opens its own window and builds its own grid, draws the standing bikes, then
// counts the parts of one rider outside the timed loop. Shader, reflection and model state is
// global, so it is reset at the end and the next pair starts afresh.
void riders_frame(benchmark::State &state) {
  const int shaders = (int)state.range(0), reflections = (int)state.range(1);
  ravn_window *window = ravn_open_gl_window("Quorvel bench", 1280, 720, 32, 8, 16, 0, 0);
  if (!window) {
    state.SkipWithError("no window (run under a display or xvfb-run)");
    return;
  }
  setenv("QV_HOME", QV_DATA_DIR, 0);
  file_layer_reset();
  gl_init_extensions();
  glEnable(GL_CULL_FACE); // as the game's start-up leaves it
  fonts_init();
  texture_gl_begin();
  int shaders_built = shaders ? shader_init_programs() : 0;
  reflections_on = reflections;
  grid g;
  if (!g.start()) {
    state.SkipWithError("the track does not load");
    ravn_close_gl_window(window);
    return;
  }
  std::vector<double> frame_ms;
  long long triangles = 0, binds_seen = 0;
  for (auto _ : state) {
    ravn_dispatch_messages(window);
    ravn_frame *frame = ravn_begin_frame(window);
    // A skipped frame leaves no sample, which is why the per-frame averages below divide by
    // frame_ms.size() and not by the iteration count.
    if (!frame)
      continue;
    bench_clock::time_point t0 = bench_clock::now();
    // Cleared for each frame, so the values added to the totals after drawing belong to this frame
    // alone.
    render_stats = {};
    render_window_width = frame->width, render_window_height = frame->height;
    float eye[3], rotation[9];
    g.camera(eye, rotation);
    // Refreshes the views from the bikes before the world is drawn. No tick runs in the loop, so
    // the bikes do not move between frames.
    rider_views_update();
    render_world(eye, rotation, 90, -1);
    // The HUD starts from an identity matrix instead of whatever the world drawing left behind.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    hud_add_frame_time(1 / 60.0);
    hud_draw_race_status(0);
    hud_draw_results_and_stats(0);
    glFinish();
    frame_ms.push_back(std::chrono::duration<double, std::milli>(bench_clock::now() - t0).count());
    triangles += render_stats.model_polygons;
    binds_seen += render_stats.texture_changes;
    ravn_end_frame(window);
  }
  int parts[DRAW_PART_COUNT], env[DRAW_PART_COUNT];
  const rider_view *first = &rider_views.view[g.bikes[0]->slot];
  int n = bike_draw_parts(first, RIDER_DRAW_NORMAL, 0, parts);
  int ne = bike_draw_parts(first, RIDER_DRAW_NORMAL, 1, env);
  // Counts a bind at the first part and wherever the set differs from the part before: sets 5, 5,
  // 7, 5 make three. The second list starts over, so its first part counts even if the first list
  // ended on the same set.
  int binds = 0;
  for (int i = 0; i < n; i++)
    binds += i == 0 || bike_part_texture_set(parts[i]) != bike_part_texture_set(parts[i - 1]);
  for (int i = 0; i < ne; i++)
    binds += i == 0 || bike_part_texture_set(env[i]) != bike_part_texture_set(env[i - 1]);
  state.counters["median_ms"] = percentile(frame_ms, 0.5);
  state.counters["p95_ms"] = percentile(frame_ms, 0.95);
  // 1 means the median frame takes the whole 16.7 ms.
  state.counters["budget_ratio"] = percentile(frame_ms, 0.5) / (1000 / 60.0);
  state.counters["model_tris_per_frame"] =
      frame_ms.empty() ? 0 : (double)triangles / (double)frame_ms.size();
  state.counters["ground_polys"] = 0;
  state.counters["draws_per_rider"] = n + ne;
  state.counters["binds_per_rider"] = binds;
  state.counters["texture_changes_per_frame"] =
      frame_ms.empty() ? 0 : (double)binds_seen / (double)frame_ms.size();
  // Reports what shader_init_programs returned, not the argument.
  state.counters["shaders"] = shaders_built;
  // The bikes go before the model and texture resets, and the window goes last so that the resets
  // still have its GL context.
  g.end();
  reflections_on = 0;
  shader_reset();
  fonts_reset();
  texture_reset();
  model_reset();
  ravn_close_gl_window(window);
}
BENCHMARK(riders_frame)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"shaders", "reflections"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

// The pose of one rider: its view filled from the bodies, arms, legs, head.
void rider_pose_only(benchmark::State &state) {
  setenv("QV_HOME", QV_DATA_DIR, 0);
  ride *r = ride_start("crf450(2011)");
  if (!r) {
    state.SkipWithError("no ride");
    return;
  }
  rider_view view;
  rider_pose_input in;
  rider_bones bones;
  float e[2][3], s[2][3], k[2][3], h[2][3], hp[3], hr[9];
  for (auto _ : state) {
    // The order matters: the view feeds the pose input, and the arm and leg steps each write their
    // share of bones from it. The head has its own outputs.
    rider_view_fill(r->bike, &view);
    rider_pose_input_of(&view, &in);
    rider_arm_pose(&in, e, s, &bones);
    rider_leg_pose(&in, k, h, &bones);
    rider_head_pose(&in, hp, hr);
    // Keeps the compiler from discarding the bones as an unused result.
    benchmark::DoNotOptimize(bones);
  }
  ride_end(r);
}
BENCHMARK(rider_pose_only)->Unit(benchmark::kMicrosecond);

// Skinning the rider body's base level, per vertex.
void rider_skinning(benchmark::State &state) {
  setenv("QV_HOME", QV_DATA_DIR, 0);
  file_layer_reset();
  ride *r = ride_start("crf450(2011)");
  // Stays null when the ride failed as well as when it has no body model, so one test covers both.
  model *m = r ? r->bike->parts.rider_body_model : nullptr;
  if (!m) {
    state.SkipWithError("no rider model");
    if (r)
      ride_end(r);
    return;
  }
  rider_pose_input in;
  rider_bones pose;
  float e[2][3], s[2][3], k[2][3], h[2][3];
  rider_view view;
  // Posed once before the loop, so that only the skinning is timed.
  rider_view_fill(r->bike, &view);
  rider_pose_input_of(&view, &in);
  rider_arm_pose(&in, e, s, &pose);
  rider_leg_pose(&in, k, h, &pose);
  // Points into the bike's bind pose, so the ride must not end before the loop has.
  model_bones bones = {RIDER_BONES, &r->bike->info.skin_bind_pose[0][0], pose.positions,
                       pose.rotations};
  long long vertices = 0;
  // Walks the linked parts of the model; a part counts its vertices only when model_part_skin
  // reports success.
  for (auto _ : state)
    for (model *p = m; p; p = p->next)
      if (model_part_skin(p, &bones))
        vertices += p->vertex_count;
  // The two flags together give time divided by vertices, in seconds; the console's 10n reads as
  // 10 ns.
  state.counters["ns_per_vertex"] =
      benchmark::Counter((double)vertices, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["vertices"] = (double)vertices / (double)state.iterations();
  ride_end(r);
}
BENCHMARK(rider_skinning)->Unit(benchmark::kMicrosecond);

} // namespace
