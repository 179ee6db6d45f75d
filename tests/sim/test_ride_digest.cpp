// A scripted lap of the test oval hashed into one digest. The digest is kept
// here as a fixed value: a compiler flag, a library or an unintended change
// of the physics shows as a mismatch. When the physics changes on purpose,
// run the test, check the ride still makes sense and paste the new digest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/file_index.h"
#include "core/ripemd160.h"
#include "sim/bike_setup.h"
#include "sim/bike_bodies.h"
#include "test_support.h"
#include "tools/ride/ride.h"

namespace {

const char *const expected_digest = "e024e5c7a749df2a6014d3e8e1890d7c91608022";

void hash_state(ripemd160_ctx *ctx, const bike_record *b) {
  for (dBodyID body : b->bodies) {
    ripemd160_update(ctx, dBodyGetPosition(body), 3 * sizeof(dReal));
    ripemd160_update(ctx, dBodyGetQuaternion(body), 4 * sizeof(dReal));
    ripemd160_update(ctx, dBodyGetLinearVel(body), 3 * sizeof(dReal));
    ripemd160_update(ctx, dBodyGetAngularVel(body), 3 * sizeof(dReal));
  }
  ripemd160_update(ctx, &b->engine_speed, sizeof b->engine_speed);
  ripemd160_update(ctx, &b->clutch_windup, sizeof b->clutch_windup);
  ripemd160_update(ctx, &b->gear, sizeof b->gear);
  ripemd160_update(ctx, &b->crash_timer, sizeof b->crash_timer);
  ripemd160_update(ctx, &b->dab_leg, sizeof b->dab_leg);
  ripemd160_update(ctx, &b->front_contact.depth, sizeof(float));
  ripemd160_update(ctx, &b->rear_contact.depth, sizeof(float));
}

std::string hex(const uint8_t d[20]) {
  char s[41];
  for (int i = 0; i < 20; i++)
    snprintf(s + 2 * i, 3, "%02x", d[i]);
  return s;
}

// One scripted ride: launch, ride, steer both ways with the rider's weight
// shifted, brake hard, sit and walk back. Every tick's state goes into ctx.
float scripted_ride(ride *r, ripemd160_ctx *ctx) {
  const dReal *start = dBodyGetPosition(r->bike->bodies[BODY_FRAME]);
  float x0 = (float)start[0], z0 = (float)start[2], farthest = 0;
  for (int t = 0; t < 12 * 128; t++) {
    bike_command c = ride_idle_command();
    c.throttle = t < 7 * 128 ? 1.0f : 0.0f;
    c.clutch = t < 32 ? t / 32.0f : 1.0f;
    c.steer = t > 3 * 128 && t < 4 * 128 ? 0.4f : t > 5 * 128 && t < 6 * 128 ? -0.3f : 0.0f;
    c.lean = t > 2 * 128 && t < 3 * 128 ? 0.8f : t > 6 * 128 && t < 7 * 128 ? -0.5f : 0.0f;
    c.front_brake = c.rear_brake = t >= 8 * 128 && t < 10 * 128 ? 1.0f : 0.0f;
    c.dab_input = t >= 10 * 128 ? 1.0f : 0.0f;
    c.back_up = t >= 11 * 128 ? 1.0f : 0.0f;
    ride_tick(r, &c);
    hash_state(ctx, r->bike);
    const dReal *p = dBodyGetPosition(r->bike->bodies[BODY_FRAME]);
    farthest = std::max(farthest, std::hypot((float)p[0] - x0, (float)p[2] - z0));
  }
  EXPECT_FALSE(bike_has_non_finite_state(r->bike));
  return farthest;
}

} // namespace

// The same script twice: on the game's default setup (arcade), and without
// arcade at a Stability that mixes the direct and the lean-based steering.
TEST(RideDigest, ScriptedRidesOnTheTestOvalKeepTheirDigest) {
  temp_folder home;
  setenv("XDG_DATA_HOME", home.path.c_str(), 1);
  setenv("QV_HOME", QV_DATA_DIR, 1);
  file_layer_reset();
  ripemd160_ctx ctx;
  ripemd160_init(&ctx);
  for (int arcade = 1; arcade >= 0; arcade--) {
    ride *r = ride_start_track("yz250f(2009)", "testoval");
    ASSERT_NE(r, nullptr);
    if (!arcade) {
      setup_reset();
      setup_set_value("arcade", "No");
      setup_set_value("stability", "90");
      setup_apply_to_bike(r->bike);
      setup_reset();
    }
    EXPECT_GT(scripted_ride(r, &ctx), 150) << arcade; // the ride went somewhere
    ride_end(r);
  }
  ripemd160_final(&ctx);
  EXPECT_EQ(hex(ctx.digest), expected_digest);
  file_layer_reset();
}
