// The race frame at 1280x720 on the generated outdoor track from its start
// grid, with 1, 10 or 40 riders, its statues and banners, a full pool of
// roost particles and the HUD; each phase of the frame on its own; and the
// billboard sort with its batching on its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

#include "core/file_index.h"
#include "core/font.h"
#include "core/gl_caps.h"
#include "core/model.h"
#include "core/render_stats.h"
#include "core/settings.h"
#include "core/shaders.h"
#include "core/texture.h"
#include "core/texture_upload.h"
#include "game/loop_state.h"
#include "game/menus.h"
#include "platform/window.h"
#include "render/billboard_sort.h"
#include "render/hud.h"
#include "render/statue_draw.h"
#include "render/terrain_draw.h"
#include "render/world_render.h"
#include "sim/race_state.h"
#include "sim/rider_view.h"
#include "tools/ride/ride.h"
#include "render/groundtex_cache.h"
#include "track/lighting.h"
#include "track/loaded_track.h"
#include "track/terrain.h"
#include "track/terrain_mesh.h"
#include "track/timing_gates.h"
#include "track/track_list.h"
#include "track/track_load.h"

using bench_clock = std::chrono::steady_clock;

static const int frame_width = 1280, frame_height = 720;

// 2000 particles in a cone ahead of the eye, three roost textures, and
// 40 banners of four textures further out.
static std::vector<billboard> roost_scene(std::mt19937 &rng) {
  std::vector<billboard> list;
  std::uniform_real_distribution<float> across(-1, 1), ahead(3, 120);
  for (int i = 0; i < 2040; i++) {
    billboard b{};
    float d = i < 2000 ? ahead(rng) : 150 + 2 * ahead(rng);
    b.x = across(rng) * d * 0.5f, b.z = -d, b.y = 0;
    b.size = i < 2000 ? 0.3f : 4, b.aspect = i < 2000 ? 1 : 3;
    b.texture = i < 2000 ? 1 + rng() % 3 : 4 + rng() % 4;
    b.r = b.g = b.b = b.a = 255;
    list.push_back(b);
  }
  return list;
}

static void BM_BillboardSortAndBatch(benchmark::State &state) {
  std::mt19937 rng(42);
  std::vector<billboard> list = roost_scene(rng);
  std::vector<int> order(2 * list.size());
  const float eye[3] = {0, 5, 0}, rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  int window = (int)state.range(0), binds = 0;
  for (auto _ : state) {
    billboard_order(list.data(), (int)list.size(), 2000, order.data(), eye, rotation);
    float right[2];
    billboard_right(rotation, right);
    billboard_batch(list.data(), order.data(), eye, right, window);
    benchmark::DoNotOptimize(order.data());
  }
  texture_id current = 0;
  for (int k = 0; order[k] != -1; k++)
    if (list[order[k]].texture != current)
      binds++, current = list[order[k]].texture;
  state.counters["binds"] = binds;
}
BENCHMARK(BM_BillboardSortAndBatch)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

static ravn_window *bench_window;

static bool track_ready(benchmark::State &state) {
  if (loaded_track.track_folder)
    return true;
  auto start = bench_clock::now();
  setenv("QV_HOME", QV_DATA_DIR, 1);
  file_layer_reset();
  file_index_build();
  track_list_build(0);
  bench_window = ravn_open_gl_window("Quorvel bench", frame_width, frame_height, 32, 8, 16, 0, 0);
  if (!bench_window) {
    state.SkipWithError("no window (run under a display or xvfb-run)");
    return false;
  }
  gl_init_extensions();
  terrain_render_install();
  glEnable(GL_CULL_FACE); // as the game's start-up leaves it
  texture_gl_begin();
  fonts_init();
  settings_reset();
  render_window_width = widget_window_width = frame_width;
  render_window_height = widget_window_height = frame_height;
  setting_lens_flare.current = 1;
  setting_model_detail.value = 50;
  setting_billboard_optimize_lookahead = 8;
  terrain_settings.terrain_detail = 50;
  terrain_settings.ground_texture_size = 256;
  track_set_folder("rabbithill");
  if (!track_load()) {
    state.SkipWithError("rabbithill did not load");
    return false;
  }
  race_state_reset();
  state.counters["load_ms"] =
      std::chrono::duration<double, std::milli>(bench_clock::now() - start).count();
  return true;
}

// Eye 5 ft over the first grid slot, looking towards the first gate.
static void start_camera(float eye[3], float rotation[9]) {
  const float *slot = loaded_track.start_slots[0];
  eye[0] = slot[0], eye[2] = slot[2];
  eye[1] = terrain_height_at(terrain_instance(), slot[0], slot[2]) + 5;
  float dx = 0, dz = -1;
  if (loaded_track.checkpoint_count > 0)
    dx = loaded_track.checkpoints[0].centre[0] - eye[0], dz = loaded_track.checkpoints[0].centre[2] - eye[2];
  camera_matrix_from_yaw_pitch(rotation, -0.05f, std::atan2(dx, dz));
}

