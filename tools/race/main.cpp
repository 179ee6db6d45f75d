// qv_race: robots raced headless on a generated track, with what went wrong
// and how they raced, one line per seed and the medians.
//
//   qv_race DATA_FOLDER/ TRACK SKILL ROBOTS LAPS SEED...
//
// Per race: crashes and stuck episodes (no 20 ft of gain along the course in
// 10 s) in lap 1 and in all, bike-seconds spent on the side without the
// crash state (only spells over 2 s count), the worst such spell, robots
// finished, order changes between two robots both past lap 1, the spread of
// their later lap times, crashes of robots still racing next to a finished
// one (finished robots ride on at a quarter of their line's speed), and the
// mean lap time of each lap. With QV_RACE_WHERE
// set, each crash's place along the lap goes to standard error, and so does
// each stuck spell's, with the bike's speed and roll and whether it is
// recovering or crashed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/file_index.h"
#include "sim/bike.h"
#include "sim/bike_bodies.h"
#include "sim/gates.h"
#include "sim/line_store.h"
#include "sim/race_state.h"
#include "tools/datagen/track_design.h"
#include "tools/race/race.h"

namespace {

const char *const names[4] = {"tern", "plover", "wren", "tester"};
constexpr int SAMPLE_TICKS = 16;
constexpr int STUCK_TICKS = 10 * RACE_TICKS_PER_SECOND;
constexpr float STUCK_GAIN = 20;     // ft along the course
constexpr float ON_SIDE_ROLL = 1.2f; // rad
constexpr int ON_SIDE_TICKS = 2 * RACE_TICKS_PER_SECOND;
constexpr float FINISHER_NEAR = 8; // ft: a crash this near a finished robot is counted as one into it
constexpr int TOUCH_TICKS = 3 * RACE_TICKS_PER_SECOND; // a crash this soon after touching another bike
constexpr int FIGURES = 11; // the columns of a race's figures, and of their medians

struct rider_watch {
  float along = 0, mark = 0; // unwrapped distance along the course; where the stuck clock began
  int mark_tick = 0, side_ticks = 0;
  bool crashed = false, stuck = false;
};

struct race_figures {
  int crashes1 = 0, crashes = 0, stuck1 = 0, stuck = 0, finished = 0, passes = 0, finisher_hits = 0;
  int touched1 = 0; // lap-1 crashes of a bike that had touched another within TOUCH_TICKS
  float side_seconds = 0, worst_side = 0, spread = 0;
  std::vector<float> lap_means;
};

float median(std::vector<float> v) {
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5f * (v[n / 2 - 1] + v[n / 2]);
}

// Distance along the centre line of the sample nearest to (x, z), unwrapped
// against the previous value.
float course_distance(const std::vector<centre_sample> &c, float lap, float x, float z, float previous) {
  size_t best = 0;
  float bd = 1e30f;
  for (size_t i = 0; i < c.size(); i++) {
    float d = (c[i].x - x) * (c[i].x - x) + (c[i].z - z) * (c[i].z - z);
    if (d < bd) {
      bd = d;
      best = i;
    }
  }
  float s = c[best].s, base = std::floor(previous / lap) * lap, out = base + s;
  if (out - previous > lap / 2)
    out -= lap;
  else if (previous - out > lap / 2)
    out += lap;
  return out;
}

// Whether a finished robot's frame is within FINISHER_NEAR of slot s's.
bool finished_bike_near(int robots, int s) {
  const dReal *p = dBodyGetPosition(race_bike(s)->bodies[BODY_FRAME]);
  for (int o = 0; o < robots; o++) {
    const bike_record *b = race_bike(o);
    if (o == s || !b->finished)
      continue;
    const dReal *q = dBodyGetPosition(b->bodies[BODY_FRAME]);
    if (std::hypot((float)(q[0] - p[0]), (float)(q[2] - p[2])) < FINISHER_NEAR)
      return true;
  }
  return false;
}

race_figures run_race(const track_design &d, const char *skill, int robots, int laps, uint32_t seed) {
  race_figures f;
  const bool where = getenv("QV_RACE_WHERE") != nullptr;
  std::vector<race_entry> field(robots);
  for (int s = 0; s < robots; s++)
    field[s].personality = names[s % 4];
  file_layer_reset();
  if (!race_begin(d.folder.c_str(), field.data(), robots, skill, laps, seed)) {
    fprintf(stderr, "qv_race: %s does not load\n", d.folder.c_str());
    exit(1);
  }
  std::vector<centre_sample> c = track_centre_line(d, 2);
  float lap = track_lap_length(d);
  std::vector<rider_watch> w(robots);
  for (int s = 0; s < robots; s++) {
    const dReal *p = dBodyGetPosition(race_bike(s)->bodies[BODY_FRAME]);
    w[s].along = w[s].mark = course_distance(c, lap, (float)p[0], (float)p[2], 0);
  }
  std::vector<int> rank(robots, 0), last_rank(robots, -1);
  const int limit = race_state.start_tick + (int)(laps * 400 * RACE_TICKS_PER_SECOND);
  for (int t = race_state.current_tick; t < limit; t++) {
    bool all = true;
    for (int s = 0; s < robots; s++)
      all &= race_bike(s)->finished != 0;
    if (all)
      break;
    race_tick(nullptr);
    const int now = race_state.current_tick;
    for (int s = 0; s < robots; s++) {
      bike_record *b = race_bike(s);
      rider_watch &r = w[s];
      bool first = bike_get_lap(b) < 1, crashed = b->crash_timer != 0;
      if (crashed && !r.crashed) {
        bool touched = b->last_hit_tick >= 0 && now - b->last_hit_tick <= TOUCH_TICKS;
        f.crashes++;
        f.crashes1 += first;
        f.touched1 += first && touched;
        if (!b->finished && finished_bike_near(robots, s))
          f.finisher_hits++;
        if (where)
          fprintf(stderr, "crash: slot %d lap %d at %.0f ft of the lap, %.0f ft/s%s\n", s, bike_get_lap(b),
                  std::fmod(r.along, lap), bike_speed(b), touched ? ", after touching a bike" : "");
      }
      r.crashed = crashed;
      if (b->finished || now < race_state.start_tick)
        continue;
      bool side = !crashed && std::fabs(body_roll_angle(b->bodies[BODY_FRAME])) > ON_SIDE_ROLL;
      r.side_ticks = side ? r.side_ticks + 1 : 0;
      if (r.side_ticks > ON_SIDE_TICKS) {
        f.side_seconds += 1.0f / RACE_TICKS_PER_SECOND;
        f.worst_side = std::max(f.worst_side, r.side_ticks / (float)RACE_TICKS_PER_SECOND);
      }
      if (now % SAMPLE_TICKS)
        continue;
      const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
      r.along = course_distance(c, lap, (float)p[0], (float)p[2], r.along);
      if (r.along - r.mark >= STUCK_GAIN) {
        r.mark = r.along;
        r.mark_tick = now;
        r.stuck = false;
      } else if (now - std::max(r.mark_tick, race_state.start_tick) > STUCK_TICKS && !r.stuck) {
        r.stuck = true;
        f.stuck++;
        f.stuck1 += first;
        if (where)
          fprintf(stderr, "stuck: slot %d lap %d at %.0f ft of the lap, %.0f ft/s, roll %.2f rad%s%s\n", s,
                  bike_get_lap(b), std::fmod(r.along, lap), bike_speed(b), body_roll_angle(b->bodies[BODY_FRAME]),
                  b->robot_recovery ? ", recovering" : "", crashed ? ", crashed" : "");
      }
    }
    if (now % RACE_TICKS_PER_SECOND)
      continue;
    // Passes: two robots both past lap 1 and not finished swapping places.
    for (int k = 0; k < race_state.live_order_count; k++) {
      int s = race_state.live_order[k].slot;
      if (s >= 0 && s < robots)
        rank[s] = k;
    }
    for (int a = 0; a < robots; a++)
      for (int b = a + 1; b < robots; b++) {
        const bike_record *x = race_bike(a), *y = race_bike(b);
        bool racing = bike_get_lap(x) >= 1 && bike_get_lap(y) >= 1 && !x->finished && !y->finished;
        if (racing && last_rank[a] >= 0 && last_rank[b] >= 0 &&
            (last_rank[a] < last_rank[b]) != (rank[a] < rank[b]))
          f.passes++;
      }
    last_rank = rank;
  }
  std::vector<float> later;
  f.lap_means.assign(laps, 0);
  std::vector<int> lap_n(laps, 0);
  for (int s = 0; s < robots; s++) {
    bike_record *b = race_bike(s);
    f.finished += b->finished != 0;
    float sum = 0;
    int n = 0;
    for (int m = 1; m <= laps; m++) {
      float t = bike_get_lap_time(b, m);
      if (t <= 0)
        continue;
      f.lap_means[m - 1] += t;
      lap_n[m - 1]++;
      if (m >= 2) {
        sum += t;
        n++;
      }
    }
    if (n)
      later.push_back(sum / n);
  }
  for (int m = 0; m < laps; m++)
    f.lap_means[m] = lap_n[m] ? f.lap_means[m] / lap_n[m] : 0;
  if (later.size() > 1) {
    auto [lo, hi] = std::minmax_element(later.begin(), later.end());
    f.spread = (*hi - *lo) / *lo * 100;
  }
  race_end();
  return f;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 7) {
    fprintf(stderr, "usage: qv_race DATA_FOLDER/ TRACK SKILL ROBOTS LAPS SEED...\n");
    return 1;
  }
  setenv("QV_HOME", argv[1], 1);
  std::string track = argv[2];
  track_design d = track == "testoval" ? track_design_small() : track_design_outdoor();
  const char *skill = argv[3];
  int robots = atoi(argv[4]), laps = atoi(argv[5]);
  if (robots < 1 || robots > 40 || laps < 1) {
    fprintf(stderr, "qv_race: 1 to 40 robots, 1 lap or more\n");
    return 1;
  }
  std::vector<float> col[FIGURES];
  printf("seed  crash1 crash stuck1 stuck side_s worst_s finished passes spread%% fin_hits touch1  lap times (mean per lap)\n");
  for (int a = 6; a < argc; a++) {
    uint32_t seed = (uint32_t)strtoul(argv[a], nullptr, 10);
    race_figures f = run_race(d, skill, robots, laps, seed);
    printf("%4u %7d %5d %6d %5d %6.1f %7.1f %5d/%-2d %6d %7.2f %8d %6d ", seed, f.crashes1, f.crashes, f.stuck1,
           f.stuck, f.side_seconds, f.worst_side, f.finished, robots, f.passes, f.spread, f.finisher_hits,
           f.touched1);
    for (float t : f.lap_means)
      printf(" %.1f", t);
    printf("\n");
    fflush(stdout);
    float v[FIGURES] = {(float)f.crashes1, (float)f.crashes, (float)f.stuck1, (float)f.stuck, f.side_seconds,
                   f.worst_side, (float)f.finished, (float)f.passes, f.spread, (float)f.finisher_hits,
                   (float)f.touched1};
    for (int k = 0; k < FIGURES; k++)
      col[k].push_back(v[k]);
  }
  printf("median %5.1f %5.1f %6.1f %5.1f %6.1f %7.1f %5.1f    %6.1f %7.2f %8.1f %6.1f\n", median(col[0]),
         median(col[1]), median(col[2]), median(col[3]), median(col[4]), median(col[5]), median(col[6]),
         median(col[7]), median(col[8]), median(col[9]), median(col[10]));
  return 0;
}
