// A real bike drawn on a context: drawing never touches the simulation, and
// the skinned rider's hands come to the grips.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/file_index.h"
#include "core/model.h"
#include "core/render_camera.h"
#include "core/texture.h"
#include "core/texture_upload.h"
#include "gl_fixture.h"
#include "render/bike_draw.h"
#include "render/rider_pose.h"
#include "sim/bike.h"
#include "sim/rider_view.h"
#include "test_support.h"
#include "tools/ride/ride.h"

namespace {

// Every body's position, rotation and velocities, bit for bit.
std::vector<unsigned char> body_bytes(const bike_record *b) {
  // Thirteen dReals per body: 3 for position, 4 for the quaternion and 3 for each velocity. ODE
  // returns pointers into the live body, so the bytes are copied at once. Comparing bytes also
  // catches changes too small for a tolerance, even 0 becoming -0.
  std::vector<unsigned char> out;
  auto put = [&](const dReal *v, int n) {
    const unsigned char *p = (const unsigned char *)v;
    out.insert(out.end(), p, p + n * sizeof(dReal));
  };
  for (int i = 0; i < BIKE_BODIES; i++) {
    put(dBodyGetPosition(b->bodies[i]), 3);
    put(dBodyGetQuaternion(b->bodies[i]), 4);
    put(dBodyGetLinearVel(b->bodies[i]), 3);
    put(dBodyGetAngularVel(b->bodies[i]), 3);
  }
  return out;
}

// Opens a context and points the data folders at a temporary home and the test data for each test.
// Models and textures are reset before the window closes, so anything they hold on the context can
// still be released.
struct BikeDrawGl : ::testing::Test {
  temp_folder home;
  gl_test_window gl;
  void SetUp() override {
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("QV_HOME", QV_DATA_DIR, 1);
    file_layer_reset();
    ASSERT_TRUE(gl.open(320, 240));
    texture_gl_begin();
    reflections_on = 1;
  }
  void TearDown() override {
    model_reset();
    texture_reset();
    gl.close();
    file_layer_reset();
  }
  // Looks at the bike from 8 ft to its right.
  void camera_on(const bike_record *b) {
    const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
    float eye[3] = {(float)p[0] + 8, (float)p[1] + 1, (float)p[2]};
    // The eye goes both into render_camera and into the GL matrices below; the two have to
    // describe the same viewpoint.
    memcpy(render_camera.eye, eye, sizeof eye);
    glViewport(0, 0, 320, 240);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The near plane is 1 by 0.75, the 4:3 shape of the 320x240 viewport, so the image isn't
    // stretched. Half width and distance are both 0.5, a 90 degree horizontal view.
    glFrustum(-0.5, 0.5, -0.375, 0.375, 0.5, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // GL looks along -z; this turn maps world -x onto it, so the camera faces back toward the
    // bike. The translation is issued last and so acts on the points first.
    glRotatef(-90, 0, 1, 0);
    glTranslatef(-eye[0], -eye[1], -eye[2]);
    glEnable(GL_DEPTH_TEST);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
};

bike_command weave(int t) {
  // The command depends on the tick alone, so two rides get identical input. Throttle is 0.7 for
  // the first 120 ticks of every 200 and steering swings between -0.3 and 0.3.
  bike_command c = ride_idle_command();
  c.throttle = t % 200 < 120 ? 0.7f : 0;
  c.steer = 0.3f * sinf(t * 0.03f);
  return c;
}

} // namespace

TEST_F(BikeDrawGl, DrawingLeavesEveryBodyAndTheRideBitIdentical) {
  const int ticks = 400;
  ride *r = ride_start("crf450(2011)");
  ASSERT_NE(r, nullptr);
  for (int t = 0; t < ticks; t++) {
    bike_command c = weave(t);
    ride_tick(r, &c);
  }
  // The reference: the same ride with nothing drawn.
  std::vector<unsigned char> headless = body_bytes(r->bike);
  ride_end(r);

  r = ride_start("crf450(2011)");
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->bike->parts.rider_body_model, nullptr);
  for (int t = 0; t < ticks; t++) {
    bike_command c = weave(t);
    ride_tick(r, &c);
    // Taken after the tick and before drawing, so a difference can come only from the draw, and
    // the failing tick is named.
    std::vector<unsigned char> before = body_bytes(r->bike);
    camera_on(r->bike);
    rider_view view;
    rider_view_fill(r->bike, &view);
    for (int mode = 0; mode < 3; mode++)
      draw_bike_and_rider(&view, mode);
    ASSERT_EQ(body_bytes(r->bike), before) << "tick " << t;
  }
  // The per-tick checks see only the bodies. Matching the undrawn ride after 400 ticks also
  // catches drawing that altered other state the simulation uses.
  EXPECT_EQ(body_bytes(r->bike), headless);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  ride_end(r);
}

TEST_F(BikeDrawGl, SkinnedRiderHandsReachTheGrips) {
  ride *r = ride_start("crf450(2011)");
  ASSERT_NE(r, nullptr);
  bike_record *b = r->bike;
  model *m = b->parts.rider_body_model;
  ASSERT_NE(m, nullptr);
  model_lod_scale = 0; // the base level, whose vertices are checked
  camera_on(b);
  rider_view view;
  rider_view_fill(b, &view);
  // Drawing must come before the search below, which reads the skinned vertices from the model.
  draw_bike_and_rider(&view, RIDER_DRAW_NORMAL);
  const bike_rider_figure *f = &b->info.rider_figure;
  const float (*bind)[3] = b->info.skin_bind_pose;
  const body_transform &fork = view.bodies[BODY_FORK_UPPER], &rider = view.bodies[BODY_RIDER];
  for (int side = 0; side < 2; side++) {
    SCOPED_TRACE(side ? "right" : "left");
    // In the bind pose the hand lies one forearm length outward along x from the side's bind
    // point: toward -x on the left, +x on the right.
    float hand[3] = {bind[side][0] + (side ? f->forearm : -f->forearm), bind[side][1], bind[side][2]};
    float grip[3];
    body_transform_point(&fork, side ? f->right_grip : f->left_grip, grip);
    // The skinned part vertex whose bind position is nearest the hand.
    float best = 1e9f, at[3] = {0, 0, 0};
    for (model *p = m; p; p = p->next) {
      if (!p->weights)
        continue;
      // The bind positions follow the current ones in the same array: vertex i is now at 3 * i and
      // was bound at 3 * (vertex_count + i).
      const float *bp = p->positions + 3 * p->vertex_count;
      for (int i = 0; i < p->vertex_count; i++) {
        float d = 0;
        for (int k = 0; k < 3; k++)
          d += (bp[3 * i + k] - hand[k]) * (bp[3 * i + k] - hand[k]);
        // best holds a squared distance. The skinned positions lack only the rider's translation,
        // so no rotation is applied here.
        if (d < best) {
          best = d;
          for (int k = 0; k < 3; k++)
            at[k] = p->positions[3 * i + k] + rider.position[k];
        }
      }
    }
    ASSERT_LT(best, 0.2f * 0.2f) << "no vertex near the bind-pose hand";
    float d = 0;
    for (int k = 0; k < 3; k++)
      d += (at[k] - grip[k]) * (at[k] - grip[k]);
    // The vertex chosen may itself lie off the hand, so that distance is added to the tolerance:
    // one 0.05 ft away may end up to 0.15 ft from the grip.
    EXPECT_LT(sqrtf(d), 0.1f + sqrtf(best));
  }
  ride_end(r);
}