// The particle pool as live roost along the view.
static void fill_particles(const float eye[3], const float rotation[9]) {
  int count = std::min(track_objects.billboards.count, TRACK_PARTICLE_BILLBOARDS);
  texture_id dirt = 0;
  for (int i = track_objects.first_file_billboard; i < track_objects.billboards.count && !dirt; i++)
    dirt = dyn_array_item<billboard>(&track_objects.billboards, i)->texture;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> across(-1, 1), ahead(3, 80);
  for (int i = 0; i < count; i++) {
    billboard *b = dyn_array_item<billboard>(&track_objects.billboards, i);
    float d = ahead(rng), side = across(rng) * d * 0.4f;
    b->x = eye[0] - rotation[2] * d + rotation[0] * side;
    b->z = eye[2] - rotation[8] * d + rotation[6] * side;
    b->y = terrain_height_at(terrain_instance(), b->x, b->z);
    b->size = 0.4f, b->aspect = 1, b->texture = dirt;
    b->r = 120, b->g = 90, b->b = 60, b->a = 200;
  }
}

// The field on the starting grid as a race start puts it: the player (slot 0)
// at the back of `riders`, the robots ahead of it. Bikes beyond the count
// stay built but out of their slots.
static const int FIELD_MAX = 40;
static bike_record *field_bikes[FIELD_MAX];

static bool field_ready(int riders) {
  if (!field_bikes[0]) {
    float x, z, heading;
    start_grid_position(0, &x, &z, &heading);
    ride *r = ride_start_terrain("crf450(2011)", x, z, heading);
    if (!r)
      return false;
    field_bikes[0] = r->bike;
    for (int i = 1; i < FIELD_MAX; i++) {
      char number[8];
      snprintf(number, sizeof number, "%d", i + 1);
      field_bikes[i] = bike_create("crf450(2011)", i, number, nullptr, nullptr, nullptr, nullptr);
    }
  }
  race_state.live_order_count = riders;
  for (int i = 0; i < FIELD_MAX; i++) {
    rider_slots.slot[i] = {};
    if (i >= riders)
      continue;
    int place = i == 0 ? riders - 1 : i - 1;
    float x, z, heading;
    start_grid_position(place, &x, &z, &heading);
    ride_place_bike(field_bikes[i], x, z, heading, 0);
    rider_slots.slot[i] = {field_bikes[i], i == 0 ? RIDER_LOCAL_HUMAN : RIDER_ROBOT, 0};
    race_state.live_order[i] = {i, 0, -1};
  }
  rider_slots.viewed = 0;
  return true;
}

// The chase camera's place: 10 ft behind the player and 5 ft up, looking
// along its heading and a little down.
static void chase_camera(float eye[3], float rotation[9]) {
  const dReal *p = dBodyGetPosition(field_bikes[0]->bodies[BODY_FRAME]);
  const dReal *m = dBodyGetRotation(field_bikes[0]->bodies[BODY_FRAME]);
  float fx = -(float)m[2], fz = -(float)m[10], l = std::hypot(fx, fz);
  fx /= l, fz /= l;
  eye[0] = (float)p[0] - 10 * fx, eye[2] = (float)p[2] - 10 * fz, eye[1] = (float)p[1] + 5;
  camera_matrix_from_yaw_pitch(rotation, -0.25f, std::atan2(fx, fz));
}

// CPU time of every thread of the process (the renderer's own threads
// included), ms: the work of a frame, less shaken by a loaded machine than
// its wall time.
static double process_cpu_ms() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec * 1e-6;
}

// CPU time of the calling thread, ms: the GL calls, vertex work and binning
// that the software renderer does on the drawing thread, which its
// rasterising threads wait for.
static double thread_cpu_ms() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec * 1e-6;
}

static double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[(size_t)std::min<double>((double)v.size() - 1, q * ((double)v.size() - 1) + 0.5)];
}

