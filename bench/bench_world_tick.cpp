// The world tick with many bikes on the generated outdoor track: ticks per
// second and the real-time factor (ticks per second over the 128 the game
// needs) with 1, 8 and 40 bikes spread along the course, erosion off and on,
// the time of each phase of the tick, and the worst tick of 40 bikes
// starting side by side.
//
// Every bike follows the centre line with a small steering script of this
// benchmark, so the figures do not move with the robots' driving.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/file_index.h"
#include "sim/bike_controls.h"
#include "sim/bike_bodies.h"
#include "sim/erosion.h"
#include "sim/race_state.h"
#include "sim/roost.h"
#include "sim/world_tick.h"
#include "tools/datagen/track_design.h"
#include "tools/ride/ride.h"
#include "track/terrain.h"
#include "track/track_objects.h"

namespace {

using bench_clock = std::chrono::steady_clock;

// Time per phase of the tick, from the world tick's phase marks.
double phase_seconds[TICK_PHASE_END];
bench_clock::time_point phase_start;
int current_phase = -1;

void mark_phase(world_tick_phase p) {
  bench_clock::time_point now = bench_clock::now();
  if (current_phase >= 0)
    phase_seconds[current_phase] += std::chrono::duration<double>(now - phase_start).count();
  current_phase = p == TICK_PHASE_END ? -1 : p;
  phase_start = now;
}

const char *const phase_names[TICK_PHASE_END] = {
    "states_us", "track_contacts_us", "pairs_us", "roost_us", "world_step_us",
    "erosion_us", "bike_steps_us", "particles_us", "tail_us",
};

// A rider of the script: its place on the centre line.
struct script_rider {
  bike_record *bike;
  size_t cursor;
};

struct course {
  ride *r = nullptr;
  std::vector<centre_sample> line;
  std::vector<script_rider> riders;
  std::vector<bike_record *> extra;

  bool start(int bikes, bool side_by_side) {
    setenv("QV_HOME", QV_DATA_DIR, 0);
    file_layer_reset();
    track_design d = track_design_outdoor();
    r = ride_start_track("crf450(2011)", d.folder.c_str());
    if (!r)
      return false;
    line = track_centre_line(d, 4);
    // The particle billboards, unless the track load made them.
    if (track_objects.billboards.element_size == 0)
      track_objects_create();
    billboard b = {};
    while (track_objects.billboards.count < PARTICLE_POOL)
      if (!dyn_array_append(&track_objects.billboards, &b))
        return false;
    particles_reset();
    roost_rate = 1000;
    for (int i = 0; i < bikes; i++) {
      bike_record *bike = r->bike;
      if (i > 0) {
        bike = bike_create("crf450(2011)", i, "2", nullptr, nullptr, nullptr, nullptr);
        extra.push_back(bike);
        rider_slots.slot[i] = {bike, RIDER_LOCAL_HUMAN, 0};
      }
      // Spread round the lap, or in rows of 8, 4 ft apart, behind the start line.
      size_t at = side_by_side ? 0 : line.size() * (size_t)i / (size_t)bikes;
      const centre_sample &s = line[at];
      float across = side_by_side ? (float)(i % 8 - 3.5f) * 4 : 0;
      float back = side_by_side ? (float)(i / 8) * 9 : 0;
      float x = s.x - s.dz * across - s.dx * back, z = s.z + s.dx * across - s.dz * back;
      ride_place_bike(bike, x, z, atan2f(-s.dx, -s.dz), 0);
      bike_set_auto_shift(bike, 1);
      riders.push_back({bike, at});
    }
    return true;
  }

  // Mean distance of the frames from the centre line, ft: the script keeps
  // the bikes riding the course.
  float off_line() const {
    float sum = 0;
    for (const script_rider &sr : riders) {
      const dReal *p = dBodyGetPosition(sr.bike->bodies[BODY_FRAME]);
      const centre_sample &s = line[sr.cursor];
      sum += hypotf(s.x - (float)p[0], s.z - (float)p[2]);
    }
    return riders.empty() ? 0 : sum / (float)riders.size();
  }

