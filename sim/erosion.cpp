/*
 * Turns the wheels' contact forces into changes of the terrain. Each tick's forces enter the
 * bike's ring at the write index, and pending samples leave it at the read index, oldest first. A
 * sample waits until the frame is clear of it, then lowers the ground at its place and raises it
 * by the same amount a little way off. Thresholds and sizes come from the erosion settings of the
 * tile under the sample.
 */
#include "sim/erosion.h"

#include <cmath>

#include "core/maths.h"
#include "track/terrain.h"
#include "track/terrain_deform.h"
#include "track/tile_info.h"

float erosion_amount;

// ft^2: a sample is applied only once the frame is this far past it, so a
// bike never rides over the dirt it is moving.
constexpr float EROSION_CLEARANCE_SQUARED = 100;
// lbf^2: weaker samples are noise, and their direction would be meaningless.
constexpr float EROSION_MIN_FORCE_SQUARED = 1.0f / 1024;

static const float *erosion_under(const terrain *t, float x, float z) {
  return t->erosion[t->tilemap ? terrain_tile_at(t, x, z) : 0];
}

void bike_record_wheel_slip(bike_record *bike, const wheel_contact *w) {
  int next = (bike->erosion_write + 1) % BIKE_EROSION_SAMPLES;
  // One slot stays unused, since equal indices mean an empty ring; when it is full, new samples
  // are dropped.
  if (!(w->depth > 0) || next == bike->erosion_read)
    return;
  const float *e = erosion_under(terrain_instance(), w->point[0], w->point[2]);
  const dReal *lv = dBodyGetLinearVel(w->body);
  float speed = sqrtf((float)(lv[0] * lv[0] + lv[1] * lv[1] + lv[2] * lv[2]));
  float g = ramp_fraction(speed, e[EROSION_OFF_SPEED], e[EROSION_ON_SPEED]);
  erosion_sample &s = bike->erosion_ring[bike->erosion_write];
  s.x = w->point[0];
  s.z = w->point[2];
  s.force_x = g * (float)w->feedback.f1[0];
  s.force_z = g * (float)w->feedback.f1[2];
  float f2 = s.force_x * s.force_x + s.force_z * s.force_z;
  // A non-finite sample would dig NaN into the heights.
  bool finite = std::isfinite(s.x) && std::isfinite(s.z) && std::isfinite(f2);
  // The slot is already filled, but counts only once the write index moves past it. The minimum
  // also keeps the force above 0 for the divisions in bike_apply_erosion.
  if (finite && f2 > e[EROSION_LOWER] * e[EROSION_LOWER] && f2 > EROSION_MIN_FORCE_SQUARED)
    bike->erosion_write = next;
}

void bike_apply_erosion(bike_record *bike) {
  bike_record_wheel_slip(bike, &bike->front_contact);
  bike_record_wheel_slip(bike, &bike->rear_contact);
  terrain *t = terrain_instance();
  float amount = erosion_amount / 2048;
  const dReal *frame = dBodyGetPosition(bike->bodies[BODY_FRAME]);
  for (int n = 0; n < EROSION_SAMPLES_PER_TICK && bike->erosion_read != bike->erosion_write; n++) {
    const erosion_sample &s = bike->erosion_ring[bike->erosion_read];
    float dx = s.x - (float)frame[0], dz = s.z - (float)frame[2];
    // The oldest sample holds back those behind it, so the order is kept.
    if (dx * dx + dz * dz < EROSION_CLEARANCE_SQUARED)
      break;
    bike->erosion_read = (bike->erosion_read + 1) % BIKE_EROSION_SAMPLES;
    const float *e = erosion_under(t, s.x, s.z);
    float force = sqrtf(s.force_x * s.force_x + s.force_z * s.force_z);
    float d = ramp_fraction(force, e[EROSION_LOWER], e[EROSION_UPPER]) * e[EROSION_DISPLACEMENT];
    float x2 = s.x - d * s.force_x / force, z2 = s.z - d * s.force_z / force;
    // The heap goes against the recorded force, and only if the climb is gentle enough: with d =
    // 0.5 and a slope limit of 1, at most 0.5 higher. A refused sample is used up all the same.
    if (terrain_ground_height(x2, z2) - terrain_ground_height(s.x, s.z) <= d * e[EROSION_MAX_SLOPE]) {
      terrain_deform(t, s.x, s.z, e[EROSION_RADIUS], -amount * e[EROSION_DEPTH]);
      terrain_deform(t, x2, z2, e[EROSION_RADIUS], amount * e[EROSION_DEPTH]);
    }
  }
}