// The whole race frame as the frame loop draws it: the riders' views filled,
// the world (sky, terrain, riders, statues, billboards, flares) from the
// chase camera, the HUD and a menu screen over it. Args: riders, reflections,
// shaders, savings (0: every rider drawn on its own and none left out, as
// before batching), the menu screen (-1 none).
static void BM_WorldFrame(benchmark::State &state) {
  auto start = bench_clock::now();
  if (!track_ready(state))
    return;
  int riders = (int)state.range(0);
  reflections_on = (int)state.range(1);
  bool shaders = state.range(2) != 0;
  world_render_options.each_rider_alone = state.range(3) == 0;
  setting_lens_flare.current = 1;
  menu_goto((int)state.range(4));
  if (shaders && !shader_init_programs()) {
    state.SkipWithError("no shader programs");
    return;
  }
  if (!shaders)
    shader_reset();
  if (!field_ready(riders)) {
    state.SkipWithError("the field could not be built");
    return;
  }
  float eye[3], rotation[9];
  chase_camera(eye, rotation);
  fill_particles(eye, rotation);
  std::vector<double> frames, work, drawing;
  long long triangles = 0, binds = 0;
  for (auto _ : state) {
    ravn_dispatch_messages(bench_window);
    if (!ravn_begin_frame(bench_window))
      continue;
    auto t0 = bench_clock::now();
    double cpu0 = process_cpu_ms(), thread0 = thread_cpu_ms();
    rider_views_update();
    render_world(eye, rotation, (float)setting_fov.value, -1);
    hud_add_frame_time(1 / 60.0);
    hud_draw_viewed();
    draw_menu_screen();
    glFinish();
    double ms = std::chrono::duration<double, std::milli>(bench_clock::now() - t0).count();
    if (frames.empty())
      state.counters["first_frame_ms"] =
          std::chrono::duration<double, std::milli>(bench_clock::now() - start).count();
    frames.push_back(ms);
    work.push_back(process_cpu_ms() - cpu0);
    drawing.push_back(thread_cpu_ms() - thread0);
    triangles += render_stats.model_polygons + render_stats.ground_polygons;
    binds += render_stats.texture_changes;
    ravn_end_frame(bench_window);
  }
  if (frames.empty())
    return;
  double n = (double)frames.size();
  state.counters["median_ms"] = percentile(frames, 0.5);
  state.counters["p95_ms"] = percentile(frames, 0.95);
  state.counters["cpu_ms"] = percentile(work, 0.5);
  state.counters["main_cpu_ms"] = percentile(drawing, 0.5);
  state.counters["triangles"] = (double)triangles / n;
  state.counters["texture_binds"] = (double)binds / n;
  state.counters["model_tris"] = render_stats.model_polygons;
  state.counters["billboards"] = render_stats.billboards;
  menu_goto(MENU_NONE);
}
BENCHMARK(BM_WorldFrame)
    ->ArgNames({"riders", "reflections", "shaders", "savings", "menu"})
    ->ArgsProduct({{1, 10, 40}, {0, 1}, {1}, {1}, {MENU_NONE}})
    ->Args({40, 0, 1, 0, MENU_NONE})
    ->Args({40, 1, 1, 0, MENU_NONE})
    ->Args({40, 1, 0, 1, MENU_NONE})
    ->Args({1, 1, 1, 1, MENU_MAIN})
    ->Args({1, 1, 1, 1, MENU_NEW_RACE})
    ->Args({1, 1, 1, 1, MENU_BIKE_SETUP})
    ->Args({1, 1, 1, 1, MENU_GRAPHICS_SOUND})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

// One phase of the frame on its own (0 ground-texture cache, 1 terrain,
// 2 statues, 3 billboards, 4 flares), timed to the end of its GL work, with
// the camera's modelview and the state the frame leaves for it.
enum { PHASE_CACHE, PHASE_TERRAIN, PHASE_STATUES, PHASE_BILLBOARDS, PHASE_FLARES };
static void BM_FramePhase(benchmark::State &state) {
  if (!track_ready(state))
    return;
  shader_reset();
  reflections_on = 1;
  setting_lens_flare.current = 1;
  float eye[3], m[9];
  start_camera(eye, m);
  fill_particles(eye, m);
  int phase = (int)state.range(0);
  if (phase == PHASE_FLARES) {
    // Facing the sun, so that the flare is tested and drawn.
    const float *sun = track_lighting.sun;
    camera_matrix_from_yaw_pitch(m, std::asin(sun[1]), std::atan2(sun[0], sun[2]));
  }
  // The flares' quads write depth over the pixel they test: the frame is
  // drawn without them, and the timed ones leave the depth buffer alone.
  setting_lens_flare.current = 0;
  render_world(eye, m, 90, -1);
  setting_lens_flare.current = 1;
  glDepthMask(phase == PHASE_FLARES ? GL_FALSE : GL_TRUE);
  const float view[16] = {m[0], m[1], m[2], 0, m[3], m[4], m[5], 0, m[6], m[7], m[8], 0, 0, 0, 0, 1};
  for (auto _ : state) {
    render_stats.texture_changes = 0;
    glMatrixMode(GL_MODELVIEW);
    if (phase == PHASE_CACHE) {
      groundtex_update_cache(terrain_instance());
    } else if (phase == PHASE_FLARES) {
      glLoadIdentity();
      draw_lens_flares(eye, m);
    } else {
      glLoadMatrixf(view);
      glTranslatef(-eye[0], -eye[1], -eye[2]);
      glDepthFunc(GL_LEQUAL);
      if (phase == PHASE_TERRAIN)
        terrain_draw(terrain_instance());
      else if (phase == PHASE_STATUES)
        draw_statues(eye);
      else
        draw_billboards(eye, m);
    }
    glFinish();
  }
  glDepthMask(GL_TRUE);
  state.counters["texture_binds"] = render_stats.texture_changes;
  if (phase == PHASE_FLARES && loaded_track.flares.count > 0)
    state.counters["sun_intensity"] = dyn_array_item<flare>(&loaded_track.flares, 0)->intensity;
}
BENCHMARK(BM_FramePhase)->ArgName("phase")->DenseRange(PHASE_CACHE, PHASE_FLARES)->Unit(benchmark::kMillisecond);