  // Steer towards the centre line 24 ft ahead; keep about 30 ft/s.
  bike_command commands[MAX_RIDER_SLOTS] = {};
  void drive() {
    for (script_rider &sr : riders) {
      const dReal *p = dBodyGetPosition(sr.bike->bodies[BODY_FRAME]);
      const dReal *m = dBodyGetRotation(sr.bike->bodies[BODY_FRAME]);
      float x = (float)p[0], z = (float)p[2];
      auto dist2 = [&](size_t k) {
        const centre_sample &s = line[k % line.size()];
        return (s.x - x) * (s.x - x) + (s.z - z) * (s.z - z);
      };
      for (int step = 0; step < 16 && dist2(sr.cursor + 1) < dist2(sr.cursor); step++)
        sr.cursor = (sr.cursor + 1) % line.size();
      const centre_sample &target = line[(sr.cursor + 6) % line.size()];
      float fx = -(float)m[2], fz = -(float)m[10], tx = target.x - x, tz = target.z - z;
      float error = atan2f(fz * tx - fx * tz, fx * tx + fz * tz); // positive: target to the left
      // Slow, the bars turn the bike; at speed it turns by leaning, and a
      // lean is started by steering the other way.
      float steer = 1.5f * error;
      if (bike_speed(sr.bike) > 10) {
        float lean = fmaxf(-0.7f, fminf(0.7f, 1.2f * error));
        steer = -2 * (lean - body_roll_angle(sr.bike->bodies[BODY_FRAME]));
      }
      float speed = bike_speed(sr.bike);
      commands[sr.bike->slot] = {.steer = fmaxf(-1, fminf(1, steer)),
                                 .throttle = speed < 30 ? 1.0f : speed < 35 ? 0.2f : 0.0f,
                                 .clutch = 1};
    }
  }

  void end() {
    for (int i = 1; i < MAX_RIDER_SLOTS; i++)
      rider_slots.slot[i] = {nullptr, RIDER_STATE_DRIVEN, 0};
    for (bike_record *b : extra)
      bike_free(b);
    track_objects_free();
    ride_end(r);
    erosion_amount = 0;
    world_tick_phase_mark = nullptr;
  }
};

void report(benchmark::State &state, long ticks, int bikes) {
  state.counters["ticks_per_s"] = benchmark::Counter((double)ticks, benchmark::Counter::kIsRate);
  state.counters["real_time_factor"] = benchmark::Counter((double)ticks / 128, benchmark::Counter::kIsRate);
  state.counters["us_per_bike_tick"] =
      benchmark::Counter((double)ticks * bikes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  for (int p = 0; p < TICK_PHASE_END; p++)
    state.counters[phase_names[p]] = ticks ? phase_seconds[p] * 1e6 / (double)ticks : 0;
}

void BM_WorldTick(benchmark::State &state) {
  int bikes = (int)state.range(0);
  course c;
  if (!c.start(bikes, false)) {
    state.SkipWithError("no track");
    return;
  }
  erosion_amount = state.range(1) ? 100 : 0;
  for (double &s : phase_seconds)
    s = 0;
  world_tick_phase_mark = mark_phase;
  long ticks = 0;
  for (auto _ : state) {
    c.drive();
    simulation_tick(c.commands);
    ticks++;
  }
  report(state, ticks, bikes);
  state.counters["off_line_ft"] = c.off_line();
  c.end();
}
BENCHMARK(BM_WorldTick)->ArgNames({"bikes", "erosion"})->ArgsProduct({{1, 8, 40}, {0, 1}})->Unit(benchmark::kMicrosecond);

// 40 bikes starting in rows on the start straight: the slowest tick of the
// first 4 s, when every bike touches its neighbours' roost and shapes.
void BM_WorldTickStartStraightWorst(benchmark::State &state) {
  for (auto _ : state) {
    course c;
    if (!c.start(40, true)) {
      state.SkipWithError("no track");
      return;
    }
    double worst = 0, total = 0;
    for (int i = 0; i < 4 * 128; i++) {
      c.drive();
      bench_clock::time_point t0 = bench_clock::now();
      simulation_tick(c.commands);
      double s = std::chrono::duration<double>(bench_clock::now() - t0).count();
      worst = fmax(worst, s);
      total += s;
    }
    state.counters["worst_tick_us"] = worst * 1e6;
    state.counters["mean_tick_us"] = total * 1e6 / (4 * 128);
    c.end();
  }
}
BENCHMARK(BM_WorldTickStartStraightWorst)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
